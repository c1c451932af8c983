// The plant run with its root microbiota: the bundled season end to end,
// the microbial day step on the day-and-night grid only, its start gate, the
// exudate table of both grids, the results record of a coupled run, and
// microbial days that fail.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "morvex/analysis/morvex_results.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/core/yaml_io.h"
#include "platform/workbook/csv.h"
#include "src/sylvara/snapshot.h"
#include "src/sylvara/sylvara.h"
#include "src/utilities/export_results_to_excel.h"
#include "src/utilities/extract_results.h"
#include "src/utilities/load_results_from_excel.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

const std::string kCoupled = std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config_microbiota.yaml";
const std::string kData = std::string(TORVALIN_SOURCE_DIR) + "/data/morvex";

fs::path results_folder(const std::string& name) {
    return fs::temp_directory_path() / ("torvalin_coupled_run_" + name + "_" + std::to_string(::getpid()));
}

// The bundled coupled configuration with `extra` laid over it (YAML
// sections) and a results folder of its own, freshly emptied.
std::unique_ptr<sylvara::Sylvara> build(const std::string& name, const std::string& extra = "") {
    const fs::path folder = results_folder(name);
    fs::remove_all(folder);
    Value override_ = platform::parse_yaml("{data: {results_dir: '" + folder.string() + "/'}}");
    if (!extra.empty()) {
        const Value more = platform::parse_yaml(extra);
        for (const auto& [key, value] : more.as_map()) override_.as_map()[key] = value;
    }
    auto driver = sylvara::Sylvara::from_config(kCoupled, std::nullopt, override_);
    return driver;
}

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One run of the bundled season, shared by the tests that read it.
class CoupledSeason : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        driver_ = build("season").release();
        driver_->out = &log_;
        driver_->run_simulation();
    }
    static void TearDownTestSuite() {
        fs::remove_all(driver_->dir_results);
        delete driver_;
        driver_ = nullptr;
    }
    static sylvara::Sylvara* driver_;
    static std::ostringstream log_;
};
sylvara::Sylvara* CoupledSeason::driver_ = nullptr;
std::ostringstream CoupledSeason::log_;

TEST_F(CoupledSeason, BiomassOnTheDailyMicrobialClockAndTheCommunityGrows) {
    const sylvara::Sylvara& d = *driver_;
    ASSERT_TRUE(d.morvex_start_day.has_value());
    // The gate is open from the start: the first night the loop reaches.
    EXPECT_EQ(*d.morvex_start_day, (d.emergence + 1) / 2);
    const std::int64_t fed_days = d.simulation_days - *d.morvex_start_day;
    EXPECT_EQ(d._morvex_day_index, fed_days);
    ASSERT_EQ(d.microorganism_biomass.keys(), (std::vector<std::string>{"Escherichia coli", "Salmonella enterica"}));
    double first_total = 0.0, last_total = 0.0;
    for (const auto& [organism, series] : d.microorganism_biomass) {
        const std::vector<double> times = series.keys();
        ASSERT_EQ(times.size(), static_cast<std::size_t>(fed_days + 1)) << organism;
        for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], 24.0 * static_cast<double>(k)) << organism;
        first_total += series.item_at(0).second;
        last_total += series.item_at(series.size() - 1).second;
    }
    // The exudates are the community's only carbon: it can only have grown
    // on them.
    EXPECT_GT(last_total, 2.0 * first_total) << first_total << " -> " << last_total;
    EXPECT_EQ(d.arrays.microorganism_biomass, d.microorganism_biomass);
    // One feed per fed day, the first day's first, on consecutive windows.
    const auto& feeds = d.morvex_model->parameters_loader->feeds();
    ASSERT_EQ(feeds.size(), static_cast<std::size_t>(fed_days));
    for (std::size_t k = 0; k < feeds.size(); ++k) {
        EXPECT_EQ(feeds[k].start_time(), 24.0 * static_cast<double>(k));
        EXPECT_EQ(feeds[k].end_time(), 24.0 * static_cast<double>(k) + 24.0);
        EXPECT_EQ(feeds[k].name(), "root_exudate_e");
    }
    EXPECT_NE(log_.str().find("of which the microbial days took"), std::string::npos);
}

