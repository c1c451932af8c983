/*
 * Common frame for analyses that run many simulations in worker processes. Settings cross to the
 * workers as JSON, and results or error texts come back through callbacks that update this
 * object's counters, result list and error messages, then report progress to the caller. Derived
 * classes can replace what happens when a run ends, as the callbacks go through a virtual method.
 * Since the callbacks capture the object's address, it must outlive the pool's work. Folder and
 * file naming for results and the saving of unique results through a second pool also live here.
 */
#include "morvex/analysis/high_throughput/high_throughput_analysis.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/modules/ph_module/acidic_metabolites_loader.h"
#include "morvex/modules/ph_module/ph_calculator.h"
#include "platform/core/errors.h"

namespace morvex {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returns a reference into the message, so the message must outlive it. Checking the kind and the
// key here gives errors that name the field.
const json& field(const json& message, const char* key) {
    if (!message.is_object()) throw platform::TypeError("The inputs of a task are not a mapping");
    auto it = message.find(key);
    if (it == message.end()) throw platform::KeyError(std::string("The inputs of a task have no field '") + key + "'");
    return *it;
}

double real_field(const json& message, const char* key) {
    const json& value = field(message, key);
    // Whole numbers pass as well: a duration of 10 is read as 10.0.
    if (!value.is_number()) throw platform::TypeError(std::string("The ") + key + " input of a task is not a number");
    return value.get<double>();
}

bool flag_field(const json& message, const char* key) {
    const json& value = field(message, key);
    // Strict on purpose of type: 0 or 1 in place of false or true is refused.
    if (!value.is_boolean()) throw platform::TypeError(std::string("The ") + key + " input of a task is not a flag");
    return value.get<bool>();
}

}  // namespace

// The keys must match those read by basic_inputs_from_json. A setting added to one side only is
// either dropped silently or fails in the worker with a KeyError.
json basic_inputs_to_json(const BasicInputs& inputs) {
    return json{{"duration", inputs.duration},
                {"time_step", inputs.time_step},
                {"fba_threshold", inputs.fba_threshold},
                {"biomass_threshold", inputs.biomass_threshold},
                {"unblock_sink_dm", inputs.unblock_sink_dm},
                {"simulate_ph", inputs.simulate_ph},
                {"growth_step_limit", inputs.growth_step_limit}};
}

// There are no defaults: a missing or wrongly typed field throws, so a run cannot start with
// settings other than the ones sent.
BasicInputs basic_inputs_from_json(const json& message) {
    BasicInputs inputs;
    inputs.duration = real_field(message, "duration");
    inputs.time_step = real_field(message, "time_step");
    inputs.fba_threshold = real_field(message, "fba_threshold");
    inputs.biomass_threshold = real_field(message, "biomass_threshold");
    inputs.unblock_sink_dm = flag_field(message, "unblock_sink_dm");
    inputs.simulate_ph = flag_field(message, "simulate_ph");
    inputs.growth_step_limit = real_field(message, "growth_step_limit");
    return inputs;
}

// Local time to the second. Two calls within one second give the same text, which is why the
// folders named with it are made by create_fresh_dir.
std::string current_date_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The pattern fills 19 characters plus the closing null, so the buffer has room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// Returns the path really created, which can differ from the one asked for; callers must use the
// returned path.
std::string create_fresh_dir(const std::string& path) {
    const fs::path base(path);
    // create_directory makes only the last level, so the parents have to exist before the loop.
    if (base.has_parent_path()) fs::create_directories(base.parent_path());
    // create_directory is the test and the creation at once, so two analyses
    // of the same second cannot both take one name.
    for (int n = 1;; ++n) {
        const fs::path candidate = n == 1 ? base : fs::path(path + "_" + std::to_string(n));
        std::error_code error;
        // False without an error means the folder already exists, and the loop goes on: with "run"
        // and "run_2" taken, the third try makes "run_3". A real error ends the loop, which would
        // otherwise never stop on an unwritable parent.
        if (fs::create_directory(candidate, error)) return candidate.string();
        if (error) throw platform::IOError("Cannot create the results folder " + candidate.string() + ": " + error.message());
    }
}

// A relative root would point elsewhere after a change of working directory. The environment
// itself is changed, so later readers in this process, and child processes that inherit it, see
// the same folder. An unset or empty variable is left alone, and a second call finds an absolute
// path and does nothing.
void make_morvex_root_absolute() {
    const char* root = std::getenv("MORVEX_ROOT");
    if (!root || !*root || fs::path(root).is_absolute()) return;
    const std::string absolute = fs::absolute(root).lexically_normal().string();
    ::setenv("MORVEX_ROOT", absolute.c_str(), 1);
}

// The loader may be null, as it is for a batch; the methods that need it test for that themselves.
HighThroughputAnalysis::HighThroughputAnalysis(ModelsLoader* models_loader_, BasicInputs basic_inputs_)
    : models_loader(models_loader_), basic_inputs(std::move(basic_inputs_)) {
    make_morvex_root_absolute();
}

