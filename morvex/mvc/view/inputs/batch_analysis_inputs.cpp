#include "morvex/mvc/view/inputs/batch_analysis_inputs.h"

#include <utility>

#include "platform/core/errors.h"
#include "platform/core/keyword_args.h"

namespace morvex::mvc {

BatchAnalysisInputs::BatchAnalysisInputs(platform::Value selected_file_, platform::Value duration_,
                                         platform::Value time_step_, platform::Value fba_threshold_,
                                         platform::Value biomass_threshold_, platform::Value simulate_ph_,
                                         platform::Value unblock_sink_dm_, platform::Value batch_folder_)
    : BasicInputs(Deferred{}, std::move(selected_file_), std::move(duration_), std::move(time_step_),
                  std::move(fba_threshold_), std::move(biomass_threshold_), std::move(simulate_ph_),
                  std::move(unblock_sink_dm_)),
      batch_folder(std::move(batch_folder_)) {
    run_construction_steps();
    _remove_selected_file_errors();
}

BatchAnalysisInputs BatchAnalysisInputs::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "BatchAnalysisInputs");
    const platform::Value& file = args.required("selected_file");
    const platform::Value& duration = args.required("duration");
    const platform::Value& time_step = args.required("time_step");
    const platform::Value& fba_threshold = args.required("fba_threshold");
    const platform::Value& biomass_threshold = args.required("biomass_threshold");
    const platform::Value& simulate_ph = args.required("simulate_ph");
    const platform::Value& unblock_sink_dm = args.required("unblock_sink_dm");
    const platform::Value& batch_folder = args.required("batch_folder");
    args.finish();
    return BatchAnalysisInputs(file, duration, time_step, fba_threshold, biomass_threshold, simulate_ph,
                               unblock_sink_dm, batch_folder);
}

std::vector<BasicInputs::Field> BatchAnalysisInputs::fields() {
    std::vector<Field> all = BasicInputs::fields();
    all.push_back({"batch_folder", &batch_folder, FieldKind::Text});
    return all;
}

void BatchAnalysisInputs::_remove_selected_file_errors() {
    static const std::string line = " - selected file\n";
    for (std::size_t at = missing_values_errors.find(line); at != std::string::npos;
         at = missing_values_errors.find(line, at))
        missing_values_errors.erase(at, line.size());
}

const std::string& BatchAnalysisInputs::batch_folder_name() const {
    if (!batch_folder.is_text())
        throw platform::TypeError("The input batch_folder should be a text, not " + batch_folder.type_name() + ".");
    return batch_folder.as_text();
}

}  // namespace morvex::mvc
