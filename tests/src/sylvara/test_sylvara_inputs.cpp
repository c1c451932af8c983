// A run with bad inputs stops before it starts, naming the file and the key,
// sheet or column, and leaves no results folder behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/workbook/workbook_writer.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/sylvara/run_configuration.h"
#include "src/sylvara/snapshot.h"
#include "src/sylvara/sylvara.h"
#include "src/utilities/unpack.h"
#include "tests/src/utilities/utilities_test_support.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

const fs::path kBundled = fs::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez";

// A copy of the default configuration with its own two-day weather
// workbook, in a fresh folder.
class DriverInputs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = utilities_test::fresh_dir("driver");
        fs::create_directories(dir / "parameters");
        fs::copy(kBundled / "parameters" / "default", dir / "parameters" / "default", fs::copy_options::recursive);
        fs::copy(kBundled / "GEM_FBA", dir / "GEM_FBA", fs::copy_options::recursive);
        fs::create_directories(dir / "shared");
        fs::copy_file(kBundled / "shared" / "parameters_water_balance_field.yml",
                      dir / "shared" / "parameters_water_balance_field.yml");
        fs::copy_file(kBundled / "parameters_carbon_dynamic.yml", dir / "parameters_carbon_dynamic.yml");
        std::string master = read(kBundled / "simulation_config.yaml");
        master.replace(master.find("simulation_time: 2880"), 21, "simulation_time: 48  ");
        write_text("simulation_config.yaml", master);
        write_weather(utilities_test::hourly_table(3), utilities_test::daily_table(3));
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write_text(const std::string& relative, const std::string& text) {
        std::ofstream(dir / relative) << text;
    }
    void write_weather(const platform::Table& hourly, const platform::Table& daily, bool with_daily = true) {
        std::vector<platform::SheetToWrite> sheets = {{"weather", hourly}};
        if (with_daily) sheets.push_back({"water_balance", daily});
        platform::write_workbook(dir / "shared" / "weather_field.xlsx", sheets);
    }
    std::string master() const { return (dir / "simulation_config.yaml").string(); }
    // A run of `days` days on the day-and-night grid, its log kept here.
    std::unique_ptr<sylvara::Sylvara> run_day_grid(int days) {
        auto driver = sylvara::Sylvara::from_config(
            master(), std::nullopt,
            platform::parse_yaml("{simulation: {simulation_time: " + std::to_string(days) +
                                 ", time_step_type: day}}"));
        driver->out = &run_log;
        driver->run_simulation();
        return driver;
    }
    std::ostringstream run_log;
    fs::path results() const { return dir / "Results"; }

    // The message of the error that stops from_config and the run; fails
    // when the run starts or leaves a results folder.
    std::string failure(const Value& override_ = Value()) {
        std::string message;
        fs::remove_all(results());
        try {
            auto driver = sylvara::Sylvara::from_config(master(), std::nullopt, override_);
            std::ostringstream log;
            driver->out = &log;
            driver->run_simulation();
            ADD_FAILURE() << "the run went through";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_FALSE(fs::exists(results())) << "a results folder was left behind: " << message;
        return message;
    }

    fs::path dir;
};

TEST_F(DriverInputs, TheCopiedConfigurationRuns) {
    auto driver = sylvara::Sylvara::from_config(master());
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    EXPECT_TRUE(fs::exists(results() / "default_reference" / "simulation_data.pkl"));
}

// Custom classes given to from_config replace the configured ones; a run
// with a strategy of the caller's own keeps no strategy class to rebuild
// its topology from the snapshot alone.
TEST_F(DriverInputs, CustomModelClassesReplaceTheConfiguredOnes) {
    int photothermal_built = 0;
    int strategies_built = 0;
    const sylvara::PhotothermalFactory photothermal = [&](sylvara::PTMParameters& p, sylvara::Step n) {
        ++photothermal_built;
        return std::unique_ptr<sylvara::PhotothermalModel>(std::make_unique<sylvara::DefaultPhotothermalModel>(p, n));
    };
    const sylvara::StrategyFactory strategy = [&](const sylvara::TopologyParameters& topology,
                                                  const sylvara::DevelopmentResults& results,
                                                  sylvara::AllometryParameters* allometry, int steps) {
        ++strategies_built;
        return std::unique_ptr<sylvara::DevelopmentStrategy>(
            std::make_unique<sylvara::DefaultDevelopmentStrategy>(topology, results, allometry, steps));
    };
    auto driver = sylvara::Sylvara::from_config(master(), std::nullopt, Value(), nullptr, photothermal, strategy);
    driver->out = &run_log;
    driver->run_simulation();
    EXPECT_EQ(photothermal_built, 1);
    EXPECT_EQ(strategies_built, 1);
    ASSERT_TRUE(fs::exists(driver->snapshot_path));
    EXPECT_EQ(sylvara::load_snapshot(driver->snapshot_path).topology_model, nullptr);
}

