// End-to-end runs of the driver on the bundled data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>

#include "platform/core/yaml_io.h"
#include "src/sylvara/snapshot.h"
#include "src/sylvara/sylvara.h"
#include "src/sylvara/topology_snapshot.h"
#include "tests/support/test_folder.h"
#include "tests/src/sylvara/same_topology.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

const std::string kDefault = std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config.yaml";

// A short run of a bundled configuration into a results folder of its own.
struct RunCase {
    const char* name;
    const char* config;
    const char* time_step_type;
    int simulation_time;
    bool flowers = false;  // the thresholds lie within the run
    // The season's root depth must lie in [min, max] cm; unchecked when max is 0.
    double min_root_depth_cm = 0.0;
    double max_root_depth_cm = 0.0;
};

// The process's own (runs of other processes use the same names), emptied,
// and removed once the test that made it passed.
std::string results_folder(const std::string& name) {
    const fs::path folder =
        fs::temp_directory_path() / ("torvalin_sylvara_run_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    test_support::detail::FolderSweeper::installed().add(folder);
    return folder.string() + "/";
}

std::unique_ptr<sylvara::Sylvara> run(const RunCase& c, std::ostringstream& log) {
    const Value override_ = platform::parse_yaml(
        std::string("{simulation: {simulation_time: ") + std::to_string(c.simulation_time) + ", time_step_type: " +
        c.time_step_type + "}, data: {results_dir: '" + results_folder(c.name) + "'}}");
    auto driver = sylvara::Sylvara::from_config(std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/" + c.config,
                                                std::nullopt, override_);
    driver->out = &log;
    driver->run_simulation();
    return driver;
}

double last_value(const std::vector<double>& series) { return series.back(); }

}  // namespace

class BundledRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(BundledRun, EmergesGrowsAndConservesCarbon) {
    const RunCase& c = GetParam();
    std::ostringstream log;
    const auto driver = run(c, log);
    const auto& a = driver->arrays;
    const auto e = static_cast<std::size_t>(driver->emergence);
    std::cerr << c.name << ": emergence " << driver->emergence << " flowering " << driver->flowering_time << " of "
              << driver->input_size << "; leaf area " << a.functional_area[e] << " -> " << last_value(a.functional_area)
              << "; biomass " << a.total_biomass[e] << " -> " << last_value(a.total_biomass) << "; max area "
              << *std::max_element(a.functional_area.begin(), a.functional_area.end()) << "; carbon fixed "
              << driver->carbon.assimilated << " g, to growth "
              << driver->carbon.growth << ", respired " << driver->carbon.respiration << ", exuded "
              << driver->carbon.exudation << ", pools " << driver->carbon.initial_pools << " -> "
              << driver->carbon.final_pools << '\n';

    ASSERT_GT(driver->emergence, 0) << "the plant must emerge after the run starts";
    ASSERT_LT(driver->emergence, driver->input_size - 1);
    // Over a season the first leaves senesce, so the leaf area peaks before
    // the end; over a few days it only grows.
    EXPECT_GT(*std::max_element(a.functional_area.begin(), a.functional_area.end()), a.functional_area[e]);
    if (!c.flowers) {
        EXPECT_GT(last_value(a.functional_area), a.functional_area[e]);
    }
    EXPECT_GT(last_value(a.total_biomass), a.total_biomass[e]);
    if (c.flowers) {
        EXPECT_LT(driver->flowering_time, driver->input_size) << "no flowering within the run";
        EXPECT_GT(driver->flowering_time, driver->emergence);
    }
    if (c.max_root_depth_cm > 0.0) {
        // A crop's roots reach about a metre in a season, not tens of metres.
        const double depth = -driver->topology_model->root_depth;
        EXPECT_GE(depth, c.min_root_depth_cm);
        EXPECT_LE(depth, c.max_root_depth_cm);
    }