// The community can only be made of what it was given: the medium's exudate
// at the start and the plant's exudate carbon of the fed days (0.48 g of
// carbon per g of dry biomass). A microbial day of one step of 24 h grew
// E. coli to millions of gDW/L.
TEST_F(CoupledSeason, EveryDayEndsWithBiomassTheFeedsCanHaveMade) {
    const sylvara::Sylvara& d = *driver_;
    const morvex::MorvexResults& history = *d.morvex_model->morvex_results;
    double fed = 5.0 * 37.0 * 12.011 / 1000.0;  // g C: 5 mmol of the C37 exudate in the first litre
    double given = fed;
    for (std::size_t i = static_cast<std::size_t>(2 * *d.morvex_start_day); i < d.arrays.exudate_carbon.size(); ++i)
        given += d.arrays.exudate_carbon[i];
    for (std::size_t k = 0; k < history.size(); ++k) {
        double carbon = 0.0;
        for (const auto& [organism, column] : history.biomass_concentration()) {
            EXPECT_LT(column[k], 50.0) << organism << " at " << history.times()[k] << " h";
            carbon += column[k] * history.volume()[k] * 0.48;
        }
        EXPECT_LE(carbon, given) << history.times()[k] << " h";
    }
    // The first day's community lives on the medium's own exudate.
    double first_day = 0.0;
    for (const auto& [organism, column] : history.biomass_concentration()) first_day += column[1] * history.volume()[1];
    EXPECT_LT(first_day * 0.48, fed);
}

TEST_F(CoupledSeason, SnapshotHoldsTheBiomassAndTheStartDay) {
    const sylvara::Snapshot snapshot = sylvara::read_snapshot(driver_->snapshot_path);
    EXPECT_EQ(snapshot.arrays.microorganism_biomass, driver_->microorganism_biomass);
    EXPECT_EQ(snapshot.morvex_start_day, driver_->morvex_start_day);
}

TEST_F(CoupledSeason, ExudateTableOfTheDayGrid) {
    const std::vector<std::string> lines = lines_of(driver_->dir_results / "Results_for_Exudate.csv");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(driver_->simulation_days) + 1);
    EXPECT_EQ(lines[0], "time_start [h],time_end [h],volume_increase[L/h],exudate_concentration [mmol/L]");
    const platform::Table table = platform::read_csv(driver_->dir_results / "Results_for_Exudate.csv");
    const std::size_t c = table.column("exudate_concentration [mmol/L]");
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        EXPECT_EQ(driver_->exudate_concentration[2 * r], table.at(r, c).as_number()) << r;
        EXPECT_EQ(driver_->exudate_concentration[2 * r + 1], table.at(r, c).as_number()) << r;
        EXPECT_GE(table.at(r, table.column("volume_increase[L/h]")).as_number(), 0.0) << r;
    }
}

TEST_F(CoupledSeason, ResultsRecordAndItsWorkbookKeepTheMicrobes) {
    const sylvara::SylvaraResults r = sylvara::extract_sylvara_results(*driver_);
    EXPECT_EQ(r.simulation_end, driver_->input_size);
    EXPECT_EQ(r.steps_per_day, 2);
    EXPECT_EQ(r.simulation_days, driver_->simulation_days);
    EXPECT_EQ(r.morvex_start_day, driver_->morvex_start_day);
    EXPECT_EQ(r.leaf_biomass, r.total_leaf_mass);
    const fs::path path = driver_->dir_results / "results.xlsx";
    std::ostringstream out;
    sylvara::export_to_excel(r, path, out);
    const sylvara::SylvaraResults back = sylvara::load_from_excel(path);
    EXPECT_EQ(back.microorganism_biomass, r.microorganism_biomass);
    EXPECT_EQ(back.morvex_start_day, r.morvex_start_day);
    EXPECT_EQ(back.total_leaf_area, r.total_leaf_area);
    EXPECT_EQ(back.ABA, r.ABA);
    EXPECT_EQ(back.soil_water_fraction, r.soil_water_fraction);
    EXPECT_EQ(back.development_results.emergence_timestep, r.development_results.emergence_timestep);
    EXPECT_EQ(back.simulation_days, r.simulation_days);
}

// The microbial day's sub-steps are short enough: halving them moves no
// organism's day-end biomass by 2 % over the season's first ten microbial
// days.
TEST(CoupledRun, HalvingTheMicrobialSubStepsBarelyMovesTheDayEnds) {
    std::vector<sylvara::MicroorganismBiomass> runs;
    for (const double limit : {sylvara::MORVEX_GROWTH_STEP_LIMIT, sylvara::MORVEX_GROWTH_STEP_LIMIT / 2.0}) {
        auto driver = build("halving", "{simulation: {simulation_time: 13}, output: {plot: false}}");
        std::ostringstream log;
        driver->out = &log;
        driver->morvex_growth_step_limit = limit;
        driver->run_simulation();
        ASSERT_EQ(driver->_morvex_day_index, 10);
        runs.push_back(driver->microorganism_biomass);
        fs::remove_all(driver->dir_results);
    }
    ASSERT_EQ(runs[0].keys(), runs[1].keys());
    for (const auto& [organism, series] : runs[0]) {
        const auto& halved = runs[1].at(organism);
        ASSERT_EQ(series.keys(), halved.keys()) << organism;
        for (const auto& [time, value] : series)
            EXPECT_NEAR(halved.at(time) / value, 1.0, 0.02) << organism << " at " << time << " h";
    }
}

