/*
 * Runs the three start steps in the order they depend on: construct, load, then replace the feeds.
 */
#include "morvex/parameter_setup/loader/load_parameters.h"

namespace morvex {

std::unique_ptr<ParametersLoaderExcel> load_parameters_workbook(const std::string& parameters_file_name,
                                                                const ProgressCallback& callback,
                                                                std::vector<FeedParameters> exudate_feeds) {
    auto loader = std::make_unique<ParametersLoaderExcel>(parameters_file_name);
    loader->load_all_parameters(callback);
    // Has to follow the load, since load_feeds appends and would add the workbook's feeds to
    // these. An empty list keeps the workbook's feeds.
    if (!exudate_feeds.empty()) loader->set_feeds(std::move(exudate_feeds));
    return loader;
}

}  // namespace morvex