// Takes the loader as an argument instead of using the member, so a worker can pass the one it has
// just built. Without pH simulation the link stays null and the acidic metabolites are not loaded.
std::unique_ptr<MorvexAnalysis> HighThroughputAnalysis::create_morvex_analysis(ModelsLoader& loader) const {
    ParametersLoader& parameters_loader = loader.parameters_loader();
    std::shared_ptr<PHCalculatorLink> ph_calculator;
    if (basic_inputs.simulate_ph) {
        AcidicMetabolitesLoader acidic_metabolites_loader(parameters_loader.parameters_file_path, loader.dfba_models());
        auto acidic_metabolites = acidic_metabolites_loader.load_acidic_metabolites();
        ph_calculator = make_ph_calculator_link(std::make_shared<PHCalculator>(
            parameters_loader.external_environment_parameters(), std::move(acidic_metabolites)));
    }
    return std::make_unique<MorvexAnalysis>(loader, basic_inputs, std::move(ph_calculator));
}

// Each call builds a separate pool, sized from the processor count and carrying the limits on
// tasks per worker and on time per task. The caller owns it and has to close and join it.
std::unique_ptr<platform::process::ProcessPool> HighThroughputAnalysis::create_new_pool() const {
    platform::process::PoolOptions options;
    options.max_tasks_per_child = MAX_TASKS_PER_CHILD;
    options.task_time_limit = task_time_limit;
    return std::make_unique<platform::process::ProcessPool>(static_cast<std::size_t>(get_threads_to_use()),
                                                            std::move(options));
}

int HighThroughputAnalysis::get_threads_to_use() const {
    return threads_to_use_for(platform::process::logical_processor_count());
}

// An empty optional means the processor count is unknown; it is logged as "None", and the platform
// function still picks the number.
int HighThroughputAnalysis::threads_to_use_for(std::optional<unsigned> max_threads) {
    const int threads_to_use = platform::process::threads_to_use(max_threads);
    logger().info("Found " + (max_threads ? std::to_string(*max_threads) : std::string("None")) + " threads, using " +
                  std::to_string(threads_to_use) + " threads.");
    return threads_to_use;
}

// Numbering starts at 1 and follows the order of unique_results: with prefix "r_" and two results
// the files are r_1.xlsx and r_2.xlsx. Reordering unique_results changes which entities get which
// file.
HighThroughputAnalysis::ResultsFileToAnalysisEntities HighThroughputAnalysis::get_results_file_to_analysis_entities(
    const std::string& prefix) const {
    ResultsFileToAnalysisEntities map;
    for (std::size_t index = 0; index < unique_results.size(); ++index)
        map.insert_or_assign(prefix + std::to_string(index + 1) + ".xlsx", unique_results[index].analysis_entities);
    return map;
}

std::string HighThroughputAnalysis::create_results_dir(const std::string& suffix) const {
    if (!models_loader) throw platform::ValueError("A results folder is named after the models loader's parameters workbook");
    const std::string parameters_file_path = models_loader->parameters_loader().parameters_file_path;
    // The search restarts from the beginning after each removal, so an extension formed by joining
    // the remains goes too: a.xl.xlsxsx becomes a.xlsx and then a.
    std::string params_file_name = fs::path(parameters_file_path).filename().string();
    // Every ".xlsx", wherever it stands: run.xlsx.xlsx gives run.
    for (std::size_t at; (at = params_file_name.find(".xlsx")) != std::string::npos;) params_file_name.erase(at, 5);
    const std::string results_file_dir =
        (fs::path(paths::results_dir()) / (params_file_name + "_" + current_date_time_text() + suffix)).string();
    return create_fresh_dir(results_file_dir);
}

// Blocks until the queued saves are done. A save that fails is counted and logged but does not
// throw from here, so the other files are still written.
void HighThroughputAnalysis::save_unique_results(const ResultsFileToAnalysisEntities& results_file_to_analysis_entities,
                                                 const std::string& results_dir,
                                                 const ProgressCallback& update_callback) {
    if (update_callback) update_callback("Saving " + std::to_string(unique_results.size()) + " results", 0);
    if (!models_loader) throw platform::ValueError("Unique results are saved with the models loader's parameters");
    const std::string parameters_file = models_loader->parameters_loader().parameters_file_path;
    auto pool = create_new_pool();
    const SaveResultCallback partial_update = get_partial_update_save_results(update_callback);
    for (const auto& [result_file, analysis_entities] : results_file_to_analysis_entities) {
        for (const UniqueResult& result : unique_results) {
            // File and result are paired by their analysis entities, not by position, so the map
            // may be walked in an order other than that of unique_results.
            if (result.analysis_entities != analysis_entities) continue;
            // The whole history is put into the message because the worker has no access to this
            // object's memory; the parameters are passed as a workbook path instead.
            json arguments{{"morvex_results", morvex_results_to_json(*result.morvex_results)},
                           {"parameters_file", parameters_file},
                           {"results_path", (fs::path(results_dir) / result_file).string()}};
            pool->apply_async(
                SAVE_RESULTS_TASK, std::move(arguments), [partial_update](const json&) { partial_update(std::nullopt); },
                [this](const std::string& message) { notify_error_save_results(message); });
        }
    }
    // The callbacks use this object, and the counters are final only after join returns.
    pool->close();
    pool->join();
}

