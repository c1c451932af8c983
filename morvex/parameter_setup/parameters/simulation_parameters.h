#pragma once
// The run-wide settings of a microbial simulation that the system keeps: the
// solver of every organism model, GLPK until the Simulation sheet is read.

#include <string>

#include "morvex/parameter_setup/parameters/solver.h"

namespace morvex {

class SimulationParameters {
public:
    SimulationParameters() = default;

    Solver solver() const noexcept { return solver_; }
    void set_solver(Solver solver) noexcept { solver_ = solver; }

    // "Simulation parameters :\n- solver : glpk\n"
    std::string text() const;

private:
    Solver solver_ = Solver::GLPK;
};

}  // namespace morvex
