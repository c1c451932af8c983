/*
 * Extends the basic record with a folder field that passes through the same check and conversion
 * as the others. The constructor sets every field, runs the inherited steps over the extended
 * table, then strips the workbook's line from the missing-value report. Conversion errors are left
 * as they are.
 */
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
    // Must run in this body: batch_folder is set by now and fields() resolves to the override, so
    // the folder is checked too.
    run_construction_steps();
    // Has to follow the steps, which write the line it removes.
    _remove_selected_file_errors();
}

BatchAnalysisInputs BatchAnalysisInputs::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "BatchAnalysisInputs");
    const BasicKeywords k = required_basic_keywords(args);
    // Read before finish(), or the key would be refused as unknown.
    const platform::Value& batch_folder = args.required("batch_folder");
    args.finish();
    return BatchAnalysisInputs(k.selected_file, k.duration, k.time_step, k.fba_threshold, k.biomass_threshold,
                               k.simulate_ph, k.unblock_sink_dm, batch_folder);
}

std::vector<BasicInputs::Field> BatchAnalysisInputs::fields() {
    std::vector<Field> all = BasicInputs::fields();
    // Added last, so an empty folder's line comes after those of the basic fields.
    all.push_back({"batch_folder", &batch_folder, FieldKind::Text});
    return all;
}

void BatchAnalysisInputs::_remove_selected_file_errors() {
    static const std::string line = " - selected file\n";
    // After an erase the search resumes at the same position, because the following text has moved
    // up to it.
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
