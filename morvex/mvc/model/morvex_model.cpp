/*
 * Serves as the facade between a front end and the simulation: it runs analyses, answers queries
 * on their results, and moves workbooks and model files in and out of the application's folders. A
 * start checks its inputs, drops the previous state, loads the parameters and then the models, and
 * hands both to a loop. The loop's record is turned into an extracted form, which saving needs,
 * and a formatted form, which most queries read. A comparison instead keeps one formatted result
 * per workbook, with a merged one beside them. The analysis pointer is guarded by a mutex because
 * a stop request can come while a run is under way; the other members have no lock.
 */
#include "morvex/mvc/model/morvex_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "morvex/analysis/high_throughput/batch/batch_analysis.h"
#include "morvex/analysis/high_throughput/ko/ko_analysis.h"
#include "morvex/analysis/high_throughput/multi_strain/multi_strain_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/modules/ph_module/acidic_metabolites_loader.h"
#include "morvex/parameter_setup/checker/name_lists.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "morvex/results/export_simulation_files.h"
#include "morvex/results/extract_organism_fluxes.h"
#include "morvex/results/format/format_results_file_for_plots.h"
#include "morvex/results/limiting_substrates/get_limiting_metabolite_candidates_for_org.h"
#include "morvex/results/generate_parameters_from_results.h"
#include "morvex/results/save/save_results.h"
#include "morvex/template/generate_constraints_from_models.h"
#include "morvex/template/generate_parameters_template.h"
#include "morvex/utilities/check_input_errors.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/core/value.h"
#include "platform/text/number_text.h"

namespace fs = std::filesystem;

namespace morvex {

namespace {

// Tells clear_terminal whether escape sequences would reach a screen; in output redirected to a
// file or a pipe they would be left as stray characters.
bool stdout_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return ::isatty(::fileno(stdout)) == 1;
#endif
}

// The high-throughput starts take names of files in their folders, as the
// window lists them: a folder part or an absolute path would read a
// workbook from anywhere.
void check_plain_name(const std::string& name, const std::string& what, const std::string& folder) {
    if (!platform::is_plain_file_name(name))
        throw platform::ValueError("The " + what + " name '" + name + "' should be a plain file name in the " +
                                   folder + " folder, without a folder part.");
}

// ('x',) for one name, ('x', 'y') for more.
std::string combination_text(const std::vector<std::string>& combination) {
    std::string out = "(";
    for (std::size_t i = 0; i < combination.size(); ++i) out += (i ? ", " : "") + platform::quoted_text(combination[i]);
    if (combination.size() == 1) out += ",";
    return out + ")";
}

}  // namespace

// The record starts out empty, not null, so methods such as org_still_growing can ask
// morvex_results->empty() before any run without a null test.
MorvexModel::MorvexModel(MorvexModelController* controller_)
    : controller(controller_), morvex_results(std::make_shared<MorvexResults>()) {
    setup_callbacks();
}

// The loop reads both loaders, so it goes first.
MorvexModel::~MorvexModel() { set_analysis(nullptr); }

// Without a controller both callbacks stay unset, so code here that calls one directly tests it
// first. The lambdas hold a copy of the controller pointer and not this object, so the controller
// must outlive every run that was given them.
void MorvexModel::setup_callbacks() {
    if (!controller) return;
    MorvexModelController* target = controller;
    update_callback = [target](const std::string& message, int progress) {
        target->update_view_status(message, progress);
    };
    warning_callback = [target](const std::string& message) { target->display_warning(message); };
}

// The old analysis is moved out under the lock but destroyed only when this method returns, after
// the inner block has released the mutex. A concurrent stop_simulation thus waits for two pointer
// moves and not for the teardown of a whole analysis.
void MorvexModel::set_analysis(std::unique_ptr<MorvexAnalysis> analysis) {
    std::unique_ptr<MorvexAnalysis> old;
    {
        std::lock_guard<std::mutex> lock(analysis_mutex_);
        old = std::move(analysis_);
        analysis_ = std::move(analysis);
    }
}

// The lock covers the reading of the pointer only. What is returned stays valid until the next
// set_analysis, so it is for the thread that starts and replaces analyses; stop_simulation takes
// the lock itself instead.
MorvexAnalysis* MorvexModel::morvex_analysis() {
    std::lock_guard<std::mutex> lock(analysis_mutex_);
    return analysis_.get();
}

const MorvexAnalysis* MorvexModel::morvex_analysis() const {
    std::lock_guard<std::mutex> lock(analysis_mutex_);
    return analysis_.get();
}

