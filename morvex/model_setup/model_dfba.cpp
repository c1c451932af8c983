#include "morvex/model_setup/model_dfba.h"

#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

using platform::cbm::LinearConstraint;
using platform::cbm::Model;

namespace {

constexpr const char* kBiomassSbo = "SBO:0000629";

}  // namespace

FBAConditionKey fba_condition_key(double optimal_growth_rate, double atpm_ratio) {
    return {platform::round_half_even(optimal_growth_rate, 6), platform::round_half_even(atpm_ratio, 2)};
}

std::string ModelDFBA::find_biomass(const Model& model, const std::string& name, const WarningCallback& warning_callback) {
    logger().debug(name + ": ... searching for biomass reaction(s):");
    std::vector<std::string> found;
    for (const auto& reaction : model.reactions()) {
        if (reaction.sbo_term != kBiomassSbo) continue;
        logger().debug(" - " + reaction.id);
        found.push_back(reaction.id);
    }
    if (found.empty()) throw platform::ValueError("The model for '" + name + "' does not have a biomass reaction.");
    if (found.size() > 1) {
        const std::string message = "The model for '" + name + "' has more than one biomass reaction.\nThe biomass '" +
                                    found.front() + "' will be used for the simulation.";
        logger().warning(message);
        if (warning_callback) warning_callback(message);
    }
    return found.front();
}

ModelDFBA::ModelDFBA(Model model, OrganismParameters organism_simulation_parameters,
                     const WarningCallback& warning_callback)
    : Model(std::move(model)), organism_simulation_parameters_(std::move(organism_simulation_parameters)) {
    set_name(organism_simulation_parameters_.organism_name());
    biomass_ = find_biomass(*this, name(), warning_callback);
    biomass_position_ = reaction_index(biomass_);
    uptake_ = exchanges();
    reactions_kinetic_parameters_.reserve(uptake_.size());
    for (int position : uptake_) reactions_kinetic_parameters_.emplace_back(reaction(static_cast<std::size_t>(position)).name);
    init_pfba_model();
}

ModelDFBA::ModelDFBA(const ModelDFBA& other)
    : Model(other),
      organism_simulation_parameters_(other.organism_simulation_parameters_),
      biomass_(other.biomass_),
      biomass_position_(other.biomass_position_),
      uptake_(other.uptake_),
      reactions_kinetic_parameters_(other.reactions_kinetic_parameters_),
      pfba_model_(std::make_unique<Model>(*other.pfba_model_)) {
    for (const auto& [key, results] : other.fba_results_by_conditions) {
        auto& copies = fba_results_by_conditions[key];
        for (const auto& result : results) copies.push_back(std::make_shared<FBAResult>(*result));
    }
}

ModelDFBA& ModelDFBA::operator=(const ModelDFBA& other) {
    if (this != &other) {
        ModelDFBA copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ModelDFBA::ModelDFBA(ModelDFBA&&) noexcept = default;
ModelDFBA& ModelDFBA::operator=(ModelDFBA&&) noexcept = default;
ModelDFBA::~ModelDFBA() = default;

void ModelDFBA::init_pfba_model() {
    pfba_model_ = std::make_unique<Model>(static_cast<const Model&>(*this));
    pfba_model_->set_objective(platform::cbm::Objective::minimal_total_flux(pfba_model_->reaction_count(), "_pfba_objective"));
    pfba_model_->set_time_limit(PFBA_TIME_LIMIT);
}

int ModelDFBA::atpm_position() const { return reaction_index(ATPM_REACTION); }

void ModelDFBA::set_atpm_boundaries() {
    const int atpm = atpm_position();
    if (atpm < 0) throw platform::ValueError("The model for " + name() + " does not have an ATPM reaction.");
    const double v = organism_simulation_parameters_.ngam_atpm();
    set_bounds(static_cast<std::size_t>(atpm), v, v);
}

void ModelDFBA::set_biomass_max_growth_rate() {
    set_upper_bound(static_cast<std::size_t>(biomass_position_), organism_simulation_parameters_.max_growth_rate());
}

void ModelDFBA::add_flux_constraint(LinearConstraint constraint) {
    // The copy may lack a reaction added to the model after it was taken:
    // resolve every term there first, so that a refused constraint reaches
    // neither model.
    LinearConstraint for_copy = constraint;
    for (auto& term : for_copy.expression.terms) {
        const std::string& id =
            term.reaction_id.empty() && term.reaction >= 0 && static_cast<std::size_t>(term.reaction) < reaction_count()
                ? reaction(static_cast<std::size_t>(term.reaction)).id
                : term.reaction_id;
        term.reaction = pfba_model_->reaction_index(id);
        term.reaction_id = id;
        if (term.reaction < 0)
            throw platform::ValueError("The constraint names reaction '" + id + "', which is not in the pFBA copy of the model '" +
                                       name() + "'");
    }
    add_constraint(std::move(constraint));
    pfba_model_->add_constraint(std::move(for_copy));
}

}  // namespace morvex
