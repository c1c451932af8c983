/*
 * Repairs concentrations that the flux step drove below zero. Each of at most three passes lowers
 * the maximum uptakes of the organisms that consumed such a metabolite, reruns flux balance
 * analysis for those organisms only, and rebuilds the concentrations from the old state with all
 * results. The tightened caps live in a copy shared by the passes, while the rerun results replace
 * those in the new state. Whatever is still negative afterwards is logged and set to 0.
 */
#include "morvex/analysis/utilities/check_negative_metabolite_concentrations.h"

#include <algorithm>
#include <optional>

#include "morvex/analysis/fba/fba_analysis.h"
#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_fba.h"
#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

// Caps the uptake reactions behind one negative metabolite and records the organisms to rerun. The
// metabolite must be in the old concentrations, which the caller checks before the call. Organisms
// that lack it, or whose results show no positive uptake of it, are left alone.
void set_reaction_lower_bound_for_metab_with_negative_concentration(
    const FBAResults& fba_results, const std::vector<ModelDFBA>& dfba_models,
    ModelsToNegativeMetabs& models_to_negative_metabs, const std::string& metabolite_id,
    const QuantityMap& old_metabolite_concentrations, double new_metabolite_concentration,
    const QuantityMap& old_biomass_concentrations, ExchangeMaxBounds& initial_exchange_max_bounds_fba) {
    const double c0 = old_metabolite_concentrations.at(metabolite_id);
    const double c = new_metabolite_concentration;
    if (c0 - c == 0.0)
        throw platform::ValueError("The correction of the negative concentration of '" + metabolite_id +
                                   "' divides by zero: its old concentration " + platform::float_text(c0) +
                                   " equals the new one");
    // The share of the drop that the old stock could cover: old 2 and new -6 give 2 / 8 = 0.25, so
    // an uptake of 8 is capped at 2 before the self-limiting factor. An old concentration of 0
    // gives a cap of 0.
    const double correction_factor = c0 / (c0 - c);
    for (std::size_t i = 0; i < dfba_models.size(); ++i) {
        const ModelDFBA& model = dfba_models[i];
        const int metabolite = model.metabolite_index(metabolite_id);
        if (metabolite < 0) continue;
        const auto* entry = fba_results.find(model.name());
        if (!entry || !*entry) throw platform::KeyError("No flux balance result for the organism '" + model.name() + "'");
        const FBAResult& result = **entry;
        const double* x = old_biomass_concentrations.find(model.name());
        // An organism without an old biomass entry counts as 0 here, which makes the factor 1.
        const double self_limiting = 1.0 + (x ? *x : 0.0) / ModelDFBA::BIOMASS_SELF_LIMITING_REF;
        for (int position : model.metabolite(static_cast<std::size_t>(metabolite)).reactions) {
            const std::string& reaction = model.reaction(static_cast<std::size_t>(position)).id;
            const double* uptake = result.uptake_fluxes.find(reaction);
            if (!uptake || !(*uptake > 0.0)) continue;
            // Organisms are keyed by their index in dfba_models, so one with several negative
            // metabolites gets a single entry and is rerun once per pass.
            auto it = std::find_if(models_to_negative_metabs.begin(), models_to_negative_metabs.end(),
                                   [&](const auto& entry_) { return entry_.first == i; });
            if (it == models_to_negative_metabs.end())
                models_to_negative_metabs.emplace_back(i, std::vector<std::string>{metabolite_id});
            else
                it->second.push_back(metabolite_id);
            UptakeMap* caps = initial_exchange_max_bounds_fba.find(model.name());
            if (!caps) {
                // A strain, a renamed copy of its organism, reads the
                // organism's maximum uptakes: it is capped in its own copy
                // of them, so the others stay its bounds.
                const UptakeMap* source = model.find_own_initial_exchange_max_bounds(initial_exchange_max_bounds_fba);
                if (!source) throw platform::KeyError("No maximum uptakes for the organism '" + model.name() + "'");
                UptakeMap own = *source;
                initial_exchange_max_bounds_fba.insert_or_assign(model.name(), std::move(own));
                // Looked up again because the earlier lookup found nothing; the pointer has to
                // refer to the entry just inserted.
                caps = initial_exchange_max_bounds_fba.find(model.name());
            }
            // The cap is replaced, not multiplied into the earlier one: in a later pass the uptake
            // read here already comes from the rerun.
            caps->insert_or_assign(reaction, *uptake * correction_factor * self_limiting);
        }
    }
}

bool results_contain_negative_metabs(const ModelsToNegativeMetabs& models_to_negative_metabs) {
    return !models_to_negative_metabs.empty();
}

