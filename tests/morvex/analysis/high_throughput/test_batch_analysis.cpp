/*
 * Exercises batch runs, where each workbook of one batch folder becomes a worker task that ends in
 * a result workbook or in an entry of an error log. The BatchFolders tests point the environment
 * settings at a scratch folder and check the listing, the refusals, the folder names and the log
 * format without simulating anything. The tests on bundled workbooks follow run_all_analysis
 * through its worker pool to the files on disk and the counters. The last tests skip
 * run_all_analysis and submit the batch task to a pool of the window's executable. Settings are
 * read from environment variables, so they are set before an analysis or a pool is made.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "../../../support/scoped_env.h"
#include "../../../support/error_of.h"
#include "../../../support/test_folder.h"
#include "morvex/analysis/high_throughput/batch/batch_analysis.h"
#include "morvex/config/paths.h"
#include "platform/core/errors.h"
#include "platform/process/process_pool.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_writer.h"

namespace {

namespace fs = std::filesystem;
using morvex::BatchAnalysis;
using morvex::BatchAnalysisInputs;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The single character makes a file that exists and can be listed but is no valid workbook, so a
// run that opens it must fail.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// A batch whose data and results folders lie in the test's own folder.
class BatchFolders : public ::testing::Test {
protected:
    // The three folder settings are relative and are resolved under MORVEX_ROOT, which gives
    // data/batch/trial and results/batch inside the scratch folder. Only the data side is created
    // here, so a results folder found later was made by the code under test.
    void SetUp() override {
        folder_ = test_support::fresh_test_folder("ht_batch_");
        env_.set("MORVEX_ROOT", folder_.string());
        env_.set("DATA_FOLDER", "data");
        env_.set("RESULTS_FOLDER", "results");
        env_.set("BATCH_FOLDER", "batch");
        fs::create_directories(batch_dir());
    }
    fs::path batch_dir() const { return folder_ / "data" / "batch" / "trial"; }
    fs::path results_dir() const { return folder_ / "results" / "batch"; }
    BatchAnalysis analysis() const {
        BatchAnalysisInputs inputs;
        inputs.batch_folder = "trial";
        return BatchAnalysis(inputs);
    }

    test_support::ScopedEnv env_;
    fs::path folder_;
};

TEST_F(BatchFolders, OnlyRegularFilesEndingExactlyInXlsxAreWorkbooks) {
    // The suffix is compared with its case, so "b.XLSX" is left out, and it must end the name,
    // which drops "c.xlsx.bak". "~$a.xlsx" does end in .xlsx and is still left out: spreadsheet
    // programs leave such lock files beside an open workbook.
    for (const char* name : {"a.xlsx", "b.XLSX", "notes.txt", "c.xlsx.bak", "~$a.xlsx", "d.xlsx"}) touch(batch_dir() / name);
    // A folder may carry the suffix too. It must not be listed itself, and the file inside it
    // shows that the listing does not descend into subfolders.
    fs::create_directory(batch_dir() / "sub.xlsx");
    touch(batch_dir() / "sub.xlsx" / "inner.xlsx");
    const auto names = BatchAnalysis::list_parameters_files(batch_dir().string());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"a.xlsx", "d.xlsx"}));
    // The set above would hide a name that was listed twice, so the count is checked separately.
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(BatchFolders, AFolderWithoutWorkbooksFailsBeforeAnyNoticeOrFolder) {
    // The first round has an empty folder, the second one holding files that do not count as
    // workbooks. Both must end in the same error.
    for (bool with_other_files : {false, true}) {
        if (with_other_files) {
            touch(batch_dir() / "notes.txt");
            touch(batch_dir() / "~$lock.xlsx");
        }
        auto batch = analysis();
        std::vector<std::string> notices;
        try {
            batch.run_all_analysis([&](const std::string& m, int) { notices.push_back(m); });
            // Reached only when the call returns normally. ADD_FAILURE records the failure without
            // throwing, so the handler below does not hide it.
            ADD_FAILURE() << "no error";
        } catch (const platform::ValueError& e) {
            EXPECT_STREQ(e.what(), "No parameters files found in the batch folder.");
        }
        EXPECT_TRUE(notices.empty());
        EXPECT_FALSE(fs::exists(results_dir())) << "a results folder was made";
    }
}

TEST_F(BatchFolders, AMissingBatchFolderIsNamed) {
    fs::remove_all(batch_dir());
    auto batch = analysis();
    try {
        batch.run_all_analysis();
        ADD_FAILURE() << "no error";
    } catch (const platform::FileNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Batch folder not found: " + batch_dir().string());
    }
    EXPECT_FALSE(fs::exists(results_dir()));
}

// The name is a folder of the batch data and of the batch results; one
// that points elsewhere is refused before anything is listed or made.
TEST_F(BatchFolders, AFolderNameThatLeavesItsFoldersIsRefusedTouchingNothing) {
    // The folder lies beside "data", so from data/batch the name "../../outside" would lead
    // exactly here, and from results/batch as well. It holds a workbook so that a name let through
    // would find something to run.
    const fs::path outside = folder_ / "outside";
    fs::create_directories(outside);
    touch(outside / "w.xlsx");
    // The reasons show which check comes first: "trial/.." and "../../outside" hold both a
    // separator and "..", and are reported for the separator. The absolute path is included
    // because joining an absolute path with operator/ discards the folder on its left.
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"../../outside", "it holds a path separator"},
        {outside.string(), "it holds a path separator"},
        {"..", "it holds '..'"},
        {"trial/..", "it holds a path separator"},
        {"", "it is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchAnalysisInputs inputs;
        inputs.batch_folder = c.name;
        BatchAnalysis batch(inputs);
        EXPECT_EQ(test_support::error_of<platform::ValueError>([&] { batch.run_all_analysis(); }),
                  "Batch folder '" + c.name + "' cannot be used in a file name: " + c.reason);
        EXPECT_FALSE(fs::exists(folder_ / "results"));
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(outside)) entries.insert(entry.path().filename().string());
        // The outside folder must still hold just its own workbook, and the root just the two
        // folders made beforehand, so a result or log written in either place would show up.
        EXPECT_EQ(entries, std::set<std::string>{"w.xlsx"});
        std::set<std::string> top;
        for (const auto& entry : fs::directory_iterator(folder_)) top.insert(entry.path().filename().string());
        EXPECT_EQ(top, (std::set<std::string>{"data", "outside"}));
    }
}

TEST_F(BatchFolders, AMissingFolderSettingStopsTheBatchFirst) {
    // The batch folder exists but is empty, so without an early check of the settings the run
    // would end in another error. Getting this message proves that the setting is looked at first.
    env_.unset("BATCH_FOLDER");
    auto batch = analysis();
    try {
        batch.run_all_analysis();
        ADD_FAILURE() << "no error";
    } catch (const platform::ValueError& e) {
        EXPECT_STREQ(e.what(), "BATCH_FOLDER env parameter not defined in .env file");
    }
}

TEST_F(BatchFolders, TheResultsFolderIsStampedToTheSecondAndNeverShared) {
    const auto batch = analysis();
    const std::string first = batch.create_batch_results_dir();
    EXPECT_EQ(fs::path(first).parent_path(), results_dir());
    EXPECT_TRUE(std::regex_match(fs::path(first).filename().string(),
                                 std::regex(R"(trial_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")));
    std::set<std::string> made{first};
    // The first alternative name is taken in advance, so a call within the same second has to go
    // past "_2" as well.
    fs::create_directory(first + "_2");
    made.insert(first + "_2");
    // insert reports false when the name was returned before or taken above. The check also holds
    // if the clock moves on between calls, because the stamp then differs by itself.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(made.insert(batch.create_batch_results_dir()).second);
}

TEST_F(BatchFolders, TheErrorLogHoldsEachMessageAndTwoLineEndsOrIsNotWritten) {
    auto batch = analysis();
    const fs::path dir = folder_ / "out";
    fs::create_directory(dir);
    // Without messages the returned path is empty and no file appears, which is how a caller tells
    // a batch without failures from one with a log.
    EXPECT_EQ(batch.write_errors_to_log(dir.string()), "");
    EXPECT_FALSE(fs::exists(dir / "1.errors.log"));
    // The old log is longer than the new text, so writing over it without truncating would leave
    // its tail behind, and appending would leave its head.
    std::ofstream(dir / "1.errors.log") << "an earlier log, longer than the new one";
    batch.error_messages = {"Error in /a/b.xlsx:\nbroken", ""};
    EXPECT_EQ(batch.write_errors_to_log(dir.string()), (dir / "1.errors.log").string());
    // Each message is followed by two line ends, an empty one included: two after "broken" and two
    // for the empty message make the four seen here.
    EXPECT_EQ(read(dir / "1.errors.log"), "Error in /a/b.xlsx:\nbroken\n\n\n\n");
}

TEST_F(BatchFolders, ARunThatCannotLoadItsWorkbookFailsNamingIt) {
    touch(batch_dir() / "bad.xlsx");  // no workbook at all
    const auto batch = analysis();
    const std::string path = (batch_dir() / "bad.xlsx").string();
    try {
        // The run is called directly in this process, without a pool, so the exception itself can
        // be examined.
        batch.run_analysis(path, folder_.string());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 looks only at the start of the text, so this tests for a prefix.
        // The next check requires a cause after that prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Error in " + path + ":\n", 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), ("Error in " + path + ":\n").size());
    }
    EXPECT_FALSE(fs::exists(folder_ / "result_bad.xlsx"));
}

// A root of the test's own whose batch folder "trial" holds the bundled
// trial's two workbooks and a copy of one without its "Feeds" sheet, with
// the bundled E. coli model and its constraints.
fs::path trial_with_a_broken_workbook(const fs::path& folder) {
    // The folders repeat the layout of the bundled data, because the tests that use this root set
    // no DATA_FOLDER or BATCH_FOLDER of their own.
    const fs::path bundled = fs::absolute(TORVALIN_SOURCE_DIR) / "data/morvex";
    const fs::path data = folder / "root" / "data/morvex";
    const fs::path trial = data / "batch" / "trial";
    fs::create_directories(trial);
    fs::create_directories(data / "models");
    fs::create_directories(data / "constraints");
    fs::copy_file(bundled / "models/e_coli_core.xml", data / "models/e_coli_core.xml");
    fs::copy_file(bundled / "constraints/e_coli_core model constraints.xlsx",
                  data / "constraints/e_coli_core model constraints.xlsx");
    for (const char* name : {"glucose_2mM.xlsx", "glucose_4mM.xlsx"})
        fs::copy_file(bundled / "batch/e_coli_glucose_trial" / name, trial / name);
    // The broken workbook is rebuilt from a good one by copying its sheets except "Feeds", so the
    // missing sheet is its only intended defect.
    const platform::Workbook book = platform::Workbook::open(trial / "glucose_2mM.xlsx");
    std::vector<platform::Table> tables;
    std::vector<std::string> names;
    for (const std::string& name : book.sheet_names())
        if (name != "Feeds") {
            names.push_back(name);
            tables.push_back(book.table(name));
        }
    std::vector<platform::SheetToWrite> sheets;
    // The list is built after both vectors have stopped growing, so names[i] and tables[i] stay
    // paired by index and no longer move.
    for (std::size_t i = 0; i < names.size(); ++i) sheets.push_back({names[i], tables[i]});
    platform::write_workbook(trial / "glucose_without_feeds.xlsx", sheets);
    return folder / "root";
}

// The bundled batch folder: two E. coli glucose batches that run clean.
TEST(BundledBatchFolder, RunsCleanIntoTwoResultWorkbooks) {
    const fs::path folder = test_support::fresh_test_folder("ht_bundled_batch_");
    test_support::ScopedEnv env;
    env.set("MORVEX_ROOT", TORVALIN_SOURCE_DIR);
    // The root is the source tree, so the results folder is given as an absolute path to keep the
    // output in the scratch folder.
    env.set("RESULTS_FOLDER", (folder / "results").string());
    BatchAnalysisInputs inputs;
    inputs.batch_folder = "e_coli_glucose_trial";
    // Two hours in steps of one hour keep each simulation to a couple of steps.
    inputs.duration = 2.0;
    inputs.time_step = 1.0;
    BatchAnalysis batch(inputs);
    int warnings = 0;
    testing::internal::CaptureStdout();
    const auto [log_path, errors] = batch.run_all_analysis({}, [&](const std::string&) { ++warnings; });
    testing::internal::GetCapturedStdout();
    // The streamed text is evaluated only when the check fails, so front() is not called on the
    // empty list of a successful batch.
    EXPECT_EQ(errors, 0) << batch.error_messages.front();
    EXPECT_EQ(log_path, "");  // nothing to log
    EXPECT_EQ(batch.total_analysis, 2);
    EXPECT_EQ(batch.finished_analysis, 2);
    EXPECT_EQ(warnings, 0);
    std::set<std::string> files;
    // The name of the run's folder holds a time stamp the test does not know, so it walks through
    // whatever lies under results/batch. An error log would appear in the set and fail the
    // comparison.
    for (const auto& run : fs::directory_iterator(folder / "results" / "batch"))
        for (const auto& entry : fs::directory_iterator(run.path())) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"result_glucose_2mM.xlsx", "result_glucose_4mM.xlsx"}));
}

// A trial with a workbook without its "Feeds" sheet, from a relative root,
// as a user may set it.
TEST(BatchFolderWithABrokenWorkbook, GivesTwoResultWorkbooksAndTheErrorLogOfTheBrokenOne) {
    const fs::path folder = test_support::fresh_test_folder("ht_broken_batch_");
    const fs::path root = trial_with_a_broken_workbook(folder);
    test_support::ScopedEnv env;
    // fs::relative expresses the root from the current directory. The paths checked at the end
    // must nevertheless be absolute.
    env.set("MORVEX_ROOT", fs::relative(root, fs::current_path()).string());
    env.set("RESULTS_FOLDER", (folder / "results").string());
    BatchAnalysisInputs inputs;
    inputs.batch_folder = "trial";
    inputs.duration = 2.0;
    inputs.time_step = 1.0;
    BatchAnalysis batch(inputs);
    std::vector<std::pair<std::string, int>> notices;
    int warnings = 0;
    testing::internal::CaptureStdout();
    const auto [log_path, errors] =
        batch.run_all_analysis([&](const std::string& m, int p) { notices.emplace_back(m, p); },
                               [&](const std::string&) { ++warnings; });
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(errors, 1);
    EXPECT_EQ(batch.total_analysis, 3);
    EXPECT_EQ(batch.finished_analysis, 2);
    EXPECT_EQ(warnings, 0);
    // A batch run leaves its outcome on disk, so nothing is collected in memory even for the two
    // that finished.
    EXPECT_TRUE(batch.results.empty());
    // The failed run sends no progress notice and does not raise the finished count, so the
    // notices stop at 2 of 3. The percentages are cut off, not rounded: 66.67 is reported as 66.
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, int>>{{"Starting batch analysis for 3 files", 0},
                                                                  {"Finished 1/3 analysis", 33},
                                                                  {"Finished 2/3 analysis", 66}}));
    // The log lies in the same folder as the result workbooks, so its path reveals the stamped
    // folder of this run.
    const fs::path results_dir = fs::path(log_path).parent_path();
    EXPECT_EQ(results_dir.parent_path(), folder / "results" / "batch");
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(results_dir)) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"result_glucose_2mM.xlsx", "result_glucose_4mM.xlsx", "1.errors.log"}));
    // Opening each file shows that it is a readable workbook, which its name alone would not.
    for (const char* name : {"result_glucose_2mM.xlsx", "result_glucose_4mM.xlsx"})
        EXPECT_FALSE(platform::Workbook::open(results_dir / name).sheet_names().empty()) << name;

    // One block: "Error in ", the workbook's full path, ":", a line end, the
    // failure's message, two line ends. The path is absolute: the relative
    // root was made absolute before any path was formed.
    const std::string broken =
        (fs::absolute(root) / "data/morvex/batch/trial/glucose_without_feeds.xlsx").lexically_normal().string();
    const std::string log = read(log_path);
    const std::string head = "Error in " + broken + ":\n";
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    EXPECT_NE(log.find("Missing sheets in Parameters file: "), std::string::npos) << log;
    EXPECT_NE(log.find("Feeds"), std::string::npos) << log;
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
    // The first pair of line ends must be the closing one. A second block, or a blank line inside
    // the message, would bring an earlier pair.
    EXPECT_EQ(log.find("\n\n"), log.size() - 2) << "more than one block";
    // The stored message is the log's block without its two closing line ends.
    EXPECT_EQ(batch.error_messages, (std::vector<std::string>{log.substr(0, log.size() - 2)}));
}

// A run its worker could not finish (here: past the time limit) is still
// logged under its workbook's name.
TEST(BatchFolderWithABrokenWorkbook, ARunEndedFromOutsideItsWorkerIsLoggedUnderItsWorkbook) {
    const fs::path folder = test_support::fresh_test_folder("ht_broken_limit_");
    const fs::path root = fs::absolute(trial_with_a_broken_workbook(folder));
    test_support::ScopedEnv env;
    env.set("MORVEX_ROOT", root.string());
    env.set("RESULTS_FOLDER", (folder / "results").string());
    BatchAnalysisInputs inputs;
    inputs.batch_folder = "trial";
    inputs.duration = 5000.0;
    inputs.time_step = 0.01;
    BatchAnalysis batch(inputs);
    // Long enough for the broken workbook to fail by itself on a loaded
    // machine or in a sanitizer build, far too short for the 500,000-step
    // runs (about four seconds each in an optimised build; the limit ends
    // them before their history grows large).
#if defined(__SANITIZE_ADDRESS__)
    batch.task_time_limit = std::chrono::milliseconds(3000);
#else
    batch.task_time_limit = std::chrono::milliseconds(1000);
#endif
    testing::internal::CaptureStdout();
    const auto [log_path, errors] = batch.run_all_analysis();
    testing::internal::GetCapturedStdout();
    // All three runs count as failures: two are ended by the limit, one fails on its missing
    // sheet.
    EXPECT_EQ(errors, 3);
    const std::string trial = (root / "data/morvex/batch/trial/").string();
    std::set<std::string> workbooks;
    for (const std::string& message : batch.error_messages) {
        ASSERT_EQ(message.rfind("Error in " + trial, 0), 0u) << message;
        // The name is cut out by position: 9 is the length of "Error in ", the trial path follows,
        // and the first ":\n" ends it. From "Error in " + trial + "glucose_2mM.xlsx:\n..." this
        // leaves "glucose_2mM.xlsx".
        workbooks.insert(message.substr(9 + trial.size(), message.find(":\n") - 9 - trial.size()));
        // The search starts at 1 to pass over the expected head, so a hit means that the prefix
        // was put in front of a message that already had it.
        EXPECT_EQ(message.find("Error in ", 1), std::string::npos) << "named twice: " << message;
    }
    EXPECT_EQ(workbooks, (std::set<std::string>{"glucose_2mM.xlsx", "glucose_4mM.xlsx", "glucose_without_feeds.xlsx"}));
    for (const std::string& message : batch.error_messages) {
        const bool limited = message.find("ran past its time limit") != std::string::npos;
        const bool broken = message.find("glucose_without_feeds.xlsx:") != std::string::npos;
        // Exactly one of the two must hold: a message about the time limit belongs to a good
        // workbook, and the broken one has to report its own cause.
        EXPECT_NE(limited, broken) << message;  // the broken workbook fails at once, by itself
    }
}

}  // namespace

namespace {

// What the pool's two callbacks delivered: the number of successful runs, and the message of each
// failed one.
struct WorkerOutcome {
    int done = 0;
    std::vector<std::string> errors;
};

// One batch run in a pool of one worker of the window's executable, its
// workbook saved into `folder`.
WorkerOutcome run_a_batch_in_a_torvalin_worker(const fs::path& folder) {
    test_support::ScopedEnv env;
    env.set("MORVEX_ROOT", TORVALIN_SOURCE_DIR);
    BatchAnalysisInputs inputs;
    inputs.duration = 2.0;
    platform::process::PoolOptions options;
    // The workers are started from the window's program instead of this test's binary, so the task
    // must be registered there under the same name.
    options.executable = TORVALIN_EXECUTABLE;
    // Declared before the pool, and therefore destroyed after it, because the callbacks write into
    // it by reference.
    WorkerOutcome outcome;
    platform::process::ProcessPool pool(1, options);
    // The run is described entirely by this message: the inputs as JSON, the workbook's full path
    // and the folder to save into. A failure inside the worker arrives as text in the second
    // callback.
    pool.apply_async(BatchAnalysis::RUN_ANALYSIS_TASK,
                     {{"inputs", morvex::basic_inputs_to_json(inputs)},
                      {"batch_folder", "e_coli_glucose_trial"},
                      {"parameters_file",
                       std::string(TORVALIN_SOURCE_DIR) + "/data/morvex/batch/e_coli_glucose_trial/glucose_2mM.xlsx"},
                      {"batch_result_dir", folder.string()}},
                     [&](const nlohmann::json&) { ++outcome.done; },
                     [&](const std::string& m) { outcome.errors.push_back(m); });
    // close ends the submission of tasks and join waits for the one submitted, so outcome is
    // complete when it is returned.
    pool.close();
    pool.join();
    return outcome;
}

// The window's executable is a worker image too: its workers run a batch run.
TEST(TorvalinWorkers, RunABatchRunAndSaveItsWorkbook) {
    const fs::path folder = test_support::fresh_test_folder("ht_torvalin_");
    testing::internal::CaptureStdout();
    const WorkerOutcome outcome = run_a_batch_in_a_torvalin_worker(folder);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.done, 1);
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
    EXPECT_TRUE(fs::is_regular_file(folder / "result_glucose_2mM.xlsx"));
}

// Under a file-size limit, which the workers inherit, the worker's save
// fails as an error naming the workbook, instead of the worker being killed
// by SIGXFSZ; nothing is left in the folder. The pool is run in a child
// whose SIGXFSZ is as a fresh process has it, so only the worker's own
// start-up can set it aside.
TEST(TorvalinWorkers, ReportAWritePastTheFileSizeLimitNamingTheWorkbook) {
    const fs::path folder = test_support::fresh_test_folder("ht_torvalin_limit_");
    const auto run_limited = [&] {
        std::signal(SIGXFSZ, SIG_DFL);
        // The log goes nowhere: the limit holds for a captured stream too.
        std::freopen("/dev/null", "w", stdout);
        // The soft limit of 4096 bytes is too small for the result workbook. It is set before the
        // pool is created, since a process inherits the limits its parent has at its start.
        const rlimit limit{4096, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const WorkerOutcome outcome = run_a_batch_in_a_torvalin_worker(folder);
        // Exactly one error must arrive, holding both the full path of the workbook and "File too
        // large", the system's text for EFBIG. A worker killed by the signal could not have
        // reported that.
        const bool named = outcome.errors.size() == 1 &&
                           outcome.errors[0].find((folder / "result_glucose_2mM.xlsx").string()) != std::string::npos &&
                           outcome.errors[0].find("File too large") != std::string::npos;
        if (!named)
            for (const std::string& error : outcome.errors) std::fprintf(stderr, "error: %s\n", error.c_str());
        // The exit code is what the enclosing test judges, so both conditions are folded into it:
        // no finished run, and the expected error.
        std::exit(outcome.done == 0 && named ? 0 : 1);
    };
    // The body runs in a child process that ends in exit, so the signal setting, the redirected
    // output and the file-size limit do not reach the tests that follow.
    EXPECT_EXIT(run_limited(), ::testing::ExitedWithCode(0), "");
    // Examined in the parent after the child has ended. An unfinished or temporary file left by
    // the failed save would be listed here.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
