#pragma once
// The multi-strain analysis: one community run per selected strain of a
// genotype workbook, the strain being the organism's model with the
// strain's deletions, overexpressions and flux constraints, run alone as an
// organism named after the strain, each a task of the frame's pool; every
// strain's results go to "Multi_strain_{strain}_results.xlsx" in one results
// folder, and the caller gets the paths of the workbooks written.
//
// Strain names become file names: the selection is checked first, and a
// name that is empty, holds a path separator, "..", a drive or a control
// character, is selected twice or differs from another only in letter case
// is refused, naming it, before anything else.
//
// A strain whose constraints the model refuses (a lower bound above its
// reaction's upper bound) fails alone: it counts as a failed run, the others
// run. A task carries the strain's constraint maps, not its model: the
// worker loads the organism afresh and builds the same strain model.

#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/high_throughput_analysis.h"
#include "morvex/analysis/high_throughput/multi_strain/multi_strain_result.h"
#include "morvex/analysis/high_throughput/multi_strain/strain_constraints.h"
#include "morvex/analysis/high_throughput/multi_strain/strain_models.h"

namespace morvex {

struct MultiStrainAnalysisInputs : BasicInputs {
    // The strains to run, in order.
    std::vector<std::string> selected_strains;
    // The genotype workbook's file name in the genotypes folder.
    std::string strains_file_name;
};

class MultiStrainAnalysis : public HighThroughputAnalysis {
public:
    // The pool task of one strain: {"inputs", "parameters_file", "strain_name",
    // "genotype", "overexpression", "reaction_constraints"}.
    static constexpr const char* RUN_STRAIN_ANALYSIS_TASK = "multi_strain_analysis.run_strain_analysis";

    // ValueError before anything runs when the loader holds no organism
    // model (the parameters workbook uses none) or its parameters have no
    // used organism.
    MultiStrainAnalysis(ModelsLoader& models_loader, const MultiStrainAnalysisInputs& multi_strain_analysis_inputs);

    const ModelDFBA& super_model;
    std::string genotype_file_name;
    std::vector<std::string> strain_names;
    std::vector<ModelDFBA> strains;
    // The results folder of the last run_all_analysis ("" before).
    std::string multi_strain_results_dir;

    void extract_unique_results() override {}
    // The whole analysis; returns the paths of the workbooks written, in the
    // order the runs ended. Failed runs and failed saves have no path and
    // count in the end warning "Analysis finished with {n} errors".
    std::vector<std::string> run_all_analysis(const ProgressCallback& update_callback = {},
                                              const WarningCallback& warning_callback = {});

    StrainConstraints get_constraints() const;
    void create_strains();
    // Applies each strain's maps; a strain the model refuses is counted as a
    // failed run and left out of `strains`.
    void set_strains_constraints(const StrainConstraints& constraints);

    // One strain's run on this analysis's loader: the loader's models become
    // the strain alone and the used organism's record is named after it.
    MultiStrainResult run_strain_analysis(const ModelDFBA& strain, const ProgressCallback& update_callback = {});
    std::vector<std::string> save_results(const std::string& results_dir, const ProgressCallback& update_callback = {});
    static MultiStrainResult create_multi_strain_result(const std::string& strain_name,
                                                        std::shared_ptr<const MorvexResults> morvex_results);

    ResultRecord decode_task_result(const nlohmann::json& result) const override;
    // The worker side of RUN_STRAIN_ANALYSIS_TASK.
    static nlohmann::json run_strain_analysis_task(const nlohmann::json& arguments);
    static std::string strain_results_file_name(const std::string& strain_name);

private:
    static std::size_t used_organism_position(const ParametersLoader& parameters, const ModelDFBA& model);
    StrainConstraints constraints_;
};

}  // namespace morvex