HighThroughputAnalysis::SaveResultCallback HighThroughputAnalysis::get_partial_update_save_results(
    const ProgressCallback& update_callback) {
    // The caller's callback is copied into the closure, while this object is held by address only.
    return [this, update_callback](const std::optional<std::string>& result) {
        notify_update_save_results(result, update_callback);
    };
}

void HighThroughputAnalysis::notify_update_save_results(const std::optional<std::string>& /*result*/,
                                                        const ProgressCallback& update_callback) {
    int done = 0;
    int total_results = 0;
    std::string update_message;
    // Whether unique results exist decides which pair of numbers is used, so progress is measured
    // against the list being saved. With 4 unique results out of 10, the first save reports 1/4
    // and not 1/10.
    if (!unique_results.empty()) {
        done = ++generated_unique_results;
        total_results = static_cast<int>(unique_results.size());
        update_message = "Finished saving unique results " + std::to_string(done) + "/" + std::to_string(total_results);
    } else {
        done = ++generated_results;
        total_results = static_cast<int>(results.size());
        update_message = "Finished saving results " + std::to_string(done) + "/" + std::to_string(total_results);
    }
    logger().info(update_message);
    if (update_callback) update_callback(update_message, progress_percentage(done, total_results));
}

HighThroughputAnalysis::ResultCallback HighThroughputAnalysis::get_partial_update_analysis_end(
    const ProgressCallback& update_callback) {
    // The call is virtual, so a derived class's override runs here, as BatchAnalysis uses to count
    // without keeping records.
    return [this, update_callback](const ResultRecord& result) { notify_update_analysis_end(result, update_callback); };
}

// Records are appended in the order the callbacks run, which need not be the order of submission.
// The counter goes up before the report, so the first one reads 1 of the total.
void HighThroughputAnalysis::notify_update_analysis_end(const ResultRecord& result,
                                                        const ProgressCallback& update_callback) {
    ++finished_analysis;
    results.push_back(result);
    if (update_callback)
        update_callback("Finished " + std::to_string(finished_analysis) + "/" + std::to_string(total_analysis) +
                            " analysis",
                        progress_percentage(finished_analysis, total_analysis));
}

// The message is logged even when no callback was given.
void HighThroughputAnalysis::notify_analysis_start(const std::string& message,
                                                   const ProgressCallback& update_callback) const {
    logger().info(message);
    if (update_callback) update_callback(message, 0);
}

// Silent when nothing failed. It reads the error count, so it belongs after the pool has been
// joined.
void HighThroughputAnalysis::notify_analysis_end_errors(const WarningCallback& warning_callback) const {
    if (error_analysis <= 0) return;
    const std::string error_message = "Analysis finished with " + std::to_string(error_analysis) + " errors";
    logger().warning(error_message);
    if (warning_callback) warning_callback(error_message);
}

// Count and text are updated together; the text is kept because BatchAnalysis later writes
// error_messages to its log file.
void HighThroughputAnalysis::update_error_analysis(const std::string& exception) {
    ++error_analysis;
    error_messages.push_back(exception);
    logger().error("Error in analysis: " + exception);
}

// Save failures have their own counter and are not added to error_messages, so they do not alter
// the number of failed analyses.
void HighThroughputAnalysis::notify_error_save_results(const std::string& exception) {
    ++error_generated_results;
    logger().error("Error in saving unique results: " + exception);
}

// The pool must be drained while this object still exists, since both callbacks refer to it.
void HighThroughputAnalysis::submit_task(platform::process::ProcessPool& pool, const std::string& task_name,
                                         json arguments, const ResultCallback& partial_update) {
    pool.apply_async(
        task_name, std::move(arguments),
        [this, partial_update](const json& result) {
            // A record that cannot be decoded is that task's failure.
            ResultRecord record;
            try {
                record = decode_task_result(result);
            } catch (const std::exception& e) {
                update_error_analysis(std::string("the result of a task could not be read: ") + e.what());
                // Leaving here keeps the task out of the finished count, so it is recorded once,
                // as an error.
                return;
            }
            // Called outside the try block, so an exception from the progress handling is not
            // mistaken for an unreadable result.
            partial_update(record);
        },
        [this](const std::string& message) { update_error_analysis(message); });
}

// A null message gives a null record, so code that walks the results must allow for empty entries.
HighThroughputAnalysis::ResultRecord HighThroughputAnalysis::decode_task_result(const json& result) const {
    if (result.is_null()) return nullptr;
    return std::make_shared<const HighThroughputResult>(HighThroughputResult::from_json(result));
}

int HighThroughputAnalysis::progress_percentage(int done, int total) {
    // Avoids a division by zero when no total has been set or the list is empty.
    if (total <= 0) return 0;
    // The cast cuts off the fraction: 2 of 3 gives 66, and 100 is reached only when done equals
    // total. Dividing as integers would give 0 until the end.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

}  // namespace morvex
