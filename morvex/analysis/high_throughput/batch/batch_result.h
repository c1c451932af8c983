#pragma once
// The record of one run of a batch: its history, the file name of its
// parameters workbook and the loader that read it. Built and used inside a
// worker only, so it has no message form.

#include <memory>
#include <string>

#include "morvex/analysis/high_throughput/high_throughput_result.h"
#include "morvex/parameter_setup/loader/parameters_loader.h"

namespace morvex {

class BatchResult : public HighThroughputResult {
public:
    BatchResult(std::shared_ptr<const MorvexResults> morvex_results, std::string parameters_file_name,
                std::shared_ptr<const ParametersLoader> parameters_loader);

    const std::string& parameters_file_name() const noexcept { return parameters_file_name_; }
    const ParametersLoader& parameters_loader() const noexcept { return *parameters_loader_; }

    // A batch result never leaves its worker.
    nlohmann::json to_json() const override;

protected:
    // The loaders compare by identity: a loader is one reading of a workbook.
    bool equals(const HighThroughputResult& other) const override;

private:
    const std::string parameters_file_name_;
    const std::shared_ptr<const ParametersLoader> parameters_loader_;
};

}  // namespace morvex