// The five-year olive run's first month, where a day of one step grew its
// microbes without bound.
TEST(CoupledRun, TheOliveRunsFirstMonthKeepsItsMicrobesToTheirFeed) {
    const fs::path folder = results_folder("olive_month");
    fs::remove_all(folder);
    const Value override_ = platform::parse_yaml("{data: {results_dir: '" + folder.string() +
                                                 "/'}, simulation: {simulation_time: 30}, output: {plot: false}}");
    auto driver = sylvara::Sylvara::from_config(
        std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config_olive_tree_microbiota.yaml",
        std::nullopt, override_);
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    ASSERT_GT(driver->_morvex_day_index, 20);
    for (const auto& [organism, series] : driver->microorganism_biomass)
        for (const auto& [time, value] : series) EXPECT_LT(value, 1.0) << organism << " at " << time << " h";
    fs::remove_all(folder);
}

TEST(CoupledRun, HourlyGridRunsNoMicrobialDay) {
    auto driver = build("hourly", "{simulation: {simulation_time: 48, time_step_type: hour}}");
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    EXPECT_TRUE(driver->microorganism_biomass.empty());
    EXPECT_FALSE(driver->morvex_start_day.has_value());
    EXPECT_EQ(driver->_morvex_day_index, 0);
    const std::vector<std::string> lines = lines_of(driver->dir_results / "Results_for_Exudate.csv");
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[1].substr(0, 5), "0,1,0");
    EXPECT_EQ(lines[49].substr(0, 6), "48,49,");
    EXPECT_EQ(sylvara::extract_sylvara_results(*driver).morvex_start_day, std::nullopt);
    fs::remove_all(driver->dir_results);
}

TEST(CoupledRun, ThreeDaysGiveThreeExudateRows) {
    auto driver = build("three_days", "{simulation: {simulation_time: 3}}");
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    const std::vector<std::string> lines = lines_of(driver->dir_results / "Results_for_Exudate.csv");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 5), "0,24,");
    EXPECT_EQ(lines[3].substr(0, 6), "48,72,");
    EXPECT_EQ(driver->exudate_table.size(), 3u);
    fs::remove_all(driver->dir_results);
}

TEST(CoupledRun, StartGateHoldsTheMicrobesBack) {
    // A threshold of 0 opens once the window is full; one no feed reaches
    // never opens.
    struct Case {
        const char* gate;
        bool opens;
    };
    for (const Case c : {Case{"{start_bound_threshold: 0.0, start_bound_window_days: 4}", true},
                         Case{"{start_bound_threshold: 1000000000000.0, start_bound_window_days: 2}", false}}) {
        SCOPED_TRACE(c.gate);
        auto driver = build("gate", std::string("{simulation: {simulation_time: 12}, morvex: ") + c.gate + "}");
        EXPECT_FALSE(driver->_morvex_gate_open);
        std::ostringstream log;
        driver->out = &log;
        driver->run_simulation();
        const std::int64_t first_night_day = (driver->emergence + 1) / 2;
        if (c.opens) {
            ASSERT_TRUE(driver->morvex_start_day.has_value());
            EXPECT_EQ(*driver->morvex_start_day, first_night_day + 3);
            EXPECT_EQ(driver->_bound_ceiling_history.size(), 4u);
            // The first fed day still starts the microbial clock at 0 h.
            EXPECT_EQ(driver->morvex_model->parameters_loader->feeds().front().start_time(), 0.0);
            ASSERT_FALSE(driver->microorganism_biomass.empty());
            EXPECT_EQ(driver->microorganism_biomass.item_at(0).second.keys().back(),
                      24.0 * static_cast<double>(driver->simulation_days - *driver->morvex_start_day));
        } else {
            EXPECT_FALSE(driver->morvex_start_day.has_value());
            EXPECT_TRUE(driver->microorganism_biomass.empty());
            EXPECT_EQ(driver->_morvex_day_index, 0);
        }
        fs::remove_all(driver->dir_results);
    }
}