// Runs one community simulation from workbook to formatted results. The steps depend on each
// other: the models loader is built on the parameters loader, the pH calculator needs the loaded
// models' acids, and the loop needs all of them. If a step throws after the reset, no formatted
// results are left, and the queries refuse instead of showing those of the previous run.
std::shared_ptr<const FormattedSimulationResults> MorvexModel::start_analysis(
    const mvc::BasicInputs& morvex_analysis_inputs, std::vector<FeedParameters> exudate_feeds) {
    prepare_analysis_start(morvex_analysis_inputs);
    results_visu_mode = VisualisationMode::INDIVIDUAL;
    logger().info("Starting Morvex analysis ...");
    const morvex::BasicInputs inputs = morvex_analysis_inputs.analysis_inputs();

    parameters_loader = load_parameters_workbook(morvex_analysis_inputs.selected_file_name(), update_callback,
                                                 std::move(exudate_feeds));
    models_loader = std::make_unique<ModelsLoader>(*parameters_loader);
    models_loader->load_models_and_set_constraints(update_callback, warning_callback);

    std::shared_ptr<PHCalculatorLink> ph_link;
    if (inputs.simulate_ph) {
        const AcidicMetabolitesLoader acids(parameters_loader->parameters_file_path, models_loader->dfba_models(),
                                            warning_callback, warning_callback);
        // The calculator rewrites the environment records it is given, turning the acids' starting
        // concentrations into those of their base forms and making "h_e" variable. It therefore
        // comes before the loop, which reads the same loader. The member keeps it alive for
        // test_combination, which copies it.
        ph_calculator_ = std::make_shared<PHCalculator>(parameters_loader->external_environment_parameters(),
                                                        acids.load_acidic_metabolites());
        ph_link = make_ph_calculator_link(ph_calculator_);
    }
    // The analysis is published before it runs, so that stop_simulation can reach it from another
    // thread during run_analysis.
    set_analysis(std::make_unique<MorvexAnalysis>(*models_loader, inputs, ph_link));

    morvex_results = morvex_analysis()->run_analysis(update_callback, warning_callback);
    convert_results();
    return final_formatted_results;
}

// Unlike update_callback, this one is set even without a controller, and the null test is made at
// each call in update_async. It captures this object, so the model must outlive the analysis that
// holds it.
ProgressCallback MorvexModel::async_update() {
    return [this](const std::string& message, int progress) { update_async(message, progress); };
}

WarningCallback MorvexModel::async_warning() {
    return [this](const std::string& message) { warn_async(message); };
}

// Shared start of the knock-out and multi-strain analyses. The number of models is known only once
// they are loaded, so the refusal of more than one comes last; by then both loaders are already
// replaced. The analysis name serves only to begin the message.
void MorvexModel::load_single_organism(const mvc::BasicInputs& inputs, const std::string& analysis) {
    parameters_loader = load_parameters_workbook(inputs.selected_file_name(), update_callback);
    models_loader = std::make_unique<ModelsLoader>(*parameters_loader);
    models_loader->load_models_and_set_constraints(update_callback, warning_callback, true);
    if (models_loader->dfba_models().size() > 1)
        throw platform::ValueError(analysis +
                                   " analysis can only be run with one model. Please select only one model in the "
                                   "parameters file.");
}

// The name is checked after the general input checks and before anything is loaded. The analysis
// is local to this call and analysis_ stays empty, so continue_analysis_with_same_parameters has
// nothing to go on from afterwards.
void MorvexModel::start_ko_analysis(const mvc::BasicInputs& ko_analysis_inputs) {
    prepare_analysis_start(ko_analysis_inputs);
    check_plain_name(ko_analysis_inputs.selected_file_name(), "parameters workbook", "data");
    logger().info("Starting KO analysis ...");
    load_single_organism(ko_analysis_inputs, "KO");
    KOAnalysis analysis(*models_loader, ko_analysis_inputs.analysis_inputs());
    analysis.run_all_analysis(async_update(), async_warning());
}

// Runs the strains, then shows their results workbooks as a comparison. Both file names are
// checked before the loading starts, so a bad genotype name costs no model loading.
void MorvexModel::start_multi_strain_analysis(const mvc::MultiStrainAnalysisInputs& multi_strain_analysis_inputs) {
    prepare_analysis_start(multi_strain_analysis_inputs);
    check_plain_name(multi_strain_analysis_inputs.selected_file_name(), "parameters workbook", "data");
    check_plain_name(multi_strain_analysis_inputs.genotype_file_name(), "genotype workbook", "genotypes");
    logger().info("Starting multi strain analysis ...");
    load_single_organism(multi_strain_analysis_inputs, "Multi strain");
    MultiStrainAnalysisInputs inputs;
    // The cast assigns only the shared base part of the inputs; the fields for the strains are not
    // touched by it and are filled in just below.
    static_cast<morvex::BasicInputs&>(inputs) = multi_strain_analysis_inputs.analysis_inputs();
    inputs.selected_strains = multi_strain_analysis_inputs.strain_names();
    inputs.strains_file_name = multi_strain_analysis_inputs.genotype_file_name();
    std::vector<std::string> results_paths;
    {
        // The analysis reads the models loader, which the comparison drops.
        MultiStrainAnalysis analysis(*models_loader, inputs);
        results_paths = analysis.run_all_analysis(async_update(), async_warning());
    }
    // The analysis wrote these paths itself: they are taken as they are.
    std::vector<std::pair<std::string, fs::path>> files;
    // The path serves twice: as the name the comparison derives its label from, and as the file to
    // read.
    for (const std::string& path : results_paths) files.emplace_back(path, path);
    compare_results_files(files);
}

// Loads no workbook or model itself: the batch analysis gets the folder and the shared inputs
// only, so both loaders stay empty after the reset. The pair it gives back is returned unchanged.
std::pair<std::string, int> MorvexModel::start_batch_analysis(const mvc::BatchAnalysisInputs& batch_analysis_inputs) {
    prepare_analysis_start(batch_analysis_inputs);
    logger().info("Starting batch analysis for folder: " + batch_analysis_inputs.batch_folder_name() + " ...");
    BatchAnalysisInputs inputs;
    static_cast<morvex::BasicInputs&>(inputs) = batch_analysis_inputs.analysis_inputs();
    inputs.batch_folder = batch_analysis_inputs.batch_folder_name();
    BatchAnalysis analysis(inputs);
    return analysis.run_all_analysis(async_update(), async_warning());
}