    const sylvara::CarbonLedger& ledger = driver->carbon;
    ASSERT_GT(ledger.assimilated, 0.0);
    const double spent =
        ledger.growth + ledger.respiration + ledger.exudation + (ledger.final_pools - ledger.initial_pools);
    EXPECT_NEAR(spent / ledger.assimilated, 1.0, 1e-6);

    // The snapshot holds the arrays of the run.
    ASSERT_TRUE(fs::exists(driver->snapshot_path));
    sylvara::TopologySnapshot topology;
    const sylvara::Snapshot snapshot = sylvara::read_snapshot(
        driver->snapshot_path,
        [&](const platform::hdf5::Group& group) { topology = sylvara::TopologySnapshot::read(group); });
    // The record is the model's, with the inputs that rebuild it.
    ASSERT_TRUE(topology.inputs.has_value());
    EXPECT_EQ(topology.inputs->development_strategy,
              driver->sim_config.at("models").at("development_strategy").at("class").as_text());
    EXPECT_EQ(topology.inputs->steps_per_day, driver->steps_per_day);
    topology.inputs.reset();
    EXPECT_TRUE(topology == sylvara::TopologySnapshot::capture(*driver->topology_model));
    EXPECT_EQ(topology.parent.size(), driver->topology_model->metamer_registry.size());
    EXPECT_EQ(snapshot.development_results.thermal_time, driver->development_results.thermal_time);
    EXPECT_EQ(snapshot.arrays.total_biomass, a.total_biomass);
    EXPECT_EQ(snapshot.development_results.stages_reached, driver->development_results.stages_reached);

    // Read live on the run's parameters and strategy class, it is the run's
    // model again.
    const std::string strategy_class =
        driver->sim_config.at("models").at("development_strategy").at("class").as_text();
    const sylvara::Snapshot live = sylvara::read_snapshot(
        driver->snapshot_path,
        sylvara::TopologyInputs{driver->config.topology, driver->config.allometry,
                                sylvara::Sylvara::_get_model_class(strategy_class).strategy,
                                static_cast<int>(driver->steps_per_day)});
    ASSERT_NE(live.topology_model, nullptr);
    sylvara::testing_support::expect_same_model(*driver->topology_model, live.topology_model->model());

    // And from the snapshot alone, on the parameters it keeps.
    const sylvara::Snapshot alone = sylvara::load_snapshot(driver->snapshot_path);
    ASSERT_NE(alone.topology_model, nullptr);
    sylvara::testing_support::expect_same_model(*driver->topology_model, alone.topology_model->model());
}