// A run that fails or is stopped leaves an earlier run's complete snapshot
// as it was and writes its own up to the failure beside it, under a name of
// its own that the message names.
TEST(CoupledRun, AFailedOrStoppedRunKeepsTheEarlierSnapshotAndWritesItsOwnBeside) {
    // A data folder with the community workbook but without its organisms'
    // models: the first microbial day cannot load them.
    const fs::path data = results_folder("broken_data");
    fs::remove_all(data);
    fs::create_directories(data);
    fs::copy_file(kData + "/rhizosphere_community.xlsx", data / "rhizosphere_community.xlsx");
    const std::string broken = "{simulation: {simulation_time: 6}, morvex: {enabled: true, path: '" + data.string() +
                               "', parameters_file: rhizosphere_community.xlsx}}";
    struct Stop {};
    enum class Failure { MicrobialDay, Stopped, SnapshotUnwritable };
    struct Case {
        const char* what;
        Failure failure;
    };
    for (const Case& c : {Case{"microbial day 0 fails", Failure::MicrobialDay},
                          Case{"the progress callback stops the run", Failure::Stopped},
                          Case{"the partial snapshot cannot be written", Failure::SnapshotUnwritable}}) {
        SCOPED_TRACE(c.what);
        auto driver = build("failing", c.failure == Failure::Stopped ? "{simulation: {simulation_time: 6}}" : broken);
        std::ostringstream log;
        driver->out = &log;
        const fs::path earlier = driver->dir_results / sylvara::SNAPSHOT_FILE_NAME;
        const fs::path partial = driver->dir_results / sylvara::PARTIAL_SNAPSHOT_FILE_NAME;
        const std::string earlier_bytes = "an earlier run's complete snapshot";
        std::ofstream(earlier, std::ios::binary) << earlier_bytes;
        if (c.failure == Failure::SnapshotUnwritable) fs::create_directories(partial / "taken");
        int steps = 0;
        if (c.failure == Failure::Stopped)
            driver->update_callback = [&](const std::string&, double, const std::string&) {
                if (++steps == 6) throw Stop{};
            };
        std::string message;
        bool stopped = false;
        try {
            driver->run_simulation();
            ADD_FAILURE() << "the run went through";
        } catch (const Stop&) {
            stopped = true;  // the caller's own kind comes through as it was
        } catch (const platform::Error& e) {
            message = e.what();
        }
        EXPECT_EQ(platform::read_file(earlier), earlier_bytes);
        EXPECT_EQ(stopped, c.failure == Failure::Stopped);
        if (c.failure != Failure::Stopped) {
            EXPECT_NE(message.find("The microbial day 0 (plant day"), std::string::npos) << message;
            EXPECT_NE(message.find("sbml"), std::string::npos) << message;
        }
        if (c.failure == Failure::SnapshotUnwritable) {
            EXPECT_NE(message.find("could not be written"), std::string::npos) << message;
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(partial));
        EXPECT_EQ(driver->snapshot_path, partial);
        if (!stopped) {
            EXPECT_NE(message.find(partial.string()), std::string::npos) << message;
        }
        EXPECT_NE(log.str().find("snapshot up to the failure is saved to " + partial.string()), std::string::npos);
        const sylvara::Snapshot snapshot = sylvara::read_snapshot(partial);
        const auto start = static_cast<std::size_t>(driver->emergence);
        EXPECT_GT(snapshot.arrays.total_biomass[start + 1], 0.0);
        // The steps after the failure never ran.
        EXPECT_EQ(snapshot.arrays.total_biomass.back(), 0.0);
    }
    fs::remove_all(results_folder("failing"));
    fs::remove_all(data);
}