// The checks come before the reset, so inputs that are refused with an exception leave the
// previous run's results in place and still open to queries.
void MorvexModel::prepare_analysis_start(const mvc::BasicInputs& inputs) {
    clear_terminal();
    logger().info("Checking inputs ...");
    check_input_errors(inputs);
    reset_simulation_attributes();
}

// May run on the pool's result thread, so it touches nothing of the model but the controller
// pointer, which setup_callbacks and the callers here only read.
void MorvexModel::update_async(const std::string& message, int progress) {
    if (controller) controller->update_view_status(message, progress);
}

void MorvexModel::warn_async(const std::string& message) {
    if (controller) controller->display_warning(message);
}

// The lock is held while the flag is set, so that set_analysis cannot take out and destroy the
// analysis in between. The method only raises the flag and returns; it does not wait for the loop
// to end.
void MorvexModel::stop_simulation() {
    std::lock_guard<std::mutex> lock(analysis_mutex_);
    if (!analysis_) throw platform::ValueError("No analysis to stop");
    analysis_->stop_analysis = true;
}

void MorvexModel::continue_analysis_with_new_parameters(double) {}

// Goes on from the last time point of the run in memory. It needs the live analysis as well as its
// results, so a workbook opened with visualize_results cannot be continued: the reset there
// dropped the analysis. An emptied volume is no error but a warning, and the caller gets the
// results it already had.
std::shared_ptr<const FormattedSimulationResults> MorvexModel::continue_analysis_with_same_parameters(
    double added_duration) {
    if (!morvex_analysis()) throw platform::ValueError("No analysis to continue.");
    // This test must precede the reading of last_time() and last(), which need at least one time
    // point.
    if (morvex_results->empty() || !final_formatted_results)
        throw platform::ValueError("No results to display for metabolites");
    const double last_time = morvex_results->last_time();
    // A negative volume is no volume either.
    if (morvex_results->last().volume() <= 0.0) {
        const std::string message = "The volume at the last time point (" + platform::float_text(last_time) +
                                    ") is 0. Cannot continue the analysis.";
        if (controller) controller->display_warning(message);
        logger().warning(message);
        return final_formatted_results;
    }
    // The record so far goes in and the returned one replaces it, so later calls see the old and
    // the added time points together. If the run throws, neither the member nor the formatted
    // results are reassigned.
    morvex_results = morvex_analysis()->run_analysis(update_callback, warning_callback, true, added_duration,
                                                   morvex_results);
    convert_results();
    return final_formatted_results;
}

// Both forms are built as new objects instead of being changed in place, so a front end still
// holding the shared pointer of an earlier run keeps a consistent set of results. Call it after
// each change of morvex_results that the queries should show.
void MorvexModel::convert_results() {
    extracted_simulation_results = std::make_shared<const ExtractedSimulationResults>(
        extract_simulation_results(*morvex_results));
    final_formatted_results =
        std::make_shared<const FormattedSimulationResults>(format_final_results_for_plots(*extracted_simulation_results));
}

// The analysis goes first because it reads both loaders, and the models loader goes before the
// parameters loader it was built on. The display mode is not touched here: each caller that
// produces results sets it. The record is replaced by an empty one and never left null.
void MorvexModel::reset_simulation_attributes() {
    set_analysis(nullptr);
    models_loader.reset();
    parameters_loader.reset();
    ph_calculator_.reset();
    extracted_simulation_results.reset();
    final_formatted_results.reset();
    morvex_results = std::make_shared<MorvexResults>();
    formatted_comparison_results = ComparisonResults();
}

void MorvexModel::clear_terminal() {
    if (!stdout_is_terminal()) return;
    // The sequences move the cursor home, clear the screen and clear the scrollback. They end in
    // no newline, so the flush is what makes them take effect before the log lines that follow.
    std::fputs("\x1b[H\x1b[2J\x1b[3J", stdout);
    std::fflush(stdout);
}

// ---- Result queries ----

SeriesMap MorvexModel::get_metabolites_concentrations(const std::vector<std::string>& selected_metabolites) const {
    // In a comparison this still holds, because compare_results_files stores the merged results in
    // the same member. One test therefore covers both modes.
    if (!final_formatted_results) throw platform::ValueError("No results to display for metabolites");
    SeriesMap out;
    if (!comparative()) {
        for (const std::string& name : selected_metabolites) {
            const TimeSeries* series = final_formatted_results->metabolites.find(name);
            if (!series) throw platform::KeyError("The results hold no metabolite '" + name + "'");
            out.insert_or_assign(name, *series);
        }
        return out;
    }
    // The workbooks of a comparison need not hold the same metabolites, so a missing one is passed
    // over here, where a single run raises a KeyError. The workbook's label is added to keep equal
    // names apart: "glc_e" in the workbooks "run1" and "run2" gives "glc_e_run1" and "glc_e_run2".
    // A name found in no workbook gives no series at all.
    for (const auto& [workbook, results] : formatted_comparison_results)
        for (const std::string& name : selected_metabolites)
            if (const TimeSeries* series = results.metabolites.find(name))
                out.insert_or_assign(name + "_" + workbook, *series);
    return out;
}

