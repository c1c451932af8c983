#pragma once
// The medium of the next step: the exchange and sink reactions ("EX_",
// "SK_", "SINK_" in any letter case) of every metabolite whose
// concentration is not negative, in every model that holds it; without
// repeats, sorted in character-code order.

#include <string>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/model_setup/model_dfba.h"

namespace morvex {

std::vector<std::string> get_new_medium(const std::vector<ModelDFBA>& dfba_models,
                                        const MorvexResult& new_morvex_result);

}  // namespace morvex