TEST(CoupledRun, TheThrottleBacklogCarriesOverDays) {
    auto driver = build("backlog", "{simulation: {simulation_time: 8}}");
    std::ostringstream log;
    driver->out = &log;
    driver->_initialize_component_models();
    const std::int64_t t0 = driver->emergence % 2 == 1 ? driver->emergence + 2 : driver->emergence + 1;
    auto& volume = driver->topology_model->total_root_microbiota_volume;
    auto& carbon = driver->arrays.exudate_carbon;
    for (std::int64_t s = t0 - 1; s <= t0 + 4; ++s) carbon[static_cast<std::size_t>(s)] = 0.5;
    testing::internal::CaptureStdout();
    driver->_advance_morvex(t0);  // starts the community, nothing to throttle against
    // The next day's roots add far more than twice the live medium.
    volume.set(static_cast<int>(t0 + 2), 1.0e9);
    const double live_b = *driver->_morvex_runner->current_volume();
    driver->_advance_morvex(t0 + 2);
    const double pool_b = 1.0e9 / 24.0 * 0.1 * 24.0 / 1000.0;
    const auto& feeds = driver->morvex_model->parameters_loader->feeds();
    ASSERT_EQ(feeds.size(), 2u);
    EXPECT_NEAR(feeds[1].rate(), 2.0 * live_b * 1000.0 / 24.0, 1e-9 * feeds[1].rate());
    EXPECT_NEAR(driver->_exudate_feed_backlog_volume, pool_b - 2.0 * live_b, 1e-9 * pool_b);
    const double backlog_mass = driver->_exudate_feed_backlog_volume * driver->_exudate_feed_backlog_concentration;
    // A small growth the day after: the stored backlog is pooled with it.
    volume.set(static_cast<int>(t0 + 4), 1.0e9 + 240.0);
    const double live_c = *driver->_morvex_runner->current_volume();
    driver->_advance_morvex(t0 + 4);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(feeds.size(), 3u);
    const double day_c = 0.024;  // 240 mL / 24 h x 0.1 over 24 h, in L
    const double day_mass_c = sylvara::_exudate_equivalents(1.0);
    const double pool_c = driver->_exudate_feed_backlog_volume + feeds[2].rate() * 24.0 / 1000.0;
    EXPECT_NEAR(pool_c, pool_b - 2.0 * live_b + day_c, 1e-9 * pool_b);
    EXPECT_NEAR(feeds[2].rate(), std::min(pool_c, 2.0 * live_c) * 1000.0 / 24.0, 1e-9 * feeds[2].rate());
    const double* delivered_c = feeds[2].metabolite_concentrations().find("root_exudate_e");
    ASSERT_NE(delivered_c, nullptr);
    EXPECT_NEAR(feeds[2].rate() * 24.0 / 1000.0 * *delivered_c +
                    driver->_exudate_feed_backlog_volume * driver->_exudate_feed_backlog_concentration,
                backlog_mass + day_mass_c, 1e-9 * (backlog_mass + day_mass_c));
    fs::remove_all(driver->dir_results);
}

TEST(CoupledRun, AFeedThatIsNotANumberFailsTheDay) {
    auto driver = build("nan_feed", "{simulation: {simulation_time: 4}}");
    std::ostringstream log;
    driver->out = &log;
    driver->_initialize_component_models();
    const std::int64_t t = driver->emergence % 2 == 1 ? driver->emergence + 2 : driver->emergence + 1;
    driver->arrays.total_biomass[static_cast<std::size_t>(t - 1)] = 2.5;
    driver->arrays.exudate_carbon[static_cast<std::size_t>(t)] = std::numeric_limits<double>::quiet_NaN();
    std::string message;
    try {
        driver->_advance_morvex(t);
        FAIL() << "a NaN feed went through";
    } catch (const platform::ValueError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("The microbial day 0 (plant day " + std::to_string(t / 2)), std::string::npos) << message;
    EXPECT_NE(message.find("root exudate feed of day " + std::to_string(t / 2) + " is not finite"), std::string::npos)
        << message;
    // The day step leaves the snapshot to the run's failure handling.
    EXPECT_FALSE(fs::exists(driver->dir_results / sylvara::SNAPSHOT_FILE_NAME));
    EXPECT_FALSE(driver->morvex_start_day.has_value());
    EXPECT_EQ(driver->_morvex_day_index, 0);
    fs::remove_all(driver->dir_results);
}

}  // namespace

namespace {

// The long coupled case is built as bundled: five years on the day grid
// over weather that covers them, with the microbiota on.
TEST(CoupledRun, TheFiveYearOliveConfigurationIsBuilt) {
    const fs::path folder = results_folder("olive_build");
    const Value override_ = platform::parse_yaml("{data: {results_dir: '" + folder.string() + "/'}}");
    auto driver = sylvara::Sylvara::from_config(
        std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config_olive_tree_microbiota.yaml",
        std::nullopt, override_);
    EXPECT_EQ(driver->simulation_days, 1826);
    EXPECT_EQ(driver->input_size, 2 * 1826);
    EXPECT_EQ(driver->time_step_type, "day");
    EXPECT_NE(driver->_morvex_runner, nullptr);
    EXPECT_TRUE(driver->_morvex_gate_open);
    EXPECT_EQ(fs::path(driver->morvex_path), fs::path(kData).lexically_normal());
    fs::remove_all(folder);
}

}  // namespace