// Progress: the construction message at 0, the germination message in pink
// with its exact percentage, one message per step of the loop, then, with
// plotting on, "Writing figures…" at 100 before the figure set.
TEST_F(DriverInputs, ProgressMessages) {
    std::vector<std::tuple<std::string, double, std::string>> calls;
    auto driver = sylvara::Sylvara::from_config(
        master(), std::nullopt, Value(),
        [&](const std::string& m, double p, const std::string& c) { calls.emplace_back(m, p, c); });
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(std::string("Initializing simulation components..."), 0.0, std::string()));
    const std::int64_t e = driver->emergence;
    EXPECT_EQ(std::get<0>(calls[1]), "Germination completed at time step " + std::to_string(e) + "/ 48");
    EXPECT_EQ(std::get<1>(calls[1]), static_cast<double>(e) / 49.0 * 100.0);
    EXPECT_EQ(std::get<2>(calls[1]), "#FFC0CB");
    ASSERT_EQ(calls.size(), 3u + static_cast<std::size_t>(48 - e));
    EXPECT_EQ(calls.back(), std::make_tuple(std::string("Writing figures…"), 100.0, std::string()));
    const std::int64_t t = e + 1;
    EXPECT_EQ(std::get<0>(calls[2]), driver->_get_development_stage(t) + "  at day " + std::to_string(t / 24) + "/2");
    EXPECT_EQ(std::get<1>(calls[2]), static_cast<double>(t) / 49.0 * 100.0);
}

// The emergence step is seeded from the initial plant, its root mass from
// initial_conditions.root_mass; no other step is written.
TEST_F(DriverInputs, TheArraysAreSeededAtEmergence) {
    for (const char* grid : {"hour", "day"}) {
        SCOPED_TRACE(grid);
        auto driver = sylvara::Sylvara::from_config(
            master(), std::nullopt,
            platform::parse_yaml(std::string("{simulation: {simulation_time: ") +
                                 (std::string(grid) == "day" ? "2" : "48") + ", time_step_type: " + grid +
                                 "}, initial_conditions: {biomass: 0.004, root_mass: 0.05}}"));
        driver->out = &run_log;
        driver->_initialize_component_models();
        const auto& a = driver->arrays;
        const auto e = static_cast<std::size_t>(driver->emergence);
        ASSERT_GT(e, 0u);
        ASSERT_LT(e + 1, a.root_mass.size());
        const double leaf_area = sylvara::total_leaf_area(*driver->topology_model);
        EXPECT_GT(leaf_area, 0.0);
        for (const auto* series : {&a.projected_area, &a.functional_area, &a.healthy_functional_area})
            EXPECT_EQ((*series)[e], leaf_area);
        EXPECT_EQ(a.total_biomass[e], 0.004);
        EXPECT_EQ(a.plant_height[e], 0.0);
        EXPECT_EQ(a.root_mass[e], 0.05);
        EXPECT_NE(driver->topology_model->root_biomass, 0.05);  // the configured value, not the topology's
        for (const std::size_t other : {e - 1, e + 1}) {
            EXPECT_EQ(a.root_mass[other], 0.0) << other;
            EXPECT_EQ(a.functional_area[other], 0.0) << other;
            EXPECT_EQ(a.total_biomass[other], 0.0) << other;
        }
    }
}

