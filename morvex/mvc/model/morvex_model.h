#pragma once
// The one entry object of the microbial simulator: it starts a run from an
// inputs record, continues and stops it, answers result queries, copies
// uploaded files into the data folders, writes templates and seeded
// parameters, packs a run's inputs, shows saved results alone or side
// by side and searches the substrates whose exhaustion stopped an
// organism's growth. A front end reaches it through MorvexModelController;
// the plant coupling builds it without one and drives the community loop
// through the public fields.
//
// Ownership: the facade owns its loaders, its community loop and the run's
// history; each start replaces them and a reset drops them. The models
// loader reads the facade's parameters loader and the loop reads both, so
// all three see one parameter set; exudate feeds given to a start become
// the parameters loader's own feed list, to which the coupling appends.
//
// Failures propagate unchanged; the fields keep what the steps before the
// failure set. A start validates its inputs before it drops the previous
// run's state, so a refused start leaves that run as it was.
//
// Threads: stop_simulation may be called from any thread, also while a
// start or a continuation runs on another; everything else runs on the
// caller's thread, one operation at a time.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_analysis.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/modules/ph_module/ph_calculator.h"
#include "morvex/mvc/controller/morvex_model_controller.h"
#include "morvex/mvc/model/visualisation_mode.h"
#include "morvex/mvc/view/inputs/batch_analysis_inputs.h"
#include "morvex/mvc/view/inputs/multi_strain_analysis_inputs.h"
#include "morvex/parameter_setup/loader/parameters_loader_excel.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "morvex/results/format/formatted_simulation_results.h"
#include "morvex/results/format/merge_comparison_results.h"
#include "morvex/results/limiting_substrates/limiting_substrate_candidate.h"

namespace morvex {

class MorvexModel {
public:
    // The search for limiting substrates tests every combination of at most
    // this many candidates (2^12 - 1 tests).
    static constexpr std::size_t MAX_LIMITING_CANDIDATES = 12;
    // Given to each substrate of a tested combination (mmol/L).
    static constexpr double LIMITING_SUBSTRATE_ABUNDANCE = 1000.0;

    // The controller, when given, must outlive the facade.
    explicit MorvexModel(MorvexModelController* controller = nullptr);
    MorvexModel(const MorvexModel&) = delete;
    MorvexModel& operator=(const MorvexModel&) = delete;
    ~MorvexModel();

    MorvexModelController* controller;
    std::unique_ptr<ParametersLoaderExcel> parameters_loader;
    std::unique_ptr<ModelsLoader> models_loader;
    // The run's community loop: null before a start and after a reset. The
    // pointer is read under the lock that guards it against a stop from
    // another thread; the loop itself is used on the caller's thread only,
    // which alone replaces it.
    MorvexAnalysis* morvex_analysis();
    const MorvexAnalysis* morvex_analysis() const;
    // Never null; empty before a run.
    std::shared_ptr<MorvexResults> morvex_results;
    std::shared_ptr<const ExtractedSimulationResults> extracted_simulation_results;
    std::shared_ptr<const FormattedSimulationResults> final_formatted_results;
    ComparisonResults formatted_comparison_results;
    VisualisationMode results_visu_mode = VisualisationMode::INDIVIDUAL;
    ProgressCallback update_callback;
    WarningCallback warning_callback;

    // The controller's status and warning operations as the callbacks of
    // the loaders and the loop; run once, from the constructor.
    void setup_callbacks();

    // A fresh run from time 0 to the inputs' duration. Non-empty
    // `exudate_feeds` replace the workbook's feeds (which are still read
    // and checked); an empty list keeps them.
    std::shared_ptr<const FormattedSimulationResults> start_analysis(const mvc::BasicInputs& morvex_analysis_inputs,
                                                                     std::vector<FeedParameters> exudate_feeds);
    // The high-throughput analyses, in a pool of worker processes; each
    // blocks until its runs are done and reports through update_async and
    // warn_async. The knock-out and multi-strain starts load the workbook
    // and its one organism (the genes sheets left out) and refuse more
    // than one; the knock-out start keeps the loaders, the multi-strain
    // start ends by comparing the strains' saved workbooks. The batch start
    // loads nothing and returns (error log path or "", failed runs).
    void start_ko_analysis(const mvc::BasicInputs& ko_analysis_inputs);
    void start_multi_strain_analysis(const mvc::MultiStrainAnalysisInputs& multi_strain_analysis_inputs);
    std::pair<std::string, int> start_batch_analysis(const mvc::BatchAnalysisInputs& batch_analysis_inputs);
    // Clears the console, checks the inputs (ValueError from
    // check_input_errors, nothing dropped), then drops the run's state.
    void prepare_analysis_start(const mvc::BasicInputs& inputs);
    // To the controller when there is one; nothing otherwise.
    void update_async(const std::string& message, int progress);
    void warn_async(const std::string& message);
    // Asks the running loop to end after its current step. ValueError "No
    // analysis to stop" without a loop.
    void stop_simulation();
    // Declared for a front end; does nothing.
    void continue_analysis_with_new_parameters(double added_duration);
    // Extends the run by `added_duration` hours from its last state. A last
    // state without volume (0 or below) runs nothing: one warning, and the
    // very same results are returned.
    std::shared_ptr<const FormattedSimulationResults> continue_analysis_with_same_parameters(double added_duration);
    void reset_simulation_attributes();
    // The terminal's clear sequence, only when standard output is a
    // terminal; no command is run.
    void clear_terminal();