INSTANTIATE_TEST_SUITE_P(Default, BundledRun,
                         ::testing::Values(RunCase{"default_hour", "simulation_config.yaml", "hour", 240},
                                           RunCase{"default_day", "simulation_config.yaml", "day", 10},
                                           RunCase{"tomato_hour", "simulation_config_tomato.yaml", "hour", 240},
                                           RunCase{"tomato_day", "simulation_config_tomato.yaml", "day", 10},
                                           RunCase{"maize_hour", "simulation_config_maize.yaml", "hour", 240},
                                           RunCase{"maize_day", "simulation_config_maize.yaml", "day", 10},
                                           RunCase{"olive_hour", "simulation_config_olive_tree.yaml", "hour", 240},
                                           RunCase{"olive_day", "simulation_config_olive_tree.yaml", "day", 10},
                                           RunCase{"gui_hour", "simulation_config_GUI.yaml", "hour", 240}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bundled 120-day seasons flower on both grids.
INSTANTIATE_TEST_SUITE_P(Season, BundledRun,
                         ::testing::Values(RunCase{"season_default_hour", "simulation_config.yaml", "hour", 2880, true,
                                                   80, 200},
                                           RunCase{"season_default_day", "simulation_config.yaml", "day", 120, true,
                                                   80, 200},
                                           RunCase{"season_tomato_hour", "simulation_config_tomato.yaml", "hour", 2880,
                                                   true},
                                           RunCase{"season_tomato_day", "simulation_config_tomato.yaml", "day", 120,
                                                   true},
                                           RunCase{"season_maize_hour", "simulation_config_maize.yaml", "hour", 2880,
                                                   true, 80, 200},
                                           RunCase{"season_maize_day", "simulation_config_maize.yaml", "day", 120,
                                                   true, 80, 200},
                                           RunCase{"season_olive_hour", "simulation_config_olive_tree.yaml", "hour",
                                                   2880, true},
                                           RunCase{"season_olive_day", "simulation_config_olive_tree.yaml", "day", 120,
                                                   true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each bundled configuration's initial_conditions.root_mass, which seeds the
// arrays at emergence, is the root mass of its own initial plant, so that
// the first steps see no jump between the two.
class BundledSeed : public ::testing::TestWithParam<const char*> {};

TEST_P(BundledSeed, RootMassIsTheTopologysOwn) {
    const std::string config = GetParam();
    auto driver = sylvara::Sylvara::from_config(
        std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/" + config, std::nullopt,
        platform::parse_yaml("{simulation: {simulation_time: 48, time_step_type: hour}, data: {results_dir: '" +
                             results_folder("seed_" + config) + "'}}"));
    std::ostringstream log;
    driver->out = &log;
    driver->_initialize_component_models();
    const double seeded = driver->arrays.root_mass[static_cast<std::size_t>(driver->emergence)];
    EXPECT_EQ(seeded, driver->initial_root_mass);
    EXPECT_NEAR(seeded / driver->topology_model->root_biomass, 1.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Bundled, BundledSeed,
                         ::testing::Values("simulation_config.yaml", "simulation_config_GUI.yaml",
                                           "simulation_config_tomato.yaml", "simulation_config_maize.yaml",
                                           "simulation_config_olive_tree.yaml"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A topology part that is not the layout, or names nodes that do not
// exist, is refused by name.
TEST(TopologySnapshotRead, RefusesForeignOrInconsistentContent) {
    const fs::path path = fs::temp_directory_path() / "torvalin_topology_snapshot_bad.pkl";
    const sylvara::SimulationArrays arrays(3);
    const sylvara::DevelopmentResults results;
    auto read_fails = [&](const std::function<void(platform::hdf5::Group&)>& write, const std::string& named) {
        sylvara::write_snapshot(path, arrays, results, write);
        try {
            sylvara::read_snapshot(path, [](const platform::hdf5::Group& g) { sylvara::TopologySnapshot::read(g); });
            ADD_FAILURE() << "read a foreign topology";
        } catch (const platform::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    };
    read_fails([](platform::hdf5::Group& g) { g.create_group("metamers"); }, "topology_model");
    sylvara::TopologySnapshot s;
    s.parent = {-1, -1};
    s.creation_time = s.physiological_age = s.position_on_axis = s.has_internode = s.has_root = s.n_leaves =
        s.n_female_flowers = s.n_male_flowers = s.n_axillary_stems = s.has_pending_expansion = {0, 0};
    s.radius = s.azimut = s.altitude = s.axis_azimut = s.axis_theta = {0.0, 0.0};
    s.organ_node = {5};
    s.organ_type = {1};
    s.organ_functional = {1};
    s.organ_biomass = s.organ_age = s.organ_size = s.organ_length = s.organ_section_area = s.organ_demand = {0.0};
    read_fails([&](platform::hdf5::Group& g) { s.write(g); }, "names node 5 of 2");
    s.organ_node = {1};
    s.parent = {-1, 1};  // a node cannot be its own parent
    read_fails([&](platform::hdf5::Group& g) { s.write(g); }, "/topology_model/metamers/parent");
    s.parent = {-1, -1};
    // A seed without leaves carries no blade.
    read_fails([&](platform::hdf5::Group& g) { s.write(g); }, "more organs of node 1 than its structure gives");
    s.organ_node = s.organ_type = s.organ_functional = {};
    s.organ_biomass = s.organ_age = s.organ_size = s.organ_length = s.organ_section_area = s.organ_demand = {};
    read_fails([&](platform::hdf5::Group& g) { s.write(g); }, "/topology_model/results");
    fs::remove(path);
}

// The water module steps every hour after emergence once on either grid,
// with each hour's own thermal time, so the same weather gives the same
// roots and soil water at the end of each day (the plants themselves grow
// slightly apart, hence the 1 %).
class WaterOnBothGrids : public ::testing::TestWithParam<const char*> {};

TEST_P(WaterOnBothGrids, SameRootDepthAndSoilWaterAtTheEndOfEachDay) {
    constexpr int days = 30;
    const std::string config = GetParam();
    const std::string hour_folder = "water_hour_" + config;
    const std::string day_folder = "water_day_" + config;
    std::ostringstream log;
    const auto hourly = run(RunCase{hour_folder.c_str(), config.c_str(), "hour", 24 * days}, log);
    const auto daily = run(RunCase{day_folder.c_str(), config.c_str(), "day", days}, log);
    ASSERT_TRUE(hourly->water_balance_enabled);
    ASSERT_EQ(hourly->emergence / 24, daily->emergence / 2);
    int compared = 0;
    for (int d = static_cast<int>(daily->emergence / 2); d < days; ++d) {
        SCOPED_TRACE("day " + std::to_string(d));
        const auto h = static_cast<std::size_t>(24 * d + 23);  // the day's last hour
        const auto p = static_cast<std::size_t>(2 * d + 1);    // the day's night period
        const struct {
            const char* name;
            const std::vector<double>& hour_grid;
            const std::vector<double>& day_grid;
        } series[] = {{"wb_rtdep", hourly->arrays.wb_rtdep, daily->arrays.wb_rtdep},
                      {"soil_water", hourly->arrays.soil_water, daily->arrays.soil_water},
                      {"wb_sw_frac", hourly->arrays.wb_sw_frac, daily->arrays.wb_sw_frac}};
        for (const auto& s : series) {
            ASSERT_GT(s.hour_grid[h], 0.0) << s.name;
            EXPECT_NEAR(s.day_grid[p] / s.hour_grid[h], 1.0, 0.01) << s.name;
        }
        ++compared;
    }
    EXPECT_GT(compared, 10);
    // A period records the water all of its hours moved, not its last
    // hour's: the run's evaporation and drainage are those of the hours.
    const auto total = [](const std::vector<double>& amounts, std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < amounts.size(); ++i) sum += amounts[i];
        return sum;
    };
    const auto hour_from = static_cast<std::size_t>(hourly->emergence + 1);
    const auto day_from = static_cast<std::size_t>(daily->emergence + 1);
    for (const auto& [name, hour_grid, day_grid] :
         {std::tuple<const char*, const std::vector<double>&, const std::vector<double>&>{
              "wb_es", hourly->arrays.wb_es, daily->arrays.wb_es},
          {"wb_drain", hourly->arrays.wb_drain, daily->arrays.wb_drain}}) {
        const double hours = total(hour_grid, hour_from), periods = total(day_grid, day_from);
        EXPECT_NEAR(periods, hours, 0.01 * hours) << name;
    }
    EXPECT_GT(total(hourly->arrays.wb_es, hour_from), 0.0);
    EXPECT_NEAR(total(daily->arrays.wb_drain, day_from), daily->water_module->state.cumulative_drainage, 1e-9);
    // The roots did move: the comparison is not of two seeded profiles.
    EXPECT_GT(hourly->arrays.wb_rtdep.back(), hourly->arrays.wb_rtdep[static_cast<std::size_t>(hourly->emergence + 1)]);
}

INSTANTIATE_TEST_SUITE_P(Bundled, WaterOnBothGrids,
                         ::testing::Values("simulation_config.yaml", "simulation_config_tomato.yaml",
                                           "simulation_config_maize.yaml", "simulation_config_olive_tree.yaml"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });
