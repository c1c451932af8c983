#pragma once
// The medium of the next step: the exchange and sink reactions ("EX_",
// "SK_", "SINK_" in any letter case) of every metabolite whose
// concentration is not negative, in every model that holds it; without
// repeats, sorted in character-code order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/model_setup/model_dfba.h"

namespace morvex {

std::vector<std::string> get_new_medium(const std::vector<ModelDFBA>& dfba_models,
                                        const MorvexResult& new_morvex_result);

// The medium depends only on which metabolites the concentrations hold at
// 0 or above, and those seldom change from one step to the next: a run
// keeps its last medium and builds it anew only when they do.
class MediumCache {
public:
    // The same shared medium for as long as it holds.
    const SharedMedium& of(const std::vector<ModelDFBA>& dfba_models, const MorvexResult& new_morvex_result);

private:
    std::vector<std::pair<const ModelDFBA*, std::size_t>> models_;  // model, reaction count
    std::unordered_set<std::string> held_;                           // the metabolites at 0 or above
    // The layout of the concentrations last compared, and which of its
    // places held a metabolite at 0 or above.
    std::uint64_t layout_ = ~std::uint64_t{0};
    std::vector<char> held_at_;
    SharedMedium medium_;
    bool built_ = false;
};

}  // namespace morvex