std::vector<std::string> MorvexModel::get_organism_fluxes(const std::string& organism) const {
    if (!final_formatted_results) throw platform::ValueError("No results to display for fluxes");
    if (comparative()) return extract_organism_fluxes_for_comparison(formatted_comparison_results, organism).keys();
    const SeriesMap* fluxes = final_formatted_results->fluxes.find(organism);
    if (!fluxes) throw platform::KeyError("The results hold no fluxes of the organism '" + organism + "'");
    return fluxes->keys();
}

// For a single run the answer is whole or not given: the first flux the organism does not have
// raises a KeyError, and the series gathered before it are dropped. The series come in the order
// in which the fluxes were asked for.
SeriesMap MorvexModel::get_fluxes_values_for_organism(const std::vector<std::string>& fluxes,
                                                      const std::string& organism) const {
    if (!final_formatted_results) throw platform::ValueError("No results to display for fluxes");
    if (comparative())
        return extract_organism_fluxes_values_for_comparison(formatted_comparison_results, fluxes, organism);
    const SeriesMap* organism_fluxes = final_formatted_results->fluxes.find(organism);
    if (!organism_fluxes) throw platform::KeyError("The results hold no fluxes of the organism '" + organism + "'");
    SeriesMap out;
    for (const std::string& flux : fluxes) {
        const TimeSeries* series = organism_fluxes->find(flux);
        if (!series) throw platform::KeyError("The organism '" + organism + "' has no flux '" + flux + "'");
        out.insert_or_assign(flux, *series);
    }
    return out;
}

// The names are those with a biomass series. In a comparison they are the merged results' names,
// not those of one workbook.
std::vector<std::string> MorvexModel::get_organism_names() const {
    if (!final_formatted_results) throw platform::ValueError("No results to display for organisms");
    return final_formatted_results->biomass.keys();
}

// ---- Templates, seeded parameters, export ----

namespace {

// A workbook about to be written at `target`: its folder must be there, and
// a file already there is replaced only when asked.
void check_new_workbook(const fs::path& target, bool replace) {
    // Only checks and writes nothing, so callers can run it over several targets before touching
    // the first. With an error code, a folder that cannot be examined counts as absent and does
    // not raise a filesystem exception.
    std::error_code ec;
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw platform::ValueError("'" + target.string() + "' names no file to write; please give the path of a file.");
    // A bare name such as "new.xlsx" has an empty parent path, which is_directory would refuse; it
    // stands for the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw platform::FileNotFoundError("The folder to write '" + name + "' into does not exist: " + folder.string());
    // The link itself is examined, not what it points to. A dangling link therefore counts as a
    // file already there, and since a link is not a regular file, the last test refuses it even
    // when replacing is allowed.
    const fs::file_status status = fs::symlink_status(target, ec);
    if (!fs::exists(status)) return;
    if (!replace)
        throw platform::FileExistsError("A file with the same name '" + name + "' already exists: " +
                                        target.string() + ". Please rename the file or delete the existing file first.");
    if (!fs::is_regular_file(status))
        throw platform::ValueError("'" + target.string() + "' is not a file and cannot be replaced.");
}

}  // namespace

void MorvexModel::generate_parameters_excel_template(const fs::path& file_path, bool replace) const {
    check_new_workbook(file_path, replace);
    // The backup is taken after the checks, so a refused call leaves no trace, and before the
    // writer opens the target, while the old content is still there.
    platform::keep_backup_copy(file_path);
    // The namespace must be spelled out: within the class the plain name finds this member, which
    // hides the free function.
    morvex::generate_parameters_excel_template(file_path.string());
}

void MorvexModel::generate_parameters_from_results(const fs::path& current_parameters_file_path,
                                                   const fs::path& new_parameters_file_path, bool replace) const {
    // Only the formatted results are needed, not a live run, so this also works on a saved
    // workbook opened with visualize_results.
    if (!final_formatted_results) throw platform::ValueError("No results to display for parameters");
    check_new_workbook(new_parameters_file_path, replace);
    platform::keep_backup_copy(new_parameters_file_path);
    // The record's pH series tells a pH run, whose acids are seeded as totals.
    generate_parameters_file_from_results(*final_formatted_results, current_parameters_file_path.string(),
                                          new_parameters_file_path.string());
}

void MorvexModel::generate_constraints_from_models(const std::vector<fs::path>& model_files_paths,
                                                   const fs::path& constraints_files_path, bool replace) const {
    std::error_code ec;
    if (!fs::is_directory(constraints_files_path, ec))
        throw platform::FileNotFoundError("The folder to write the constraints workbooks into does not exist: " +
                                          constraints_files_path.string());
    // The two lists grow together: the model at a position writes the target at the same position.
    // The message about a clash relies on this to name the earlier model.
    std::vector<std::string> models;
    std::vector<fs::path> targets;
    for (const fs::path& model : model_files_paths) {
        const std::string file = model.filename().string();
        if (file.empty() || file == "." || file == "..")
            throw platform::ValueError("'" + model.string() + "' names no model file; please give the path of a file.");
        if (!fs::is_regular_file(model, ec))
            throw platform::FileNotFoundError("The model file does not exist: " + model.string());
        // Two files of one model name would write one workbook, the first lost.
        const fs::path target = constraints_files_path / (model_name_of(model.string()) + " model constraints.xlsx");
        const auto same = std::find(targets.begin(), targets.end(), target);
        if (same != targets.end())
            throw platform::ValueError("The model files '" + models[same - targets.begin()] + "' and '" +
                                       model.string() + "' would both write '" + target.filename().string() + "'.");
        check_new_workbook(target, replace);
        models.push_back(model.string());
        targets.push_back(target);
    }
    // A loop of its own, reached only when every model and target has passed. A bad third file
    // thus leaves the workbooks of the first two neither backed up nor overwritten.
    for (const fs::path& target : targets) platform::keep_backup_copy(target);
    generate_constraints_files_from_models(models, constraints_files_path.string());
}

