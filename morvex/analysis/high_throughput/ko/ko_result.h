#pragma once
// The record of one knock-out run: its history and the gene knocked out
// ("WT" for the wild type).

#include <memory>
#include <string>

#include "morvex/analysis/high_throughput/high_throughput_result.h"

namespace morvex {

class KOResult : public HighThroughputResult {
public:
    KOResult(std::shared_ptr<const MorvexResults> morvex_results, std::string gene_id);

    const std::string& gene_id() const noexcept { return gene_id_; }

    nlohmann::json to_json() const override;
    static KOResult from_json(const nlohmann::json& message);

protected:
    bool equals(const HighThroughputResult& other) const override;

private:
    const std::string gene_id_;
};

}  // namespace morvex
