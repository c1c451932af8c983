/*
 * Drives MorvexModel through short simulations and checks starting, continuing, stopping and
 * resetting, with the errors raised when a call is refused. A run fills morvex_results, a history
 * keyed by time, from which extracted_simulation_results and then final_formatted_results are
 * derived. A continuation takes up that same history at its last time, so a start has to come
 * first. Tests compare the shared pointers to see whether an object was kept or replaced, and the
 * pointed-to values to see whether its content is right.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morvex/mvc/model/morvex_model.h"
#include "platform/core/errors.h"
#include "tests/morvex/mvc/model/facade_support.h"
#include "tests/support/error_of.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"

using facade_test::batch_inputs;
using facade_test::quietly;
using facade_test::RecordingController;
using morvex::FeedParameters;
using morvex::MorvexModel;
using test_support::error_of;

namespace {

// Every test gets loaded settings and a ScopedEnv of its own, so a test can change the environment
// through env_ without doing it by hand.
class FacadeRuns : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        // The variable is unset after the settings are loaded, so a root set beforehand or by the
        // loading itself does not reach the test body.
        env_.unset("MORVEX_ROOT");
    }

    // Times of a formatted record's volume series.
    static std::vector<double> times(const morvex::FormattedSimulationResults& results) {
        // The volume series serves as the run's time axis: the tests compare its times with the
        // expected steps.
        const morvex::TimeSeries& volume = results.volume.at("Volume");
        std::vector<double> out;
        for (std::size_t i = 0; i < volume.size(); ++i) out.push_back(volume.time(i));
        return out;
    }

    test_support::ScopedEnv env_;
};

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(FacadeRuns, AStartReturnsTheFormattedRunFromZeroToItsDurationAndReportsProgress) {
    RecordingController controller;
    MorvexModel model(&controller);
    std::shared_ptr<const morvex::FormattedSimulationResults> results;
    quietly([&] { results = model.start_analysis(batch_inputs(3.0, 0.5), {}); });
    ASSERT_TRUE(results);
    // Both sides are shared pointers, so this compares addresses: the caller gets the very record
    // the model keeps, not an equal copy.
    EXPECT_EQ(results, model.final_formatted_results);
    ASSERT_TRUE(model.extracted_simulation_results);
    // Here the values are compared: formatting the extracted results again must give the same
    // content, which ties the two stored records together.
    EXPECT_EQ(*results, morvex::format_final_results_for_plots(*model.extracted_simulation_results));
    EXPECT_EQ(times(*results), (std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0}));
    EXPECT_TRUE(results->biomass.contains("Escherichia coli"));
    // 3.0 h in steps of 0.5 h make six steps, and the starting state at 0.0 is the seventh record.
    EXPECT_EQ(model.morvex_results->size(), 7u);

    // The loaders and the loop report through the controller; the facade adds nothing.
    ASSERT_FALSE(controller.statuses.empty());
    EXPECT_EQ(controller.statuses.front(), (std::pair<std::string, int>("Loading parameters", 0)));
    // Only the presence of this status is checked, not its place; the first and the last status
    // are the ones pinned by position.
    const auto running = std::find(controller.statuses.begin(), controller.statuses.end(),
                                   std::pair<std::string, int>("Running simulation", 0));
    ASSERT_NE(running, controller.statuses.end());
    EXPECT_EQ(controller.statuses.back(), (std::pair<std::string, int>("Running simulation ( 3.0 / 3.0 h )", 100)));
    EXPECT_TRUE(controller.shown.empty());
}

TEST_F(FacadeRuns, WithoutAControllerNothingIsCalledBack) {
    MorvexModel model;
    EXPECT_FALSE(model.update_callback);
    EXPECT_FALSE(model.warning_callback);
    quietly([&] { model.start_analysis(batch_inputs(1.0, 0.5), {}); });
    // Two steps of 0.5 h and the starting state make three records, so the run is complete even
    // with nobody to report to.
    EXPECT_EQ(model.morvex_results->size(), 3u);
    // Without a controller both calls must simply return; an exception here would fail the test.
    model.update_async("nobody", 10);
    model.warn_async("nobody");

    // A controller set afterwards does not receive the loaders' reports.
    RecordingController late;
    // The loaders report through callbacks that are set up at construction, as the empty ones
    // above show, so assigning the member alone leaves a whole run unreported. update_async looks
    // at the member when it is called, which is why the later call does arrive.
    model.controller = &late;
    quietly([&] { model.start_analysis(batch_inputs(1.0, 0.5), {}); });
    EXPECT_EQ(late.calls(), 0u);
    model.update_async("now", 10);
    EXPECT_EQ(late.statuses.size(), 1u);
}

TEST_F(FacadeRuns, ExudateFeedsGivenToTheStartReplaceTheWorkbooksFeeds) {
    // The community workbook has one feed of its own, over the first day.
    MorvexModel kept;
    // This run is the control: it shows that the workbook brings a feed of its own, so the single
    // feed found in the second model is a replacement and not a first entry.
    quietly([&] { kept.start_analysis(batch_inputs(1.0, 1.0, "rhizosphere_community.xlsx"), {}); });
    ASSERT_EQ(kept.parameters_loader->feeds().size(), 1u);
    const std::string workbook_feed = kept.parameters_loader->feeds().front().name();

    FeedParameters exudate("daily exudate", 0.0, 24.0, 2.0, "starting");
    exudate.metabolite_concentrations().insert_or_assign("root_exudate_e", 10.0);
    MorvexModel replaced;
    quietly([&] { replaced.start_analysis(batch_inputs(1.0, 1.0, "rhizosphere_community.xlsx"), {exudate}); });
    ASSERT_EQ(replaced.parameters_loader->feeds().size(), 1u);
    EXPECT_EQ(replaced.parameters_loader->feeds().front(), exudate);
    // The names must differ, or finding one feed after the second start could not tell replacing
    // from keeping.
    EXPECT_NE(workbook_feed, exudate.name());

    // A feed appended to the loader's list reaches the next step of the loop:
    // the batch without feeds gains volume only once one is appended.
    MorvexModel batch;
    quietly([&] { batch.start_analysis(batch_inputs(1.0, 1.0), {}); });
    // The run has records at 0.0 and 1.0 only, and equal volumes at both show that nothing flowed
    // in yet.
    EXPECT_EQ(batch.morvex_results->last().volume(), batch.morvex_results->at(0.0).volume());
    FeedParameters water("water", 0.0, 100.0, 10.0, "starting");
    // The list is changed in place through the reference that feeds() returns; no new start is
    // needed for the loop to see it.
    batch.parameters_loader->feeds().push_back(water);
    quietly([&] { batch.continue_analysis_with_same_parameters(1.0); });
    // The continuation goes from 1.0 to 2.0 h, so the record at 1.0 is the last one before the
    // feed took effect.
    EXPECT_GT(batch.morvex_results->last().volume(), batch.morvex_results->at(1.0).volume());
}

TEST_F(FacadeRuns, AContinuationAppendsItsDurationToTheSameHistory) {
    MorvexModel model;
    quietly([&] { model.start_analysis(batch_inputs(2.0, 1.0), {}); });
    const auto first = model.final_formatted_results;
    // This is a copy of the record, not a reference, so the comparison after the continuation
    // would notice if the joining point had been recomputed or overwritten.
    const morvex::MorvexResult at_two = model.morvex_results->at(2.0);
    std::shared_ptr<const morvex::FormattedSimulationResults> continued;
    quietly([&] { continued = model.continue_analysis_with_same_parameters(24.0); });
    ASSERT_TRUE(continued);
    EXPECT_NE(continued, first);
    // The start leaves records at 0.0, 1.0 and 2.0; 24 more steps of 1.0 h give 27 records ending
    // at 26.0. The joining point at 2.0 is not stored twice.
    EXPECT_EQ(model.morvex_results->size(), 27u);
    EXPECT_EQ(model.morvex_results->last_time(), 26.0);
    EXPECT_EQ(model.morvex_results->at(2.0), at_two);
    EXPECT_EQ(times(*continued).back(), 26.0);
    // The formatted record covers the whole history from 0.0, not just the added span, so it
    // equals a fresh conversion of all records.
    EXPECT_EQ(*continued, morvex::format_final_results_for_plots(morvex::extract_simulation_results(*model.morvex_results)));

    // A continuation shorter than a step runs none and converts afresh.
    quietly([&] { continued = model.continue_analysis_with_same_parameters(0.0); });
    EXPECT_EQ(model.morvex_results->size(), 27u);
}

TEST_F(FacadeRuns, AContinuationFromAStateWithoutVolumeReturnsTheSameResultsAndWarnsOnce) {
    RecordingController controller;
    MorvexModel model(&controller);
    quietly([&] { model.start_analysis(batch_inputs(2.0, 1.0), {}); });
    morvex::MorvexResult last = model.morvex_results->last();
    last.set_volume(0.0);
    // The key 2.0 already exists, so the record is replaced and the history keeps its three
    // entries, now with an empty volume at the end.
    model.morvex_results->insert_or_assign(2.0, last);
    const auto before = model.final_formatted_results;
    const auto extracted = model.extracted_simulation_results;

    test_support::LogCapture log;
    std::shared_ptr<const morvex::FormattedSimulationResults> returned;
    quietly([&] { returned = model.continue_analysis_with_same_parameters(24.0); });
    // Unchanged addresses show that the refused continuation neither ran a step nor converted the
    // history again.
    EXPECT_EQ(returned, before);
    EXPECT_EQ(model.extracted_simulation_results, extracted);
    EXPECT_EQ(model.morvex_results->size(), 3u);
    const std::string message = "The volume at the last time point (2.0) is 0. Cannot continue the analysis.";
    // Comparing the whole list pins the number of warnings as well as the text, and the log is
    // then checked for a single copy of the same message.
    EXPECT_EQ(controller.warnings, std::vector<std::string>{message});
    EXPECT_EQ(count(log.text(), message), 1u);
}

TEST_F(FacadeRuns, AStopFromAnotherThreadEndsTheRunAfterTheCurrentStep) {
    RecordingController controller;
    MorvexModel model(&controller);
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are read and written under the mutex and the waits test them as predicates, so a
    // notification sent before the other side waits is not lost.
    bool asked = false, stopped = false;
    // The loop reports a step before computing it: at the report of 2.0 h
    // the stop comes from another thread, and the loop waits for it.
    controller.on_status = [&](const std::string& message) {
        // rfind with position 0 matches at the start of the text only, so reports of the other
        // steps pass through without blocking.
        if (message.rfind("Running simulation ( 2.0 /", 0) != 0) return;
        std::unique_lock<std::mutex> lock(mutex);
        asked = true;
        changed.notify_all();
        // Waiting releases the mutex, which lets the stopper take it and call stop_simulation. The
        // loop stays inside this callback until the stop has been made, so the outcome does not
        // depend on thread timing.
        changed.wait(lock, [&] { return stopped; });
    };
    std::thread stopper([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return asked; });
        model.stop_simulation();
        stopped = true;
        changed.notify_all();
    });
    std::shared_ptr<const morvex::FormattedSimulationResults> results;
    quietly([&] { results = model.start_analysis(batch_inputs(10.0, 1.0), {}); });
    // The thread uses locals of this test by reference, so it must be joined before they go out of
    // scope.
    stopper.join();
    // The step already reported as 2.0 h is still computed and stored; the remaining eight of the
    // ten hours are not.
    EXPECT_EQ(model.morvex_results->last_time(), 2.0);
    EXPECT_EQ(times(*results).back(), 2.0);
    // The loop cleared its flag: the next continuation runs its whole span.
    controller.on_status = nullptr;
    quietly([&] { model.continue_analysis_with_same_parameters(2.0); });
    EXPECT_EQ(model.morvex_results->last_time(), 4.0);
}

TEST_F(FacadeRuns, AStopWhileNoLoopRunsEndsTheNextContinuationAfterOneStep) {
    MorvexModel model;
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.stop_simulation(); }), "No analysis to stop");
    quietly([&] { model.start_analysis(batch_inputs(1.0, 1.0), {}); });
    // No loop is there to consume the request, so it stays set until the next continuation, which
    // computes one step, from 1.0 to 2.0 h, and then ends instead of going on to 6.0 h.
    model.stop_simulation();
    quietly([&] { model.continue_analysis_with_same_parameters(5.0); });
    EXPECT_EQ(model.morvex_results->last_time(), 2.0);
}

TEST_F(FacadeRuns, ARefusedStartKeepsThePreviousRun) {
    MorvexModel model;
    quietly([&] { model.start_analysis(batch_inputs(1.0, 1.0), {}); });
    const auto results = model.final_formatted_results;
    const auto history = model.morvex_results;
    // A step of 2.0 h does not fit into a run of 1.0 h. The addresses compared below show that the
    // model still holds the first run's own objects after the error.
    EXPECT_EQ(error_of<platform::ValueError>([&] { quietly([&] { model.start_analysis(batch_inputs(1.0, 2.0), {}); }); }),
              "The time step must be smaller than the duration.");
    EXPECT_EQ(model.final_formatted_results, results);
    EXPECT_EQ(model.morvex_results, history);
    EXPECT_TRUE(model.morvex_analysis());
    EXPECT_TRUE(model.parameters_loader);
}

TEST_F(FacadeRuns, ContinuationsRefuseWithoutARunAndTheNewParametersOneDoesNothing) {
    MorvexModel model;
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.continue_analysis_with_same_parameters(1.0); }),
              "No analysis to continue.");
    quietly([&] { model.start_analysis(batch_inputs(1.0, 1.0), {}); });
    // This call neither throws nor steps: the two records at 0.0 and 1.0 from the start are still
    // all there is.
    model.continue_analysis_with_new_parameters(10.0);
    EXPECT_EQ(model.morvex_results->size(), 2u);
    // The history and the analysis are still present, yet a continuation is refused once the
    // formatted record is gone, with a different message from that of a model that never ran.
    model.final_formatted_results.reset();
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.continue_analysis_with_same_parameters(1.0); }),
              "No results to display for metabolites");
}

TEST_F(FacadeRuns, AResetDropsTheRunAndKeepsModeAndCallbacks) {
    RecordingController controller;
    MorvexModel model(&controller);
    quietly([&] { model.start_analysis(batch_inputs(1.0, 1.0), {}); });
    model.results_visu_mode = morvex::VisualisationMode::COMPARATIVE;
    model.reset_simulation_attributes();
    EXPECT_FALSE(model.parameters_loader);
    EXPECT_FALSE(model.models_loader);
    EXPECT_FALSE(model.morvex_analysis());
    EXPECT_FALSE(model.extracted_simulation_results);
    EXPECT_FALSE(model.final_formatted_results);
    // Unlike the other attributes the history is not null after a reset but an empty object, so it
    // can still be dereferenced.
    ASSERT_TRUE(model.morvex_results);
    EXPECT_TRUE(model.morvex_results->empty());
    EXPECT_TRUE(model.results_visu_mode == morvex::VisualisationMode::COMPARATIVE);
    EXPECT_TRUE(model.update_callback);
}

TEST_F(FacadeRuns, TheConsoleIsClearedOnlyOnATerminal) {
    // Captured standard output is a file, not a terminal: nothing is written.
    MorvexModel model;
    const std::string written = quietly([&] { model.clear_terminal(); });
    EXPECT_EQ(written, "");
    const std::string run = quietly([&] { model.start_analysis(batch_inputs(1.0, 1.0), {}); });
    // This is the ANSI sequence that erases the screen; a start must not leave it in redirected
    // output either.
    EXPECT_EQ(run.find("\x1b[2J"), std::string::npos);
}