void MorvexModel::export_simulation_files(const fs::path& parameters_file_path, const fs::path& export_path,
                                          bool replace) const {
    morvex::export_simulation_files(parameters_file_path.string(), export_path.string(), replace);
}

// ---- Saved results ----

void MorvexModel::save_results(const std::optional<fs::path>& file_path) const {
    // Both are present only after a run started by start_analysis. Opening or comparing saved
    // workbooks resets them, so such results are refused here even though they can be displayed.
    if (!parameters_loader || !extracted_simulation_results) throw platform::ValueError("No results to save");
    save_final_results(*extracted_simulation_results, *parameters_loader, file_path);
}

// ---- Uploads ----

namespace {

// Describes one destination for upload_files. The endings must be in lower case and begin with a
// dot, since they are compared with the lower-cased extension as the path library returns it.
struct UploadTarget {
    std::string folder;
    const char* folder_label;  // as messages name the folder
    const char* file_kind;     // as messages name the files
    std::vector<std::string> endings;
};

// The character goes through unsigned char because tolower is undefined for negative values, which
// a plain char holds for bytes above 127 where char is signed.
std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string endings_text(const std::vector<std::string>& endings) {
    std::string out;
    for (std::size_t i = 0; i < endings.size(); ++i) out += (i ? " or " : "") + endings[i];
    return out;
}

// Everything is checked, for every file, before the first one is copied.
void upload_files(const std::vector<fs::path>& sources, const UploadTarget& target, bool replace) {
    const fs::path folder(target.folder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw platform::FileNotFoundError(std::string("The ") + target.folder_label +
                                          " folder does not exist: " + folder.string());
    std::vector<std::string> names;
    for (const fs::path& source : sources) {
        // Only the last part of the source path is used, so the copy lands directly in the folder.
        // A source ending in ".." would have that as its name and point outside the folder, and
        // one ending in a slash has an empty name.
        const std::string name = source.filename().string();
        if (name.empty() || name == "." || name == "..")
            throw platform::ValueError("The file name of '" + source.string() + "' would leave the " +
                                       target.folder_label + " folder; please give the path of a file.");
        // Links are followed here, unlike at the destination: a link to a regular file is a valid
        // source, and its content is what gets copied.
        const fs::file_status status = fs::status(source, ec);
        if (!fs::exists(status))
            throw platform::FileNotFoundError("The file to upload does not exist: " + source.string());
        if (fs::is_directory(status))
            throw platform::ValueError("The file to upload is a folder, not a file: " + source.string());
        // A FIFO or a device: copying it could wait or never end.
        if (!fs::is_regular_file(status))
            throw platform::ValueError("The file to upload is not a regular file (a pipe, socket or device): " +
                                       source.string());
        // Makes the comparison independent of case, so "Run.XLSX" is accepted as a workbook. The
        // name itself keeps its spelling in the folder.
        const std::string ending = lower_case(source.extension().string());
        if (std::find(target.endings.begin(), target.endings.end(), ending) == target.endings.end())
            throw platform::ValueError("The file '" + name + "' is not " + target.file_kind + " (" +
                                       endings_text(target.endings) + "): " + source.string());
        // Sources from different folders can share a name: "a/m.xml" and "b/m.xml" would both
        // become "m.xml", the second taking the first one's place. The destination test below
        // cannot notice this, as nothing has been copied yet.
        if (std::find(names.begin(), names.end(), name) != names.end())
            throw platform::ValueError("Two of the files to upload are named '" + name + "'; the " +
                                       target.folder_label + " folder can hold only one.");
        names.push_back(name);
        const fs::path destination = folder / name;
        if (fs::exists(fs::symlink_status(destination, ec))) {
            if (!replace)
                throw platform::FileExistsError("A file with the same name '" + name + "' already exists in the " +
                                                target.folder_label +
                                                " folder. Please rename the file or delete the existing file first.");
            // Follows links, so it comes before the regular-file test: a link in the folder that
            // leads to the source gets this message and not the one about its type. For a dangling
            // link the comparison fails, counts as false, and the next test refuses it.
            if (fs::equivalent(source, destination, ec))
                throw platform::ValueError("The file '" + source.string() + "' is already the one in the " +
                                           target.folder_label + " folder; nothing to upload.");
            if (!fs::is_regular_file(fs::symlink_status(destination, ec)))
                throw platform::ValueError("'" + destination.string() + "' is not a file and cannot be replaced.");
        }
    }
    for (const fs::path& source : sources) {
        const std::string name = source.filename().string();
        const fs::path destination = folder / name;
        // Copied beside its place first, so a failed copy leaves the folder
        // as it was; the file it replaces is kept as "{name}.bak".
        const fs::path partial = folder / ("." + name + ".upload");
        try {
            // Overwriting is allowed so that a partial file left by an interrupted upload does not
            // block the next one.
            fs::copy_file(source, partial, fs::copy_options::overwrite_existing);
            fs::permissions(partial, fs::status(source).permissions());
            // The rename takes the place of an older ".bak", so only the file replaced last is
            // kept. It comes after the copy, so the old file stays under its own name while the
            // slow part runs.
            if (fs::exists(fs::symlink_status(destination))) fs::rename(destination, folder / (name + ".bak"));
            // The partial file lies in the destination folder itself, so this is a rename within
            // one folder and not a second copy. The final name never shows a half-written file.
            fs::rename(partial, destination);
        } catch (const fs::filesystem_error& e) {
            // The overload with an error code does not throw, so a failed clean-up cannot take the
            // place of the error that is about to be reported.
            fs::remove(partial, ec);
            throw platform::IOError("Could not upload '" + source.string() + "' into " + folder.string() + ": " +
                                    e.code().message());
        }
    }
}

const std::vector<std::string> kWorkbook = {".xlsx"};
const std::vector<std::string> kSbml = {".xml", ".sbml"};

}  // namespace

void MorvexModel::upload_parameters_file(const fs::path& file_path, bool replace) const {
    upload_files({file_path}, {paths::data_dir(), "data", "a parameters workbook", kWorkbook}, replace);
}

void MorvexModel::upload_models_files(const std::vector<fs::path>& file_paths, bool replace) const {
    upload_files(file_paths, {paths::models_dir(), "organism models", "an SBML model", kSbml}, replace);
}

void MorvexModel::upload_models_constraints_files(const std::vector<fs::path>& file_paths, bool replace) const {
    upload_files(file_paths, {paths::constraints_dir(), "constraints", "a constraints workbook", kWorkbook}, replace);
}

void MorvexModel::upload_regulatory_network_file(const fs::path& file_path, bool replace) const {
    upload_files({file_path}, {paths::regnets_dir(), "regulatory networks", "an SBML-qual network", kSbml}, replace);
}

// Goes into the same folder as the regulatory networks; only the accepted ending differs, so a
// network and its initial values can lie side by side.
void MorvexModel::upload_initial_values_file(const fs::path& file_path, bool replace) const {
    upload_files({file_path}, {paths::regnets_dir(), "regulatory networks", "an initial-values workbook", kWorkbook},
                 replace);
}

void MorvexModel::upload_results_files(const std::vector<fs::path>& file_paths, bool replace) const {
    upload_files(file_paths, {paths::results_dir(), "results", "a results workbook", kWorkbook}, replace);
}

// The genotypes folder lies inside the data folder, and the refusal says so.
void MorvexModel::upload_strains_file(const fs::path& file_path, bool replace) const {
    upload_files({file_path}, {paths::genotypes_dir(), "data", "a genotype workbook", kWorkbook}, replace);
}

std::string MorvexModel::build_complete_results_file_path(const std::string& results_file_name) const {
    const fs::path name(results_file_name);
    const std::string file = name.filename().string();
    // Folders inside the results folder are fine (the high-throughput
    // analyses write theirs there); a way out of it is not.
    const bool leaves = std::any_of(name.begin(), name.end(), [](const fs::path& part) { return part == ".."; });
    // An absolute path must be refused because joining it to the results folder would discard the
    // folder and keep the path alone. For example, "batch1/run.xlsx" is accepted, while
    // "../run.xlsx", "/tmp/run.xlsx" and "batch1/" are refused, the last for having no file name.
    if (results_file_name.empty() || name.has_root_path() || leaves || file.empty() || file == "." || file == "..")
        throw platform::ValueError("The results file name '" + results_file_name +
                                   "' must name a file inside the results folder, without '..' or an absolute "
                                   "path.");
    return (fs::path(paths::results_dir()) / name).string();
}

namespace {

// A saved workbook to show must be there before the current run is dropped.
fs::path existing_results_file(const std::string& complete) {
    std::error_code ec;
    if (!fs::is_regular_file(complete, ec))
        throw platform::FileNotFoundError("The results workbook does not exist: " + complete);
    return complete;
}

}  // namespace

// Shows a saved workbook in place of a run. Afterwards only the formatted results are filled: the
// record and the analysis are empty, so continuing, saving and the limiting-substrate search all
// refuse.
void MorvexModel::visualize_results(const std::string& results_file_path) {
    const fs::path complete = existing_results_file(build_complete_results_file_path(results_file_path));
    results_visu_mode = VisualisationMode::INDIVIDUAL;
    reset_simulation_attributes();
    final_formatted_results = std::make_shared<const FormattedSimulationResults>(format_results_file_for_plots(complete));
    if (controller) controller->update_view_results(*final_formatted_results);
}

// Every name is resolved and found on disk before compare_results_files resets anything, so one
// missing workbook leaves the current results on show.
void MorvexModel::compare_results(const std::vector<std::string>& results_files_paths) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const std::string& path : results_files_paths)
        files.emplace_back(path, existing_results_file(build_complete_results_file_path(path)));
    compare_results_files(files);
}

