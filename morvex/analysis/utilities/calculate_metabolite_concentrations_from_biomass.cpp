#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_biomass.h"

#include <algorithm>
#include <utility>

#include "platform/core/errors.h"

namespace morvex {

namespace {

// Pairs of (spent, returned) cofactor forms of the biomass reaction.
constexpr std::pair<const char*, const char*> kCofactorCouples[] = {
    {"atp_c", "adp_c"}, {"nadph_c", "nadp_c"}, {"nad_c", "nadh_c"}, {"accoa_c", "coa_c"}, {"glu__L_c", "akg_c"}};

double biomass_of(const QuantityMap& biomass, const std::string& name) {
    const double* value = biomass.find(name);
    if (!value) throw platform::KeyError("No biomass concentration for the organism '" + name + "'");
    return *value;
}

}  // namespace

std::string medium_identifier(const std::string& identifier) {
    const std::size_t n = identifier.size();
    if (n >= 2 && identifier[n - 2] == '_' && identifier[n - 1] == 'c') return identifier.substr(0, n - 1) + "e";
    return identifier;
}

PerModelQuantities calculate_biomass_composition_per_model(const std::vector<ModelDFBA>& dfba_models) {
    PerModelQuantities compositions;
    for (const ModelDFBA& model : dfba_models) {
        const platform::cbm::Reaction& biomass = model.reaction(static_cast<std::size_t>(model.biomass_position()));
        BiomassComposition composition;
        for (const auto& [metabolite, coefficient] : biomass.stoichiometry)
            composition.insert_or_assign(model.metabolite(static_cast<std::size_t>(metabolite)).id, -coefficient);
        // A cofactor the reaction spends and gives back in another form is
        // not part of the biomass: the spent form keeps only the net amount,
        // as ATP does with the ADP the reaction releases. Netting ATP alone
        // returned NADPH, NAD, acetyl-CoA and glutamate whole to the medium
        // when biomass died, and so more carbon than the biomass held.
        // The acetyl groups of the acetyl-CoA that came back as CoA stay in
        // the biomass (its lipids): dead biomass returns them as acetate.
        double acetyl = 0.0;
        if (const double* accoa = composition.find("accoa_c"); accoa && *accoa > 0.0)
            if (const double* coa = composition.find("coa_c"); coa && *coa < 0.0) acetyl = std::min(*accoa, -*coa);
        for (const auto& [spent, returned] : kCofactorCouples) {
            double* used = composition.find(spent);
            const double* given = composition.find(returned);
            if (used && given) *used += *given;
        }
        if (acetyl > 0.0) {
            double* acetate = composition.find("ac_c");
            if (acetate) *acetate += acetyl;
            else composition.insert_or_assign("ac_c", acetyl);
        }
        BiomassComposition kept;
        for (const auto& [id, amount] : composition)
            if (amount >= 0.0) kept.insert_or_assign(id, amount);
        compositions.insert_or_assign(model.name(), std::move(kept));
    }
    return compositions;
}

PerModelQuantities calculate_biomass_death_per_model(const std::vector<ModelDFBA>& dfba_models,
                                                     const QuantityMap& old_biomass_concentrations,
                                                     const QuantityMap& new_biomass_concentrations,
                                                     const PerModelQuantities& biomass_composition_per_model) {
    PerModelQuantities deaths;
    for (const ModelDFBA& model : dfba_models) {
        const double old_value = biomass_of(old_biomass_concentrations, model.name());
        const double new_value = biomass_of(new_biomass_concentrations, model.name());
        if (!(new_value < old_value)) continue;
        const double dead = old_value - new_value;
        QuantityMap released;
        for (const auto& [id, amount] : biomass_composition_per_model.at(model.name()))
            released.insert_or_assign(id, amount * dead);
        deaths.insert_or_assign(model.name(), std::move(released));
    }
    return deaths;
}

QuantityMap calculate_total_released_metab_concentrations(const PerModelQuantities& biomass_death_per_model) {
    QuantityMap summed;
    for (const auto& [name, released] : biomass_death_per_model)
        for (const auto& [id, concentration] : released) summed[id] += concentration;
    QuantityMap total;
    for (const auto& [id, concentration] : summed) total[medium_identifier(id)] += concentration;
    return total;
}

namespace {

QuantityMap released_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                       const QuantityMap& old_biomass_concentrations,
                                       const QuantityMap& new_biomass_concentrations,
                                       BiomassCompositions& compositions) {
    // While every organism grows nothing dies: no composition is needed.
    bool any_died = false;
    for (const ModelDFBA& model : dfba_models)
        any_died |= biomass_of(new_biomass_concentrations, model.name()) <
                    biomass_of(old_biomass_concentrations, model.name());
    if (!any_died) return QuantityMap();
    const PerModelQuantities deaths = calculate_biomass_death_per_model(
        dfba_models, old_biomass_concentrations, new_biomass_concentrations, compositions.of(dfba_models));
    return calculate_total_released_metab_concentrations(deaths);
}

}  // namespace

const PerModelQuantities& BiomassCompositions::of(const std::vector<ModelDFBA>& dfba_models) {
    bool same = models_.size() == dfba_models.size();
    for (std::size_t i = 0; same && i < dfba_models.size(); ++i)
        same = models_[i].first == &dfba_models[i] && models_[i].second == dfba_models[i].reaction_count();
    if (!same) {
        compositions_ = calculate_biomass_composition_per_model(dfba_models);
        models_.clear();
        for (const ModelDFBA& model : dfba_models) models_.emplace_back(&model, model.reaction_count());
    }
    return compositions_;
}

QuantityMap calculate_metabolite_concentrations_released_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                                          const QuantityMap& old_biomass_concentrations,
                                                                          const QuantityMap& new_biomass_concentrations) {
    BiomassCompositions compositions;
    return released_from_dead_biomass(dfba_models, old_biomass_concentrations, new_biomass_concentrations,
                                      compositions);
}

void add_metabolites_released_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                const QuantityMap& old_biomass_concentrations,
                                                const QuantityMap& new_biomass_concentrations,
                                                BiomassCompositions& compositions, QuantityMap& concentrations) {
    const QuantityMap released = released_from_dead_biomass(dfba_models, old_biomass_concentrations,
                                                            new_biomass_concentrations, compositions);
    for (const auto& [id, concentration] : released) concentrations[id] += concentration;
}

QuantityMap calculate_new_metabolite_concentrations_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                                      const MorvexResult& new_morvex_result,
                                                                      const MorvexResult& old_morvex_result) {
    QuantityMap concentrations = new_morvex_result.metabolite_concentration();
    BiomassCompositions compositions;
    add_metabolites_released_from_dead_biomass(dfba_models, old_morvex_result.biomass_concentration(),
                                               new_morvex_result.biomass_concentration(), compositions,
                                               concentrations);
    return concentrations;
}

}  // namespace morvex
