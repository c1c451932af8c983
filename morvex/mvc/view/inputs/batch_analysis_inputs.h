#pragma once
// The inputs of a batch analysis: a basic record and the folder of
// parameters workbooks it runs. Its workbooks come from the folder, so an
// empty selected_file is not reported as missing.

#include <string>
#include <vector>

#include "morvex/mvc/view/inputs/basic_inputs.h"

namespace morvex::mvc {

class BatchAnalysisInputs : public BasicInputs {
public:
    BatchAnalysisInputs(platform::Value selected_file, platform::Value duration, platform::Value time_step,
                        platform::Value fba_threshold, platform::Value biomass_threshold,
                        platform::Value simulate_ph, platform::Value unblock_sink_dm, platform::Value batch_folder);
    static BatchAnalysisInputs from_mapping(const platform::Value& mapping);

    platform::Value batch_folder;

    const std::string& batch_folder_name() const;
    void _remove_selected_file_errors();

protected:
    std::vector<Field> fields() override;
};

}  // namespace morvex::mvc