// Shared by compare_results, which has checked its paths, and the multi-strain analysis, which
// passes paths it wrote itself; no path is checked here. The merged results are stored last, so if
// a workbook cannot be read, the queries find no results instead of a partial comparison.
void MorvexModel::compare_results_files(const std::vector<std::pair<std::string, fs::path>>& results_files) {
    results_visu_mode = VisualisationMode::COMPARATIVE;
    reset_simulation_attributes();
    for (const auto& [given, complete] : results_files) {
        logger().debug("formatting results file: " + given);
        // Two workbooks with the same label share one entry, and the later one is kept.
        formatted_comparison_results.insert_or_assign(results_file_name(given), format_results_file_for_plots(complete));
    }
    final_formatted_results =
        std::make_shared<const FormattedSimulationResults>(merge_comparison_results(formatted_comparison_results));
    if (controller) controller->update_view_results(*final_formatted_results);
}

// ---- Limiting substrates ----

bool MorvexModel::org_still_growing(const std::string& org_chosen) const {
    // Compares the last two time points only, and strictly: 0.50 then 0.52 is growing, while 0.52
    // then 0.52 is not. This reads the run's own record, so it refuses for a workbook that was
    // only opened for display.
    if (morvex_results->empty()) throw platform::ValueError("No results to display for organisms");
    const std::size_t n = morvex_results->size();
    if (n < 2)
        throw platform::IndexError("The results hold a single time point: whether '" + org_chosen +
                                   "' still grows needs two.");
    const MorvexResults::Column* biomass = morvex_results->biomass_concentration().find(org_chosen);
    if (!biomass) throw platform::KeyError("The results hold no organism '" + org_chosen + "'");
    // A column may be shorter than the record, and its absent tail counts as zero biomass. With 5
    // time points and 3 values, both compared values are 0 and the organism counts as not growing.
    const auto at = [&](std::size_t i) { return i < biomass->size() ? (*biomass)[i] : 0.0; };
    return at(n - 1) > at(n - 2);
}

