#pragma once
// The gene knock-out screen of a run's single organism: the wild type once,
// then one community run per candidate gene with that gene knocked out,
// each a task of the frame's pool; identical runs are grouped and each group
// saved once ("KO_result_1.xlsx" is always the wild type's group), and the
// deviation report ranks every gene of the model.
//
// Every run, the wild type's included, goes through run_ko_analysis_task:
// the parameters workbook and the organism model loaded afresh (without the
// constraints workbook's gene knock-outs), the gene knocked out inside a
// change scope, the community run. So equal runs are equal bit for bit, and
// the caller's models loader and model are never changed.
//
// Grouping hashes each run's series once and compares runs only within a
// hash, never all against all.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/high_throughput_analysis.h"
#include "morvex/analysis/high_throughput/ko/ko_result.h"

namespace morvex {

class KOAnalysis : public HighThroughputAnalysis {
public:
    // The pool task of one run: {"inputs", "parameters_file", "gene_id"},
    // gene_id null for the wild type.
    static constexpr const char* RUN_KO_ANALYSIS_TASK = "ko_analysis.run_ko_analysis";
    static constexpr const char* WILD_TYPE = "WT";

    // The loader's first model is the organism screened; the loader must
    // outlive the analysis.
    KOAnalysis(ModelsLoader& models_loader, BasicInputs ko_analysis_inputs);

    std::shared_ptr<const MorvexResults> wild_type_results;
    // The candidates, in the model's gene order; set by get_model_genes_to_ko.
    std::vector<std::string> model_genes_to_ko;
    // The results folder of the last run_all_analysis ("" before).
    std::string ko_results_dir;

    // The whole screen. ValueError "No essential genes to knock out in the
    // model" before any notice, pool or folder when there is no candidate;
    // the results folder is made before the pool starts, so a missing
    // results setting fails before any run. Ends with "Analysis finished
    // with {n} errors" when runs failed.
    void run_all_analysis(const ProgressCallback& update_callback = {}, const WarningCallback& warning_callback = {});
    // Runs the wild type in this process and enters it as the group {"WT"}.
    void run_wild_type_analysis();
    std::vector<std::string> get_model_genes_to_ko();
    // One run on this analysis's loader: the gene (none for the wild type)
    // knocked out inside a change scope of the loader's first model.
    // ValueError "Gene '{gene_id}' is not present in the model".
    KOResult run_ko_analysis(const std::optional<std::string>& gene_id);
    void extract_unique_results() override;
    static KOResult create_ko_result(const std::string& gene_id, std::shared_ptr<const MorvexResults> morvex_results);

    ResultRecord decode_task_result(const nlohmann::json& result) const override;
    // The worker side of RUN_KO_ANALYSIS_TASK.
    static nlohmann::json run_ko_analysis_task(const nlohmann::json& arguments);

    // Agrees for equal series (times and every state field the equality of
    // states compares, in any order of their maps); may agree for others.
    static std::size_t series_hash(const MorvexResults& morvex_results);

private:
    nlohmann::json task_arguments(const std::optional<std::string>& gene_id) const;
    // series_hash of each entry of unique_results, by position.
    std::vector<std::size_t> unique_hashes_;
};

}  // namespace morvex
