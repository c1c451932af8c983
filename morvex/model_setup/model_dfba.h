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
//
// Each step of a community run asks the model for its uptake bounds from the
// shared medium (get_new_medium_from_global_medium), sets them
// (set_medium), and may reuse an earlier result that still holds
// (check_previous_fbas). The step's work runs on reaction positions: the
// global medium's identifiers are resolved once and again only when the
// medium's list changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// Identifier to quantity (a concentration in mmol/L, a biomass in gDCW/L).
using QuantityMap = platform::OrderedMap<std::string, double>;

// The exchange reaction identifiers offered to every organism. A state
// holds its medium unchangeable and shared: the states of a run share one
// until it changes, and one seen before is known again by its address.
using Medium = std::vector<std::string>;
using SharedMedium = std::shared_ptr<const Medium>;

// Whether `known` (kept by a reader of states) is a state's medium: the very
// list it shares (`shared`, when it has one), or one alike.
inline bool is_same_medium(const SharedMedium& known, const SharedMedium* shared, const Medium& medium) {
    return known && ((shared && *shared == known) || *known == medium);
}

// What the per-step uptake bounds read of the community's previous state.
struct CommunityMediumState {
    // Exchange reaction identifiers offered to every organism.
    const std::vector<std::string>& medium;
    // Metabolite identifier to concentration (mmol/L).
    const QuantityMap& metabolite_concentration;
    // Organism name to biomass concentration (gDCW/L), never negative.
    const QuantityMap& biomass_concentration;
    // The shared medium `medium` is, where the state has one.
    const SharedMedium* shared_medium = nullptr;
};

// An organism's uptake bounds for one step: exchange reaction identifier to
// maximum uptake rate (mmol/gDCW/h), in the order of the global medium, each
// entry with its reaction's position in the organism's model.
class ModelMedium {
public:
    // The identifier views the model's reaction: a medium is read while its
    // model keeps the reactions it was made from (one step).
    struct Entry {
        std::string_view id;
        int reaction = -1;
        double rate = 0.0;
    };

    ModelMedium() = default;
    explicit ModelMedium(std::size_t reaction_count) : entry_at_(reaction_count, -1) {}
    // From identifiers: KeyError for one the model lacks.
    static ModelMedium from_map(const platform::cbm::Model& model, const UptakeMap& medium);