// Looks for the smallest sets of metabolites whose abundance makes a stalled organism grow again,
// by simulating one step for each set. No value means the organism is still growing, so there is
// nothing to search; an empty list means the search ran and no set helped. The run's own record,
// models and pH state are not changed by the tests.
std::optional<std::vector<LimitingSubstrateCandidate>> MorvexModel::find_limiting_substrates(
    const std::string& org_chosen) {
    if (!morvex_analysis()) throw platform::ValueError("No analysis to continue.");
    if (morvex_results->empty()) throw platform::ValueError("No results to display for " + org_chosen);
    if (!final_formatted_results) throw platform::ValueError("No results to display for metabolites");
    if (org_still_growing(org_chosen)) return std::nullopt;

    const TimeSeries* biomass = final_formatted_results->biomass.find(org_chosen);
    if (!biomass) throw platform::KeyError("The results hold no organism '" + org_chosen + "'");
    std::vector<std::string> candidates =
        get_limiting_metabolite_candidates_for_org(*biomass, final_formatted_results->metabolites);

    // Every combination of n candidates is 2^n - 1 tests: only the ones
    // that ran lowest by the last state are tried, in candidate order.
    if (candidates.size() > MAX_LIMITING_CANDIDATES) {
        const QuantityMap& last = morvex_results->last().metabolite_concentration();
        // An identifier absent from the last state counts as fully used up, so it ranks among the
        // first to be tested.
        const auto concentration = [&](const std::string& id) {
            const double* c = last.find(id);
            return c ? *c : 0.0;
        };
        // Positions are ranked by concentration, cut, and then sorted back into candidate order.
        // With a limit of 2 and candidates A at 5, B at 0 and C at 1, the ranking is B, C, A; B
        // and C are tested in that order and A is named in the warning. The stable sort lets the
        // earlier candidate win a tie at the cut.
        std::vector<std::size_t> order(candidates.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return concentration(candidates[a]) < concentration(candidates[b]);
        });
        std::vector<std::size_t> kept(order.begin(), order.begin() + MAX_LIMITING_CANDIDATES);
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> tested, untested;
        std::vector<bool> is_kept(candidates.size(), false);
        for (std::size_t i : kept) is_kept[i] = true;
        for (std::size_t i = 0; i < candidates.size(); ++i) (is_kept[i] ? tested : untested).push_back(candidates[i]);
        const std::string message = "The limiting-substrate search of " + org_chosen + " tests the " +
                                    std::to_string(MAX_LIMITING_CANDIDATES) +
                                    " candidates closest to exhaustion; not tested: " + joined_names(untested) + ".";
        // The callback is unset when there is no controller; the log gets the message in either
        // case.
        if (warning_callback) warning_callback(message);
        logger().warning(message);
        candidates = std::move(tested);
    }

    std::vector<LimitingSubstrateCandidate> confirmed;
    const std::size_t n = candidates.size();
    // Sizes are tried in rising order and the search ends after the first size with a success. All
    // sets of that size are still tested, but no larger one, which might only add needless
    // metabolites to a set that works.
    for (std::size_t k = 1; k <= n; ++k) {
        // Positions of the current combination, in lexicographic order.
        std::vector<std::size_t> pick(k);
        std::iota(pick.begin(), pick.end(), std::size_t{0});
        while (true) {
            std::vector<std::string> combination;
            for (std::size_t i : pick) combination.push_back(candidates[i]);
            test_combination(combination, org_chosen, confirmed);
            // Finds the rightmost position that can still move up, raises it, and resets those
            // after it to follow on directly. With n = 4 and k = 2, the pick 0,3 has its last
            // position at the limit 3, so the first is raised and the next pick is 1,2. At 2,3
            // every position is at its limit, i reaches 0 and this size is done.
            std::size_t i = k;
            while (i > 0 && pick[i - 1] == n - k + (i - 1)) --i;
            if (i == 0) break;
            ++pick[i - 1];
            for (std::size_t j = i; j < k; ++j) pick[j] = pick[j - 1] + 1;
        }
        if (!confirmed.empty()) {
            // Highest growth rate first; sets with equal rates stay in the order in which they
            // were tested.
            std::stable_sort(confirmed.begin(), confirmed.end(),
                             [](const LimitingSubstrateCandidate& a, const LimitingSubstrateCandidate& b) {
                                 return a.growth_rate > b.growth_rate;
                             });
            return confirmed;
        }
    }
    // Reached only with an empty list: no set of any size worked, or there were no candidates and
    // the loop never ran.
    return confirmed;
}

