/*
 * Drives the batch simulation loop and the history it fills, first with toy organisms whose growth
 * can be worked out by hand, then with records built directly, then with bundled workbooks. In the
 * toy part a fixture sets the medium, builds models over it, creates an analysis and runs it with
 * the console output captured; the tests then compare times, messages, volumes and concentrations
 * with closed formulas. The tests of the history insert hand-made states and check that each value
 * lands in its column at its time, with NaN marking a value the state did not have. The last tests
 * use full models and check yield, carbon balance and pH. The order medium, organisms, analysis,
 * run matters throughout the toy tests, since each stage is built from the one before.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/modules/ph_module/acidic_metabolites_loader.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/text/number_text.h"
#include "tests/morvex/analysis/fba/community_step.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"

using morvex::BasicInputs;
using morvex::MorvexAnalysis;
using morvex::MorvexResult;
using morvex::MorvexResults;
using test_support::captured_output;
using test_support::error_of;

namespace {

// A community of toy organisms (glucose burnt or built into biomass) in a
// medium of the test's choosing, over the bundled batch workbook's loader
// with its lists replaced.
class ToyCommunity : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        env_.unset("MORVEX_ROOT");
        captured_output([&] { parameters_ = morvex::load_parameters_workbook("e_coli_glucose_batch.xlsx"); });
        // The workbook's own feeds and effluxes would change volumes and concentrations behind the
        // tests' formulas, so both lists start empty and a test adds just what it needs.
        parameters_->feeds().clear();
        parameters_->effluxes().clear();
        // 1e6 of glucose is as good as unlimited for short runs: ten hours at 0.5 /h from 0.1 of
        // biomass make 0.1 * e^5 = 14.8 units, which at 6 glucose each take about 89, maintenance
        // aside.
        medium({{"glc_e", 1e6, "variable"}, {"co2_e", 0.0, "variable"}});
        organisms({"Toy organism"});
    }

    struct Metabolite {
        std::string id;
        double concentration;
        std::string type;
    };
    // Replaces the whole list rather than adding to it. A test that changes the medium calls
    // organisms() afterwards, so that the loader and the models are built over the new list.
    void medium(const std::vector<Metabolite>& metabolites) {
        auto& list = parameters_->external_environment_parameters();
        list.clear();
        for (const Metabolite& m : metabolites) list.emplace_back(m.id, m.concentration, m.type, 0);
    }
    // Rebuilds the loader and one toy model per name, each with a maximum growth rate of 0.5 /h.
    // The ngam argument sets the maintenance demand: 0 lets the glucose go to growth, while 1e4 is
    // more than the toy can meet. Repeated calls start from new models, so nothing that a run did
    // to the earlier ones is carried over.
    void organisms(const std::vector<std::string>& names, double ngam = 1.0, double glucose_cap = 1e6) {
        auto& list = parameters_->organism_simulation_parameters();
        list.clear();
        for (const std::string& name : names) list.push_back(test_support::toy_parameters(name, 0.5, ngam));
        loader_ = std::make_unique<morvex::ModelsLoader>(*parameters_);
        std::vector<morvex::ModelDFBA> models;
        // The parameter list is complete before this loop takes references to its entries, so no
        // later push_back can move an entry while a model is being built from it.
        for (const auto& p : list) {
            platform::cbm::Model m = test_support::toy_organism();
            // Uptake is a negative flux through an exchange reaction, so a cap of 1e6 becomes a
            // lower bound of -1e6.
            m.set_lower_bound("EX_glc_e", -glucose_cap);
            models.push_back(test_support::quiet_model(std::move(m), p));
            models.back().set_atpm_boundaries();
            models.back().set_biomass_max_growth_rate();
        }
        loader_->set_dfba_models(std::move(models));
        // Comes after the models are handed over, because the initial bounds are taken from the
        // models the loader holds.
        loader_->set_initial_exchange_max_bounds();
    }

    // Replaces the analysis held by the fixture, so a reference returned by an earlier call is
    // dangling after the next one. The loader passed in is the current one, which is why
    // organisms() has to come first.
    MorvexAnalysis& analysis(double duration, double time_step, std::shared_ptr<morvex::PHCalculatorLink> ph = nullptr,
                             double growth_step_limit = 0.0) {
        BasicInputs inputs;
        inputs.duration = duration;
        inputs.time_step = time_step;
        inputs.growth_step_limit = growth_step_limit;
        inputs.biomass_threshold = 1e-6;
        // Read before the link is moved from two lines below; after the move the pointer would be
        // null and the pH simulation would be switched off.
        inputs.simulate_ph = ph != nullptr;
        analysis_ = std::make_unique<MorvexAnalysis>(*loader_, inputs, std::move(ph));
        return *analysis_;
    }

    using Messages = std::vector<std::pair<std::string, int>>;
    // Runs the analysis with its console output caught in log_, which holds the text of the latest
    // run alone. Null messages or warnings mean that the caller does not want them recorded. The
    // results pointer is taken by value, so moving it into the run leaves the caller's own pointer
    // intact, and a continued run can extend the history that the caller still holds.
    std::shared_ptr<MorvexResults> run(MorvexAnalysis& a, Messages* messages = nullptr, bool continuing = false,
                                       double added = 0.0, std::shared_ptr<MorvexResults> results = nullptr,
                                       std::vector<std::string>* warnings = nullptr) {
        std::shared_ptr<MorvexResults> out;
        log_ = captured_output([&] {
            out = a.run_analysis(
                [&](const std::string& m, int p) {
                    if (messages) messages->emplace_back(m, p);
                },
                [&](const std::string& w) {
                    if (warnings) warnings->push_back(w);
                },
                continuing, added, std::move(results));
        });
        return out;
    }

    // Checks what must hold for any run, whatever its inputs. The comparisons are written so that
    // NaN fails them too, since NaN >= 0.0 is false. The biomass floor of 1e-6 is the threshold
    // that analysis() sets, and the two have to be changed together.
    static void expect_sound(const MorvexResults& results) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            // The state is kept in a named variable because the loops below go over maps inside
            // it; looping over a map of a temporary state would leave them with a dead reference.
            const MorvexResult s = results.state(i);
            EXPECT_GE(s.volume(), 0.0);
            for (const auto& [id, c] : s.metabolite_concentration()) EXPECT_TRUE(c >= 0.0) << id << " at " << i;
            for (const auto& [id, x] : s.biomass_concentration()) EXPECT_TRUE(x >= 1e-6) << id << " at " << i;
        }
    }

    test_support::ScopedEnv env_;
    // Members are destroyed in reverse order, so the analysis goes before the loader it was built
    // on, and the loader before its parameters. Keep this order when adding members.
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters_;
    std::unique_ptr<morvex::ModelsLoader> loader_;
    std::unique_ptr<MorvexAnalysis> analysis_;
    std::string log_;
};

}  // namespace

// --- the time grid ---

TEST_F(ToyCommunity, ADayAtOneHourHas25StatesAndItsProgressMessages) {
    Messages messages;
    // 24 steps give 25 states because the initial state at 0 h is stored as well. There are also
    // 25 messages: the opening one without times, then one per step.
    const auto results = run(analysis(24.0, 1.0), &messages);
    ASSERT_EQ(results->size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(results->times()[i], static_cast<double>(i));
    ASSERT_EQ(messages.size(), 25u);
    EXPECT_EQ(messages.front(), (std::pair<std::string, int>{"Running simulation", 0}));
    // 1 / 24 is 4.17 %, reported as 4.
    EXPECT_EQ(messages[1], (std::pair<std::string, int>{"Running simulation ( 1.0 / 24.0 h )", 4}));
    EXPECT_EQ(messages.back(), (std::pair<std::string, int>{"Running simulation ( 24.0 / 24.0 h )", 100}));
    EXPECT_NE(log_.find("current time : 24.0 h"), std::string::npos);
    // The first state is the starting condition and no flux balance was solved to reach it, so it
    // has no results.
    EXPECT_TRUE(results->state(0).fba_results().empty());
    // The analysis object exists even so, as the last check shows: an empty result map does not
    // mean a null rsa_analysis.
    EXPECT_TRUE(results->last().rsa_results().empty());
    EXPECT_NE(analysis_->rsa_analysis, nullptr);
}

TEST_F(ToyCommunity, TimesAreRoundedSumsAndTheEndIsNotPassed) {
    struct Case {
        double duration, step;
        std::vector<double> times;
        int last_percentage;
    };
    // With a step of 3 h the next time after 9 would be 12, past the end at 10, so the run stops
    // at 9 and reports 90 %. The same happens at 0.99 h with a step of 0.33.
    const Case cases[] = {
        {10.0, 3.0, {0.0, 3.0, 6.0, 9.0}, 90},
        {1.0, 0.1, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}, 100},
        {1.0, 0.33, {0.0, 0.33, 0.66, 0.99}, 99},
    };
    for (const Case& k : cases) {
        Messages messages;
        const auto results = run(analysis(k.duration, k.step), &messages);
        // Exact equality works because each time is rounded to two decimals: the plain sum 0.1 +
        // 0.1 + 0.1 is 0.30000000000000004, and the rounded one is the double nearest to 0.3.
        EXPECT_EQ(results->times(), k.times) << k.step;
        EXPECT_EQ(messages.back().second, k.last_percentage) << k.step;
    }
    // The percentage is truncated, not rounded: 0.29 h of 1 h gives 28.
    Messages messages;
    run(analysis(1.0, 0.29), &messages);
    std::vector<int> percentages;
    for (const auto& m : messages) percentages.push_back(m.second);
    // In doubles 0.29 * 100 is 28.999999999999996 and 0.58 * 100 is 57.99999999999999, hence 28
    // and 57, while 0.87 * 100 comes out as 87 exactly. The next time, 1.16, lies past the end.
    EXPECT_EQ(percentages, (std::vector<int>{0, 28, 57, 87}));
    // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit: 0.12
    // and 0.38. The double written 2.675 lies slightly below that value, so it is no tie and
    // rounds down to 2.67.
    EXPECT_EQ(morvex::round_time(0.125), 0.12);
    EXPECT_EQ(morvex::round_time(0.375), 0.38);
    EXPECT_EQ(morvex::round_time(2.675), 2.67);
}

TEST_F(ToyCommunity, AStepOffTheGridOfHundredthsAndAskingForPhWithoutAModuleAreRefused) {
    // NaN needs its own case: it is neither below a minimum nor above a maximum, so a check made
    // of such comparisons alone could let it through.
    for (double step : {0.005, 0.0, -1.0, std::nan("")}) EXPECT_THROW(analysis(1.0, step), platform::ValueError) << step;
    // A step between hundredths drifts from the two-decimal times.
    struct StepCase {
        double step;
        bool refused;
    };
    // The accepted steps include values whose hundredfold is not whole in doubles: 0.07 * 100 is
    // 7.000000000000001 and 0.29 * 100 is 28.999999999999996. A check for an exactly whole product
    // would refuse them, so some tolerance is needed, yet one tight enough to refuse 24.001.
    for (const StepCase& k : {StepCase{0.0149, true}, StepCase{0.025, true}, StepCase{0.333, true},
                              StepCase{24.001, true}, StepCase{0.01, false}, StepCase{0.07, false},
                              StepCase{0.29, false}, StepCase{24.0, false}}) {
        SCOPED_TRACE(k.step);
        if (!k.refused) {
            EXPECT_NO_THROW(analysis(1.0, k.step));
            continue;
        }
        EXPECT_EQ(error_of<platform::ValueError>([&] { analysis(1.0, k.step); }),
                  "The time step should be a whole number of hundredths of an hour (the simulation's times have two "
                  "decimals), but it is " + platform::float_text(k.step) + " h.");
    }
    // The inputs are filled by hand because analysis() derives simulate_ph from the link and so
    // cannot ask for pH without one.
    BasicInputs inputs;
    inputs.duration = 1.0;
    inputs.simulate_ph = true;
    // Caught by hand rather than with EXPECT_THROW so that the text can be checked to mention pH;
    // a bare check of the type would also pass for an unrelated refusal.
    try {
        MorvexAnalysis a(*loader_, inputs);
        FAIL() << "a run asking for pH was accepted";
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("pH"), std::string::npos);
    }
}

TEST_F(ToyCommunity, ContinueExtendsTheCallersHistoryFromItsLastState) {
    MorvexAnalysis& a = analysis(24.0, 1.0);
    auto results = run(a);
    Messages messages;
    const auto continued = run(a, &messages, true, 24.0, results);
    // The run extends the very history it was given and returns the same object, so the 25 states
    // become 25 + 24 = 49 in place.
    EXPECT_EQ(continued.get(), results.get());
    EXPECT_EQ(results->size(), 49u);
    EXPECT_EQ(results->last_time(), 48.0);
    // A continued run has no opening message: the first one reports the step ending at 25 h, and
    // 25 / 48 = 52.08 % is truncated to 52.
    EXPECT_EQ(messages.front(), (std::pair<std::string, int>{"Running simulation ( 25.0 / 48.0 h )", 52}));
    EXPECT_EQ(a.start_time, 24.0);
    EXPECT_EQ(a.end_time, 48.0);
    // By nothing: the history unchanged, the times moved.
    run(a, nullptr, true, 0.0, results);
    EXPECT_EQ(results->size(), 49u);
    // Continuing moves the start to the former end even when nothing is added, so start and end
    // are now both 48 h.
    EXPECT_EQ(a.start_time, 48.0);
    // Without a history, a fresh start at the current start time.
    Messages fresh_messages;
    const auto fresh = run(a, &fresh_messages, true, 24.0, nullptr);
    // The initial state is stored at 48 h instead of 0 h, and the opening message is back because
    // the history is a new one.
    EXPECT_EQ(fresh->times().front(), 48.0);
    EXPECT_EQ(fresh_messages.front().first, "Running simulation");
}

TEST_F(ToyCommunity, TheStopFlagEndsTheRunAfterTheStepInProgress) {
    MorvexAnalysis& a = analysis(24.0, 1.0);
    Messages messages;
    std::shared_ptr<MorvexResults> results;
    // Calls run_analysis directly because the callback has to act on the flag during the run,
    // while run() just records the messages.
    captured_output([&] {
        results = a.run_analysis([&](const std::string& m, int) {
            // The percentage is dropped and stored as 0; this test looks at the text alone.
            messages.emplace_back(m, 0);
            // Another thread asks for the stop during the step at 3 h.
            if (m == "Running simulation ( 3.0 / 24.0 h )") std::thread([&] { a.stop_analysis = true; }).join();
        });
    });
    // The message for 3 h comes while that step is still being made. The thread is joined inside
    // the callback, so the flag is certainly set before the step goes on, and the state at 3 h is
    // stored all the same.
    EXPECT_EQ(results->last_time(), 3.0);
    // The run clears the flag as it ends; otherwise the next run would stop after one step.
    EXPECT_FALSE(a.stop_analysis);
    // A stop asked while no run goes: the next run makes one step.
    a.stop_analysis = true;
    run(a, nullptr, true, 24.0, results);
    // The flag is not cleared at the start of a run but looked at after a step, so the run goes
    // from 3 h to 4 h and then stops, clearing it.
    EXPECT_EQ(results->last_time(), 4.0);
    run(a, nullptr, true, 2.0, results);
    // The two hours are counted from the last stored state at 4 h, not from the end that the
    // stopped run had aimed at, which was 24 h further on.
    EXPECT_EQ(results->last_time(), 6.0);
}

// --- the state update ---

TEST_F(ToyCommunity, AnOrganismGrowingWithoutLimitFollowsTheExponential) {
    const auto results = run(analysis(10.0, 1.0));
    for (std::size_t i = 0; i < results->size(); ++i) {
        const double t = results->times()[i];
        const double x = results->state(i).biomass_concentration().at("Toy organism");
        // The toy starts at 0.1 and grows at 0.5 /h, so at 10 h the expected value is 0.1 * e^5 =
        // 14.84. The ratio is compared instead of the difference, to keep the tolerance relative
        // while the biomass grows about 148-fold.
        EXPECT_NEAR(x / (0.1 * std::exp(0.5 * t)), 1.0, 1e-6) << t;
        // State 0 is left out because it has no flux balance result to look up.
        if (i > 0) {
            EXPECT_NEAR(results->state(i).fba_results().at("Toy organism")->optimal_growth_rate, 0.5, 1e-9);
        }
    }
}

// --- sub-steps bounded by growth ---

// Growth is exponential over a step and uptake linear: a long step of fast
// growth makes biomass from glucose that never was. Sub-steps keep the day's
// biomass to what its glucose can build (6 glucose per unit: one built in,
// five burnt for its ATP), one state per step of the grid all the same.
TEST_F(ToyCommunity, SubStepsKeepGrowthToTheGlucoseTakenUpWithOneStatePerStep) {
    medium({{"glc_e", 3.0, "variable"}, {"co2_e", 0.0, "variable"}});
    organisms({"Toy organism"}, 0.0);
    struct Case {
        double limit;
        double biomass = 0.0;
    };
    std::vector<Case> cases{{0.0}, {0.05}, {0.025}};
    // Taken by reference, since the final biomass is written back into the case and the second and
    // third cases are compared after the loop. Their order in the list matters for that.
    for (Case& c : cases) {
        // Built anew for each limit, so that no run starts from models already bounded by the one
        // before.
        organisms({"Toy organism"}, 0.0);
        const auto results = run(analysis(48.0, 24.0, nullptr, c.limit));
        ASSERT_EQ(results->times(), (std::vector<double>{0.0, 24.0, 48.0})) << c.limit;
        // State 1 is the end of the first day; the sub-steps inside it leave no states of their
        // own.
        const double used = 3.0 - results->state(1).metabolite_concentration().at("glc_e");
        const double gain = results->state(1).biomass_concentration().at("Toy organism") - 0.1;
        c.biomass = results->last().biomass_concentration().at("Toy organism");
        if (c.limit == 0.0) {
            EXPECT_GT(gain, 10.0 * used / 6.0) << "one step of a day: far more biomass than glucose";
        } else {
            EXPECT_LE(gain, used / 6.0 * (1.0 + c.limit)) << c.limit;
            EXPECT_GT(gain, 0.9 * used / 6.0) << c.limit;
            EXPECT_GT(used, 2.9) << c.limit;
        }
    }
    // Halving the limit halves every sub-step: the day's end barely moves.
    EXPECT_NEAR(cases[2].biomass / cases[1].biomass, 1.0, 0.02);
}

TEST_F(ToyCommunity, ASubStepTooLongForItsGrowthIsSolvedAgainShorterAndAStepWithoutGrowthIsOne) {
    // Growth at 0.5 /h within 0.05: the longest divisor of the 10 h step on
    // the 0.01 h grid is 0.05 h, after one try of the whole step.
    const auto growing = run(analysis(10.0, 10.0, nullptr, 0.05));
    ASSERT_EQ(growing->size(), 2u);
    // Splitting the step does not change the result at a constant rate, because the product of the
    // partial exponentials is the exponential of the whole: e^(0.5 * 10) = e^5.
    EXPECT_NEAR(growing->last().biomass_concentration().at("Toy organism") / (0.1 * std::exp(5.0)), 1.0, 1e-6);
    // 10 h in sub-steps of 0.05 h are 200 solves, plus the one for the whole step that was tried
    // and discarded. The counter thus includes rejected tries.
    EXPECT_EQ(analysis_->flux_balance_steps, 201u);

    // Without glucose nothing grows: one solve a step, and a feed brings
    // its day's volume whichever way the day is stepped.
    medium({{"glc_e", 0.0, "variable"}, {"co2_e", 0.0, "variable"}});
    morvex::FeedParameters feed("f", 0.0, 48.0, 10.0, "absolute");
    // The feed brings carbon dioxide and no glucose, so its volume can be checked while the
    // organism still has nothing to grow on.
    feed.metabolite_concentrations().insert_or_assign("co2_e", 5.0);
    parameters_->feeds().push_back(feed);
    for (const double limit : {0.0, 0.05}) {
        organisms({"Toy organism"});
        const auto starving = run(analysis(48.0, 24.0, nullptr, limit));
        // One solve for each of the two days, also with the limit on: a step without growth fits
        // any limit and is not divided.
        EXPECT_EQ(analysis_->flux_balance_steps, 2u) << limit;
        // 10 mL per hour over 48 h are 480 mL, which on top of the starting litre make 1.48 L.
        EXPECT_DOUBLE_EQ(starving->last().volume(), 1.0 + 10.0 * 48.0 / 1000.0) << limit;
    }
    BasicInputs bad;
    bad.duration = 24.0;
    bad.growth_step_limit = -0.1;
    // The constructor itself refuses the negative limit, before any run is asked for.
    EXPECT_THROW(MorvexAnalysis(*loader_, bad), platform::ValueError);
}

// A fake pH link records the glucose it is handed and then overwrites it with 1. The order within
// a step shows in the outcome: the record above 50 proves that the feed came earlier, and the
// stored 50 proves that the constant was restored after the link.
TEST_F(ToyCommunity, ConstantMetabolitesEndEachStepAtTheirValueAfterFeedsAndThePhStep) {
    medium({{"glc_e", 50.0, "constant"}, {"co2_e", 0.0, "variable"}});
    organisms({"Toy organism"});
    morvex::FeedParameters f("f", 0, 100, 100, "starting");
    f.metabolite_concentrations().insert_or_assign("glc_e", 1000.0);
    parameters_->feeds().push_back(f);
    auto ph = std::make_shared<morvex::PHCalculatorLink>();
    // Holds the pH for time 0 in advance, because the link is not called to calculate before the
    // first state is stored, yet that state needs a pH.
    std::map<double, double> ph_values{{0.0, 7.0}};
    std::vector<double> seen_glucose;
    ph->calculate_new_concentrations = [&](const morvex::QuantityMap&, morvex::QuantityMap& next, double,
                                           double time) {
        seen_glucose.push_back(next.at("glc_e"));
        next.insert_or_assign("glc_e", 1.0);
        ph_values[time] = 7.0 - time / 10.0;
    };
    // at() throws for a time that was not calculated, so the run has to call the calculation for a
    // step before it asks for the pH, and with exactly the same time value.
    ph->ph_value_at = [&](double time) { return ph_values.at(time); };
    const auto results = run(analysis(5.0, 1.0, ph));
    EXPECT_EQ(results->state(0).ph(), 7.0);
    for (std::size_t i = 1; i < results->size(); ++i) {
        const MorvexResult s = results->state(i);
        EXPECT_EQ(s.metabolite_concentration().at("glc_e"), 50.0);
        EXPECT_DOUBLE_EQ(s.ph(), 7.0 - results->times()[i] / 10.0);
        // Carbon dioxide is of type variable and so is not set back; what the organism gives off
        // stays in the medium.
        EXPECT_GT(s.metabolite_concentration().at("co2_e"), 0.0);
    }
    ASSERT_EQ(seen_glucose.size(), 5u);
    EXPECT_GT(seen_glucose.front(), 50.0);  // the pH step sees the feed's glucose
}

// The volume is cut off at 0 instead of going negative. Hourly steps leave 0.1 L at 3 h and would
// reach -0.2 L at 4 h; sub-steps leave 0.01 L at 3.30 h and would reach -0.005 L at 3.35 h. In the
// sub-step case the last state is stored off the grid of days, at the time when the volume ran
// out.
TEST_F(ToyCommunity, AVolumeDrainedToZeroEndsTheRunWithItsWarning) {
    // The efflux takes 0.3 L an hour from the litre of medium: it is gone
    // after 3.33 h, within the step (or sub-step) that ends the run there.
    const struct {
        const char* what;
        double duration, time_step, growth_step_limit;
        std::vector<double> times;
        const char* time_text;
    } cases[] = {
        {"hourly steps", 24.0, 1.0, 0.0, {0.0, 1.0, 2.0, 3.0, 4.0}, "4.0"},
        {"a day in one step", 48.0, 24.0, 0.0, {0.0, 24.0}, "24.0"},
        // Growth at 0.5 /h within 0.05: sub-steps of 0.05 h.
        {"a day in sub-steps", 48.0, 24.0, 0.05, {0.0, 3.35}, "3.35"},
    };
    // Added once for the three cases: organisms() rebuilds the models and the loader but leaves
    // the list of effluxes alone.
    parameters_->effluxes().emplace_back("e", 0.0, 100.0, 300.0, "starting");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        organisms({"Toy organism"});
        std::vector<std::string> warnings;
        const auto results =
            run(analysis(c.duration, c.time_step, nullptr, c.growth_step_limit), nullptr, false, 0.0, nullptr, &warnings);
        EXPECT_EQ(results->times(), c.times);
        EXPECT_EQ(results->last().volume(), 0.0);
        // A single warning is expected: the run ends at the step that empties the volume, so it is
        // not repeated for later times.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], std::string("The simulation was stopped because the volume of the system reached 0 at time ") +
                                   c.time_text + " h.\nPlease check the effluxes used in the parameters file.");
        expect_sound(*results);
    }
}

TEST_F(ToyCommunity, BadInputsRunToTheirEndWithoutNaNOrNegativeValues) {
    struct Case {
        const char* what;
        double glucose, ngam, feed_rate;
    };
    // Glucose that runs dry; an organism whose every step is infeasible (its
    // maintenance cannot be met: it dies towards the threshold); a feed of
    // no volume into the culture.
    const Case cases[] = {
        {"medium runs dry", 0.5, 1.0, -1.0},
        {"every step infeasible", 0.0, 1e4, -1.0},
        {"feed of 0 volume", 5.0, 1.0, 0.0},
    };
    // A feed rate of -1 in the table stands for no feed at all, because a rate of 0 is itself one
    // of the cases.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        medium({{"glc_e", k.glucose, "variable"}, {"co2_e", 0.0, "variable"}});
        organisms({"Toy organism", "Other"}, k.ngam);
        // The parameters outlive the loop's passes, so a feed pushed for one case would otherwise
        // still be there for the next.
        parameters_->feeds().clear();
        if (k.feed_rate >= 0) {
            morvex::FeedParameters f("f", 0, 100, k.feed_rate, "current");
            f.metabolite_concentrations().insert_or_assign("glc_e", 10.0);
            parameters_->feeds().push_back(f);
        }
        const auto results = run(analysis(24.0, 1.0));
        // The run goes through its 24 steps even when the medium is empty or no step can be
        // solved; here, lack of growth does not end it early.
        EXPECT_EQ(results->size(), 25u);
        expect_sound(*results);
    }
    // Runs the last case of the table again, as its medium, organisms and feed are still in place.
    // The window of 5 around 5 accepts 0 to 10, so it rules out NaN, negative values and a runaway
    // rise rather than pinning a number.
    EXPECT_NEAR(run(analysis(24.0, 1.0))->last().metabolite_concentration().at("glc_e"), 5.0, 5.0);
}

// --- the history ---

TEST_F(ToyCommunity, TheHistoryGivesBackEveryStateAndCostsLittleMoreThanItsNumbers) {
    organisms({"A", "B"});
    const auto results = run(analysis(1000.0, 1.0));
    ASSERT_EQ(results->size(), 1001u);
    // A stored value needs 8 bytes as a double, so this allows 20 % on top for keys, layouts and
    // unused capacity.
    EXPECT_LE(static_cast<double>(results->memory_bytes()), 1.2 * 8.0 * static_cast<double>(results->value_count()));
    // Columns: one vector over time per organism and metabolite.
    EXPECT_EQ(results->biomass_concentration().at("A").size(), 1001u);
    EXPECT_EQ(results->organisms().at("B").internal_fluxes.at("ATPS").size(), 1001u);
    // The columns have an entry for the initial state too, although no fluxes were solved for it.
    // NaN marks that entry as absent and keeps index i of each column at time i.
    EXPECT_TRUE(std::isnan(results->organisms().at("B").internal_fluxes.at("ATPS")[0]));
}

// Alternates results that share a layout, a result with another layout in another order, and one
// given by keys alone. If the history reused the positions of the layout before without noticing
// the change, the values would end up in the wrong columns.
TEST(MorvexResults, InternalFluxesLaidOutAlikeLandInTheirOwnColumns) {
    const auto layout = [](std::vector<std::string> ids) {
        auto l = std::make_shared<morvex::FluxLayout>();
        for (const auto& id : ids) l->add(id);
        return std::shared_ptr<const morvex::FluxLayout>(l);
    };
    const auto first = layout({"R1", "R2", "R3"});
    const auto other = layout({"R3", "R1"});
    const auto state_with = [](morvex::PositionalFluxMap internal) {
        MorvexResult s;
        s.set_volume(1.0);
        auto r = std::make_shared<morvex::FBAResult>();
        r->internal_fluxes = std::move(internal);
        s.fba_results().insert_or_assign("o", r);
        return s;
    };
    // Values go by position, so they have to be as many as the layout's ids and in the same order:
    // with the layout R3, R1 the values 7, 8 mean R3 = 7 and R1 = 8.
    const auto laid_out = [](const std::shared_ptr<const morvex::FluxLayout>& l, std::vector<double> values) {
        morvex::PositionalFluxMap m(l);
        m.values() = std::move(values);
        return m;
    };
    MorvexResults history;
    history.insert_or_assign(0.0, state_with(laid_out(first, {1, 2, 3})));
    history.insert_or_assign(1.0, state_with(laid_out(first, {4, 5, 6})));
    history.insert_or_assign(2.0, state_with(laid_out(other, {7, 8})));
    history.insert_or_assign(3.0, state_with(laid_out(first, {9, 10, 11})));
    history.insert_or_assign(4.0, state_with({{"R2", 12.0}}));
    history.insert_or_assign(5.0, state_with(laid_out(first, {13, 14, 15})));
    history.insert_or_assign(1.0, state_with(laid_out(first, {-4, -5, -6})));  // replaced in place

    const auto& columns = history.organisms().at("o").internal_fluxes;
    // The column order is fixed by the first state stored; the later layouts with other orders do
    // not change it.
    EXPECT_EQ(columns.keys(), (std::vector<std::string>{"R1", "R2", "R3"}));
    // NaN is not equal to itself, so the absent entries need a branch of their own. The size is
    // asserted first because the loop indexes the column by the expected length.
    const auto expect_column = [&](const char* id, std::vector<double> expected) {
        const auto& column = columns.at(id);
        ASSERT_EQ(column.size(), expected.size()) << id;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(column[i])) << id << " at " << i;
            else EXPECT_EQ(column[i], expected[i]) << id << " at " << i;
        }
    };
    const double none = std::nan("");
    expect_column("R1", {1, -4, 8, 9, none, 13});
    expect_column("R2", {2, -5, none, 10, 12, 14});
    expect_column("R3", {3, -6, 7, 11, none, 15});
    const MorvexResult back = history.at(2.0);
    EXPECT_EQ(back.fba_results().at("o")->internal_fluxes.at("R3"), 7.0);
    // An absent value is a missing key in the rebuilt state, not a key with NaN as its value.
    EXPECT_FALSE(back.fba_results().at("o")->internal_fluxes.contains("R2"));
}

TEST(MorvexResults, LaidOutFluxesOfSeveralOrganismsInAnyOrderLandInTheirColumnsAndAMissingOneIsAbsent) {
    const auto layout = [](std::vector<std::string> ids) {
        auto l = std::make_shared<morvex::FluxLayout>();
        for (const auto& id : ids) l->add(id);
        return std::shared_ptr<const morvex::FluxLayout>(l);
    };
    const auto of_a = layout({"R1", "R2"});
    // In the other order than its columns once they exist.
    const auto of_b = layout({"S2", "S1"});
    const auto result = [](const std::shared_ptr<const morvex::FluxLayout>& l, std::vector<double> values) {
        auto r = std::make_shared<morvex::FBAResult>();
        r->internal_fluxes = morvex::PositionalFluxMap(l);
        r->internal_fluxes.values() = std::move(values);
        return r;
    };
    // Takes a vector of pairs because the order in which the organisms are inserted is part of
    // what is tested, and a sorted map would hide it.
    const auto state = [](std::vector<std::pair<std::string, std::shared_ptr<morvex::FBAResult>>> results) {
        MorvexResult s;
        s.set_volume(1.0);
        for (auto& [name, r] : results) s.fba_results().insert_or_assign(name, r);
        return s;
    };
    MorvexResults history;
    // B's columns are made in the order S1, S2 by a map of its own.
    auto first_b = std::make_shared<morvex::FBAResult>();
    first_b->internal_fluxes = {{"S1", 0.5}, {"S2", 0.25}};
    history.insert_or_assign(0.0, state({{"A", result(of_a, {1, 2})}, {"B", first_b}}));
    // The layout of B is S2, S1, so the values 5, 6 are S2 = 5 and S1 = 6, although the S1 column
    // came first.
    history.insert_or_assign(1.0, state({{"A", result(of_a, {3, 4})}, {"B", result(of_b, {5, 6})}}));
    history.insert_or_assign(2.0, state({{"B", result(of_b, {7, 8})}, {"A", result(of_a, {9, 10})}}));
    // B is missing at this time. Its columns still have to gain an entry, otherwise the values of
    // 4 h would slide into the place of 3 h.
    history.insert_or_assign(3.0, state({{"A", result(of_a, {11, 12})}}));
    history.insert_or_assign(4.0, state({{"A", result(of_a, {13, 14})}, {"B", result(of_b, {15, 16})}}));
    history.insert_or_assign(5.0, state({{"B", result(of_b, {17, 18})}, {"A", result(of_a, {19, 20})}}));

    const double none = std::nan("");
    const auto expect_column = [&](const char* organism, const char* id, std::vector<double> expected) {
        const auto& column = history.organisms().at(organism).internal_fluxes.at(id);
        ASSERT_EQ(column.size(), expected.size()) << organism << " " << id;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(column[i])) << organism << " " << id << " at " << i;
            else EXPECT_EQ(column[i], expected[i]) << organism << " " << id << " at " << i;
        }
    };
    expect_column("A", "R1", {1, 3, 9, 11, 13, 19});
    expect_column("A", "R2", {2, 4, 10, 12, 14, 20});
    expect_column("B", "S1", {0.5, 6, 8, none, 16, 18});
    expect_column("B", "S2", {0.25, 5, 7, none, 15, 17});
    EXPECT_TRUE(std::isnan(history.organisms().at("B").optimal_growth_rate[3]));
    // The absent organism is left out of the rebuilt state altogether instead of coming back with
    // a result full of NaN.
    EXPECT_EQ(history.state(3).fba_results().size(), 1u);
    EXPECT_EQ(history.at(5.0).fba_results().at("B")->internal_fluxes.at("S1"), 18.0);
    EXPECT_EQ(history.state(4).fba_results().at("B")->internal_fluxes.at("S2"), 15.0);
}

// A compact result (its zeros left out) is stored as the whole one would
// be, bit for bit, whether it starts the columns, is appended to them or
// replaces a time.
TEST(MorvexResults, CompactResultsLandInTheColumnsAsWholeOnes) {
    auto shared = std::make_shared<morvex::FluxLayout>();
    for (int k = 0; k < 12; ++k) shared->add("R" + std::to_string(k));
    const std::shared_ptr<const morvex::FluxLayout> layout = shared;
    const auto state = [&](std::vector<double> values, bool compact) {
        auto r = std::make_shared<morvex::FBAResult>();
        r->internal_fluxes = morvex::PositionalFluxMap(layout);
        r->internal_fluxes.values() = std::move(values);
        if (compact) r->internal_fluxes.compact();
        EXPECT_EQ(r->internal_fluxes.is_compact(), compact);
        MorvexResult s;
        s.set_volume(1.0);
        s.fba_results().insert_or_assign("A", std::move(r));
        return s;
    };
    // The steps cover a start with few values, a negative zero, a step of zeros alone, a denser
    // one, and a replacement of time 1. In the replacement the earlier 3 in R5 has to turn into 0
    // even though the compact form carries nothing for it.
    const std::vector<std::pair<double, std::vector<double>>> steps = {
        {0.0, {0, 0, 2.5, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {1.0, {-0.0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}},
        {2.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3.0, {7, 7, 7, 0, 0, 0, 0, 0, 0, 0, -7, 0}},
        {1.0, {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.0}},  // replaced in place
    };
    MorvexResults whole, compact;
    for (const auto& [time, values] : steps) {
        whole.insert_or_assign(time, state(values, false));
        compact.insert_or_assign(time, state(values, true));
    }
    const auto& expected = whole.organisms().at("A").internal_fluxes;
    const auto& found = compact.organisms().at("A").internal_fluxes;
    ASSERT_EQ(found.keys(), expected.keys());
    for (std::size_t c = 0; c < expected.size(); ++c) {
        const auto& [id, column] = expected.item_at(c);
        ASSERT_EQ(found.item_at(c).second.size(), column.size()) << id;
        for (std::size_t i = 0; i < column.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(found.item_at(c).second[i]), std::bit_cast<std::uint64_t>(column[i]))
                << id << " at " << i;
    }
    // The -0.0 set for R11 at time 1 survives, so compacting must not treat it as one of the zeros
    // that can be left out and filled in again as plain 0.
    EXPECT_TRUE(std::signbit(found.at("R11")[1]));
    EXPECT_EQ(found.at("R1")[1], 4.0);
    EXPECT_EQ(found.at("R10")[3], -7.0);
    EXPECT_EQ(found.at("R5")[1], 0.0);  // replaced: the 3 of before is gone
    // The state rebuilt from the columns has every key, zeros included.
    EXPECT_EQ(compact.state(2).fba_results().at("A")->internal_fluxes.keys(), layout->ids);
}

// A column that an earlier state made and the laid-out results lack still
// gets its absent value at each later time.
TEST(MorvexResults, AColumnBeyondTheLayoutStaysAsLongAsTheOthers) {
    auto layout = std::make_shared<morvex::FluxLayout>();
    layout->add("R1");
    layout->add("R2");
    const std::shared_ptr<const morvex::FluxLayout> laid_out = layout;
    const auto state = [](std::shared_ptr<morvex::FBAResult> r) {
        MorvexResult s;
        s.set_volume(1.0);
        s.fba_results().insert_or_assign("A", std::move(r));
        return s;
    };
    const auto result = [&](std::vector<double> values) {
        auto r = std::make_shared<morvex::FBAResult>();
        r->internal_fluxes = morvex::PositionalFluxMap(laid_out);
        r->internal_fluxes.values() = std::move(values);
        return r;
    };
    MorvexResults history;
    auto first = std::make_shared<morvex::FBAResult>();
    first->internal_fluxes = {{"R1", 0.5}, {"R2", 0.25}, {"R3", 0.125}};
    history.insert_or_assign(0.0, state(first));
    for (int k = 1; k <= 3; ++k)
        history.insert_or_assign(static_cast<double>(k), state(result({1.0 * k, 2.0 * k})));

    const auto& columns = history.organisms().at("A").internal_fluxes;
    for (const char* id : {"R1", "R2", "R3"}) ASSERT_EQ(columns.at(id).size(), 4u) << id;
    EXPECT_EQ(columns.at("R1")[3], 3.0);
    // The values at time k are k for R1 and 2k for R2, so R2 at time 2 is 4.
    EXPECT_EQ(columns.at("R2")[2], 4.0);
    EXPECT_EQ(columns.at("R3")[0], 0.125);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(std::isnan(columns.at("R3")[i])) << i;
}

// Likewise a metabolite column that an earlier state made and later states,
// copies of one another, lack.
TEST(MorvexResults, AConcentrationColumnBeyondTheLayoutStaysAsLongAsTheOthers) {
    MorvexResult first;
    first.set_volume(1.0);
    first.metabolite_concentration() = {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}};
    MorvexResult fewer;
    fewer.set_volume(1.0);
    // Lacks b and lists its keys in another order than the first state did, so its values can go
    // neither by the old positions nor by the number of keys.
    fewer.metabolite_concentration() = {{"c", 30.0}, {"a", 10.0}};
    MorvexResults history;
    history.insert_or_assign(0.0, first);
    std::vector<MorvexResult> stored = {first};
    for (int k = 1; k <= 3; ++k) {
        MorvexResult next = fewer;
        next.metabolite_concentration().at("a") = 10.0 * k;
        history.insert_or_assign(static_cast<double>(k), next);
        stored.push_back(next);
        // Each state is copied from the one stored just before, the way a run makes its steps, so
        // that the history meets a layout it has already seen.
        fewer = next;
    }
    for (const char* id : {"a", "b", "c"}) ASSERT_EQ(history.metabolite_concentration().find(id)->size(), 4u) << id;
    const MorvexResults::Column& b = *history.metabolite_concentration().find("b");
    EXPECT_EQ(b[0], 2.0);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(std::isnan(b[i])) << i;
    EXPECT_EQ((*history.metabolite_concentration().find("a"))[3], 30.0);
    // The rebuilt state lists its keys in the order of the columns, which the comparison allows
    // because equality ignores the order of a map.
    for (std::size_t t = 0; t < stored.size(); ++t) EXPECT_EQ(history.at(static_cast<double>(t)), stored[t]) << t;
}

// A run continued from its last state stores that time again, as a copy
// of the state held there: its concentrations replace the values, nothing
// is appended, and the next step lands at its own time.
TEST(MorvexResults, TheLastTimeStoredAgainByACopyReplacesItsConcentrations) {
    MorvexResult first;
    first.set_volume(1.0);
    first.metabolite_concentration() = {{"a", 1.0}, {"b", 2.0}};
    MorvexResult again = first;
    again.metabolite_concentration().at("a") = 5.0;
    MorvexResult next = again;
    next.metabolite_concentration().at("b") = 7.0;
    MorvexResults history;
    history.insert_or_assign(0.0, first);
    // Storing time 0 again changes a from 1 to 5 in place. The next state was copied from this
    // one, so a is 5 at both times and b goes from 2 to 7.
    history.insert_or_assign(0.0, again);
    history.insert_or_assign(1.0, next);
    ASSERT_EQ(history.size(), 2u);
    for (const char* id : {"a", "b"}) EXPECT_EQ(history.metabolite_concentration().find(id)->size(), 2u) << id;
    EXPECT_EQ(*history.metabolite_concentration().find("a"), (MorvexResults::Column{5.0, 5.0}));
    EXPECT_EQ(*history.metabolite_concentration().find("b"), (MorvexResults::Column{2.0, 7.0}));
    EXPECT_EQ(history.at(0.0), again);
    EXPECT_EQ(history.at(1.0), next);
}

TEST(MorvexResults, ConcentrationsOfCopiedReorderedAndGrownStatesLandInTheirColumns) {
    // A step's state is a copy of the one before with new values, which the
    // history stores by the places it remembers; any other state by its keys.
    MorvexResult first;
    first.set_volume(1.0);
    first.metabolite_concentration() = {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}};
    first.biomass_concentration() = {{"o", 0.1}};
    MorvexResult copied = first;
    copied.metabolite_concentration().at("b") = 20.0;
    copied.biomass_concentration().at("o") = 0.2;
    MorvexResult reordered;
    reordered.set_volume(1.0);
    reordered.metabolite_concentration() = {{"c", 30.0}, {"a", 10.0}};
    MorvexResult grown = reordered;
    // Adds keys to a copy of a state whose layout is known, so the history has to notice that the
    // copy has outgrown it and open columns for d and p, with the earlier times absent.
    grown.metabolite_concentration()["d"] = 4.0;
    grown.biomass_concentration()["p"] = 0.3;
    MorvexResult copied_again = copied;
    copied_again.metabolite_concentration().at("a") = 100.0;
    const std::vector<MorvexResult> states = {first, copied, reordered, grown, copied_again, copied};
    MorvexResults history;
    for (std::size_t t = 0; t < states.size(); ++t) history.insert_or_assign(static_cast<double>(t), states[t]);
    // The earliest times replaced by copies of later states.
    history.insert_or_assign(0.0, grown);
    history.insert_or_assign(1.0, copied_again);
    const std::vector<MorvexResult> expected = {grown, copied_again, reordered, grown, copied_again, copied};
    for (std::size_t t = 0; t < expected.size(); ++t) EXPECT_EQ(history.at(static_cast<double>(t)), expected[t]) << t;
    const MorvexResults::Column& b = *history.metabolite_concentration().find("b");
    EXPECT_TRUE(std::isnan(b[0]) && std::isnan(b[2]) && std::isnan(b[3]));
    EXPECT_EQ(b[1], 20.0);
    EXPECT_EQ(b[4], 20.0);
    const MorvexResults::Column& a = *history.metabolite_concentration().find("a");
    // Read in order of time: grown 10, copied_again 100, reordered 10, grown 10, copied_again 100,
    // and the last state, copied, which kept the 1 of the first.
    EXPECT_EQ(a, (MorvexResults::Column{10.0, 100.0, 10.0, 10.0, 100.0, 1.0}));
}

TEST(MorvexResults, ExchangeFluxesOfAResultStoredAgainLandInTheirColumns) {
    // A step that takes an earlier result stores that very result again: its
    // maps' layouts are known, and their values go by the places remembered.
    const auto with = [](const std::shared_ptr<morvex::FBAResult>& result) {
        MorvexResult state;
        state.set_volume(1.0);
        state.fba_results().insert_or_assign("o", result);
        return state;
    };
    auto first = std::make_shared<morvex::FBAResult>();
    first->growth_status = "optimal";
    // Uptakes are positive and secretions negative, and both are stored in the same set of
    // exchange columns. The sign is what separates them again when a state is read back, which is
    // why the zeros in this test matter.
    first->uptake_fluxes = {{"EX_a", 1.0}, {"EX_z", 0.0}, {"EX_c", 3.0}};
    first->secretion_fluxes = {{"EX_b", -2.0}, {"EX_y", 0.0}};
    auto reordered = std::make_shared<morvex::FBAResult>(*first);
    // As many of each, other keys or in another order.
    reordered->uptake_fluxes = {{"EX_c", 30.0}, {"EX_a", 10.0}, {"EX_z", 0.0}};
    // The counts stay at three uptakes and two secretions while the keys differ, so comparing
    // sizes is not enough to recognise a layout.
    reordered->secretion_fluxes = {{"EX_d", -4.0}, {"EX_b", -20.0}};
    auto changed = std::make_shared<morvex::FBAResult>(*first);  // the same layouts, other values
    changed->uptake_fluxes.at("EX_c") = 0.5;
    changed->secretion_fluxes.at("EX_b") = -0.25;
    const std::vector<std::shared_ptr<morvex::FBAResult>> results = {first, first, reordered, first, changed, reordered};
    MorvexResults history;
    for (std::size_t t = 0; t < results.size(); ++t) history.insert_or_assign(static_cast<double>(t), with(results[t]));
    // Comparing the whole state also checks that a zero went back to its own side: EX_z among the
    // uptakes and EX_y among the secretions.
    for (std::size_t t = 0; t < results.size(); ++t) EXPECT_EQ(history.at(static_cast<double>(t)), with(results[t])) << t;
    const MorvexResults::Columns& columns = history.organisms().at("o").exchange_fluxes;
    EXPECT_EQ(columns.at("EX_c"), (MorvexResults::Column{3.0, 3.0, 30.0, 3.0, 0.5, 30.0}));
    EXPECT_EQ(columns.at("EX_b"), (MorvexResults::Column{-2.0, -2.0, -20.0, -2.0, -0.25, -20.0}));
    // Zero uptakes are stored as 0, zero secretions as -0.
    for (const std::size_t t : {0, 1, 3, 4}) {
        EXPECT_FALSE(std::signbit(columns.at("EX_z")[t])) << t;
        // A NaN can carry a sign bit as well, so the comparison with 0 is needed to tell a stored
        // negative zero from an absent value.
        EXPECT_TRUE(std::signbit(columns.at("EX_y")[t]) && columns.at("EX_y")[t] == 0.0) << t;
    }
    // EX_d exists only in the reordered result, so it is absent at time 3; EX_y is not in that
    // result and is absent at time 5.
    EXPECT_TRUE(std::isnan(columns.at("EX_d")[3]) && std::isnan(columns.at("EX_y")[5]));
}

TEST(MorvexResults, AHistoryMovedFromStoresAfreshTheStatesItHadSeen) {
    MorvexResult state;
    state.set_volume(1.0);
    state.metabolite_concentration() = {{"a", 1.0}, {"b", 2.0}};
    state.biomass_concentration() = {{"o", 0.1}};
    MorvexResults moved_from;
    moved_from.insert_or_assign(0.0, state);
    // The columns leave with the move, so the places remembered for known layouts have to be
    // dropped too. If they stayed, the insertion below would take the layout for known and write
    // to columns that are no longer there.
    MorvexResults elsewhere = std::move(moved_from);
    // A copy of the state stored before: a layout the history knew.
    moved_from.insert_or_assign(5.0, MorvexResult(state));  // NOLINT(bugprone-use-after-move): reused on purpose
    ASSERT_EQ(moved_from.size(), 1u);
    EXPECT_EQ(moved_from.at(5.0), state);
    EXPECT_EQ(*moved_from.metabolite_concentration().find("b"), (MorvexResults::Column{2.0}));
    EXPECT_EQ(elsewhere.at(0.0), state);
}

namespace {

// The check has to be a template: there a call that does not compile makes the concept false,
// while outside a template it would be a compile error.
template <class M>
concept RecordTakesMedium = requires(MorvexResult r, M m) { r.set_medium(std::move(m)); };

}  // namespace

// A state's medium is shared with the history and the run as it is: one
// still changeable by whoever made it is refused, a list is taken as a copy.
static_assert(RecordTakesMedium<morvex::SharedMedium>);
static_assert(RecordTakesMedium<std::vector<std::string>>);
// The refusal does not come by itself, because a shared_ptr to a changeable object converts
// implicitly to one to a const object. Were it accepted, its maker could alter the medium of
// states already stored.
static_assert(!RecordTakesMedium<std::shared_ptr<morvex::Medium>>);

// The history recognises a medium by its address or else by its content, and keeps one list for
// each distinct one. The steps return to earlier media after others came between, so comparing
// with the latest medium alone would not pass.
TEST(MorvexResults, AMediumIsKeptOnceKnownByItsAddressOrItsContent) {
    const auto shared = std::make_shared<const morvex::Medium>(morvex::Medium{"EX_a", "EX_b"});
    const auto other = std::make_shared<const morvex::Medium>(morvex::Medium{"EX_a"});
    struct Step {
        double time;
        std::function<void(MorvexResult&)> medium;
    };
    const Step steps[] = {
        {0.0, [&](MorvexResult& s) { s.set_medium(shared); }},
        {1.0, [&](MorvexResult& s) { s.set_medium(shared); }},
        // Alike in content, another address; then a list of its own.
        {2.0, [&](MorvexResult& s) { s.set_medium(std::make_shared<const morvex::Medium>(*shared)); }},
        {3.0, [&](MorvexResult& s) { s.set_medium(std::vector<std::string>{"EX_a", "EX_b"}); }},
        {4.0, [&](MorvexResult& s) { s.set_medium(other); }},
        {5.0, [&](MorvexResult& s) { s.set_medium(shared); }},
        {6.0, [](MorvexResult&) {}},  // none set: the empty medium
        {7.0, [&](MorvexResult& s) { s.set_medium(other); }},
    };
    MorvexResults history;
    for (const Step& step : steps) {
        MorvexResult s;
        s.set_volume(1.0);
        step.medium(s);
        history.insert_or_assign(step.time, s);
    }
    const std::vector<std::string> both{"EX_a", "EX_b"}, one{"EX_a"}, none;
    const std::vector<std::string> expected[] = {both, both, both, both, one, both, none, one};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(history.medium_at(i), expected[i]) << i;
        EXPECT_EQ(history.state(i).medium(), expected[i]) << i;
        EXPECT_EQ(history.at(steps[i].time).medium(), expected[i]) << i;
    }
    // One list per medium, shared by the states that have it.
    for (const std::size_t i : {1, 2, 3, 5}) EXPECT_EQ(&history.medium_at(i), &history.medium_at(0)) << i;
    // The history holds the very object it was given and makes no copy of a shared medium.
    EXPECT_EQ(&history.medium_at(0), shared.get());
    EXPECT_EQ(&history.medium_at(4), other.get());
    EXPECT_EQ(history.state(5).shared_medium(), shared);
    // A copy shares the media and holds them past the history it was taken of.
    MorvexResults copy = history;
    // Assigning an empty history drops its share of the media; the copy must go on holding its
    // own.
    history = MorvexResults();
    EXPECT_EQ(&copy.medium_at(2), shared.get());
    EXPECT_EQ(copy.medium_at(6), none);
    EXPECT_EQ(copy.state(7).shared_medium(), other);
}

TEST(MorvexResults, StatesComeBackEqualAndBadValuesAreRefused) {
    MorvexResults history;
    MorvexResult s;
    s.set_volume(1.5);
    s.set_ph(6.5);
    s.set_medium({"EX_a", "EX_b"});
    s.metabolite_concentration().insert_or_assign("a", 2.0);
    auto r = std::make_shared<morvex::FBAResult>();
    r->optimal_growth_rate = 0.3;
    r->atpm_ratio = 1.0;
    r->growth_status = "optimal";
    r->uptake_fluxes = {{"EX_a", 1.0}, {"EX_z", 0.0}};
    // The zero secretion is written as -0.0, the form in which the history stores it; the check
    // for EX_y below shows that it comes back as a secretion and not as an uptake.
    r->secretion_fluxes = {{"EX_b", -2.0}, {"EX_y", -0.0}};
    r->internal_fluxes = {{"R1", -3.0}};
    s.fba_results().insert_or_assign("o", r);
    s.rsa_results().insert_or_assign("G_x", std::array<double, 2>{0.0, 1.0});
    history.insert_or_assign(0.0, s);
    MorvexResult later;
    later.set_volume(1.0);
    later.metabolite_concentration().insert_or_assign("b", 1.0);
    history.insert_or_assign(1.0, later);

    const MorvexResult back = history.at(0.0);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.ph(), 6.5);
    EXPECT_EQ(back.fba_results().at("o")->growth_status, "optimal");
    EXPECT_EQ(back.fba_results().at("o")->internal_fluxes.at("R1"), -3.0);
    EXPECT_TRUE(back.fba_results().at("o")->secretion_fluxes.contains("EX_y"));
    // The column for b was created by the later state, so time 0 has a NaN there, which must read
    // as a missing key.
    EXPECT_FALSE(back.metabolite_concentration().contains("b"));
    EXPECT_EQ(history.at(1.0), later);
    EXPECT_THROW(history.at(2.0), platform::KeyError);

    struct Case {
        const char* what;
        std::function<void(MorvexResult&)> spoil;
    };
    const Case cases[] = {
        {"negative concentration", [](MorvexResult& m) { m.metabolite_concentration().insert_or_assign("a", -1.0); }},
        {"NaN biomass", [](MorvexResult& m) { m.biomass_concentration().insert_or_assign("o", std::nan("")); }},
        {"negative volume", [](MorvexResult& m) { m.set_volume(-0.1); }},
        {"negative uptake",
         [](MorvexResult& m) {
             // Builds a new result instead of changing the one in the map: the copied state shares
             // that object with s, so changing it would spoil s and the later cases as well.
             auto bad = std::make_shared<morvex::FBAResult>();
             bad->uptake_fluxes = {{"EX_a", -1.0}};
             m.fba_results().insert_or_assign("o", bad);
         }},
    };
    for (const Case& k : cases) {
        MorvexResult bad = s;
        k.spoil(bad);
        EXPECT_THROW(history.insert_or_assign(2.0, bad), platform::ValueError) << k.what;
        // A refused state must not add a time; the size stays at the two entries stored above.
        EXPECT_EQ(history.size(), 2u) << k.what;
    }
    // Replacing a time keeps one entry, also among times added out of order.
    history.insert_or_assign(0.0, later);
    EXPECT_EQ(history.size(), 2u);
    EXPECT_EQ(history.at(0.0), later);
    history.insert_or_assign(5.0, s);
    history.insert_or_assign(3.0, s);
    history.insert_or_assign(3.0, later);
    history.insert_or_assign(5.0, later);
    // Times stay in the order in which they were first added and are not sorted, so 5 comes before
    // 3. Replacing an entry does not move it either.
    EXPECT_EQ(history.times(), (std::vector<double>{0.0, 1.0, 5.0, 3.0}));
    EXPECT_EQ(history.at(3.0), later);
    EXPECT_EQ(history.at(5.0), later);
    EXPECT_FALSE(history.contains(4.0));
}

TEST(MorvexResultRecord, EqualityIgnoresPhAndMapOrderButNotVolumeOrMediumOrder) {
    MorvexResult a, b;
    EXPECT_EQ(a, b);
    // Equal records must have equal hashes, or an unordered container would miss them. The check
    // is repeated after the pH is set, so the pH has to be left out of both.
    EXPECT_EQ(std::hash<MorvexResult>{}(a), std::hash<MorvexResult>{}(b));
    a.set_ph(7.0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<MorvexResult>{}(a), std::hash<MorvexResult>{}(b));
    a.metabolite_concentration() = {{"x", 1.0}, {"y", 2.0}};
    b.metabolite_concentration() = {{"y", 2.0}, {"x", 1.0}};
    EXPECT_EQ(a, b);
    b.set_volume(1.0);
    EXPECT_NE(a, b);
    b.set_volume(0.0);
    a.set_medium({"A", "B"});
    b.set_medium({"B", "A"});
    EXPECT_NE(a, b);
}

// --- the bundled E. coli glucose batch ---

namespace {

// Carbon atoms in a formula ("C6H12O6" -> 6; no "C" -> 0; "Cl" is chlorine).
double carbon_atoms(const std::string& formula) {
    for (std::size_t i = 0; i < formula.size(); ++i) {
        // The cast to unsigned char is required because islower and isdigit are undefined for
        // negative values, which a plain char may hold.
        if (formula[i] != 'C' || (i + 1 < formula.size() && std::islower(static_cast<unsigned char>(formula[i + 1]))))
            continue;
        std::size_t j = i + 1;
        while (j < formula.size() && std::isdigit(static_cast<unsigned char>(formula[j]))) ++j;
        return j == i + 1 ? 1.0 : std::stod(formula.substr(i + 1, j - i - 1));
    }
    return 0.0;
}

}  // namespace

// SetUp runs the whole batch again for each test of this fixture: 200 h at 0.02 h are 10,000
// steps. The tests themselves just read the stored history.
class BundledBatchRun : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        env_.unset("MORVEX_ROOT");
        captured_output([&] {
            parameters_ = morvex::load_parameters_workbook("e_coli_glucose_batch.xlsx");
            loader_ = std::make_unique<morvex::ModelsLoader>(*parameters_);
            loader_->load_models_and_set_constraints();
        });
        BasicInputs inputs;
        inputs.duration = 200.0;
        // Growth is exact over a step and uptake linear in it: at 0.02 h they
        // agree to 1 % at E. coli's fastest rate.
        inputs.time_step = 0.02;
        analysis_ = std::make_unique<MorvexAnalysis>(*loader_, inputs);
        captured_output([&] { results_ = analysis_->run_analysis(); });
    }

    const morvex::ModelDFBA& model() const { return loader_->dfba_models().front(); }

    // Carbon per litre in the medium's metabolites that the model knows.
    double medium_carbon(const MorvexResult& s) const {
        double carbon = 0.0;
        for (const auto& [id, c] : s.metabolite_concentration()) {
            std::string known = id;
            // When the model does not know an id, its last letter is replaced by c, so that "ac_e"
            // is looked up as "ac_c"; the two forms have the same carbon. An id that is unknown in
            // both forms adds nothing to the sum.
            if (!model().has_metabolite(known) && known.size() > 2) known = known.substr(0, known.size() - 1) + "c";
            if (model().has_metabolite(known)) carbon += c * carbon_atoms(model().metabolite(known).formula);
        }
        return carbon;
    }
    // mmol of carbon per gDCW of biomass: what the biomass reaction consumes net.
    double biomass_carbon() const {
        double carbon = 0.0;
        // Consumed metabolites have negative coefficients, so subtracting makes them count as
        // carbon going in: -2 of a six-carbon compound adds 12. Products of the reaction are taken
        // off in the same way, which leaves the net amount.
        for (const auto& [m, coefficient] : model().reaction(model().biomass()).stoichiometry)
            carbon -= coefficient * carbon_atoms(model().metabolite(static_cast<std::size_t>(m)).formula);
        return carbon;
    }

    test_support::ScopedEnv env_;
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters_;
    std::unique_ptr<morvex::ModelsLoader> loader_;
    std::unique_ptr<MorvexAnalysis> analysis_;
    std::shared_ptr<MorvexResults> results_;
};

TEST_F(BundledBatchRun, GrowthStopsWhenGlucoseIsExhaustedAtTheLayersYield) {
    const auto& glucose = results_->metabolite_concentration().at("glc__D_e");
    const auto& biomass = results_->biomass_concentration().at("Escherichia coli");
    const auto& growth = results_->organisms().at("Escherichia coli").optimal_growth_rate;
    std::size_t exhausted = 0;
    while (exhausted < glucose.size() && glucose[exhausted] > 1e-9) ++exhausted;
    // Leaves a few states after the exhaustion, since the checks below index up to two places past
    // it.
    ASSERT_LT(exhausted + 5, glucose.size()) << "glucose lasts the whole run";
    // The rate stored at index i belongs to the step that ended there and was solved from the
    // state at i - 1. The step after the exhaustion may still use up a last trace, so the rate has
    // to be exactly 0 from two places on.
    for (std::size_t i = exhausted + 2; i < growth.size(); ++i) EXPECT_EQ(growth[i], 0.0) << results_->times()[i];

    // The layer's yield for the bounds of each step: its growth over its
    // glucose uptake, weighted by what each step took up.
    const auto& uptake = results_->organisms().at("Escherichia coli").exchange_fluxes.at("EX_glc__D_e");
    double grown = 0.0, taken = 0.0;
    // Starts at 1 because no step led to state 0. Each rate is weighted by the biomass at i - 1,
    // the amount present when the step began. The length of the step is the same throughout and
    // cancels in the quotient, so it is left out.
    for (std::size_t i = 1; i <= exhausted + 1 && i < uptake.size(); ++i) {
        // One NaN would turn both sums into NaN, so steps without an uptake value are skipped.
        if (std::isnan(uptake[i]) || uptake[i] <= 0.0) continue;
        grown += growth[i] * biomass[i - 1];
        taken += uptake[i] * biomass[i - 1];
    }
    const double layer_yield = grown / taken;
    // The yield seen from outside: biomass gained over glucose lost in the stored concentrations.
    // It agrees with the solver's yield only if the state update treats growth and uptake
    // consistently.
    const double run_yield = (biomass[exhausted + 1] - biomass[0]) / (glucose[0] - glucose[exhausted + 1]);
    std::printf("biomass yield on glucose: run %.6f, layer %.6f gDCW/mmol\n", run_yield, layer_yield);
    EXPECT_NEAR(run_yield / layer_yield, 1.0, 0.02);
}

// Glucose carbon taken up is found again in the biomass and the medium, up
// to the end of growth and through the death phase after it, where dead
// biomass returns its composition (the cofactors it was built with net of
// the forms it gave back).
TEST_F(BundledBatchRun, CarbonClosesThroughGrowthAndDeath) {
    const auto& glucose = results_->metabolite_concentration().at("glc__D_e");
    std::size_t end_of_growth = 0;
    while (end_of_growth < glucose.size() && glucose[end_of_growth] > 1e-9) ++end_of_growth;
    ASSERT_LT(end_of_growth + 1, glucose.size());
    const MorvexResult first = results_->state(0);
    // Checks the balance twice: just after growth ends, and at the last state, by which time part
    // of the biomass has died and its carbon should be back in the medium.
    for (const std::size_t end : {end_of_growth + 1, glucose.size() - 1}) {
        const MorvexResult last = results_->state(end);
        const double glucose_carbon = 6.0 * (first.metabolite_concentration().at("glc__D_e") -
                                             last.metabolite_concentration().at("glc__D_e"));
        // The medium's carbon includes the glucose, so the glucose used is added back to leave the
        // other compounds. If 60 of glucose carbon is used and the medium as a whole loses 40, the
        // gain is 20, and the biomass has to account for the other 40.
        const double medium_gain = medium_carbon(last) - medium_carbon(first) + glucose_carbon;
        const double biomass_gain = biomass_carbon() * (last.biomass_concentration().at("Escherichia coli") -
                                                        first.biomass_concentration().at("Escherichia coli"));
        std::printf("carbon at %.2f h: glucose %.6f, biomass %.6f, secreted %.6f mmol C/L, closure %.4f %%\n",
                    results_->times()[end], glucose_carbon, biomass_gain, medium_gain,
                    100.0 * (biomass_gain + medium_gain - glucose_carbon) / glucose_carbon);
        EXPECT_NEAR((biomass_gain + medium_gain) / glucose_carbon, 1.0, 0.01) << results_->times()[end];
    }
}

// --- the bundled batch with pH simulation ---

// The real calculator behind the loop, over a few hours of the pH batch with
// a glucose feed. The link is wrapped to see the map each step hands it.
TEST(BundledPhBatchRun, ThePhFollowsTheSecretedAcidsBetweenTheFeedsAndTheConstantMetabolites) {
    morvex::paths::load_settings();
    test_support::ScopedEnv env;
    env.unset("MORVEX_ROOT");
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters;
    std::unique_ptr<morvex::ModelsLoader> loader;
    std::shared_ptr<morvex::PHCalculator> calculator;
    captured_output([&] {
        parameters = morvex::load_parameters_workbook("e_coli_glucose_batch_ph.xlsx");
        morvex::FeedParameters feed("glucose", 0, 100, 10, "starting");
        feed.metabolite_concentrations().insert_or_assign("glc__D_e", 100.0);
        // Added before the loader is built, so that the models and the run see the feed from the
        // start.
        parameters->feeds().push_back(feed);
        loader = std::make_unique<morvex::ModelsLoader>(*parameters);
        loader->load_models_and_set_constraints();
        // Needs the loaded models, as the acids are matched against them, and the calculator in
        // turn needs the acids; this fixes the order of the steps in this block.
        auto acids =
            morvex::AcidicMetabolitesLoader(parameters->parameters_file_path, loader->dfba_models()).load_acidic_metabolites();
        calculator = std::make_shared<morvex::PHCalculator>(parameters->external_environment_parameters(), acids);
    });
    const std::shared_ptr<morvex::PHCalculatorLink> real = morvex::make_ph_calculator_link(calculator);
    auto seen = std::make_shared<std::vector<morvex::QuantityMap>>();
    auto wrapped = std::make_shared<morvex::PHCalculatorLink>();
    wrapped->calculate_new_concentrations = [&](const morvex::QuantityMap& old, morvex::QuantityMap& next, double dt,
                                                double time) {
        // The map is copied before the real calculation changes it, so the record shows what the
        // run handed over and not what came back.
        seen->push_back(next);
        real->calculate_new_concentrations(old, next, dt, time);
    };
    wrapped->ph_value_at = real->ph_value_at;

    BasicInputs inputs;
    inputs.duration = 6.0;
    inputs.time_step = 1.0;
    inputs.simulate_ph = true;
    MorvexAnalysis analysis(*loader, inputs, wrapped);
    std::shared_ptr<MorvexResults> results;
    captured_output([&] { results = analysis.run_analysis(); });

    ASSERT_EQ(results->size(), 7u);
    // One call for each of the six steps and none for the initial state, so entry i - 1 belongs to
    // the state at index i.
    ASSERT_EQ(seen->size(), 6u);
    EXPECT_NEAR(results->state(0).ph(), 7.0, 1e-12);
    const auto& acids = calculator->acidic_metabolites();
    std::map<std::string, double> constants;
    for (const auto& record : parameters->external_environment_parameters())
        if (record.type() == "constant") constants[record.identifier()] = record.initial_concentration();
    // Without a constant metabolite the checks of the reset below would pass without testing
    // anything.
    ASSERT_FALSE(constants.empty());
    for (std::size_t i = 1; i < results->size(); ++i) {
        SCOPED_TRACE(results->times()[i]);
        const MorvexResult before = results->state(i - 1);
        const MorvexResult state = results->state(i);
        EXPECT_DOUBLE_EQ(state.ph(), calculator->pH_values().at(results->times()[i]));
        // More acetate and protons in the medium: a lower pH.
        EXPECT_GT(state.metabolite_concentration().at("ac_e"), before.metabolite_concentration().at("ac_e"));
        EXPECT_LT(state.ph(), before.ph());
        // The calculator's map already held the step's feed: nothing after it
        // changes what it does not own, but the constants are reset after it.
        const morvex::QuantityMap& handed = (*seen)[i - 1];
        std::size_t consumed_constants = 0;
        for (const auto& [id, c] : constants) consumed_constants += handed.at(id) != c;
        // At least one constant has to differ from its set value when the calculator gets the map;
        // otherwise finding it at that value afterwards would not prove that it was reset.
        EXPECT_GT(consumed_constants, 0u);
        for (const auto& [id, c] : state.metabolite_concentration()) {
            if (constants.count(id)) {
                EXPECT_EQ(c, constants.at(id)) << id;
            } else if (id != morvex::PHCalculator::HYDROGEN_ION && !acids.contains(id) &&
                       !calculator->buffer_metabolites().contains(id)) {
                // Exact equality is intended: whatever is neither an acid, a buffer, the hydrogen
                // ion nor a constant must pass through the rest of the step untouched.
                EXPECT_EQ(c, handed.at(id)) << id;
            }
        }
    }
    // Asks for a total fall of more than 0.01, so that the hourly decreases checked above cannot
    // be mere rounding noise.
    EXPECT_LT(results->state(6).ph(), 7.0 - 0.01);
}
