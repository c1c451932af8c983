/*
 * Returns the matter of dead biomass to the medium. The biomass reaction of a model gives its
 * composition per unit of biomass, the drop between old and new biomass gives the dead amount, and
 * their product is summed over organisms and moved to medium identifiers. The work exists in two
 * forms: plain functions that pass maps along, and a cache object that numbers the metabolites
 * once and then adds into the caller's map through arrays. Both sum in the same two stages, so a
 * change to one has to be made in the other.
 */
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

// Swaps a final "_c" for "_e", so "ac_c" becomes "ac_e"; an identifier with another ending comes
// back unchanged. Two components can therefore end in one medium entry.
std::string medium_identifier(const std::string& identifier) {
    const std::size_t n = identifier.size();
    if (n >= 2 && identifier[n - 2] == '_' && identifier[n - 1] == 'c') return identifier.substr(0, n - 1) + "e";
    return identifier;
}

// Signs are turned here: what the reaction consumes becomes a positive amount and what it produces
// a negative one. After netting, entries still below 0 are dropped, while those that net to
// exactly 0 stay. For example, atp_c 50 with adp_c -49.5 leaves atp_c 0.5 and no adp_c.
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
        // Has to run before the netting loop, which lowers accoa_c. The smaller of the two amounts
        // is taken: accoa_c 3 with coa_c -2 gives 2 acetyl groups, and the loop then leaves
        // accoa_c at 1.
        if (const double* accoa = composition.find("accoa_c"); accoa && *accoa > 0.0)
            if (const double* coa = composition.find("coa_c"); coa && *coa < 0.0) acetyl = std::min(*accoa, -*coa);
        for (const auto& [spent, returned] : kCofactorCouples) {
            double* used = composition.find(spent);
            const double* given = composition.find(returned);
            if (used && given) *used += *given;
        }
        // Acetate the biomass reaction already contains is added to, not replaced.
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

// Organisms whose biomass grew or stayed level get no entry in the result. Those that shrank
// release amount times loss: from 0.5 to 0.4 with an amount of 0.8, that is 0.08. The compositions
// must hold an entry for the name of a shrinking organism.
PerModelQuantities calculate_biomass_death_per_model(const std::vector<ModelDFBA>& dfba_models,
                                                     const QuantityMap& old_biomass_concentrations,
                                                     const QuantityMap& new_biomass_concentrations,
                                                     const PerModelQuantities& biomass_composition_per_model) {
    PerModelQuantities deaths;
    for (const ModelDFBA& model : dfba_models) {
        const double old_value = biomass_of(old_biomass_concentrations, model.name());
        const double new_value = biomass_of(new_biomass_concentrations, model.name());
        // Written as a negated "less than" so that a NaN on either side counts as no death.
        if (!(new_value < old_value)) continue;
        const double dead = old_value - new_value;
        QuantityMap released;
        for (const auto& [id, amount] : biomass_composition_per_model.at(model.name()))
            released.insert_or_assign(id, amount * dead);
        deaths.insert_or_assign(model.name(), std::move(released));
    }
    return deaths;
}

// Sums by the component's own identifier first, over the organisms, and by medium identifier
// second. Floating-point addition depends on order, so add_released keeps the same two stages to
// arrive at the same digits.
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
    // The |= does not short-circuit, so each organism is looked up and a missing biomass throws
    // even when an earlier organism has already died.
    for (const ModelDFBA& model : dfba_models)
        any_died |= biomass_of(new_biomass_concentrations, model.name()) <
                    biomass_of(old_biomass_concentrations, model.name());
    if (!any_died) return QuantityMap();
    const PerModelQuantities deaths = calculate_biomass_death_per_model(
        dfba_models, old_biomass_concentrations, new_biomass_concentrations, compositions.of(dfba_models));
    return calculate_total_released_metab_concentrations(deaths);
}

}  // namespace

