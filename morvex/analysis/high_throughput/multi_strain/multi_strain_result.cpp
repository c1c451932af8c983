/*
 * Ties one strain's run history to the strain's name and carries both through JSON and equality,
 * leaving the history to the base class.
 */
#include "morvex/analysis/high_throughput/multi_strain/multi_strain_result.h"

#include "platform/core/errors.h"

namespace morvex {

MultiStrainResult::MultiStrainResult(std::shared_ptr<const MorvexResults> morvex_results, std::string strain_name)
    : HighThroughputResult(std::move(morvex_results)), strain_name_(std::move(strain_name)) {}

nlohmann::json MultiStrainResult::to_json() const {
    nlohmann::json message = HighThroughputResult::to_json();
    message["strain_name"] = strain_name_;
    return message;
}

MultiStrainResult MultiStrainResult::from_json(const nlohmann::json& message) {
    HighThroughputResult base = HighThroughputResult::from_json(message);
    auto it = message.find("strain_name");
    // A missing key and a value that is not text give the same TypeError.
    if (it == message.end() || !it->is_string()) throw platform::TypeError("The strain_name attribute should be of type str.");
    return MultiStrainResult(base.shared_morvex_results(), it->get<std::string>());
}

bool MultiStrainResult::equals(const HighThroughputResult& other) const {
    // The cast is unchecked: `other` must really be a MultiStrainResult.
    return HighThroughputResult::equals(other) && strain_name_ == static_cast<const MultiStrainResult&>(other).strain_name_;
}

}  // namespace morvex
