// Model classes by their configured names: the built-in ones, and add-on
// classes linked into the executable under qualified names. This file is
// such an add-on: its two classes register themselves at start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/model_classes.h"
#include "src/sylvara/snapshot.h"
#include "src/sylvara/sylvara.h"

namespace fs = std::filesystem;

namespace {

// Both counters run for the whole process and are never reset, so a test notes their values first
// and checks only the difference.
std::atomic<int> photothermal_built{0};
std::atomic<int> strategies_built{0};

// Passes its arguments straight to the default model and overrides nothing, so it calculates as
// the default does. What sets it apart is the counter step in its constructor and its own type.
class CountingPhotothermal : public sylvara::DefaultPhotothermalModel {
public:
    CountingPhotothermal(sylvara::PTMParameters& params, sylvara::Step input_size)
        : DefaultPhotothermalModel(params, input_size) {
        ++photothermal_built;
    }
};

// The strategy counterpart: default behaviour, one count per construction. Its distinct type lets
// a dynamic_cast tell it from a built-in strategy.
class CountingStrategy : public sylvara::DefaultDevelopmentStrategy {
public:
    CountingStrategy(const sylvara::TopologyParameters& topology, const sylvara::DevelopmentResults& results,
                     sylvara::AllometryParameters* allometry, int steps_per_day)
        : DefaultDevelopmentStrategy(topology, results, allometry, steps_per_day) {
        ++strategies_built;
    }
};

// Registration happens in the constructors of these namespace-scope objects, before any test body
// runs. The names are repeated as plain text in the configuration and in the expected lists below,
// so a rename must reach all of them.
const sylvara::ModelClassRegistration photothermal_add_on{
    "torvalin_tests.CountingPhotothermal", sylvara::photothermal_factory<CountingPhotothermal>()};
const sylvara::ModelClassRegistration strategy_add_on{"torvalin_tests.CountingStrategy",
                                                      sylvara::strategy_factory<CountingStrategy>()};

// Returns the text of the ValueError that the call throws. Any other exception passes through and
// fails the test. If nothing is thrown, the failure is recorded here and the empty result makes
// the caller's text search fail too.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::ValueError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no ValueError";
    return {};
}

}  // namespace

// A run names the add-on classes in its configuration like built-in ones;
// its snapshot keeps the qualified name and rebuilds its topology on the
// add-on strategy.
TEST(AddOnModelClasses, RunFromTheConfigurationAndRestoreFromTheSnapshot) {
    const fs::path results = fs::temp_directory_path() / "torvalin_add_on_classes";
    // Clears what an earlier run may have left: the ASSERT below returns before the clean-up at
    // the end of the test.
    fs::remove_all(results);
    const platform::Value override_ = platform::parse_yaml(
        "{simulation: {simulation_time: 48, time_step_type: hour}, data: {results_dir: '" + results.string() +
        "'}, models: {photothermal: {class: torvalin_tests.CountingPhotothermal}, development_strategy: "
        "{class: torvalin_tests.CountingStrategy}}}");
    const int photothermal_before = photothermal_built;
    const int strategies_before = strategies_built;
    auto driver = sylvara::Sylvara::from_config(
        std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config.yaml", std::nullopt, override_);
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    // Counted over from_config and run_simulation together, so neither may build a second
    // instance.
    EXPECT_EQ(photothermal_built - photothermal_before, 1);
    EXPECT_EQ(strategies_built - strategies_before, 1);
    EXPECT_NE(dynamic_cast<CountingStrategy*>(driver->photothermal_dev_strategy.get()), nullptr);

    const sylvara::Snapshot snapshot = sylvara::load_snapshot(driver->snapshot_path);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(snapshot.topology_model, nullptr);
    EXPECT_NE(dynamic_cast<CountingStrategy*>(&snapshot.topology_model->strategy()), nullptr);
    // One strategy came from the run and one from loading the snapshot, hence 2 since the start of
    // the test.
    EXPECT_EQ(strategies_built - strategies_before, 2);
    fs::remove_all(results);
}

TEST(AddOnModelClasses, LookUpBuiltInThenRegisteredNames) {
    EXPECT_TRUE(sylvara::find_model_class("TomatoPhotothermalModel").photothermal);
    EXPECT_TRUE(sylvara::find_model_class("OliveTreeDevelopmentStrategy").strategy);
    // This lookup goes through the driver class and the others through the free function; both
    // must reach the same registered names.
    const sylvara::ModelClass add_on = sylvara::Sylvara::_get_model_class("torvalin_tests.CountingStrategy");
    EXPECT_EQ(add_on.name, "torvalin_tests.CountingStrategy");
    EXPECT_TRUE(add_on.strategy);
    EXPECT_FALSE(add_on.photothermal);
    EXPECT_TRUE(sylvara::find_model_class("torvalin_tests.CountingPhotothermal").photothermal);

    // Each row pairs a name that must not be found with a fragment its error must contain. The
    // first and third differ from real names only in letter case, so matching is case-sensitive.
    const struct {
        const char* name;
        const char* said;
    } unknown[] = {{"tomatoPhotothermalModel", "built-in"},
                   {"torvalin_tests.Missing", "linked into the executable"},
                   {"torvalin_tests.countingstrategy", "torvalin_tests.CountingStrategy"},  // listed, not matched
                   {"/tmp/evil.so", "no add-on class is registered"}};
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.name);
        const std::string message = message_of([&] { sylvara::find_model_class(c.name); });
        EXPECT_NE(message.find(platform::quoted_text(c.name)), std::string::npos) << message;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
}

TEST(AddOnModelClasses, RegistrationNeedsAFreshQualifiedNameAndOneKind) {
    // The factories are shared by the rows below, so that a row is refused for its name or its
    // combination of factories and not for a bad factory.
    const sylvara::StrategyFactory strategy = sylvara::strategy_factory<CountingStrategy>();
    const sylvara::PhotothermalFactory photothermal = sylvara::photothermal_factory<CountingPhotothermal>();
    const struct {
        sylvara::ModelClass model_class;
        // Rows give the name, the photothermal factory and the strategy factory; {} leaves a
        // factory empty. The "already" row relies on strategy_add_on having registered that name
        // at start-up.
        const char* said;
    } refused[] = {
        {{"CountingStrategy", {}, strategy}, "qualified"},
        {{"DefaultDevelopmentStrategy", {}, strategy}, "qualified"},
        {{"torvalin_tests.", {}, strategy}, "qualified"},
        {{".CountingStrategy", {}, strategy}, "qualified"},
        {{"torvalin_tests..CountingStrategy", {}, strategy}, "qualified"},
        {{"torvalin tests.CountingStrategy", {}, strategy}, "qualified"},
        {{"../plugins.Model", {}, strategy}, "qualified"},
        {{"torvalin_tests.CountingStrategy", {}, strategy}, "already"},
        {{"torvalin_tests.Neither", {}, {}}, "either"},
        {{"torvalin_tests.Both", photothermal, strategy}, "either"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.model_class.name);
        const std::string message = message_of([&] { sylvara::register_model_class(c.model_class); });
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
    // No refused row may leave an entry behind. The comparison is exact, so another add-on class
    // registered in this executable would have to be added here, in its place in the order.
    const std::vector<std::string> names = sylvara::registered_model_class_names();
    EXPECT_EQ(names, (std::vector<std::string>{"torvalin_tests.CountingPhotothermal", "torvalin_tests.CountingStrategy"}));
}
