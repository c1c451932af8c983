/*
 * Builds the sorted list of exchange and sink reactions that the concentrations allow, and avoids
 * the rebuild when nothing that decides it has changed. The cache tries a place-by-place
 * comparison first, then a set comparison of the held metabolites, and builds anew only when both
 * fail. Both shortcuts hold only while the models are the same ones, so that test comes before
 * them.
 */
#include "morvex/analysis/utilities/get_new_medium.h"

#include <algorithm>
#include <cctype>

namespace morvex {

namespace {

// Upper-cases at most five characters, the length of the longest prefix, so "sink_x" is compared
// as "SINK_".
bool is_medium_reaction(const std::string& id) {
    std::string key;
    key.reserve(5);
    for (std::size_t i = 0; i < id.size() && i < 5; ++i)
        key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(id[i]))));
    return key.rfind("EX_", 0) == 0 || key.rfind("SK_", 0) == 0 || key.rfind("SINK_", 0) == 0;
}

}  // namespace

std::vector<std::string> get_new_medium(const std::vector<ModelDFBA>& dfba_models,
                                        const MorvexResult& new_morvex_result) {
    std::vector<std::string> medium;
    for (const ModelDFBA& model : dfba_models) {
        for (const auto& [id, concentration] : new_morvex_result.metabolite_concentration()) {
            // Written as a negated test so that a NaN concentration is left out as well as a
            // negative one.
            if (!(concentration >= 0.0)) continue;
            const int metabolite = model.metabolite_index(id);
            if (metabolite < 0) continue;
            for (int position : model.metabolite(static_cast<std::size_t>(metabolite)).reactions) {
                const std::string& reaction = model.reaction(static_cast<std::size_t>(position)).id;
                if (is_medium_reaction(reaction)) medium.push_back(reaction);
            }
        }
    }
    // Sorting has to come first, because std::unique drops only neighbouring repeats.
    std::sort(medium.begin(), medium.end());
    medium.erase(std::unique(medium.begin(), medium.end()), medium.end());
    return medium;
}

const SharedMedium& MediumCache::of(const std::vector<ModelDFBA>& dfba_models,
                                                const MorvexResult& new_morvex_result) {
    // Models are matched by address and reaction count, in order; the stored pointers are
    // compared, not followed.
    bool same = built_ && models_.size() == dfba_models.size();
    for (std::size_t i = 0; same && i < dfba_models.size(); ++i)
        same = models_[i].first == &dfba_models[i] && models_[i].second == dfba_models[i].reaction_count();
    const QuantityMap& concentrations = new_morvex_result.metabolite_concentration();
    const auto remember = [&] {
        layout_ = concentrations.layout();
        held_at_.resize(concentrations.size());
        for (std::size_t k = 0; k < concentrations.size(); ++k) held_at_[k] = concentrations.item_at(k).second >= 0.0;
    };
    // A copy of the last state's map (the same layout) is compared by place.
    if (same && concentrations.layout() == layout_) {
        bool alike = true;
        for (std::size_t k = 0; alike && k < concentrations.size(); ++k)
            alike = (concentrations.item_at(k).second >= 0.0) == (held_at_[k] != 0);
        if (alike) return medium_;
    }
    // The order of the map does not matter: the medium is sorted.
    std::size_t held = 0;
    // Each id held now must have been held before, and the counts must agree. With a and b held
    // before and only a now, no id is new, but 1 is not 2, so the medium is rebuilt.
    for (const auto& [id, concentration] : concentrations) {
        if (!same) break;
        if (!(concentration >= 0.0)) continue;
        same = held_.count(id) != 0;
        ++held;
    }
    if (same && held == held_.size()) {
        remember();
        return medium_;
    }

    // The same medium built again stays the one shared.
    Medium medium = get_new_medium(dfba_models, new_morvex_result);
    if (!medium_ || *medium_ != medium) medium_ = std::make_shared<const Medium>(std::move(medium));
    held_.clear();
    for (const auto& [id, concentration] : concentrations)
        if (concentration >= 0.0) held_.insert(id);
    remember();
    models_.clear();
    for (const ModelDFBA& model : dfba_models) models_.emplace_back(&model, model.reaction_count());
    built_ = true;
    return medium_;
}

}  // namespace morvex
