/*
 * Builds, serialises and compares the record of one knock-out run, each time leaving the history
 * to the base class and adding only the gene identifier.
 */
#include "morvex/analysis/high_throughput/ko/ko_result.h"

#include "platform/core/errors.h"

namespace morvex {

KOResult::KOResult(std::shared_ptr<const MorvexResults> morvex_results, std::string gene_id)
    : HighThroughputResult(std::move(morvex_results)), gene_id_(std::move(gene_id)) {}

nlohmann::json KOResult::to_json() const {
    nlohmann::json message = HighThroughputResult::to_json();
    message["gene_id"] = gene_id_;
    return message;
}

KOResult KOResult::from_json(const nlohmann::json& message) {
    HighThroughputResult base = HighThroughputResult::from_json(message);
    auto it = message.find("gene_id");
    // An absent, null or numeric gene_id is refused alike, so the wild type needs a string here
    // too.
    if (it == message.end() || !it->is_string()) throw platform::TypeError("The gene_id attribute should be of type str.");
    return KOResult(base.shared_morvex_results(), it->get<std::string>());
}

bool KOResult::equals(const HighThroughputResult& other) const {
    // The cast is unchecked, so other has to be a KOResult.
    return HighThroughputResult::equals(other) && gene_id_ == static_cast<const KOResult&>(other).gene_id_;
}

}  // namespace morvex
