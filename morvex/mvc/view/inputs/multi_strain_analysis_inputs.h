#pragma once
// The inputs of a multi-strain analysis: a basic record, the strains to run
// as the genotype workbook names them, and that workbook's file name (in
// the genotypes folder). A value for the strains that is not a list is a
// TypeError when the record is built.

#include <string>
#include <vector>

#include "morvex/mvc/view/inputs/basic_inputs.h"

namespace morvex::mvc {

class MultiStrainAnalysisInputs : public BasicInputs {
public:
    MultiStrainAnalysisInputs(platform::Value selected_file, platform::Value duration, platform::Value time_step,
                              platform::Value fba_threshold, platform::Value biomass_threshold,
                              platform::Value simulate_ph, platform::Value unblock_sink_dm,
                              platform::Value selected_strains, platform::Value strains_file_name);
    static MultiStrainAnalysisInputs from_mapping(const platform::Value& mapping);

    platform::Value selected_strains;
    platform::Value strains_file_name;

    // TypeError naming a strain that is not a text.
    std::vector<std::string> strain_names() const;
    const std::string& genotype_file_name() const;

protected:
    std::vector<Field> fields() override;
};

}  // namespace morvex::mvc
