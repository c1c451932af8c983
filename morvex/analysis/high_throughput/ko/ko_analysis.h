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
//
// A run's record comes back without its internal fluxes, which take no part
// in the grouping or the report, its series as columns of raw doubles: the
// internal fluxes are most of a genome-scale run's numbers, keyed states
// cost far more to parse than their numbers, and every record is decoded on
// the pool's one delivery thread.
// Each group's workbook is written by a saving task that runs the group's
// first identifier ("WT" when it holds it) again, in full, so the workbooks
// keep every series.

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
    // The saving task of one group: {"inputs", "parameters_file", "gene_id", "results_path"}.
    static constexpr const char* SAVE_KO_RUN_TASK = "ko_analysis.save_ko_run";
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
    // with {n} errors" when runs or group workbooks failed.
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

    // One saving task per group, in file order, in a pool of its own.
    void save_ko_groups(const ResultsFileToAnalysisEntities& results_file_to_genes, const std::string& results_dir,
                        const ProgressCallback& update_callback = {});

    ResultRecord decode_task_result(const nlohmann::json& result) const override;
    // A run on the parameters workbook and organism loaded afresh, saved
    // when the arguments hold a "results_path".
    static KOResult run_fresh(const nlohmann::json& arguments);
    // The worker side of SAVE_KO_RUN_TASK.
    static nlohmann::json save_ko_run_task(const nlohmann::json& arguments);
    // The series as the task sends it back (without internal fluxes and
    // growth statuses) and back; TypeError or KeyError for a damaged one.
    static nlohmann::json encode_series(const MorvexResults& morvex_results);
    static std::shared_ptr<MorvexResults> decode_series(const nlohmann::json& message);
    // The worker side of RUN_KO_ANALYSIS_TASK.
    static nlohmann::json run_ko_analysis_task(const nlohmann::json& arguments);

    // Agrees for equal series (times and every state field the equality of
    // states compares, in any order of their maps); may agree for others.
    static std::size_t series_hash(const MorvexResults& morvex_results);
    // same_morvex_results read from the columns, without rebuilding states.
    static bool same_series(const MorvexResults& a, const MorvexResults& b);

    // The arguments of one run's task: the inputs, the parameters workbook
    // and the gene (null for the wild type).
    nlohmann::json task_arguments(const std::optional<std::string>& gene_id) const;

private:
    // series_hash of each entry of unique_results, by position.
    std::vector<std::size_t> unique_hashes_;
};

}  // namespace morvex
