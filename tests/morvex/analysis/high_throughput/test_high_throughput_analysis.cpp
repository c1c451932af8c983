/*
 * Checks the frame shared by the high-throughput analyses: pool size, task submission, counters,
 * progress notices, result folders and the saving of unique results in workers. DummyAnalysis runs
 * small test tasks through that frame, and Notices records what the callbacks are given and on
 * which threads. Task ends are delivered on a thread other than the caller's, so the counters and
 * lists are read only after the pool has been joined. The BundledBatch tests load a real E. coli
 * workbook behind the same frame and compare files saved by workers with files saved in this
 * process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "../../../support/log_capture.h"
#include "../../../support/scoped_env.h"
#include "../../../support/test_folder.h"
#include "morvex/analysis/high_throughput/high_throughput_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "morvex/results/save/save_results.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using morvex::HighThroughputAnalysis;
using nlohmann::json;

// The frame with a task of its own: one task per value, failing where asked.
class DummyAnalysis : public HighThroughputAnalysis {
public:
    using HighThroughputAnalysis::HighThroughputAnalysis;
    // Left empty because the dummy tasks have nothing to group. The saving tests fill
    // unique_results by hand instead.
    void extract_unique_results() override {}

    // The value comes back as the volume of the result's last entry, which lets a test tell which
    // tasks finished. A sleep_ms above the time limit makes a task hang long enough to be ended.
    struct Task {
        double value;
        bool fail = false;
        int sleep_ms = 0;
    };
    // Follows the order an analysis on this frame needs: set the total, send the start notice,
    // submit, close, join, and only then report the errors.
    void run_all_analysis(const std::vector<Task>& tasks, const morvex::ProgressCallback& update_callback,
                          const morvex::WarningCallback& warning_callback) {
        // Set before anything is submitted, because the notices of finished tasks divide by it.
        total_analysis = static_cast<int>(tasks.size());
        notify_analysis_start("Starting dummy analysis for " + std::to_string(total_analysis) + " values",
                              update_callback);
        {
            // The block ends the pool's life before the closing notice, so no task end can arrive
            // after the errors have been counted.
            auto pool = create_new_pool();
            const auto partial_update = get_partial_update_analysis_end(update_callback);
            // std::to_string writes six decimals, so a failing value of 2.5 is reported as "bad
            // value 2.500000". The tests compare against that form.
            for (const Task& t : tasks)
                submit_task(*pool, "test.dummy_run",
                            json{{"value", t.value},
                                 {"fail", t.fail},
                                 {"sleep_ms", t.sleep_ms},
                                 {"message", "bad value " + std::to_string(t.value)}},
                            partial_update);
            pool->close();
            pool->join();
        }
        notify_analysis_end_errors(warning_callback);
    }
};

// The callbacks it hands out keep a pointer to this object, so it has to outlive the analysis run
// and must not be moved meanwhile. Threads are recorded for updates only, not for warnings.
struct Notices {
    std::vector<std::pair<std::string, int>> updates;
    std::vector<std::string> warnings;
    std::set<std::thread::id> threads;
    morvex::ProgressCallback update() {
        return [this](const std::string& m, int p) {
            updates.emplace_back(m, p);
            threads.insert(std::this_thread::get_id());
        };
    }
    morvex::WarningCallback warn() {
        return [this](const std::string& m) { warnings.push_back(m); };
    }
};

// done counts the run being reported, so it is the finished count after that run has been added.
struct ProgressCase {
    int done;
    int total;
    int percentage;
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, IsTheDoubleQuotientTimesAHundredTruncated) {
    const auto [done, total, percentage] = GetParam();
    EXPECT_EQ(HighThroughputAnalysis::progress_percentage(done, total), percentage);
    // The same figure reaches the update callback of a task's result notice.
    DummyAnalysis analysis(nullptr, {});
    analysis.total_analysis = total;
    // One less than the expected count, because the callback adds the run before it forms its
    // message.
    analysis.finished_analysis = done - 1;
    Notices notices;
    // The callback is made and called directly, without a pool. Even a null result is counted and
    // kept, so results holds one entry afterwards.
    analysis.get_partial_update_analysis_end(notices.update())(nullptr);
    ASSERT_EQ(notices.updates.size(), 1u);
    EXPECT_EQ(notices.updates[0].first,
              "Finished " + std::to_string(done) + "/" + std::to_string(total) + " analysis");
    EXPECT_EQ(notices.updates[0].second, percentage);
    EXPECT_EQ(analysis.finished_analysis, done);
    EXPECT_EQ(analysis.results.size(), 1u);
}

// The uneven figures come from binary fractions: 29 / 100 times 100 gives 28.999999999999996,
// which is cut to 28, and in the same way 57 of 100 gives 56 and 29 of 50 gives 57. Integer
// arithmetic or rounding would give 29, 57 and 58, so those cases guard the order of the
// operations.
INSTANTIATE_TEST_SUITE_P(Counts, Progress,
                         ::testing::Values(ProgressCase{1, 3, 33}, ProgressCase{2, 3, 66}, ProgressCase{29, 100, 28},
                                           ProgressCase{57, 100, 56}, ProgressCase{29, 50, 57},
                                           ProgressCase{100, 100, 100}, ProgressCase{3, 3, 100}));

// An empty processors value stands for an unknown count. Odd counts are halved downwards, 7 to 3.
// Both 0 and an unknown count fall back to 4 workers, and only the log line, "0" against "None",
// tells them apart.
struct ThreadsCase {
    std::optional<unsigned> processors;
    int pool_size;
    const char* log_line;
};

class ThreadsToUse : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadsToUse, IsHalfTheProcessorsAtLeastOneAndIsLogged) {
    // Made before the call, so that it receives the line logged during it.
    test_support::LogCapture log;
    EXPECT_EQ(HighThroughputAnalysis::threads_to_use_for(GetParam().processors), GetParam().pool_size);
    EXPECT_NE(log.text().find(std::string("INFO : ") + GetParam().log_line), std::string::npos) << log.text();
}

// With one processor the pool keeps one worker instead of none, so an
// analysis still runs on a one-processor machine.
INSTANTIATE_TEST_SUITE_P(Counts, ThreadsToUse,
                         ::testing::Values(ThreadsCase{8u, 4, "Found 8 threads, using 4 threads."},
                                           ThreadsCase{7u, 3, "Found 7 threads, using 3 threads."},
                                           ThreadsCase{2u, 1, "Found 2 threads, using 1 threads."},
                                           ThreadsCase{1u, 1, "Found 1 threads, using 1 threads."},
                                           ThreadsCase{0u, 4, "Found 0 threads, using 4 threads."},
                                           ThreadsCase{std::nullopt, 4, "Found None threads, using 4 threads."}));

TEST(HighThroughputAnalysisRun, TenTasksWithTwoFailuresCountEveryEndOnTheDeliveryThread) {
    DummyAnalysis analysis(nullptr, {});
    std::vector<DummyAnalysis::Task> tasks;
    // The third and eighth tasks fail, with the values 2.5 and 7.5. Halves are exact in binary, so
    // the volumes can be compared for equality later.
    for (int i = 0; i < 10; ++i) tasks.push_back({i + 0.5, i == 2 || i == 7});
    Notices notices;
    test_support::LogCapture log;
    analysis.run_all_analysis(tasks, notices.update(), notices.warn());

    EXPECT_EQ(analysis.finished_analysis, 8);
    EXPECT_EQ(analysis.error_analysis, 2);
    // Workers may finish in any order, so messages and volumes are compared as multisets, which
    // still notice a task delivered twice.
    std::multiset<std::string> errors(analysis.error_messages.begin(), analysis.error_messages.end());
    EXPECT_EQ(errors, (std::multiset<std::string>{"bad value 2.500000", "bad value 7.500000"}));
    ASSERT_EQ(analysis.results.size(), 8u);
    std::multiset<double> volumes;
    for (const auto& r : analysis.results) volumes.insert(r->morvex_results().last().volume());
    EXPECT_EQ(volumes, (std::multiset<double>{0.5, 1.5, 3.5, 4.5, 5.5, 6.5, 8.5, 9.5}));

    ASSERT_EQ(notices.updates.size(), 9u);  // the start, then one per success
    EXPECT_EQ(notices.updates.front(), (std::pair<std::string, int>{"Starting dummy analysis for 10 values", 0}));
    // Failed tasks stay in the total but not in the finished count, so the last notice of a
    // completed run says 8 of 10 and 80 percent.
    EXPECT_EQ(notices.updates.back(), (std::pair<std::string, int>{"Finished 8/10 analysis", 80}));
    // The start notice on the caller's thread, the others on one other thread.
    EXPECT_EQ(notices.threads.size(), 2u);
    EXPECT_EQ(notices.warnings, (std::vector<std::string>{"Analysis finished with 2 errors"}));
    const std::string text = log.text();
    EXPECT_NE(text.find("ERROR : Error in analysis: bad value 2.500000"), std::string::npos);
    EXPECT_NE(text.find("ERROR : Error in analysis: bad value 7.500000"), std::string::npos);
    EXPECT_NE(text.find("WARNING : Analysis finished with 2 errors"), std::string::npos);
    EXPECT_NE(text.find("INFO : Starting dummy analysis for 10 values"), std::string::npos);
}

TEST(HighThroughputAnalysisRun, WithoutCallbacksTheCountersStillMoveAndTheEndIsLogged) {
    DummyAnalysis analysis(nullptr, {});
    test_support::LogCapture log;
    // Both callbacks are empty std::function objects, and calling one of those would throw. The
    // counters and the log must work without them.
    analysis.run_all_analysis({{1.0}, {2.0, true}}, {}, {});
    EXPECT_EQ(analysis.finished_analysis, 1);
    EXPECT_EQ(analysis.error_analysis, 1);
    EXPECT_NE(log.text().find("WARNING : Analysis finished with 1 errors"), std::string::npos);
}

// An update callback that throws (a window gone away) loses its notice, but
// the run it reports stays one finished run and no failure besides.
TEST(HighThroughputAnalysisRun, AThrowingUpdateCallbackCountsEachRunOnce) {
    DummyAnalysis analysis(nullptr, {});
    int notices = 0;
    // Only the "Finished" notices throw. The start notice is sent on the caller's own thread
    // before any task is submitted, and passes.
    const morvex::ProgressCallback update = [&](const std::string& message, int) {
        ++notices;
        if (message.rfind("Finished ", 0) == 0) throw std::runtime_error("no window");
    };
    analysis.run_all_analysis({{1.0}, {2.0}, {3.0, true}}, update, {});
    // The start and the two successes each reached the callback once, so a throwing notice is not
    // sent again. The one error counted is the task that failed by itself.
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(analysis.finished_analysis, 2);
    EXPECT_EQ(analysis.error_analysis, 1);
    EXPECT_EQ(analysis.error_messages, (std::vector<std::string>{"bad value 3.000000"}));
}

TEST(HighThroughputAnalysisRun, ATaskPastTheAnalysisTimeLimitIsOneFailure) {
    DummyAnalysis analysis(nullptr, {});
    // Far above what a quick task takes on a loaded machine or a sanitizer
    // build, far below the hanging one.
    analysis.task_time_limit = std::chrono::milliseconds(3000);
    // The middle task sleeps for 60 seconds against a limit of 3. Ending it must leave the tasks
    // on either side unharmed, and its message names the limit in milliseconds.
    analysis.run_all_analysis({{1.0}, {2.0, false, 60000}, {3.0}}, {}, {});
    EXPECT_EQ(analysis.finished_analysis, 2);
    ASSERT_EQ(analysis.error_messages.size(), 1u);
    EXPECT_NE(analysis.error_messages[0].find("ran past its time limit of 3000 ms"), std::string::npos)
        << analysis.error_messages[0];
}

TEST(HighThroughputAnalysisNotices, WithoutFailuresTheEndSendsNothing) {
    DummyAnalysis analysis(nullptr, {});
    Notices notices;
    test_support::LogCapture log;
    analysis.notify_analysis_end_errors(notices.warn());
    EXPECT_TRUE(notices.warnings.empty());
    // This has to be checked before the next call, which logs into the same capture.
    EXPECT_EQ(log.text(), "");
    // An empty message still counts as a failure: it is stored and logged as it is.
    analysis.update_error_analysis("");
    EXPECT_EQ(analysis.error_messages, (std::vector<std::string>{""}));
    EXPECT_NE(log.text().find("ERROR : Error in analysis: \n"), std::string::npos) << log.text();
}

// Every run of a task is made from the inputs its message carries: a field
// left behind would run the workers on its default, silently.
TEST(HighThroughputAnalysisInputs, EveryFieldReachesTheWorker) {
    // Each case changes one field, so a field lost on the way is named by the trace. The value
    // must differ from the field's default, or the loss would go unnoticed. A field added to
    // BasicInputs needs a case here and a comparison below.
    const struct {
        const char* field;
        void (*set)(morvex::BasicInputs&);
    } cases[] = {
        {"duration", [](morvex::BasicInputs& i) { i.duration = 30.5; }},
        {"time_step", [](morvex::BasicInputs& i) { i.time_step = 0.25; }},
        {"fba_threshold", [](morvex::BasicInputs& i) { i.fba_threshold = 0.003; }},
        {"biomass_threshold", [](morvex::BasicInputs& i) { i.biomass_threshold = 0.02; }},
        {"unblock_sink_dm", [](morvex::BasicInputs& i) { i.unblock_sink_dm = true; }},
        {"simulate_ph", [](morvex::BasicInputs& i) { i.simulate_ph = true; }},
        {"growth_step_limit", [](morvex::BasicInputs& i) { i.growth_step_limit = 0.025; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        morvex::BasicInputs sent;
        c.set(sent);
        // The inputs go through JSON and its binary form CBOR and back. Doubles must return bit
        // for bit, hence the exact comparisons.
        const morvex::BasicInputs got =
            morvex::basic_inputs_from_json(json::from_cbor(json::to_cbor(morvex::basic_inputs_to_json(sent))));
        // All fields are compared in each case, so a value written into the wrong field is caught
        // as well.
        EXPECT_EQ(got.duration, sent.duration);
        EXPECT_EQ(got.time_step, sent.time_step);
        EXPECT_EQ(got.fba_threshold, sent.fba_threshold);
        EXPECT_EQ(got.biomass_threshold, sent.biomass_threshold);
        EXPECT_EQ(got.unblock_sink_dm, sent.unblock_sink_dm);
        EXPECT_EQ(got.simulate_ph, sent.simulate_ph);
        EXPECT_EQ(got.growth_step_limit, sent.growth_step_limit);
    }
}

TEST(HighThroughputAnalysisRoot, ARelativeMorvexRootIsMadeAbsoluteOnce) {
    test_support::ScopedEnv env;
    env.set("MORVEX_ROOT", "some/root");
    // Constructing the analysis is enough: the constructor itself rewrites the environment
    // variable, joining a relative root to the current directory. A root that is already absolute
    // is left as it is.
    DummyAnalysis analysis(nullptr, {});
    EXPECT_EQ(std::string(std::getenv("MORVEX_ROOT")), (fs::current_path() / "some/root").string());
    env.set("MORVEX_ROOT", "/already/absolute");
    DummyAnalysis again(nullptr, {});
    EXPECT_EQ(std::string(std::getenv("MORVEX_ROOT")), "/already/absolute");
}

// The bundled E. coli glucose batch, loaded from a copy named as the test
// wants, and a short run of it for the saving tests.
class BundledBatch : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test_support::fresh_test_folder("ht_frame_");
        env_.set("MORVEX_ROOT", TORVALIN_SOURCE_DIR);
        // An absolute path, so results go to the scratch folder although the root is the source
        // tree.
        env_.set("RESULTS_FOLDER", (folder_ / "results").string());
    }

    // Copies the bundled workbook under the wanted name, since the names of result folders derive
    // from it. Only the loaders are set up here: load_models_and_set_constraints must still be
    // called before an analysis is created from them.
    void load(const std::string& file_name) {
        const fs::path copy = folder_ / file_name;
        fs::copy_file(fs::path(TORVALIN_SOURCE_DIR) / "data/morvex/e_coli_glucose_batch.xlsx", copy);
        testing::internal::CaptureStdout();
        parameters_ = morvex::load_parameters_workbook(copy.string());
        models_ = std::make_unique<morvex::ModelsLoader>(*parameters_);
        testing::internal::GetCapturedStdout();
    }

    // Needs load first, as models_ is null until then. The simulation runs in this process without
    // a pool, in steps of one hour, so hours is also the number of steps asked for.
    std::shared_ptr<const morvex::MorvexResults> run(double hours) {
        testing::internal::CaptureStdout();
        models_->load_models_and_set_constraints();
        morvex::BasicInputs inputs;
        inputs.duration = hours;
        inputs.time_step = 1.0;
        DummyAnalysis frame(models_.get(), inputs);
        auto results = frame.create_morvex_analysis(*models_)->run_analysis();
        testing::internal::GetCapturedStdout();
        return results;
    }

    test_support::ScopedEnv env_;
    fs::path folder_;
    // Declared before models_, which is built from it, so that models_ is destroyed first.
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters_;
    std::unique_ptr<morvex::ModelsLoader> models_;
};

TEST_F(BundledBatch, TheResultsFolderDropsEveryXlsxOfTheWorkbookNameAndIsNeverShared) {
    // The suffix appears twice, and the expected folder name starts with plain "run_", so both
    // occurrences have to go.
    load("run.xlsx.xlsx");
    DummyAnalysis analysis(models_.get(), {});
    const std::string first = analysis.create_results_dir("_KO_results");
    const std::string name = fs::path(first).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(run_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_KO_results)"))) << name;
    EXPECT_EQ(fs::path(first).parent_path(), folder_ / "results");
    EXPECT_TRUE(fs::is_directory(first));
    // Two analyses of one workbook in the same second get two folders.
    fs::create_directories(first + "_2");
    std::set<std::string> made{first, first + "_2"};
    for (int i = 0; i < 3; ++i) {
        const std::string next = analysis.create_results_dir("_KO_results");
        EXPECT_TRUE(made.insert(next).second) << next << " reused";
        EXPECT_TRUE(fs::is_directory(next));
    }
}

TEST_F(BundledBatch, AnUpperCaseSuffixStaysInTheFolderName) {
    // The removal of the suffix respects case, so "Run.XLSX" is kept whole and the stamp follows
    // it.
    load("Run.XLSX");
    DummyAnalysis analysis(models_.get(), {});
    EXPECT_EQ(fs::path(analysis.create_results_dir("_multi_strain_results")).filename().string().rfind("Run.XLSX_", 0), 0u);
}

TEST_F(BundledBatch, MissingResultsSettingIsNamed) {
    load("run.xlsx");
    env_.unset("RESULTS_FOLDER");
    DummyAnalysis analysis(models_.get(), {});
    // The inner handler checks the message and throws again, so that EXPECT_THROW can still check
    // the type. It also fails the test if nothing is thrown at all.
    EXPECT_THROW(
        {
            try {
                analysis.create_results_dir("_KO_results");
            } catch (const platform::ValueError& e) {
                EXPECT_STREQ(e.what(), "RESULTS_FOLDER env parameter not defined in .env file");
                throw;
            }
        },
        platform::ValueError);
}

TEST_F(BundledBatch, UniqueResultsAreSavedInWorkersAsTheyWouldBeHere) {
    load("community.xlsx");
    const auto wild_type = run(3.0);
    // The second result is a copy that differs only in its last volume. Such a small difference is
    // enough to show if the two files were swapped or both written from one result.
    auto knocked = std::make_shared<morvex::MorvexResults>(*wild_type);
    morvex::MorvexResult last = knocked->last();
    last.set_volume(0.75);
    // Stored under the time it was read from, so it replaces the last entry instead of adding one.
    knocked->insert_or_assign(knocked->last_time(), last);

    DummyAnalysis analysis(models_.get(), {});
    // Each entry pairs one history with the names of the runs that gave it. File numbers follow
    // the order of this list and start at 1.
    analysis.unique_results = {{wild_type, {"WT", "b0001"}}, {knocked, {"b1779"}}};
    const auto files = analysis.get_results_file_to_analysis_entities("KO_result_");
    ASSERT_EQ(files.keys(), (std::vector<std::string>{"KO_result_1.xlsx", "KO_result_2.xlsx"}));
    EXPECT_EQ(files.at("KO_result_2.xlsx"), (std::set<std::string>{"b1779"}));

    const std::string dir = analysis.create_results_dir("_KO_results");
    Notices notices;
    test_support::LogCapture log;
    analysis.save_unique_results(files, dir, notices.update());
    EXPECT_EQ(notices.updates.front(), (std::pair<std::string, int>{"Saving 2 results", 0}));
    ASSERT_EQ(notices.updates.size(), 3u);
    // The two saves may end in either order. The notices carry only counts, so their text is the
    // same both ways: 1 of 2 is 50 percent, 2 of 2 is 100.
    EXPECT_EQ(notices.updates[1], (std::pair<std::string, int>{"Finished saving unique results 1/2", 50}));
    EXPECT_EQ(notices.updates[2], (std::pair<std::string, int>{"Finished saving unique results 2/2", 100}));
    EXPECT_EQ(analysis.generated_unique_results, 2);
    EXPECT_EQ(analysis.error_generated_results, 0);
    EXPECT_NE(log.text().find("INFO : Finished saving unique results 2/2"), std::string::npos);

    // Each file holds its own result, as a save in this process writes it.
    for (const auto& [file, history] : {std::pair{"KO_result_1.xlsx", wild_type}, std::pair{"KO_result_2.xlsx",
                                                                                         std::shared_ptr<const morvex::MorvexResults>(knocked)}}) {
        const fs::path here = folder_ / (std::string("here_") + file);
        testing::internal::CaptureStdout();
        // The reference file is made by the same extraction and saving functions, called directly
        // in this process without a worker.
        morvex::save_final_results(morvex::extract_simulation_results(*history), *parameters_, here);
        testing::internal::GetCapturedStdout();
        const auto expected = platform::Workbook::open(here);
        const auto found = platform::Workbook::open(fs::path(dir) / file);
        // An ASSERT, because the loop below looks up each expected sheet in the found workbook and
        // needs the names to agree. The contents are compared table by table, not as file bytes.
        ASSERT_EQ(found.sheet_names(), expected.sheet_names());
        for (const auto& sheet : expected.sheet_names())
            EXPECT_TRUE(found.table(sheet) == expected.table(sheet)) << file << " sheet " << sheet;
    }
}

TEST_F(BundledBatch, AFailedSaveIsCountedAndLoggedAndTheOthersAreWritten) {
    load("community.xlsx");
    const auto history = run(2.0);
    DummyAnalysis analysis(models_.get(), {});
    // Both entries share one history, so the results themselves give no reason for one save to
    // fail and the other not.
    analysis.unique_results = {{history, {"WT"}}, {history, {"g1"}}};
    auto files = analysis.get_results_file_to_analysis_entities("KO_result_");
    const std::string dir = analysis.create_results_dir("_KO_results");
    // Made after the results folder but before the saves.
    fs::create_directory(fs::path(dir) / "KO_result_2.xlsx");  // a folder in the way of the second file
    Notices notices;
    test_support::LogCapture log;
    analysis.save_unique_results(files, dir, notices.update());
    EXPECT_EQ(analysis.error_generated_results, 1);
    EXPECT_EQ(analysis.generated_unique_results, 1);
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / "KO_result_1.xlsx"));
    // The failed save sends no progress notice, so the last one stays at 1 of 2 whichever task
    // ended first.
    EXPECT_EQ(notices.updates.back(), (std::pair<std::string, int>{"Finished saving unique results 1/2", 50}));
    EXPECT_NE(log.text().find("ERROR : Error in saving unique results: "), std::string::npos);
}

TEST_F(BundledBatch, NoUniqueResultsGiveOnlyTheFirstNotice) {
    load("community.xlsx");
    DummyAnalysis analysis(models_.get(), {});
    Notices notices;
    // An empty map submits no saves. The folder passed in does not exist and must not be created
    // along the way.
    analysis.save_unique_results({}, (folder_ / "none").string(), notices.update());
    EXPECT_EQ(notices.updates, (std::vector<std::pair<std::string, int>>{{"Saving 0 results", 0}}));
    EXPECT_FALSE(fs::exists(folder_ / "none"));
}

TEST_F(BundledBatch, APhRunGetsItsOwnCalculatorAndAMissingPhSheetFails) {
    load("community.xlsx");
    testing::internal::CaptureStdout();
    // The models must be loaded before create_morvex_analysis is given them.
    models_->load_models_and_set_constraints();
    testing::internal::GetCapturedStdout();
    morvex::BasicInputs inputs;
    DummyAnalysis without(models_.get(), inputs);
    // Without simulate_ph the created analysis holds no pH calculator, so the missing sheet does
    // no harm.
    EXPECT_EQ(without.create_morvex_analysis(*models_)->ph_calculator, nullptr);
    inputs.simulate_ph = true;
    DummyAnalysis with(models_.get(), inputs);
    // The plain batch workbook has no "ph" sheet.
    testing::internal::CaptureStdout();
    // The failure comes while the analysis is being created, before any simulation step is run.
    EXPECT_THROW(with.create_morvex_analysis(*models_), platform::ValueError);
    testing::internal::GetCapturedStdout();
}

}  // namespace
