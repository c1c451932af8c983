/*
 * Turns the stored fluxes of all organisms into one net change per metabolite and adds it to the
 * old concentrations. For each model the reactions that count are gathered, put in model order and
 * summed into three parallel vectors shared by all models. Concentrations are worked out only
 * after the last model, because one organism's secretion can offset another's uptake and the
 * damping has to see the net change. The old state and the results are only read; the new map is
 * returned by value.
 */
#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_fba.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "morvex/log/logger.h"
#include "platform/core/errors.h"

namespace morvex {

std::vector<std::string> get_model_exchanges_with_fluxes(const FBAResult& model_fba_results) {
    std::vector<std::string> ids;
    for (const FluxMap* map : {&model_fba_results.secretion_fluxes, &model_fba_results.uptake_fluxes})
        for (const auto& [id, flux] : *map)
            if (flux != 0.0) ids.push_back(id);
    // std::unique drops only neighbouring duplicates, so the sort has to come first; an identifier
    // that is nonzero in both maps is then listed once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

double get_current_reac_flux_value(const FBAResult& model_fba_results, const std::string& current_reac_id) {
    // The presence of the entry decides, not its value: a stored uptake of 0 still hides a
    // secretion of the same reaction.
    if (const double* uptake = model_fba_results.uptake_fluxes.find(current_reac_id)) return *uptake;
    if (const double* secretion = model_fba_results.secretion_fluxes.find(current_reac_id)) return *secretion;
    return 0.0;
}

// For an old concentration of 0 or more, both tests can pass only when it is below 2.5e-7. Old
// 1e-7 with change -2e-7 sums to -1e-7; the ratio is about -0.18, so the result is 1e-7 / 1.18,
// about 8.5e-8. The 1e-6 keeps the division defined when the old concentration is 0.
double damped_concentration(double old_concentration, double delta_c) {
    const double c = old_concentration + delta_c;
    if (c < 0.0 && std::abs(delta_c / (old_concentration + 1e-6)) <= 0.2)
        return old_concentration / (1.0 - delta_c / (old_concentration + 1e-6));
    return c;
}

QuantityMap calculate_new_metabolite_concentrations_from_fba_results(const std::vector<ModelDFBA>& dfba_models,
                                                                     const FBAResults& fba_results,
                                                                     const MorvexResult& old_morvex_result,
                                                                     double delta_t) {
    const QuantityMap& old_concentrations = old_morvex_result.metabolite_concentration();
    const QuantityMap& biomass = old_morvex_result.biomass_concentration();
    // Touched metabolites in the order first met, with their start and
    // change. A few dozen at most: a search along them beats a map.
    std::vector<const std::string*> touched;
    std::vector<double> start, change;
    std::vector<std::pair<int, double>> fluxes;  // reaction position, stored flux
    for (const ModelDFBA& model : dfba_models) {
        const auto* entry = fba_results.find(model.name());
        // A missing entry and an empty one are treated alike, so the double dereference below has
        // a result to read.
        if (!entry || !*entry) throw platform::KeyError("No flux balance result for the organism '" + model.name() + "'");
        const FBAResult& result = **entry;
        const double* x = biomass.find(model.name());
        if (!x) throw platform::KeyError("No biomass concentration for the organism '" + model.name() + "'");

        fluxes.clear();
        for (const FluxMap* map : {&result.uptake_fluxes, &result.secretion_fluxes}) {
            const bool uptakes = map == &result.uptake_fluxes;
            for (const auto& [id, value] : *map) {
                if (value == 0.0) continue;
                const int position = model.reaction_index(id);
                if (position < 0) continue;
                const auto kind = model.reaction(static_cast<std::size_t>(position)).boundary;
                if (kind != platform::cbm::BoundaryKind::Exchange && kind != platform::cbm::BoundaryKind::Sink) continue;
                // A reaction present in both maps is counted once; the uptake map is walked first,
                // so its entry is the one kept.
                if (std::any_of(fluxes.begin(), fluxes.end(), [&](const auto& f) { return f.first == position; }))
                    continue;
                // The flux as get_current_reac_flux_value reads it: an uptake
                // is its own, a secretion gives way to an uptake of the same
                // reaction.
                const double* uptake = uptakes ? &value : result.uptake_fluxes.find(id);
                fluxes.emplace_back(position, uptake ? *uptake : value);
            }
        }
        // Positions are unique here, so they alone fix the order. Sums and the order of first
        // meeting then do not depend on how the flux maps are ordered.
        std::sort(fluxes.begin(), fluxes.end());
        for (const auto& [position, flux] : fluxes) {
            // A stored uptake of 10 with biomass 0.5 over 0.1 h gives -0.5 mmol/L; a secretion
            // stored as -10 gives +0.5.
            const double local = -flux * *x * delta_t;
            for (const auto& [metabolite, coefficient] : model.reaction(static_cast<std::size_t>(position)).stoichiometry) {
                const std::string& id = model.metabolite(static_cast<std::size_t>(metabolite)).id;
                const auto known = std::find_if(touched.begin(), touched.end(),
                                                [&](const std::string* t) { return *t == id; });
                if (known == touched.end()) {
                    const double* old = old_concentrations.find(id);
                    // The pointer borrows the model's own string, so the models must stay
                    // unchanged until the result is built. All three vectors grow together, which
                    // keeps one index valid for each of them.
                    touched.push_back(&id);
                    start.push_back(old ? *old : 0.0);
                    change.push_back(local);
                } else {
                    change[static_cast<std::size_t>(known - touched.begin())] += local;
                }
            }
        }
    }

    const bool debugging = logger().spdlog_logger().should_log(spdlog::level::debug);
    const auto concentration = [&](std::size_t k) {
        const double c0 = start[k];
        const double d = change[k];
        // This repeats the condition in damped_concentration so that the message matches the
        // damping; change both together.
        if (debugging && c0 + d < 0.0 && std::abs(d / (c0 + 1e-6)) <= 0.2)
            logger().debug("negative concentration with abs((metab_delta_c / (old_concentration + 1e-6))) <= 0.2 "
                           "\nmetab_id = " + *touched[k]);
        return damped_concentration(c0, d);
    };
    // The touched metabolites first, then the others as they were. Step
    // after step the same ones lead the old map already: its copy then only
    // takes their new values.
    bool leading = touched.size() <= old_concentrations.size();
    for (std::size_t k = 0; leading && k < touched.size(); ++k) leading = old_concentrations.item_at(k).first == *touched[k];
    if (leading) {
        QuantityMap result = old_concentrations;
        for (std::size_t k = 0; k < touched.size(); ++k) result.item_at(k).second = concentration(k);
        return result;
    }
    QuantityMap result;
    for (std::size_t k = 0; k < touched.size(); ++k) result.insert_or_assign(*touched[k], concentration(k));
    // try_insert leaves the touched metabolites' new values alone and only appends those no flux
    // reached.
    for (const auto& [id, value] : old_concentrations) result.try_insert(id, value);
    return result;
}

}  // namespace morvex