// The water-stress signal handed on each step: exp(-k (1 - f / threshold))
// of the previous step's root-zone water fraction f when it lies strictly
// below the threshold, 1 otherwise, and never above the previous step's
// stress factor of the water module.
TEST_F(DriverInputs, TheWaterStressSignalFollowsThePreviousStepsSoilWater) {
    struct Recording : sylvara::AbioticStressModel {
        using AbioticStressModel::AbioticStressModel;
        std::vector<double> received;
        void water_stress_response(double water_stress) override { received.push_back(water_stress); }
    };
    const struct {
        const char* water_balance;
        double sw_frac_prev, swfac_prev;
        std::optional<double> expected;  // none: not called
    } cases[] = {
        {"{}", 0.9, 1.0, 1.0},                     // at the threshold: no signal
        {"{}", 0.45, 1.0, std::exp(-2.5)},         // half the threshold, k = 5
        {"{}", 0.0, 1.0, std::exp(-5.0)},
        {"{}", 1.2, 0.3, 0.3},                     // a full soil keeps the module's factor
        {"{}", 0.45, 0.05, 0.05},                  // the lower of the two
        {"{sw_stress_threshold: 0.5, sw_stress_k: 2.0}", 0.25, 1.0, std::exp(-1.0)},
        {"{sw_stress_threshold: 0.5, sw_stress_k: 2.0}", 0.6, 1.0, 1.0},
        {"{enabled: false}", 0.1, 0.1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.water_balance) + " " + std::to_string(c.sw_frac_prev) + " " +
                     std::to_string(c.swfac_prev));
        auto driver = sylvara::Sylvara::from_config(
            master(), std::nullopt, platform::parse_yaml(std::string("{water_balance: ") + c.water_balance + "}"));
        driver->out = &run_log;
        auto recording =
            std::make_unique<Recording>(*driver->metabolic_model, *driver->regulatory_model, Value(Value::Map{}));
        const Recording& seen = *recording;
        driver->abiotic_stress_model = std::move(recording);
        driver->_initialize_component_models();
        driver->_wb_sw_frac_prev = c.sw_frac_prev;
        driver->_wb_swfac_prev = c.swfac_prev;
        driver->update_state(driver->emergence + 1);
        if (!c.expected) {
            EXPECT_TRUE(seen.received.empty());
            continue;
        }
        ASSERT_EQ(seen.received.size(), 1u);
        EXPECT_NEAR(seen.received[0], *c.expected, 1e-15);
    }
}

// A state that turns non-finite stops the run at that step, naming the
// series and the step, and the previous snapshot stays as it was.
TEST_F(DriverInputs, ANonFiniteStateStopsTheRunBeforeTheSnapshot) {
    struct TurningBad : sylvara::AbioticStressModel {
        using AbioticStressModel::AbioticStressModel;
        int steps = 0;
        double bad_value = 0.0;
        void compute_ABA_concentration(double hours) override {
            AbioticStressModel::compute_ABA_concentration(hours);
            if (++steps == 5) state.ABA_concentration = bad_value;
        }
    };
    for (const double bad_value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad_value);
        auto driver = sylvara::Sylvara::from_config(master());
        driver->out = &run_log;
        auto signalling =
            std::make_unique<TurningBad>(*driver->metabolic_model, *driver->regulatory_model, Value(Value::Map{}));
        signalling->bad_value = bad_value;
        driver->abiotic_stress_model = std::move(signalling);
        const fs::path snapshot = driver->dir_results / "simulation_data.pkl";
        std::ofstream(snapshot) << "the previous run";
        try {
            driver->run_simulation();
            ADD_FAILURE() << "the run went through";
        } catch (const platform::ValueError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("'ABA_concentration'"), std::string::npos) << message;
            EXPECT_NE(message.find("at step " + std::to_string(driver->emergence + 5) + " "), std::string::npos)
                << message;
        }
        EXPECT_EQ(read(snapshot), "the previous run");
    }
}

TEST_F(DriverInputs, DevelopmentStageIsTheLatestReached) {
    auto driver = sylvara::Sylvara::from_config(master());
    EXPECT_EQ(driver->_get_development_stage(5), "VS");  // nothing reached yet
    driver->development_results.stages_reached = {{0, "ES"}, {2, "VS"}, {2, "FS"}, {7, "MS"}};
    EXPECT_EQ(driver->_get_development_stage(0), "ES");
    EXPECT_EQ(driver->_get_development_stage(1), "ES");
    EXPECT_EQ(driver->_get_development_stage(2), "FS");
    EXPECT_EQ(driver->_get_development_stage(100), "MS");
}

// On the day-and-night grid the water module takes every hour of the day
// once: the daytime period up to sunset, the night period the rest.
TEST_F(DriverInputs, DayGridWaterBalanceRecordsBothPeriods) {
    const auto driver = run_day_grid(2);
    const auto& a = driver->arrays;
    ASSERT_EQ(a.input_size, 4);
    for (std::int64_t t = driver->emergence + 1; t < 4; ++t) {
        EXPECT_GT(a.soil_water[static_cast<std::size_t>(t)], 0.0) << t;
        EXPECT_GT(a.wb_eop[static_cast<std::size_t>(t)] + a.wb_es[static_cast<std::size_t>(t)], 0.0) << t;
    }
}

