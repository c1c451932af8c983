#pragma once

// States of e_coli_core reached by random bound changes that trip GLPK.

#include "platform/cbm/model.h"

namespace test_support {

// Minimising EX_succ_e from here, GLPK's primal simplex started cold at a
// tolerance of 1e-9 gives up as infeasible although the problem is feasible.
inline void set_state_where_a_cold_primal_gives_up(platform::cbm::Model& model) {
    const struct {
        const char* id;
        double lower, upper;
    } bounds[] = {
        {"ACONTb", 0x0p+0, 0x0p+0},
        {"EX_acald_e", -0x1.cf5f4e8c23662p+2, 0x0p+0},
        {"EX_co2_e", -0x1.4fda4d8ccb791p+0, 0x1.f4p+9},
        {"EX_fru_e", -0x1.13f6834e8906p+3, 0x1.f4p+9},
        {"EX_glc__D_e", 0x0p+0, 0x1.f4p+9},
        {"EX_h_e", 0x0p+0, 0x1.f4p+9},
        {"EX_h2o_e", -0x1.9f1ca6b6a6b8fp+3, 0x1.f4p+9},
        {"EX_mal__L_e", -0x1.163af51c7633ep-1, 0x0p+0},
        {"EX_pyr_e", -0x1.34bf68b9b05bp+4, 0x1.f4p+9},
    };
    for (const auto& b : bounds) model.set_bounds(b.id, b.lower, b.upper);
    model.set_objective("EX_succ_e");
    model.set_objective_direction(platform::cbm::Direction::Minimize);
}

}  // namespace test_support