    // Result queries: individual mode reads the current record, comparative
    // mode each compared workbook under "{name}_{workbook}". A name the
    // current record lacks is a KeyError naming it.
    SeriesMap get_metabolites_concentrations(const std::vector<std::string>& selected_metabolites) const;
    std::vector<std::string> get_organism_fluxes(const std::string& organism) const;
    SeriesMap get_fluxes_values_for_organism(const std::vector<std::string>& fluxes,
                                             const std::string& organism) const;

    // Writers of new files. An existing workbook at the target is refused
    // (FileExistsError naming it) unless `replace`, and the replaced one is
    // kept as "{name}.bak"; a missing target folder is refused naming it.
    // An empty parameters workbook at `file_path`.
    void generate_parameters_excel_template(const std::filesystem::path& file_path, bool replace = false) const;
    // A copy of the current parameters workbook seeded from the shown
    // results' latest biomass and concentrations (a pH run's acids as their
    // totals). ValueError "No results to display for parameters" without
    // results.
    void generate_parameters_from_results(const std::filesystem::path& current_parameters_file_path,
                                          const std::filesystem::path& new_parameters_file_path,
                                          bool replace = false) const;
    // One "{model} model constraints.xlsx" per model file in the folder
    // `constraints_files_path`; two model files of one model name are
    // refused, and all targets are checked before any is written.
    void generate_constraints_from_models(const std::vector<std::filesystem::path>& model_files_paths,
                                          const std::filesystem::path& constraints_files_path,
                                          bool replace = false) const;
    // The current run's results workbook, at `file_path` or under a new
    // name in the results folder. ValueError "No results to save" without
    // a run of this facade.
    void save_results(const std::optional<std::filesystem::path>& file_path = std::nullopt) const;
    // The parameters workbook and the files it names as one zip archive in
    // the folder `export_path`, under a name of its own that replaces
    // nothing; or, when `export_path` names no folder, at that path with
    // ".zip" added when it lacks it, an existing archive there replaced only
    // when asked and kept as "{name}.bak".
    void export_simulation_files(const std::filesystem::path& parameters_file_path,
                                 const std::filesystem::path& export_path, bool replace = false) const;
    // Uploads copy files into their folder under their own file name. A
    // name already in the folder is refused (FileExistsError) unless
    // `replace`, and the replaced file is kept as "{name}.bak". A missing
    // source, a directory, a file of another kind (by its ending), a file
    // name that leaves the folder and a missing folder are refused naming
    // them; a list is checked whole before anything is copied.
    void upload_parameters_file(const std::filesystem::path& file_path, bool replace = false) const;
    void upload_models_files(const std::vector<std::filesystem::path>& file_paths, bool replace = false) const;
    void upload_models_constraints_files(const std::vector<std::filesystem::path>& file_paths,
                                         bool replace = false) const;
    void upload_regulatory_network_file(const std::filesystem::path& file_path, bool replace = false) const;
    void upload_initial_values_file(const std::filesystem::path& file_path, bool replace = false) const;
    void upload_results_files(const std::vector<std::filesystem::path>& file_paths, bool replace = false) const;
    void upload_strains_file(const std::filesystem::path& file_path, bool replace = false) const;
    // The results folder joined with a file name of it, possibly in a
    // folder inside it. A name with "..", an absolute path or no file name
    // is a ValueError naming it: the name stays inside the results folder.
    std::string build_complete_results_file_path(const std::string& results_file_name) const;

    // One saved workbook shown alone (individual mode) or several side by
    // side (comparative mode), named after their file names; both end the
    // current run. A later workbook of a name already compared replaces the
    // earlier record in its place. A refused name or a missing workbook is
    // reported before the run is dropped; a workbook that cannot be read
    // fails after it.
    void visualize_results(const std::string& results_file_path);
    void compare_results(const std::vector<std::string>& results_files_paths);

    // No value while the organism still grows; otherwise the confirmed
    // combinations of the smallest size that has any, best growth first
    // (empty when none restores growth). Each test runs one more step on a
    // copy of the last state with its own copy of the organism models: the
    // facade's history, converted results and loop stay as they were.
    // With more than MAX_LIMITING_CANDIDATES candidates only those closest
    // to exhaustion are tested, with a warning naming the others.
    std::optional<std::vector<LimitingSubstrateCandidate>> find_limiting_substrates(const std::string& org_chosen);
    bool org_still_growing(const std::string& org_chosen) const;
    // Writes the substrates' concentration into the last state, for the
    // next continuation to start from.
    void set_limiting_substrate_concentration(const std::vector<std::string>& substrate_list, double concentration);

    std::vector<std::string> get_organism_names() const;

private:
    // The comparison of workbooks given as (caller's path, complete path),
    // from the switch to comparative mode on.
    void compare_results_files(const std::vector<std::pair<std::string, std::filesystem::path>>& results_files);
    void convert_results();
    // The workbook and its one organism model, for a knock-out or
    // multi-strain start; `analysis` names it in the refusal.
    void load_single_organism(const mvc::BasicInputs& inputs, const std::string& analysis);
    ProgressCallback async_update();
    WarningCallback async_warning();
    void set_analysis(std::unique_ptr<MorvexAnalysis> analysis);
    bool comparative() const { return !(results_visu_mode == VisualisationMode::INDIVIDUAL); }
    // One test of the search: appends the combination to `confirmed` when
    // it restores growth.
    void test_combination(const std::vector<std::string>& combination, const std::string& org_chosen,
                          std::vector<LimitingSubstrateCandidate>& confirmed) const;

    // The run's pH calculator, which its loop reaches through a link.
    std::shared_ptr<PHCalculator> ph_calculator_;
    // Reached through morvex_analysis() and set through set_analysis only.
    std::unique_ptr<MorvexAnalysis> analysis_;
    // Guards the pointer analysis_ against a stop from another thread.
    mutable std::mutex analysis_mutex_;
};

}  // namespace morvex