// Under the midnight sun (sunrise 0, sunset 24) the night period has no
// hour to step; it keeps the soil water of the day's last hour instead of
// recording an empty profile.
TEST_F(DriverInputs, ANightWithoutHoursKeepsTheWaterStateOfTheDay) {
    platform::Table hourly = utilities_test::hourly_table(3);
    for (std::size_t row = 0; row < hourly.row_count(); ++row) {
        hourly.at(row, 2) = platform::Cell::integer(0);
        hourly.at(row, 3) = platform::Cell::integer(24);
    }
    write_weather(hourly, utilities_test::daily_table(3));
    const auto driver = run_day_grid(2);
    const auto& a = driver->arrays;
    ASSERT_EQ(a.input_size, 4);
    for (std::int64_t t = driver->emergence + 1; t < 4; ++t) {
        const auto i = static_cast<std::size_t>(t);
        SCOPED_TRACE(t);
        EXPECT_GT(a.soil_water[i], 0.0);
        EXPECT_GT(a.wb_sw_frac[i], 0.0);
        if (t % 2 == 1 && t > driver->emergence + 1) {
            EXPECT_EQ(a.soil_water[i], a.soil_water[i - 1]);
            EXPECT_EQ(a.wb_sw_frac[i], a.wb_sw_frac[i - 1]);
        }
    }
}

// The root mass a step gains becomes root length over the hours that the
// water module steps for it, no more and no less: on the hour grid one hour,
// on the day grid the daytime period's hours up to sunset (the early
// morning with them) or the night's hours from sunset on.
TEST_F(DriverInputs, AStepsRootMassGainBecomesItsRootLengthOnBothGrids) {
    write_weather(utilities_test::hourly_table(6), utilities_test::daily_table(6));
    // The fine-root radius: the seed's own root mass, which the first step
    // counts as growth, then stays far below the densest rooting, which
    // would cap the gains (the bundled radius is an effective one, hundreds
    // of times smaller).
    const fs::path allometry = dir / "parameters" / "default" / "reference" / "allometry.yml";
    std::string text = read(allometry);
    const auto radius = text.find("mean_radius_cm: ");
    ASSERT_NE(radius, std::string::npos);
    text.replace(radius, text.find(',', radius) - radius, "mean_radius_cm: 0.025");
    write_text("parameters/default/reference/allometry.yml", text);
    for (const char* grid : {"hour", "day"}) {
        SCOPED_TRACE(grid);
        const bool day = std::string(grid) == "day";
        auto driver = sylvara::Sylvara::from_config(
            master(), std::nullopt,
            platform::parse_yaml(std::string("{simulation: {simulation_time: ") + (day ? "5" : "120") +
                                 ", time_step_type: " + grid + "}}"));
        driver->out = &run_log;
        driver->_initialize_component_models();
        ASSERT_TRUE(driver->water_module);
        const sylvara::WaterModule& module = *driver->water_module;
        const auto root_length = [&] {  // cm of root per cm² of ground
            double length = 0.0;
            for (std::size_t l = 0; l < module.state.root_length_density.size(); ++l)
                length += module.state.root_length_density[l] * module.soil().layer_thickness[l];
            return length;
        };
        // A gain that adds 0.5 cm/cm², far above the seedling's own growth
        // and well below the densest rooting.
        const double gain = 0.5 * 10000.0 / (driver->_wb->rlwr * driver->_wb->pltpop);
        int checked = 0;
        const std::int64_t end = std::min(driver->input_size, driver->emergence + (day ? 10 : 12));
        for (std::int64_t t = driver->emergence + 1; t < end; ++t) {
            SCOPED_TRACE(t);
            const auto i = static_cast<std::size_t>(t);
            if (t >= driver->emergence + 2) driver->arrays.root_mass[i - 1] = driver->arrays.root_mass[i - 2] + gain;
            const double before = root_length();
            driver->update_state(t);
            if (t < driver->emergence + 2) continue;
            // Less the little that the older roots senesce meanwhile.
            EXPECT_NEAR(root_length() - before, 0.5, 0.025);
            ++checked;
        }
        EXPECT_GE(checked, day ? 4 : 10);
    }
}