    // A reaction already named keeps its place and takes the new rate.
    void set(int reaction, const std::string& id, double rate);
    // A temporary identifier would leave the entry's view dangling.
    void set(int reaction, std::string&& id, double rate) = delete;
    // As set, for the usual case of a reaction not yet named, without a call.
    void add(int reaction, const std::string& id, double rate) {
        const auto position = static_cast<std::size_t>(reaction);
        if (position < entry_at_.size() && entry_at_[position] < 0) [[likely]] {
            entry_at_[position] = static_cast<int>(entries_.size());
            entries_.push_back({id, reaction, rate});
        } else {
            set(reaction, id, rate);
        }
    }
    void add(int reaction, std::string&& id, double rate) = delete;
    void reserve(std::size_t entries) { entries_.reserve(entries); }
    // Names nothing, for a model of `reaction_count` reactions; the room is kept.
    void clear(std::size_t reaction_count) {
        for (const Entry& entry : entries_) entry_at_[static_cast<std::size_t>(entry.reaction)] = -1;
        entries_.clear();
        if (entry_at_.size() != reaction_count) entry_at_.assign(reaction_count, -1);
    }

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    bool contains(const std::string& id) const;
    // KeyError for an identifier the medium does not name.
    double at(const std::string& id) const;
    bool names(std::size_t reaction) const {
        return reaction < entry_at_.size() && entry_at_[reaction] >= 0;
    }
    // The rate of a named reaction.
    double rate_at(std::size_t reaction) const {
        return entries_[static_cast<std::size_t>(entry_at_[reaction])].rate;
    }
    UptakeMap as_map() const;

private:
    std::vector<Entry> entries_;
    std::vector<int> entry_at_;  // entry of each reaction position, or -1
};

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
    // growth rate; its lower bound stays. ValueError naming the organism
    // when that lower bound is above the rate.
    void set_biomass_max_growth_rate();

    // Adds the constraint to the model and to its pFBA copy, all or nothing.
    void add_flux_constraint(platform::cbm::LinearConstraint constraint);

    // Position of "ATPM_c", or -1.
    int atpm_position() const;

    // --- per-step uptake bounds ---

    // The new medium of the step: every exchange of the global medium that
    // the model has (once, in the medium's order), except those whose
    // initial maximum uptake U is below 0 (a forced secretion), each with
    //   min(c * s / (X * delta_t), U / (1 + X / BIOMASS_SELF_LIMITING_REF))
    // for X > 0, and the cap U alone for X = 0 (0 when nothing is there):
    // c the concentration of the exchange's metabolite (the last of its
    // metabolites that has one; 0 without), X the organism's own biomass
    // concentration and s its share of the biomass, at least
    // 1 / (number of organisms + 1). Rates are in mmol/gDCW/h, as fluxes are:
    // over the step the organism can take up c * s, its share of what there
    // is. Without U there is no cap; a rate below 1e-10 is 0. Changes
    // neither the model nor the state.
    ModelMedium get_new_medium_from_global_medium(const CommunityMediumState& morvex_result, double delta_t,
                                                  const ExchangeMaxBounds& initial_exchange_max_bounds) const;
    // The same, made in the model's own medium of the step, whose room it
    // keeps from step to step: valid until the next call.
    const ModelMedium& step_medium_from_global_medium(const CommunityMediumState& morvex_result, double delta_t,
                                                      const ExchangeMaxBounds& initial_exchange_max_bounds);
    // The model's entry of the initial maximum uptakes: under its name, or,
    // for a copy renamed after they were recorded (a strain), under the name
    // of the organism it was copied from. ValueError naming the model when
    // there is neither.
    const UptakeMap& own_initial_exchange_max_bounds(const ExchangeMaxBounds& initial_exchange_max_bounds) const;
    // The same entry, or null when there is neither.
    const UptakeMap* find_own_initial_exchange_max_bounds(const ExchangeMaxBounds& initial_exchange_max_bounds) const;

    // Every named exchange may take its metabolite up at its rate at most;
    // every other exchange is closed for uptake (a forced secretion stays).
    // ValueError for a named reaction that is not a boundary reaction.
    using platform::cbm::Model::set_medium;
    void set_medium(const ModelMedium& medium);

    // --- reuse of earlier results ---

    static constexpr double EPSILON = 1e-06;
    static constexpr double ATPM_RATIO_TOLERANCE = 0.01;

    // The first stored result under the current (growth rate, ATPM ratio)
    // key whose growth rate and ATPM ratio match, whose "EX_" uptakes the new
    // medium still offers, and whose internal fluxes and secretions lie
    // within the model's current bounds; none when nothing fits. The store
    // and the model are left unchanged.
    std::shared_ptr<FBAResult> check_previous_fbas(const FBAResult& current_solution_fba_result,
                                                   const ModelMedium& new_model_medium) const;
    static bool _check_previous_growth_rate_equals_current_growth_rate(const FBAResult& prev_fba_result,
                                                                       const FBAResult& current_solution_fba_result,
                                                                       double epsilon);
    static bool _check_previous_atpm_ratio_equals_current_atpm_ratio(const FBAResult& prev_fba_result,
                                                                     const FBAResult& current_solution_fba_result);
    bool _check_previous_medium_matches_new_medium(const FBAResult& prev_fba_result,
                                                   const ModelMedium& new_model_medium, double epsilon) const;
    bool _check_previous_internal_fluxes_match_current_reactions_bounds(const FBAResult& prev_fba_result,
                                                                        double epsilon) const;
    bool _check_previous_secretion_fluxes_match_current_reaction_bounds(const FBAResult& prev_fba_result) const;

    // --- what the flux balance step keeps on the model ---

    // A reaction a regulatory gene knock-out closed, with the bounds it had.
    struct ClosedReaction {
        int reaction = -1;
        double lower = 0.0;
        double upper = 0.0;
    };
    std::vector<ClosedReaction>& regulatory_knock_outs() noexcept { return regulatory_knock_outs_; }
    const std::vector<ClosedReaction>& regulatory_knock_outs() const noexcept { return regulatory_knock_outs_; }

    // How a reaction's flux is reported: skipped ("prot_pool_exchange"),
    // as a boundary reaction written as release (A ->) or supply (-> A), or
    // as internal. The biomass reaction and demands on metabolites outside
    // the medium are internal: they exchange nothing with the medium.
    enum class FluxRole : unsigned char { Skip, Release, Supply, Internal };
    const std::vector<FluxRole>& flux_roles() const;
    // The keys of the internal flux map every parsimonious solution fills:
    // the internal reactions in model order, shared by the results of the
    // model, which write their fluxes by position. With the position of
    // each in the model.
    const std::shared_ptr<const FluxLayout>& internal_flux_layout() const;
    const std::vector<int>& internal_flux_positions() const;
    // For each reaction of the pFBA copy, the position of the reaction of
    // the same identifier in this model, or -1.
    const std::vector<int>& pfba_positions() const;
    // The pFBA copy has this model's reactions at the same positions.
    bool pfba_copy_laid_out_alike() const;

    // For tests and callers that look before they build: the biomass
    // reaction's identifier, or ValueError as the constructor raises it.
    static std::string find_biomass(const platform::cbm::Model& model, const std::string& name,
                                    const WarningCallback& warning_callback = {});

