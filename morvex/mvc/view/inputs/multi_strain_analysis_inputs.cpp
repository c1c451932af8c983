/*
 * Adds a strain list and a genotype workbook name to the basic record. The constructor sets all
 * the fields before running the inherited steps, which reach the two additions through the
 * overridden table. Construction checks only that the strains are a list; strain_names() checks
 * each element when the names are needed.
 */
#include "morvex/mvc/view/inputs/multi_strain_analysis_inputs.h"

#include <utility>

#include "platform/core/errors.h"
#include "platform/core/keyword_args.h"

namespace morvex::mvc {

MultiStrainAnalysisInputs::MultiStrainAnalysisInputs(platform::Value selected_file_, platform::Value duration_,
                                                     platform::Value time_step_, platform::Value fba_threshold_,
                                                     platform::Value biomass_threshold_,
                                                     platform::Value simulate_ph_, platform::Value unblock_sink_dm_,
                                                     platform::Value selected_strains_,
                                                     platform::Value strains_file_name_)
    : BasicInputs(Deferred{}, std::move(selected_file_), std::move(duration_), std::move(time_step_),
                  std::move(fba_threshold_), std::move(biomass_threshold_), std::move(simulate_ph_),
                  std::move(unblock_sink_dm_)),
      selected_strains(std::move(selected_strains_)),
      strains_file_name(std::move(strains_file_name_)) {
    // Left to this body so that both added fields are set and the overridden fields() is the one
    // called.
    run_construction_steps();
}

MultiStrainAnalysisInputs MultiStrainAnalysisInputs::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "MultiStrainAnalysisInputs");
    const BasicKeywords k = required_basic_keywords(args);
    const platform::Value& strains = args.required("selected_strains");
    const platform::Value& strains_file = args.required("strains_file_name");
    // Both added keys are read above, so only keys outside the nine names remain to be refused.
    args.finish();
    return MultiStrainAnalysisInputs(k.selected_file, k.duration, k.time_step, k.fba_threshold, k.biomass_threshold,
                                     k.simulate_ph, k.unblock_sink_dm, strains, strains_file);
}

std::vector<BasicInputs::Field> MultiStrainAnalysisInputs::fields() {
    std::vector<Field> all = BasicInputs::fields();
    // An empty list tests false and puts " - selected strains\n" among the missing values, while a
    // none passes that check and throws in the conversion.
    all.push_back({"selected_strains", &selected_strains, FieldKind::TextList});
    all.push_back({"strains_file_name", &strains_file_name, FieldKind::Text});
    return all;
}

// Copies the names in list order and keeps duplicates. An empty list gives an empty result rather
// than an error.
std::vector<std::string> MultiStrainAnalysisInputs::strain_names() const {
    std::vector<std::string> names;
    // Repeats the construction check because the field is public and may have been reassigned
    // since.
    if (!selected_strains.is_list())
        throw platform::TypeError("The input selected_strains should be a list of texts, not " +
                                  selected_strains.type_name() + ".");
    for (const platform::Value& strain : selected_strains.as_list()) {
        // The first element that is not a text ends the read, so no partial list is returned.
        if (!strain.is_text())
            throw platform::TypeError("The input selected_strains holds " + strain.repr() + ", which is not a text.");
        names.push_back(strain.as_text());
    }
    return names;
}

// Returns a reference into this record, valid until the field is reassigned or the record is
// destroyed.
const std::string& MultiStrainAnalysisInputs::genotype_file_name() const {
    if (!strains_file_name.is_text())
        throw platform::TypeError("The input strains_file_name should be a text, not " +
                                  strains_file_name.type_name() + ".");
    return strains_file_name.as_text();
}

}  // namespace morvex::mvc