TEST_F(DriverInputs, AMissingOrMalformedMasterFileIsNamed) {
    fs::remove(master());
    EXPECT_NE(failure().find("simulation_config.yaml"), std::string::npos);
    write_text("simulation_config.yaml", "simulation: {simulation_time: 48\ndata: [\n");
    EXPECT_NE(failure().find("simulation_config.yaml"), std::string::npos);
}

struct MasterEdit {
    const char* name;
    const char* from;
    const char* to;
    std::vector<std::string> named;  // texts the message must hold
};

class MasterEdits : public DriverInputs, public ::testing::WithParamInterface<MasterEdit> {};

TEST_P(MasterEdits, StopBeforeTheRunNamingFileAndKey) {
    const MasterEdit& edit = GetParam();
    std::string text = read(master());
    const auto at = text.find(edit.from);
    ASSERT_NE(at, std::string::npos) << edit.from;
    text.replace(at, std::string(edit.from).size(), edit.to);
    write_text("simulation_config.yaml", text);
    const std::string message = failure();
    for (const std::string& part : edit.named) EXPECT_NE(message.find(part), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterEdits,
    ::testing::Values(
        MasterEdit{"missing_simulation_time", "simulation_time: 48", "cultivar_note: x", {"simulation_time",
                                                                                           "simulation_config.yaml"}},
        MasterEdit{"bad_time_step_type", "time_step_type: hour", "time_step_type: Hour", {"Hour"}},
        MasterEdit{"missing_parameter_file", "parameters/default/{cultivar}/topology.yml",
                   "parameters/default/{cultivar}/no_topology.yml", {"no_topology.yml"}},
        MasterEdit{"unknown_class", "class: DefaultDevelopmentStrategy", "class: custom.models.MyStrategy",
                   {"custom.models.MyStrategy", "built-in"}},
        MasterEdit{"strategy_as_photothermal", "class: DefaultPhotothermalModel", "class: DefaultDevelopmentStrategy",
                   {"models.photothermal.class"}},
        MasterEdit{"missing_weather_key", "weather_file: shared/weather_field.xlsx", "weather: x",
                   {"weather_file"}},
        MasterEdit{"regulatory_not_a_mapping", "models:\n", "models:\n  regulatory: networks.yml\n",
                   {"'models.regulatory'", "simulation_config.yaml", "mapping"}},
        MasterEdit{"abiotic_not_a_mapping", "models:\n", "models:\n  abiotic: [hormones.yml]\n",
                   {"'models.abiotic'", "simulation_config.yaml", "mapping"}},
        MasterEdit{"abiotic_empty", "models:\n", "models:\n  abiotic:\n", {"'models.abiotic'", "mapping"}},
        MasterEdit{"biomass_not_a_number", "biomass: 0.05", "biomass: .nan",
                   {"'initial_conditions.biomass'", "simulation_config.yaml"}},
        MasterEdit{"biomass_infinite", "biomass: 0.05", "biomass: .inf", {"'initial_conditions.biomass'"}},
        MasterEdit{"biomass_negative", "biomass: 0.05", "biomass: -0.001", {"'initial_conditions.biomass'"}},
        // A NUL would cut the path short: the run would write or read elsewhere.
        MasterEdit{"nul_in_results_dir", "results_dir: Results/default_{cultivar}/",
                   "results_dir: \"Results/x\\0y/\"", {"data.results_dir", "NUL", "simulation_config.yaml"}},
        MasterEdit{"nul_in_weather_file", "weather_file: shared/weather_field.xlsx",
                   "weather_file: \"shared/weather_field.xlsx\\0.txt\"", {"data.weather_file", "NUL"}},
        MasterEdit{"nul_in_model_file", "model_file: leaf_core.sbml", "model_file: \"leaf_core.sbml\\0.x\"",
                   {"models.metabolic.model_file", "NUL"}},
        MasterEdit{"nul_in_parameter_file", "parameters/default/{cultivar}/topology.yml",
                   "\"parameters/default/{cultivar}/topology.yml\\0.x\"",
                   {"models.topology.params_file", "NUL", "simulation_config.yaml"}},
        MasterEdit{"root_mass_negative", "root_mass: 0.0166666666666667", "root_mass: -1",
                   {"'initial_conditions.root_mass'", "simulation_config.yaml"}},
        // Without a parameter file the section itself must give the soil.
        MasterEdit{"water_balance_without_soil", "  params_file: shared/parameters_water_balance_field.yml\n", "",
                   {"water_balance.soil", "simulation_config.yaml"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A day grid of no day has no period: refused by key before the run, not
// failing on the run's first lookup.
TEST_F(DriverInputs, ADayGridOfNoDayIsRefusedByKey) {
    const std::string message =
        failure(platform::parse_yaml("{simulation: {simulation_time: 0, time_step_type: day}}"));
    EXPECT_NE(message.find("'simulation.simulation_time'"), std::string::npos) << message;
    EXPECT_NE(message.find("at least 1 on the grid 'day'"), std::string::npos) << message;
}

// The weather's daily sheet is read only when the master file itself
// switches the water balance on; a balance switched on by its parameter
// file alone has no daily weather to run on. That is refused when the
// driver is built, naming the key and the workbook, not on the run's first
// water step after the results folder was made.
TEST_F(DriverInputs, AWaterBalanceSwitchedOnOnlyByItsParameterFileIsRefusedBeforeTheRun) {
    std::string text = read(master());
    const std::string from = "water_balance:\n  enabled: true\n";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "water_balance:\n");
    write_text("simulation_config.yaml", text);
    std::ofstream(dir / "shared" / "parameters_water_balance_field.yml", std::ios::app) << "enabled: true\n";
    const std::string message = failure();
    for (const char* part : {"'water_balance.enabled'", "simulation_config.yaml", "weather_field.xlsx",
                             "'water_balance' sheet"})
        EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
}

// A given emergence hour outside the run's hours is refused when the
// driver is built, naming the key and the file; the run's last hour is the
// latest accepted.
TEST_F(DriverInputs, AnEmergenceOutsideTheRunIsRefusedByKeyAndFile) {
    const fs::path photothermal = dir / "parameters" / "default" / "reference" / "photothermal.yml";
    const std::string original = read(photothermal);
    const struct {
        const char* emergence;
        // 48 hours: steps 0 to 48; or 2 days on the grid "day": periods 0 to
        // 3, of hours 0 to 47 (hour 48 would be the daytime of a third day).
        const char* grid;
        bool refused;
    } cases[] = {{"-4", "hour", true},  {"49", "hour", true},  {"49", "day", true}, {"48", "day", true},
                 {"2.5", "hour", true}, {"48", "hour", false}, {"47", "day", false}, {"0", "hour", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.emergence) + " on the grid " + c.grid);
        std::ofstream(photothermal) << original << "\nemergence: " << c.emergence << "\n";
        const Value override_ = platform::parse_yaml(std::string("{simulation: {simulation_time: ") +
                                                     (std::string(c.grid) == "day" ? "2" : "48") +
                                                     ", time_step_type: " + c.grid + "}}");
        if (c.refused) {
            const std::string message = failure(override_);
            EXPECT_NE(message.find("'emergence'"), std::string::npos) << message;
            EXPECT_NE(message.find(photothermal.string()), std::string::npos) << message;
        } else {
            EXPECT_NO_THROW(sylvara::Sylvara::from_config(master(), std::nullopt, override_));
        }
    }
}

TEST_F(DriverInputs, AMalformedParameterFileNamesFileAndKey) {
    std::ofstream(dir / "parameters" / "default" / "reference" / "topology.yml", std::ios::app)
        << "max_growth_unit: {1: 3}\n";
    const std::string message = failure();
    EXPECT_NE(message.find("topology.yml"), std::string::npos) << message;
    EXPECT_NE(message.find("max_growth_unit"), std::string::npos) << message;
}

TEST_F(DriverInputs, WeatherWorkbookFaultsNameFileSheetAndColumn) {
    const std::string workbook = (dir / "shared" / "weather_field.xlsx").string();
    write_weather(utilities_test::hourly_table(3), {}, false);
    std::string message = failure();
    EXPECT_NE(message.find(workbook), std::string::npos) << message;
    EXPECT_NE(message.find("water_balance"), std::string::npos) << message;

    write_weather(utilities_test::hourly_table(1), utilities_test::daily_table(3));
    message = failure();
    EXPECT_NE(message.find(workbook), std::string::npos) << message;

    platform::Table hourly = utilities_test::hourly_table(3);
    hourly.at(5, 1) = platform::Cell::text("warm");
    write_weather(hourly, utilities_test::daily_table(3));
    message = failure();
    EXPECT_NE(message.find(workbook), std::string::npos) << message;
    EXPECT_NE(message.find("Temperature"), std::string::npos) << message;
}

// A coupled run whose microbial inputs cannot work is refused when it is
// built, naming the key and the file, before anything is written: not on
// its first microbial day, hours into the run.
TEST_F(DriverInputs, ACoupledRunWithBadMicrobialInputsIsRefusedAtBuild) {
    const std::string data = std::string(TORVALIN_SOURCE_DIR) + "/data/morvex";
    const fs::path not_a_workbook = fs::temp_directory_path() / "torvalin_inputs_not_a_workbook.xlsx";
    std::ofstream(not_a_workbook) << "plain text";
    struct Case {
        std::string morvex;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"{enabled: true, path: /nonexistent/morvex_data, parameters_file: p.xlsx}",
         {"morvex.path", "/nonexistent/morvex_data"}},
        {"{enabled: true, path: '" + data + "'}", {"morvex.parameters_file"}},
        {"{enabled: true, path: '" + data + "', parameters_file: absent_community.xlsx}",
         {"morvex.parameters_file", data + "/absent_community.xlsx"}},
        {"{enabled: true, path: '" + data + "', parameters_file: '" + not_a_workbook.string() + "'}",
         {"morvex.parameters_file", not_a_workbook.string()}},
        {"{enabled: true, path: '" + data + "', parameters_file: rhizosphere_community.xlsx, "
         "start_bound_threshold: 0.2, start_bound_window_days: 0}",
         {"morvex.start_bound_window_days"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.morvex);
        const std::string message = failure(platform::parse_yaml("{morvex: " + c.morvex + "}"));
        for (const std::string& name : c.named) EXPECT_NE(message.find(name), std::string::npos) << message;
    }
    fs::remove(not_a_workbook);
}

// The microbiota needs a data folder as well as its switch: without one the
// plant runs alone.
TEST_F(DriverInputs, AnEnabledMicrobiotaWithoutDataFolderRunsThePlantAlone) {
    for (const char* section : {"{morvex: {enabled: true}}", "{morvex: {enabled: true, path: ''}}",
                                "{morvex: {enabled: true, path: null}}"}) {
        SCOPED_TRACE(section);
        auto driver = sylvara::Sylvara::from_config(master(), std::nullopt, platform::parse_yaml(section));
        std::ostringstream log;
        driver->out = &log;
        driver->run_simulation();
        EXPECT_TRUE(driver->microorganism_biomass.empty());
        EXPECT_TRUE(fs::exists(driver->snapshot_path));
    }
}

// The priming lists pair one to one, whether priming is on or not.
TEST_F(DriverInputs, PrimingTimingsPairWithTheirAdditions) {
    struct Case {
        const char* priming;
        std::map<std::int64_t, double> expected;
        bool refused;
    };
    const Case cases[] = {
        {"{enabled: false}", {}, false},
        {"{enabled: false, timing: [], priming_agent_addition: []}", {}, false},
        {"{enabled: false, timing: [100, 200], priming_agent_addition: [5, 3.5]}", {{100, 5.0}, {200, 3.5}}, false},
        {"{enabled: false, timing: [5, 5], priming_agent_addition: [1, 2]}", {{5, 2.0}}, false},
        {"{enabled: false, timing: [100, 200], priming_agent_addition: [5]}", {}, true},
        {"{enabled: false, priming_agent_addition: [5]}", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priming);
        const Value override_ = platform::parse_yaml(std::string("{priming: ") + c.priming + "}");
        if (c.refused) {
            const std::string message = failure(override_);
            EXPECT_NE(message.find("priming.timing"), std::string::npos) << message;
            EXPECT_NE(message.find("priming.priming_agent_addition"), std::string::npos) << message;
        } else {
            auto driver = sylvara::Sylvara::from_config(master(), std::nullopt, override_);
            EXPECT_EQ(driver->priming_agent_addition_dict, c.expected);
        }
    }
    EXPECT_THROW(sylvara::Sylvara::from_config(master(), std::nullopt,
                                               platform::parse_yaml("{priming: {timing: 5, "
                                                                    "priming_agent_addition: [1]}}")),
                 platform::TypeError);
}

// A plant that emerges on the photothermal model's last hour, which on the
// day-and-night grid lies past the run's last period: no step follows, the
// run still finishes and writes its snapshot.
class LastHourEmergence : public sylvara::DefaultPhotothermalModel {
public:
    using DefaultPhotothermalModel::DefaultPhotothermalModel;
    sylvara::DevelopmentResults calculate_development(std::span<const double> hour,
                                                      std::span<const double> temperature,
                                                      std::span<const double> sunrise,
                                                      std::span<const double> sunset) override {
        sylvara::DevelopmentResults results =
            DefaultPhotothermalModel::calculate_development(hour, temperature, sunrise, sunset);
        results.emergence_timestep = input_size - 1;
        return results;
    }
};

TEST_F(DriverInputs, AnEmergenceAfterTheLastPeriodLeavesNoStepToRun) {
    for (const char* grid : {"hour", "day"}) {
        SCOPED_TRACE(grid);
        sylvara::LoadedRunConfiguration loaded = sylvara::load_run_configuration(
            master(), std::nullopt,
            platform::parse_yaml(std::string("{simulation: {simulation_time: 2, time_step_type: ") + grid + "}}"));
        sylvara::Sylvara driver(std::move(loaded.config), std::move(loaded.simulation_config),
                                std::move(loaded.weather_data),
                                sylvara::PhotothermalFactory([](sylvara::PTMParameters& p, sylvara::Step n) {
                                    return std::make_unique<LastHourEmergence>(p, n);
                                }));
        std::ostringstream log;
        driver.out = &log;
        driver.run_simulation();
        EXPECT_GE(driver.emergence + 1, driver.input_size);
        EXPECT_TRUE(fs::exists(driver.snapshot_path));
    }
}

TEST(RsaResults, OnlyTheFolderItselfIsRemovedAndNeverThroughALink) {
    const fs::path root = utilities_test::fresh_dir("rsa");
    const fs::path results = root / "Results";
    fs::create_directories(results / "rsa_results" / "deep");
    std::ofstream(results / "rsa_results" / "deep" / "state.csv") << "x\n";
    std::ofstream(results / "keep.csv") << "y\n";
    sylvara::remove_rsa_results(results);
    EXPECT_FALSE(fs::exists(results / "rsa_results"));
    EXPECT_TRUE(fs::exists(results / "keep.csv"));
    sylvara::remove_rsa_results(results);  // nothing there: no error

    fs::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / "precious.csv") << "z\n";
    fs::create_directory_symlink(root / "elsewhere", results / "rsa_results");
    EXPECT_THROW(sylvara::remove_rsa_results(results), platform::ValueError);
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "precious.csv"));
    EXPECT_TRUE(fs::is_symlink(results / "rsa_results"));
    fs::remove_all(root);
}

