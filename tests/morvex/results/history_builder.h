/*
 * Builds result histories by hand, so that a test can feed known states to the code under test
 * without running a simulation. A test lists Step values, each with its own OrganismStep entries;
 * history turns each one into a state through state_of and files it under its time. Nothing is
 * checked or computed on the way, so the numbers a test writes are the numbers the state holds.
 */
#pragma once
// Synthetic community histories for the result tests: states written the
// way the loop writes them, one time point after another.

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_results.h"

namespace results_test {

using Fluxes = std::vector<std::pair<std::string, double>>;

struct OrganismStep {
    OrganismStep(std::string name_, Fluxes uptake_ = {}, Fluxes secretion_ = {}, Fluxes internal_ = {},
                 double growth_rate_ = 0.1)
        : name(std::move(name_)), uptake(std::move(uptake_)), secretion(std::move(secretion_)),
          internal(std::move(internal_)), growth_rate(growth_rate_) {}
    std::string name;
    Fluxes uptake;
    Fluxes secretion;
    Fluxes internal;
    double growth_rate = 0.1;
};

using Bounds = std::vector<std::pair<std::string, std::array<double, 2>>>;

struct Step {
    Step(double time_ = 0.0, Fluxes metabolites_ = {}, Fluxes biomass_ = {}, double volume_ = 1.0, double ph_ = 0.0,
         Bounds bounds_ = {}, std::vector<OrganismStep> organisms_ = {})
        : time(time_), metabolites(std::move(metabolites_)), biomass(std::move(biomass_)), volume(volume_), ph(ph_),
          bounds(std::move(bounds_)), organisms(std::move(organisms_)) {}
    double time = 0.0;
    Fluxes metabolites;
    Fluxes biomass;
    double volume = 1.0;
    double ph = 0.0;
    Bounds bounds;
    std::vector<OrganismStep> organisms;
};

inline morvex::MorvexResult state_of(const Step& s) {
    morvex::MorvexResult r;
    // The lists are vectors of pairs, so entries go in as written: the save tests give glc before
    // ac and expect their columns in that order.
    for (const auto& [id, v] : s.metabolites) r.metabolite_concentration().insert_or_assign(id, v);
    for (const auto& [id, v] : s.biomass) r.biomass_concentration().insert_or_assign(id, v);
    for (const auto& [id, b] : s.bounds) r.rsa_results().insert_or_assign(id, b);
    r.set_volume(s.volume);
    r.set_ph(s.ph);
    // A step without organisms leaves the flux balance results empty, which is how a start state
    // is written. Each organism gets a result object of its own, so no two states share one.
    for (const OrganismStep& o : s.organisms) {
        auto fba = std::make_shared<morvex::FBAResult>();
        fba->optimal_growth_rate = o.growth_rate;
        fba->growth_status = "optimal";
        for (const auto& [id, v] : o.uptake) fba->uptake_fluxes.insert_or_assign(id, v);
        for (const auto& [id, v] : o.secretion) fba->secretion_fluxes.insert_or_assign(id, v);
        for (const auto& [id, v] : o.internal) fba->internal_fluxes.insert_or_assign(id, v);
        r.fba_results().insert_or_assign(o.name, fba);
    }
    return r;
}

inline std::shared_ptr<morvex::MorvexResults> history(const std::vector<Step>& steps) {
    auto h = std::make_shared<morvex::MorvexResults>();
    // The time is the key: of two steps with the same time, the later one replaces the earlier.
    for (const Step& s : steps) h->insert_or_assign(s.time, state_of(s));
    return h;
}

}  // namespace results_test