// Returns the cached compositions, rebuilding them and the numbered tables when the models differ
// from those last seen, their order included. The reference points at a member that the next
// rebuild overwrites.
const PerModelQuantities& BiomassCompositions::of(const std::vector<ModelDFBA>& dfba_models) {
    // Kept by what they are made of, not by where the models live: a list
    // assigned over another keeps its addresses and reaction counts.
    const auto source_of = [](const ModelDFBA& model) {
        Source source{model.name(), {}, model.structure(), model.biomass_position()};
        const platform::cbm::Reaction& biomass = model.reaction(static_cast<std::size_t>(model.biomass_position()));
        for (const auto& [metabolite, coefficient] : biomass.stoichiometry)
            source.biomass.emplace_back(model.metabolite(static_cast<std::size_t>(metabolite)).id, coefficient);
        return source;
    };
    bool same = sources_.size() == dfba_models.size();
    for (std::size_t i = 0; same && i < dfba_models.size(); ++i) {
        const ModelDFBA& model = dfba_models[i];
        const Source& kept = sources_[i];
        const auto& stoichiometry = model.reaction(static_cast<std::size_t>(model.biomass_position())).stoichiometry;
        same = kept.name == model.name() && kept.biomass.size() == stoichiometry.size();
        // Equal non-zero structure values together with the same biomass position spare the
        // term-by-term comparison. A structure of 0 does not qualify and falls through to the loop
        // below.
        if (same && kept.structure != 0 && kept.structure == model.structure() &&
            kept.biomass_position == model.biomass_position())
            continue;
        // Coefficients are compared exactly and in position, so a reordered reaction also causes a
        // rebuild.
        for (std::size_t k = 0; same && k < stoichiometry.size(); ++k)
            same = kept.biomass[k].second == stoichiometry[k].second &&
                   kept.biomass[k].first == model.metabolite(static_cast<std::size_t>(stoichiometry[k].first)).id;
    }
    if (!same) {
        compositions_ = calculate_biomass_composition_per_model(dfba_models);
        sources_.clear();
        for (const ModelDFBA& model : dfba_models) sources_.push_back(source_of(model));
        // The map is keyed by name, so fewer entries than models means a name occurs twice. The
        // numbered tables then stay empty and add_released takes the map route.
        unique_names_ = compositions_.size() == dfba_models.size();
        per_model_.assign(dfba_models.size(), {});
        medium_of_.clear();
        medium_ids_.clear();
        platform::OrderedMap<std::string, int> components, medium_ids;
        // Components and medium identifiers are numbered by first appearance, and medium_of_ gets
        // one entry per new component, which keeps its index equal to k. If the first model holds
        // atp_c, ac_c and ac_e, they become components 0, 1 and 2, the media are atp_e and ac_e,
        // and medium_of_ is {0, 1, 1}.
        for (std::size_t m = 0; unique_names_ && m < dfba_models.size(); ++m) {
            for (const auto& [id, amount] : compositions_.at(dfba_models[m].name())) {
                const int* known = components.find(id);
                int k = known ? *known : -1;
                if (!known) {
                    k = static_cast<int>(components.size());
                    components.insert_or_assign(id, k);
                    const std::string medium = medium_identifier(id);
                    if (medium_ids.try_insert(medium, static_cast<int>(medium_ids_.size()))) medium_ids_.push_back(medium);
                    medium_of_.push_back(*medium_ids.find(medium));
                }
                per_model_[m].push_back({k, amount});
            }
        }
        // Scratch space for add_released, which expects the seen flags to be 0 on entry and resets
        // those it set.
        summed_.assign(components.size(), 0.0);
        summed_seen_.assign(components.size(), 0);
        total_.assign(medium_ids_.size(), 0.0);
        medium_hints_.assign(medium_ids_.size(), platform::PositionHint{});
        total_seen_.assign(medium_ids_.size(), 0);
    }
    return compositions_;
}