TEST(ModelClasses, OnlyBuiltInNamesAreAccepted) {
    EXPECT_TRUE(sylvara::Sylvara::_get_model_class("TomatoPhotothermalModel").photothermal);
    EXPECT_TRUE(sylvara::Sylvara::_get_model_class("OliveTreeDevelopmentStrategy").strategy);
    EXPECT_THROW(sylvara::Sylvara::_get_model_class("tomatoPhotothermalModel"), platform::ValueError);
    EXPECT_THROW(sylvara::Sylvara::_get_model_class("plugins.evil.Model"), platform::ValueError);
}

// Memory running out is said as such, naming the configuration; other
// failures give their own message.
TEST(Console, ATopLevelFailureSaysWhatWentWrongAndWhere) {
    const char* args[] = {"sylvara", "season.yaml"};
    const struct {
        std::function<void()> fail;
        const char* said;
    } cases[] = {{[] { throw std::bad_alloc(); }, "Out of memory while running season.yaml"},
                 {[] { throw std::bad_array_new_length(); }, "Out of memory while running season.yaml"},
                 {[] { throw platform::ValueError("'x' of season.yaml is wrong"); }, "'x' of season.yaml is wrong"}};
    for (const auto& c : cases) {
        std::ostringstream out, err;
        std::string seen;
        EXPECT_EQ(sylvara::sylvara_main(2, args, out, err,
                                        [&](const std::string& config_file, std::ostream&) {
                                            seen = config_file;
                                            c.fail();
                                        }),
                  1);
        EXPECT_EQ(seen, "season.yaml");
        EXPECT_EQ(err.str().rfind(c.said, 0), 0u) << err.str();
    }
}

TEST(Console, ExitStatusAndMessage) {
    std::ostringstream out, err;
    const char* missing[] = {"sylvara", "/nonexistent/master.yaml"};
    EXPECT_NE(sylvara::sylvara_main(2, missing, out, err), 0);
    EXPECT_NE(err.str().find("/nonexistent/master.yaml"), std::string::npos) << err.str();
    EXPECT_EQ(out.str().rfind("Usage: sylvara <config_file>\n", 0), 0u);
}

}  // namespace
