#pragma once
// One organism of a microbial run as a model for dynamic flux balance
// analysis. It is a model of the constraint-based modelling layer itself
// (reactions, bounds, objective, solving and added constraints are used on
// it directly), built from the model read from the organism's SBML file,
// whose whole state it takes over, and it adds:
//
// - the organism's parameter record, and the organism's name as its name;
// - its biomass reaction, the first reaction with the SBO term SBO:0000629;
// - its exchange reactions, each with a kinetic-parameters record;
// - a copy for parsimonious FBA, taken when it is built (before any
//   constraint), whose objective minimises the total flux;
// - the store of its earlier flux balance results by (growth rate, ATPM
//   ratio);
// - the organism's maintenance flux and maximum growth rate on the model.
//
// The organism model and its pFBA copy each keep one persistent GLPK
// problem, re-solved warm from step to step; nothing here copies the
// layer's problem.
//
// Linear flux constraints added through add_flux_constraint hold for the
// copy as well: a parsimonious solution must not break the user's equations.
//
// A deep copy (one per strain of a multi-strain run) copies the pFBA copy
// and the store too and shares nothing with its source.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/fba/fba_result.h"
#include "morvex/model_setup/kinetic_parameters.h"
#include "morvex/parameter_setup/parameters/organisms_parameters.h"
#include "platform/cbm/model.h"
#include "platform/core/ordered_map.h"

namespace morvex {

using WarningCallback = std::function<void(const std::string&)>;

// Exchange reaction identifier to maximum uptake (mmol/gDCW/h).
using UptakeMap = platform::OrderedMap<std::string, double>;
// Organism name to the maximum uptakes of its exchanges.
using ExchangeMaxBounds = platform::OrderedMap<std::string, UptakeMap>;

// (growth rate rounded to 6 decimals, ATPM ratio rounded to 2 decimals, ties
// to even) to the results stored under it, oldest first.
using FBAConditionKey = std::pair<double, double>;
using FBAResultsByConditions = std::map<FBAConditionKey, std::vector<std::shared_ptr<FBAResult>>>;

FBAConditionKey fba_condition_key(double optimal_growth_rate, double atpm_ratio);
inline FBAConditionKey fba_condition_key(const FBAResult& result) {
    return fba_condition_key(result.optimal_growth_rate, result.atpm_ratio);
}

class ModelDFBA : public platform::cbm::Model {
public:
    // The own biomass concentration (gDCW/L) at which the self-limiting cap
    // on uptakes is half the initial maximum uptake.
    static constexpr double BIOMASS_SELF_LIMITING_REF = 0.02;
    static constexpr const char* ATPM_REACTION = "ATPM_c";
    // Seconds, for every solve of the pFBA copy.
    static constexpr double PFBA_TIME_LIMIT = 1.0;

    // Takes over `model`. ValueError "The model for '{name}' does not have a
    // biomass reaction." when no reaction carries the biomass SBO term; with
    // several, the first is used and a warning goes to the log and to
    // `warning_callback`. Changes no bound and keeps the model's objective.
    ModelDFBA(platform::cbm::Model model, OrganismParameters organism_simulation_parameters,
              const WarningCallback& warning_callback = {});

    ModelDFBA(const ModelDFBA& other);
    ModelDFBA& operator=(const ModelDFBA& other);
    ModelDFBA(ModelDFBA&&) noexcept;
    ModelDFBA& operator=(ModelDFBA&&) noexcept;
    ~ModelDFBA() override;

    const OrganismParameters& organism_simulation_parameters() const noexcept {
        return organism_simulation_parameters_;
    }
    const std::string& biomass() const noexcept { return biomass_; }
    int biomass_position() const noexcept { return biomass_position_; }
    // Positions of the exchange reactions, in model order.
    const std::vector<int>& uptake() const noexcept { return uptake_; }
    // One per exchange reaction, in the same order.
    std::vector<KineticParameters>& reactions_kinetic_parameters() noexcept { return reactions_kinetic_parameters_; }
    const std::vector<KineticParameters>& reactions_kinetic_parameters() const noexcept {
        return reactions_kinetic_parameters_;
    }
    platform::cbm::Model& pfba_model() noexcept { return *pfba_model_; }
    const platform::cbm::Model& pfba_model() const noexcept { return *pfba_model_; }

    FBAResultsByConditions fba_results_by_conditions;

    // Fixes "ATPM_c" at the organism's non-growth maintenance flux.
    // ValueError "The model for {name} does not have an ATPM reaction."
    void set_atpm_boundaries();
    // The biomass reaction's upper bound becomes the organism's maximum
    // growth rate; its lower bound stays.
    void set_biomass_max_growth_rate();

    // Adds the constraint to the model and to its pFBA copy, all or nothing.
    void add_flux_constraint(platform::cbm::LinearConstraint constraint);

    // Position of "ATPM_c", or -1.
    int atpm_position() const;

    // For tests and callers that look before they build: the biomass
    // reaction's identifier, or ValueError as the constructor raises it.
    static std::string find_biomass(const platform::cbm::Model& model, const std::string& name,
                                    const WarningCallback& warning_callback = {});

private:
    void init_pfba_model();

    OrganismParameters organism_simulation_parameters_;
    std::string biomass_;
    int biomass_position_ = -1;
    std::vector<int> uptake_;
    std::vector<KineticParameters> reactions_kinetic_parameters_;
    std::unique_ptr<platform::cbm::Model> pfba_model_;
};

}  // namespace morvex
