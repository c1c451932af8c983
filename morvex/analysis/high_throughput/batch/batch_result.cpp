/*
 * Ties a run's history to its workbook name and to the loader that read it, for use inside one
 * worker. The constructor refuses a missing loader, which lets the accessor dereference it without
 * a test.
 */
#include "morvex/analysis/high_throughput/batch/batch_result.h"

#include "platform/core/errors.h"

namespace morvex {

BatchResult::BatchResult(std::shared_ptr<const MorvexResults> morvex_results, std::string parameters_file_name,
                         std::shared_ptr<const ParametersLoader> parameters_loader)
    : HighThroughputResult(std::move(morvex_results)),
      parameters_file_name_(std::move(parameters_file_name)),
      parameters_loader_(std::move(parameters_loader)) {
    // Tests the member, since the parameter of the same role has been moved from and is null by
    // now.
    if (!parameters_loader_)
        throw platform::TypeError("The parameters_loader attribute should be of type ParametersLoader.");
}

nlohmann::json BatchResult::to_json() const {
    throw platform::ValueError("A batch result is saved where it ran and is not sent between processes");
}

bool BatchResult::equals(const HighThroughputResult& other) const {
    if (!HighThroughputResult::equals(other)) return false;
    // This cast has no run-time check, so the other object must really be a BatchResult by this
    // point.
    const auto& o = static_cast<const BatchResult&>(other);
    return parameters_file_name_ == o.parameters_file_name_ && parameters_loader_ == o.parameters_loader_;
}

}  // namespace morvex