private:
    void init_pfba_model();

    // Which way a boundary reaction takes its metabolite up, by position.
    enum class BoundarySide : unsigned char { None, Release, Supply };
    const std::vector<BoundarySide>& boundary_sides() const;

    // The global medium's identifiers resolved to this model's reactions,
    // with the remembered positions of their metabolites' concentrations.
    struct MediumPlan {
        using Hint = platform::PositionHint;
        struct Metabolite {
            int position = -1;
            Hint hint;
        };
        struct Item {
            int reaction = -1;
            Hint cap_hint;
            std::vector<Metabolite> metabolites;
        };
        // The global medium the plan was made for, as last seen shared:
        // kept, so that its address stays its own.
        SharedMedium seen;
        std::uint64_t structure = 0;  // of the model the plan was made for
        std::vector<Item> items;
        // The model's name when the hint was taken: a copy renamed after
        // (a strain) looks for its own biomass.
        std::string biomass_of;
        Hint biomass_hint;
    };
    MediumPlan& medium_plan(const CommunityMediumState& state) const;
    void fill_new_medium(const CommunityMediumState& morvex_result, double delta_t,
                         const ExchangeMaxBounds& initial_exchange_max_bounds, ModelMedium& medium) const;

    OrganismParameters organism_simulation_parameters_;
    std::string biomass_;
    int biomass_position_ = -1;
    std::vector<int> uptake_;
    std::vector<KineticParameters> reactions_kinetic_parameters_;
    std::unique_ptr<platform::cbm::Model> pfba_model_;
    std::vector<ClosedReaction> regulatory_knock_outs_;
    mutable MediumPlan medium_plan_;
    ModelMedium step_medium_;  // read only as the last call above made it
    mutable std::vector<FluxRole> flux_roles_;
    mutable std::vector<BoundarySide> boundary_sides_;
    mutable std::shared_ptr<const FluxLayout> internal_flux_layout_;
    mutable std::vector<int> internal_flux_positions_;
    mutable std::size_t internal_flux_layout_for_ = static_cast<std::size_t>(-1);  // reaction count
    mutable std::vector<int> pfba_positions_;
    mutable std::size_t pfba_positions_for_ = 0;  // the model's reaction count they were made for
    mutable bool pfba_laid_out_alike_ = false;
};

}  // namespace morvex