// Adds the released amounts straight into `concentrations`, creating entries for metabolites it
// lacks. It writes to scratch members, so two calls on one object must not overlap.
void BiomassCompositions::add_released(const std::vector<ModelDFBA>& dfba_models,
                                       const QuantityMap& old_biomass_concentrations,
                                       const QuantityMap& new_biomass_concentrations, QuantityMap& concentrations) {
    bool any_died = false;
    // Looking up each organism here means a missing biomass throws before the scratch flags or the
    // caller's map are touched.
    for (const ModelDFBA& model : dfba_models)
        any_died |= biomass_of(new_biomass_concentrations, model.name()) <
                    biomass_of(old_biomass_concentrations, model.name());
    if (!any_died) return;
    // Must come before unique_names_ and the tables are read, since this call brings them up to
    // date.
    const PerModelQuantities& compositions = of(dfba_models);
    if (!unique_names_) {
        // Organisms sharing a name share one entry of each map: the maps decide.
        const QuantityMap released = calculate_total_released_metab_concentrations(calculate_biomass_death_per_model(
            dfba_models, old_biomass_concentrations, new_biomass_concentrations, compositions));
        for (const auto& [id, concentration] : released) concentrations[id] += concentration;
        return;
    }
    summed_order_.clear();
    for (std::size_t m = 0; m < dfba_models.size(); ++m) {
        const double old_value = biomass_of(old_biomass_concentrations, dfba_models[m].name());
        const double new_value = biomass_of(new_biomass_concentrations, dfba_models[m].name());
        if (!(new_value < old_value)) continue;
        const double dead = old_value - new_value;
        for (const Component& c : per_model_[m]) {
            const auto k = static_cast<std::size_t>(c.component);
            // The first touch in a call zeroes the slot and records its place in the order. Sums
            // left from an earlier call are thus discarded without clearing the whole array.
            if (!summed_seen_[k]) {
                summed_seen_[k] = 1;
                summed_[k] = 0.0;
                summed_order_.push_back(c.component);
            }
            summed_[k] += c.amount * dead;
        }
    }
    total_order_.clear();
    // Second stage: component sums are gathered per medium identifier in order of first
    // appearance, and the component flags are lowered on the way for the next call.
    for (int component : summed_order_) {
        const auto k = static_cast<std::size_t>(component);
        summed_seen_[k] = 0;
        const auto t = static_cast<std::size_t>(medium_of_[k]);
        if (!total_seen_[t]) {
            total_seen_[t] = 1;
            total_[t] = 0.0;
            total_order_.push_back(medium_of_[k]);
        }
        total_[t] += summed_[k];
    }
    for (int medium : total_order_) {
        const auto t = static_cast<std::size_t>(medium);
        total_seen_[t] = 0;
        // The hint belongs to this medium's index, so it must be passed with the identifier of the
        // same index. A metabolite not yet in the map is created by the else branch.
        if (double* held = platform::find_hinted(concentrations, medium_ids_[t], medium_hints_[t]))
            *held += total_[t];
        else
            concentrations[medium_ids_[t]] += total_[t];
    }
}

// Starts from an empty cache, so a call in which something died works out the compositions anew.
QuantityMap calculate_metabolite_concentrations_released_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                                          const QuantityMap& old_biomass_concentrations,
                                                                          const QuantityMap& new_biomass_concentrations) {
    BiomassCompositions compositions;
    return released_from_dead_biomass(dfba_models, old_biomass_concentrations, new_biomass_concentrations,
                                      compositions);
}

// Passing the same `compositions` from step to step is what lets the cached tables be reused.
void add_metabolites_released_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                const QuantityMap& old_biomass_concentrations,
                                                const QuantityMap& new_biomass_concentrations,
                                                BiomassCompositions& compositions, QuantityMap& concentrations) {
    compositions.add_released(dfba_models, old_biomass_concentrations, new_biomass_concentrations, concentrations);
}

// Works on a copy of the new state's metabolites, leaving both results unchanged. The new state
// must already carry its new biomass, because the loss is read from the difference between the
// two.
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
