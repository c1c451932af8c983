#pragma once
// The start of every microbial run: a workbook loader built on the
// parameters workbook (which checks it), all its sheets loaded with the
// progress reports, and, when the caller brings exudate feeds of its own
// (the plant coupling's first day), those in place of the workbook's.

#include <memory>
#include <string>
#include <vector>

#include "morvex/parameter_setup/loader/parameters_loader_excel.h"

namespace morvex {

// The loader lives behind a pointer: its lists are handed out by reference
// for the whole run.
std::unique_ptr<ParametersLoaderExcel> load_parameters_workbook(const std::string& parameters_file_name,
                                                                const ProgressCallback& callback = {},
                                                                std::vector<FeedParameters> exudate_feeds = {});

}  // namespace morvex
