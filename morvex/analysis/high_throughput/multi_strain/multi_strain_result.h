#pragma once
// The record of one strain's run: its history and the name of the strain.

#include <memory>
#include <string>

#include "morvex/analysis/high_throughput/high_throughput_result.h"

namespace morvex {

class MultiStrainResult : public HighThroughputResult {
public:
    MultiStrainResult(std::shared_ptr<const MorvexResults> morvex_results, std::string strain_name);

    const std::string& strain_name() const noexcept { return strain_name_; }

    nlohmann::json to_json() const override;
    static MultiStrainResult from_json(const nlohmann::json& message);

protected:
    bool equals(const HighThroughputResult& other) const override;

private:
    const std::string strain_name_;
};

}  // namespace morvex