// Only the rerun organisms are overwritten. The others keep their results, which the recalculation
// over all models needs.
void update_fba_results(const FBAResults& concerned_fba_results, FBAResults& fba_results) {
    for (const auto& [name, result] : concerned_fba_results) fba_results.insert_or_assign(name, result);
}

void reset_negative_metab_concentrations_to_zero(QuantityMap& new_metabolite_concentrations, double volume) {
    for (auto& [id, concentration] : new_metabolite_concentrations) {
        if (!(concentration < 0.0)) continue;
        logger().debug("concentration of " + id + " is < 0 . Resetting to 0.");
        // The amount is concentration times volume: -0.5 mmol/L in 2 L is reported as 1 mmol. A
        // negative volume counts as 0.
        logger().warning("The concentration of '" + id + "' stayed negative (" + platform::float_text(concentration) +
                         " mmol/L) after the corrections and is set to 0: " +
                         platform::float_text(-concentration * std::max(volume, 0.0)) +
                         " mmol removed from the medium.");
        concentration = 0.0;
    }
}

QuantityMap check_new_metabolites_negative_concentrations(const MorvexResult& old_morvex_result,
                                                          MorvexResult& new_morvex_result,
                                                          std::vector<ModelDFBA>& dfba_models, double fba_threshold,
                                                          double delta_t,
                                                          const ExchangeMaxBounds& initial_exchange_max_bounds,
                                                          bool unblock_sink_dm) {
    // Only the concentrations are a copy; the flux results inside new_morvex_result are still
    // replaced by any rerun.
    QuantityMap concentrations = new_morvex_result.metabolite_concentration();
    correct_negative_metabolite_concentrations(old_morvex_result, new_morvex_result, concentrations, dfba_models,
                                               fba_threshold, delta_t, initial_exchange_max_bounds, unblock_sink_dm);
    return concentrations;
}

void correct_negative_metabolite_concentrations(const MorvexResult& old_morvex_result, MorvexResult& new_morvex_result,
                                                QuantityMap& concentrations, std::vector<ModelDFBA>& dfba_models,
                                                double fba_threshold, double delta_t,
                                                const ExchangeMaxBounds& initial_exchange_max_bounds,
                                                bool unblock_sink_dm) {
    const QuantityMap& old_concentrations = old_morvex_result.metabolite_concentration();
    FBAResults& fba_results = new_morvex_result.fba_results();
    // Copied only for a step that has something to correct: most have not.
    std::optional<ExchangeMaxBounds> caps;
    const bool debugging = logger().spdlog_logger().should_log(spdlog::level::debug);

    for (int pass = 1; pass <= 3; ++pass) {
        ModelsToNegativeMetabs concerned;
        for (const auto& [id, c] : concentrations) {
            // A metabolite absent from the old state has no old value to scale by, so it is not
            // corrected here and is left to the final reset.
            if (c < 0.0 && old_concentrations.contains(id)) {
                if (!caps) caps.emplace(initial_exchange_max_bounds);
                set_reaction_lower_bound_for_metab_with_negative_concentration(
                    fba_results, dfba_models, concerned, id, old_concentrations, c,
                    old_morvex_result.biomass_concentration(), *caps);
            }
        }
        // This can also be empty while a concentration is negative, namely when no organism's
        // results show an uptake of it. Another rerun would change nothing, so the loop ends.
        if (!results_contain_negative_metabs(concerned)) {
            if (debugging)
                logger().debug("Correction Run " + std::to_string(pass) +
                               " NO negative metab concentrations found. PEACE OUT!");
            break;
        }
        std::vector<ModelDFBA*> models;
        models.reserve(concerned.size());
        // These pointers refer to elements of dfba_models, so the vector must not be resized while
        // the rerun uses them.
        for (const auto& [i, metabolites] : concerned) models.push_back(&dfba_models[i]);
        FBAAnalysis rerun(new_morvex_result.rsa_results(), std::move(models), old_morvex_result, fba_threshold, delta_t,
                          *caps, unblock_sink_dm);
        update_fba_results(rerun.run_fba_on_all_models(), fba_results);
        // The map is rebuilt from the old state and the fluxes alone, so anything else added to
        // `concentrations` beforehand, such as feeds or released biomass, would be lost. Such
        // changes belong after this correction.
        concentrations =
            calculate_new_metabolite_concentrations_from_fba_results(dfba_models, fba_results, old_morvex_result, delta_t);
    }
    // Reached after an early break as well as after the third pass, whose recalculated values are
    // not corrected again. The old volume is used only for the logged amount.
    reset_negative_metab_concentrations_to_zero(concentrations, old_morvex_result.volume());
}

}  // namespace morvex
