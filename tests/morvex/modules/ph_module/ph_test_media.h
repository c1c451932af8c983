#pragma once
// Media for the pH calculator's tests: environment records and acids as a
// run hands them over, the concentration maps the community loop passes,
// and the acid-base system written anew from its definition for CVODE.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "morvex/modules/ph_module/acidic_metabolite.h"
#include "morvex/modules/ph_module/ph_calculator.h"
#include "morvex/parameter_setup/parameters/external_metabolite_parameters.h"

namespace ph_test {

using morvex::AcidicMetabolite;
using morvex::ConcentrationMap;
using morvex::ExternalMetaboliteParameters;
using morvex::PHCalculator;

struct Medium {
    std::vector<ExternalMetaboliteParameters> records;
    std::vector<AcidicMetabolite> acids;
};

// Four fermentation acids and a phosphate buffer (mmol/L) beside glucose,
// no "h_e" record (so pH 6.8).
inline Medium fermentation() {
    Medium m;
    m.records = {{"glc__D_e", 20.0, "variable", 2}, {"ac_e", 10.0, "variable", 1}, {"lac__D_e", 5.0, "variable", 0},
                 {"succ_e", 2.0, "variable", 0},    {"for_e", 1.0, "variable", 0},  {"pi_buffer_e", 50.0, "variable", 0}};
    m.acids = {{"ac_e", 4.76, 10.0, false},
               {"lac__D_e", 3.86, 5.0, false},
               {"pi_buffer_e", 7.20, 50.0, true},
               {"succ_e", 4.21, 2.0, false},
               {"for_e", 3.75, 1.0, false}};
    return m;
}

// What the community loop reads back from the records after construction.
inline ConcentrationMap concentrations_of(const std::vector<ExternalMetaboliteParameters>& records) {
    ConcentrationMap map;
    for (const auto& r : records) map[r.identifier()] += r.initial_concentration();
    return map;
}

// `map` with the given changes (mmol/L) added; a new identifier starts from 0.
inline ConcentrationMap changed(ConcentrationMap map, const std::vector<std::pair<std::string, double>>& changes) {
    for (const auto& [id, change] : changes) map[id] += change;
    return map;
}

// dHA/dt = -v, dA/dt = v + r, dH/dt = sum v + r_H on the calculator's
// layout, read from its identifier2index, with the rates in mol/L per hour.
struct AcidBaseSystem {
    std::vector<Eigen::Index> acid, base;
    std::vector<double> kf, kb, rate;
    double proton_rate = 0;

    AcidBaseSystem(const PHCalculator& calculator, const std::vector<std::pair<std::string, double>>& rates,
                   double proton_rate_) : proton_rate(proton_rate_) {
        const auto add = [&](const AcidicMetabolite& a) {
            acid.push_back(static_cast<Eigen::Index>(calculator.identifier2index().at(a.identifier)));
            base.push_back(static_cast<Eigen::Index>(calculator.identifier2index().at(a.identifier + "-")));
            kf.push_back(a.forward_rate);
            kb.push_back(a.forward_rate / std::pow(10.0, -a.pka));
            double r = 0;
            for (const auto& [id, value] : rates)
                if (id == a.identifier) r = value;
            rate.push_back(r);
        };
        for (const auto& [id, a] : calculator.acidic_metabolites()) add(a);
        for (const auto& [id, a] : calculator.buffer_metabolites()) add(a);
    }

    void operator()(double, const Eigen::VectorXd& y, Eigen::VectorXd& dy) const {
        double dh = proton_rate;
        for (std::size_t k = 0; k < acid.size(); ++k) {
            const double v = kf[k] * y(acid[k]) - kb[k] * y(base[k]) * y(0);
            dy(acid[k]) = -v;
            dy(base[k]) = v + rate[k];
            dh += v;
        }
        dy(0) = dh;
    }
};

}  // namespace ph_test