// Adds the combination to the confirmed list if one simulated step with it in abundance raises the
// organism's biomass. It works on copies throughout, so each combination starts from the same
// point and the order of the tests does not matter.
void MorvexModel::test_combination(const std::vector<std::string>& combination, const std::string& org_chosen,
                                   std::vector<LimitingSubstrateCandidate>& confirmed) const {
    logger().info("Testing combination: " + combination_text(combination));
    const MorvexAnalysis& run = *morvex_analysis();
    const double last_time = morvex_results->last_time();

    // The last state with its own flux balance results, the combination
    // made abundant in it.
    MorvexResult state = morvex_results->last();
    // The results are copied, not just their pointers, so the test shares none of them with the
    // run's record; an organism without a result keeps its null. The new map is set after the
    // loop, since the loop is still reading the old one.
    FBAResults fba;
    for (const auto& [organism, result] : state.fba_results())
        fba.insert_or_assign(organism, result ? std::make_shared<FBAResult>(*result) : nullptr);
    state.set_fba_results(std::move(fba));
    for (const std::string& metabolite : combination)
        state.metabolite_concentration()[metabolite] = LIMITING_SUBSTRATE_ABUNDANCE;
    // A history with this single time point makes the count after the run meaningful: fewer than
    // two entries means the step was not recorded.
    auto history = std::make_shared<MorvexResults>();
    history->insert_or_assign(last_time, state);

    // A loop of its own over copies of the organism models (and of the pH
    // calculator), which carry state from step to step.
    ModelsLoader models(*models_loader);
    std::shared_ptr<PHCalculatorLink> ph_link;
    // The calculator takes each step's result into its own state and histories, so a shared one
    // would carry the outcome of one test into the next and into the run itself.
    if (ph_calculator_) ph_link = make_ph_calculator_link(std::make_shared<PHCalculator>(*ph_calculator_));
    else ph_link = run.ph_calculator;
    // The run's record whole, so that no field of it is left behind; the
    // test runs one step from the last time.
    morvex::BasicInputs inputs = run.basic_inputs;
    inputs.duration = last_time;
    inputs.simulate_ph = ph_link != nullptr;
    MorvexAnalysis loop(models, inputs, ph_link);
    // The two file names are fields of the analysis and not of its basic inputs, so copying the
    // inputs does not bring them along.
    loop.regulatory_network_file = run.regulatory_network_file;
    loop.initial_values_file = run.initial_values_file;
    // The empty callbacks keep the tests from moving the front end's progress display. One step
    // length is added to the last time, so a run that stopped at 10 h with steps of 0.5 h is
    // tested up to 10.5 h.
    history = loop.run_analysis({}, {}, true, loop.delta_t, history);

    if (history->size() < 2) return;
    const double* before = state.biomass_concentration().find(org_chosen);
    const double* after = history->last().biomass_concentration().find(org_chosen);
    // Written as a negated comparison so that a biomass that is not a number is rejected too,
    // along with one that is equal or lower.
    if (!before || !after || !(*after > *before)) return;
    // The growth rate is needed to rank the confirmed sets. If the biomass rose but no result is
    // there, the exception ends the whole search, not just this test.
    const auto* result = history->last().fba_results().find(org_chosen);
    if (!result || !*result)
        throw platform::KeyError("The test of " + combination_text(combination) + " holds no flux balance result of '" +
                                 org_chosen + "'");
    confirmed.emplace_back(combination, (*result)->optimal_growth_rate);
}

// Changes the last state of the run, from which continue_analysis_with_same_parameters then goes
// on; every listed substrate gets the same concentration. The formatted results keep the old value
// until the next conversion.
void MorvexModel::set_limiting_substrate_concentration(const std::vector<std::string>& substrate_list,
                                                       double concentration) {
    if (morvex_results->empty()) throw platform::ValueError("No results to display for metabolites");
    if (substrate_list.empty()) return;
    const double last_time = morvex_results->last_time();
    MorvexResult state = morvex_results->last();
    for (const std::string& substrate : substrate_list) {
        logger().info("Setting concentration of " + substrate + " to " + platform::float_text(concentration));
        state.metabolite_concentration()[substrate] = concentration;
    }
    // Put back under the same time, the edited copy takes the place of the last state and no time
    // point is added.
    morvex_results->insert_or_assign(last_time, state);
}

}  // namespace morvex
