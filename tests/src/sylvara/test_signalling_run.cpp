// Runs of the bundled stress configuration: water stress, priming and a
// wilt pathogen on both grids, the network state files, and bad signalling
// input refused before the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/sylvara.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

const std::string kStress = std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config_stress.yaml";

// The grid's timings: hours as bundled, or the same days in periods.
struct Grid {
    const char* name;
    std::string timings;
    int steps_per_day;
    int stress_start, stress_end, infection;
};

const Grid kHour{"hour", "", 24, 240, 480, 600};
const Grid kDay{"day",
                "simulation: {simulation_time: 90, time_step_type: day}, water_stress: {start_hour: 20, end_hour: "
                "40}, priming: {timing: [10, 30]}, pathogen: {timing: 24}",
                2,
                20,
                40,
                24};

class StressRun : public ::testing::Test {
protected:
    void SetUp() override { folder = test_support::fresh_test_folder("stress_run_"); }
    void TearDown() override { fs::remove_all(folder); }

    // `extra` updates the grid's sections key by key.
    std::unique_ptr<sylvara::Sylvara> run(const Grid& grid, const std::string& extra = "") {
        Value over = platform::parse_yaml("{data: {results_dir: '" + (folder / grid.name).string() + "/'}" +
                                          (grid.timings.empty() ? "" : ", " + grid.timings) + "}");
        const Value more = platform::parse_yaml("{" + extra + "}");
        for (const auto& [section, keys] : more.as_map()) {
            Value* mine = over.as_map().find(section);
            if (!mine) {
                over.as_map().insert_or_assign(section, keys);
                continue;
            }
            for (const auto& [key, value] : keys.as_map()) mine->as_map().insert_or_assign(key, value);
        }
        auto driver = sylvara::Sylvara::from_config(kStress, std::nullopt, over);
        driver->out = &log;
        driver->run_simulation();
        return driver;
    }

    // A driver on the grid with its component models made, to be stepped by
    // hand.
    std::unique_ptr<sylvara::Sylvara> initialised(const Grid& grid) {
        Value over = platform::parse_yaml("{data: {results_dir: '" + (folder / grid.name).string() +
                                          "/'}, output_RSA: false" +
                                          (grid.timings.empty() ? "" : ", " + grid.timings) + "}");
        auto driver = sylvara::Sylvara::from_config(kStress, std::nullopt, over);
        driver->out = &log;
        driver->_initialize_component_models();
        return driver;
    }

    std::ostringstream log;
    fs::path folder;
};

double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Assimilation (sucrose and starch made) summed over the steps [from, to).
double assimilation(const sylvara::SimulationArrays& a, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t t = from; t < to; ++t) sum += a.sucrose_synthesis[t] + a.starch_synthesis[t];
    return sum;
}

TEST_F(StressRun, WaterStressPrimingAndAWiltPathogenOnBothGrids) {
    for (const Grid& grid : {kHour, kDay}) {
        SCOPED_TRACE(grid.name);
        const auto stressed = run(grid);
        const sylvara::SimulationArrays& a = stressed->arrays;
        const auto n = static_cast<std::size_t>(a.input_size);

        // The hormone series move: ABA in the drought, JA and ET against the
        // wilt; BABA primes but does not make SA.
        EXPECT_GT(max_of(a.ABA_concentration), 1e-4);
        EXPECT_GT(max_of(a.JA), 1e-4);
        EXPECT_LT(max_of(a.SA), 1e-5);
        EXPECT_GT(max_of(a.ET), 1e-4);
        EXPECT_GT(max_of(a.priming_agent_concentration), 0.9);

        // Stomatal closure caps the leaf's CO2 uptake at 0.2 on the stressed
        // days, where the plant without the stress takes up more.
        const auto unstressed = run(grid, "water_stress: {enabled: false}, pathogen: {enabled: false}");
        const auto no_pathogen = run(grid, "pathogen: {enabled: false}");
        const sylvara::SimulationArrays& u = unstressed->arrays;
        const auto from = static_cast<std::size_t>(grid.stress_start + grid.steps_per_day);
        const auto to = static_cast<std::size_t>(grid.stress_end);
        double unstressed_peak = 0.0;
        for (std::size_t t = from; t < to; ++t) {
            EXPECT_GE(no_pathogen->arrays.CO2_flux[t], -0.2 - 1e-9) << t;
            unstressed_peak = std::min(unstressed_peak, u.CO2_flux[t]);
        }
        EXPECT_LT(unstressed_peak, -0.5);
        EXPECT_LT(assimilation(no_pathogen->arrays, from, to), 0.5 * assimilation(u, from, to));

        // The pathogen wilts the plant: its effect reaches nearly 1 and the
        // healthy leaf area all but vanishes, while the plant without it
        // keeps its leaves.
        EXPECT_EQ(a.pathogen_concentration[static_cast<std::size_t>(grid.infection)], 0.0);
        // Inoculated and grown once in the same step: the mechanism follows
        // the infection.
        EXPECT_GT(a.pathogen_concentration[static_cast<std::size_t>(grid.infection) + 1], 110.0);
        // The healthy area of a step is the functional area of the step before
        // less the effect that step left.
        for (std::size_t t = static_cast<std::size_t>(stressed->emergence) + 1; t < n; ++t)
            ASSERT_EQ(a.healthy_functional_area[t],
                      std::max(0.0, a.functional_area[t - 1] * (1.0 - a.pathogen_effect[t - 1])))
                << t;
        EXPECT_GT(a.pathogen_effect[n - 1], 0.75);
        EXPECT_LT(a.healthy_functional_area[n - 1], 0.25 * a.functional_area[n - 2]);

        // BABA-induced resistance: the primed plant holds the bacterium lower
        // and keeps more healthy leaf than the plant without priming.
        const auto unprimed = run(grid, "priming: {enabled: false}");
        const sylvara::SimulationArrays& p = unprimed->arrays;
        const auto spread = static_cast<std::size_t>(grid.infection + 4 * grid.steps_per_day);
        EXPECT_LT(a.pathogen_concentration[spread], p.pathogen_concentration[spread]);
        EXPECT_GT(a.healthy_functional_area[n - 1], p.healthy_functional_area[n - 1]);
        std::cerr << grid.name << ": load at step " << spread << " primed " << a.pathogen_concentration[spread]
                  << " unprimed " << p.pathogen_concentration[spread] << "; healthy leaf area at the end primed "
                  << a.healthy_functional_area[n - 1] << " unprimed " << p.healthy_functional_area[n - 1]
                  << " cm2; ABA peak " << max_of(a.ABA_concentration) << '\n';
        EXPECT_EQ(no_pathogen->arrays.pathogen_effect[n - 1], 0.0);
        EXPECT_GT(no_pathogen->arrays.total_biomass[n - 1], a.total_biomass[n - 1]);
    }
}

// The hour at which step `t` of a run ends: the hour itself on the hourly
// grid; on the grid "day" the daytime period ends at its day's sunset and
// the night one at midnight.
double end_hour(const sylvara::Sylvara& run, std::size_t t) {
    if (run.time_step_type != "day") return static_cast<double>(t);
    const double day = static_cast<double>(t / 2);
    return t % 2 == 0 ? 24.0 * day + static_cast<double>(run.period_weather.sunset[t]) : 24.0 * (day + 1.0);
}

struct AbaCourse {
    double peak = 0.0;
    double peak_hour = 0.0;
    // Hours from the end of the drought until the pool is back within a
    // tenth of its rise above the baseline, the crossing taken between the
    // ends of the two steps around it, on the exponential the pool decays on.
    double fall_back_hours = 0.0;
};

AbaCourse aba_course(const sylvara::Sylvara& run, double drought_end_hour) {
    const std::vector<double>& aba = run.arrays.ABA_concentration;
    const double base = run.abiotic_stress_model->_aba_baseline;
    AbaCourse course;
    std::size_t at = 0;
    for (std::size_t t = 0; t < aba.size(); ++t)
        if (aba[t] > course.peak) course.peak = aba[t], at = t;
    course.peak_hour = end_hour(run, at);
    const double level = base + 0.1 * (course.peak - base);
    for (std::size_t t = at + 1; t < aba.size(); ++t) {
        if (aba[t] > level) continue;
        const double h0 = end_hour(run, t - 1), h1 = end_hour(run, t);
        const double y0 = std::log(aba[t - 1] - base), y1 = std::log(std::max(aba[t] - base, 1e-300));
        const double crossing = h0 + (h1 - h0) * (y0 - std::log(level - base)) / (y0 - y1);
        course.fall_back_hours = crossing - drought_end_hour;
        break;
    }
    return course;
}

// The ABA pool runs by the hour on both grids: a day-and-night period of
// twelve hours moves it as twelve hours do, so a drought of the same days
// raises it as high and it falls back as fast after rewatering.
TEST_F(StressRun, TheAbaPoolRisesAndFallsBackAlikeOnBothGrids) {
    // The bundled timings as periods of the same days: drought from day 10
    // to 20, priming on days 5 and 15, infection on day 25.
    const Grid same_days{"day",
                         "simulation: {simulation_time: 60, time_step_type: day}, water_stress: {start_hour: 20, "
                         "end_hour: 40}, priming: {timing: [10, 30]}, pathogen: {timing: 50}",
                         2, 20, 40, 50};
    const auto hourly = run(kHour);
    const auto daily = run(same_days);
    const AbaCourse h = aba_course(*hourly, 480.0);
    const AbaCourse d = aba_course(*daily, 24.0 * 20.0);
    std::printf("ABA peak %.6g at %.1f h, back in %.1f h (hourly); %.6g at %.1f h, back in %.1f h (day grid)\n",
                h.peak, h.peak_hour, h.fall_back_hours, d.peak, d.peak_hour, d.fall_back_hours);
    ASSERT_GT(h.fall_back_hours, 0.0);
    EXPECT_NEAR(d.peak / h.peak, 1.0, 0.10);
    EXPECT_NEAR(d.fall_back_hours / h.fall_back_hours, 1.0, 0.10);
}

// A step whose biosynthesis solves all fail, or that runs none (no carbon
// reached the leaves), makes no hormone: the carbon to pay for it is not
// there, so its pools only decay towards their baselines, on both grids.
TEST_F(StressRun, AStepWhoseBiosynthesisFailsMakesNoHormone) {
    for (const Grid& grid : {kHour, kDay}) {
        SCOPED_TRACE(grid.name);
        auto d = initialised(grid);
        const auto failures = [&] {
            long n = 0;
            for (const auto& [kind, count] : d->metabolic_model->failed_solves())
                if (kind.rfind("biosynthesis", 0) == 0) n += count;
            return n;
        };
        const sylvara::ImmuneSystemModel& immune = *d->immune_system;
        const sylvara::AbioticStressModel& abiotic = *d->abiotic_stress_model;
        int failed_steps = 0, unsolved_steps = 0;
        for (std::int64_t t = d->emergence + 1; t < d->input_size; ++t) {
            const long calls = d->metabolic_model->biosynthesis_calls(), failed = failures();
            const double aba = abiotic.state.ABA_concentration, sa = immune.state.SA_concentration,
                         ja = immune.state.JA_concentration, et = immune.state.ET_concentration,
                         ros = immune.state.ROS_concentration;
            d->update_state(t);
            const long step_calls = d->metabolic_model->biosynthesis_calls() - calls;
            if (failures() - failed != step_calls) continue;
            ++(step_calls == 0 ? unsolved_steps : failed_steps);
            const double h = d->step_hours(t);
            ASSERT_EQ(abiotic.state.ABA_concentration,
                      sylvara::advance_hormone_pool(aba, 0.0, abiotic._rate_catabolism, abiotic._aba_baseline, h))
                << t;
            ASSERT_EQ(immune.state.SA_concentration,
                      sylvara::advance_hormone_pool(sa, 0.0, immune._sa_rate_catabolism, immune._sa_baseline, h))
                << t;
            ASSERT_EQ(immune.state.JA_concentration,
                      sylvara::advance_hormone_pool(ja, 0.0, immune._ja_rate_catabolism, immune._ja_baseline, h))
                << t;
            ASSERT_EQ(immune.state.ET_concentration,
                      sylvara::advance_hormone_pool(et, 0.0, immune._et_rate_catabolism, immune._et_baseline, h))
                << t;
            ASSERT_EQ(immune.state.ROS_concentration, ros) << t;
        }
        // The wilted plant's leaves cannot pay for the forced production.
        EXPECT_GT(failed_steps, 10);
        EXPECT_GT(unsolved_steps, 10);
    }
}

// Each step of the run advances every pool, the priming agent and the
// pathogen by its own hours: a day-and-night period as that many hourly
// steps, an hourly step as one, and the steps of a day add up to its 24 h.
TEST_F(StressRun, EveryStepAdvancesThePoolsThePrimingAgentAndThePathogenByItsHours) {
    for (const Grid& grid : {kHour, kDay}) {
        SCOPED_TRACE(grid.name);
        auto d = initialised(grid);
        sylvara::ImmuneSystemModel& immune = *d->immune_system;
        sylvara::AbioticStressModel& abiotic = *d->abiotic_stress_model;
        // Off their baselines, so that every pool moves from the start.
        immune.state.SA_concentration = 5.0 * immune._sa_baseline;
        immune.state.JA_concentration = 5.0 * immune._ja_baseline;
        immune.state.ET_concentration = 5.0 * immune._et_baseline;
        abiotic.state.ABA_concentration = 5.0 * abiotic._aba_baseline;
        // The pathogen of a step replayed an hour at a time.
        sylvara::ImmuneSystemModel hourly(*d->metabolic_model, *d->regulatory_model, abiotic, Value(Value::Map{}));
        const sylvara::MetabolicState& fluxes = d->metabolic_model->state;
        int primed = 0, infected = 0;
        for (std::int64_t t = d->emergence + 1; t < d->input_size; ++t) {
            const sylvara::ImmuneSystemState before = immune.state;
            const double aba = abiotic.state.ABA_concentration;
            d->update_state(t);
            const double h = d->step_hours(t);
            if (t % d->steps_per_day == d->steps_per_day - 1) {
                double day = 0.0;
                for (std::int64_t s = t - d->steps_per_day + 1; s <= t; ++s) day += d->step_hours(s);
                ASSERT_NEAR(day, 24.0, 1e-9) << t;
            }
            const sylvara::ImmuneSystemState& s = immune.state;
            ASSERT_EQ(abiotic.state.ABA_concentration,
                      sylvara::advance_hormone_pool(aba, fluxes.ABA_flux, abiotic._rate_catabolism,
                                                    abiotic._aba_baseline, h))
                << t;
            ASSERT_EQ(s.SA_concentration, sylvara::advance_hormone_pool(before.SA_concentration, fluxes.SA_flux,
                                                                        immune._sa_rate_catabolism,
                                                                        immune._sa_baseline, h))
                << t;
            ASSERT_EQ(s.JA_concentration, sylvara::advance_hormone_pool(before.JA_concentration, fluxes.JA_flux,
                                                                        immune._ja_rate_catabolism,
                                                                        immune._ja_baseline, h))
                << t;
            ASSERT_EQ(s.ET_concentration, sylvara::advance_hormone_pool(before.ET_concentration, fluxes.ET_flux,
                                                                        immune._et_rate_catabolism,
                                                                        immune._et_baseline, h))
                << t;
            ASSERT_DOUBLE_EQ(s.ROS_concentration, before.ROS_concentration + fluxes.ROS_flux * h) << t;
            if (t >= d->priming_timing.front()) {
                const auto added = d->priming_agent_addition_dict.find(t);
                const double amount = added == d->priming_agent_addition_dict.end() ? 0.0 : added->second;
                ASSERT_DOUBLE_EQ(s.priming_agent_concentration,
                                 (before.priming_agent_concentration + amount) * std::exp(-h / s.tau))
                    << t;
                ++primed;
            }
            if (before.pathogen_presence && before.pathogen_concentration > 0.0) {
                // The step's defence effects with the load, EPS and effect it began with.
                hourly.state = s;
                hourly.state.pathogen_concentration = before.pathogen_concentration;
                hourly.state.EPS_concentration = before.EPS_concentration;
                hourly.state.pathogen_effect = before.pathogen_effect;
                for (long hour = 0; hour < std::lround(h); ++hour) hourly.calculate_ralstonia_mechanism();
                ASSERT_DOUBLE_EQ(s.pathogen_concentration, hourly.state.pathogen_concentration) << t;
                ASSERT_DOUBLE_EQ(s.EPS_concentration, hourly.state.EPS_concentration) << t;
                ++infected;
            }
        }
        EXPECT_GT(primed, 10);
        EXPECT_GT(infected, 10);
    }
}

// The network state files: one folder per step in which the global network
// ran, none where its states did not change.
TEST_F(StressRun, TheStateFilesFollowTheNetworkRuns) {
    const auto driver = run(kHour);
    const fs::path rsa = folder / "hour" / "rsa_results";
    ASSERT_TRUE(fs::is_directory(rsa));
    std::vector<std::string> steps;
    for (const auto& entry : fs::directory_iterator(rsa)) steps.push_back(entry.path().filename().string());
    std::sort(steps.begin(), steps.end());
    // Priming starts at 120, the stress at 241 (ABA above its threshold at
    // 242) and ends at 480, the pathogen infects at 601.
    for (const char* expected : {"t0120", "t0241", "t0242", "t0480", "t0601"})
        EXPECT_TRUE(std::find(steps.begin(), steps.end(), expected) != steps.end()) << expected;
    EXPECT_LT(steps.size(), 20u);
    for (const std::string& step : steps) {
        EXPECT_TRUE(fs::exists(rsa / step / "state_000.csv")) << step;
        EXPECT_TRUE(fs::exists(rsa / step / "last_to_last_diff.csv")) << step;
        EXPECT_TRUE(fs::exists(rsa / step / "last_to_first_diff.csv")) << step;
    }
    std::ifstream closing(rsa / "t0242" / "last_to_last_diff.csv");
    std::stringstream text;
    text << closing.rdbuf();
    EXPECT_NE(text.str().find("SLAC1_pm,0,1"), std::string::npos) << text.str();

    // A new run clears the folder first; without output nothing is written
    // and an earlier folder stays.
    std::ofstream(rsa / "stale.txt") << "x";
    run(kHour, "output_RSA: false");
    EXPECT_TRUE(fs::exists(rsa / "stale.txt"));
    run(kHour);
    EXPECT_FALSE(fs::exists(rsa / "stale.txt"));
}

// The progress text names the active defences: those of a flagellin-perceived
// bacterium, which raises SA and so the PR genes.
TEST_F(StressRun, TheProgressTextShowsROSAndPR) {
    std::vector<std::string> messages;
    auto driver = sylvara::Sylvara::from_config(
        kStress, std::nullopt,
        platform::parse_yaml("{pathogen: {biotic_agent: Bacterial biotroph pathogen}, data: {results_dir: '" +
                             (folder / "p").string() + "/'}}"),
        [&](const std::string& message, double, const std::string&) { messages.push_back(message); });
    driver->out = &log;
    driver->run_simulation();
    const auto seen = [&](const std::string& part) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(seen("ROS active"));
    EXPECT_TRUE(seen("(PR active) at day "));
    EXPECT_TRUE(seen("  at day "));
}

// Bad signalling input stops the driver's construction, naming the file,
// key, agent or species, and leaves no results folder.
TEST_F(StressRun, BadSignallingInputIsRefusedBeforeTheRun) {
    const fs::path networks = fs::path(TORVALIN_SOURCE_DIR) / "data/Zazed_Ezez/regulatory_networks";
    const Value bundled =
        platform::load_yaml_file(fs::path(TORVALIN_SOURCE_DIR) / "data/Zazed_Ezez/regulatory_networks.yml");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    // The bundled regulatory configuration with one change, its network
    // folder absolute.
    int written = 0;
    const auto regulatory_with = [&](const std::function<void(Value::Map&)>& change) {
        Value config = bundled;
        config.as_map().insert_or_assign("regulatory_network_path", Value(networks.string() + "/"));
        change(config.as_map());
        const fs::path path = folder / ("reg" + std::to_string(++written) + ".yml");
        platform::write_yaml_file(path, config);
        return "models: {regulatory: {config_file: '" + path.string() +
               "'}, abiotic: {params_file: "
               "parameters_abiotic_stress.yml}}";
    };
    const struct {
        std::string override_;
        std::string message;
    } cases[] = {
        {"pathogen: {biotic_agent: Nematode}",
         "Unknown biotic agent: Nematode. Available agents: ['Bacterial biotroph pathogen', 'Bacterial necrotroph "
         "pathogen', 'Fungal necrotroph pathogen', 'BABA', 'MeJA']"},
        {"priming: {priming_agent: Chitosan}", "Unknown biotic agent: Chitosan."},
        {"models: {regulatory: {config_file: regulatory_networks.yml}, abiotic: {params_file: '" +
             write("half_lives.yml", "priming_agents_half_life: {MeJA: 12}") + "'}}",
         "'priming_agents_half_life.BABA' of '" + (folder / "half_lives.yml").string() + "' is missing"},
        {"models: {regulatory: {config_file: regulatory_networks.yml}, abiotic: {params_file: '" +
             write("tau0.yml", "priming_agents_half_life: {BABA: 0}") + "'}}",
         "must be more than 0 hours"},
        {"priming: {enabled: false}, models: {regulatory: {config_file: regulatory_networks.yml}, abiotic: "
         "{params_file: '" +
             write("half_lives_list.yml", "priming_agents_half_life: [BABA, 240]") + "'}}",
         "'priming_agents_half_life' of '" + (folder / "half_lives_list.yml").string() + "' must be a mapping"},
        {"models: {regulatory: {config_file: regulatory_networks.yml}, abiotic: {params_file: '" +
             write("abiotic_list.yml", "[1, 2]") + "'}}",
         "'" + (folder / "abiotic_list.yml").string() + "' must be a mapping, got list"},
        {"models: {regulatory: {config_file: '" + write("broken.yml", "biotic_agents: {a: [1, 2}\n") + "'}}",
         "broken.yml"},
        {regulatory_with([](Value::Map& c) {
             c.at("regulatory_networks")
                 .as_map()
                 .at("immune_system")
                 .as_map()
                 .insert_or_assign("sbml_file", Value("gone.xml"));
         }),
         "gone.xml"},
        {regulatory_with([](Value::Map& c) {
             c.at("biotic_agents")
                 .as_map()
                 .at("Bacterial necrotroph pathogen")
                 .as_map()
                 .insert_or_assign("initial_states", Value("gone.xlsx"));
         }),
         "gone.xlsx"},
        {regulatory_with([](Value::Map& c) {
             c.at("regulatory_networks")
                 .as_map()
                 .at("root_elongation")
                 .as_map()
                 .insert_or_assign("sbml_file", Value("no_root.xml"));
         }),
         "no_root.xml"},
        {regulatory_with([](Value::Map& c) {
             c.at("priming_agents")
                 .as_map()
                 .at("BABA")
                 .as_map()
                 .insert_or_assign("trigger_species", platform::parse_yaml("[BABA_x]"));
         }),
         "'BABA_x'"},
        {regulatory_with([](Value::Map& c) {
             c.at("priming_agents").as_map().at("BABA").as_map().insert_or_assign("trigger_species", Value(3));
         }),
         "'priming_agents.BABA.trigger_species'"},
        {regulatory_with(
             [](Value::Map& c) { c.at("regulatory_networks").as_map().erase("Drought_tolerance_pathway"); }),
         "'water_stress.enabled'"},
        {"pathogen: {timing: null}", "'pathogen.timing'"},
        {"priming: {timing: [], priming_agent_addition: []}", "'priming.timing'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.override_);
        const fs::path results = folder / "refused";
        fs::remove_all(results);
        std::string message;
        try {
            sylvara::Sylvara::from_config(
                kStress, std::nullopt,
                platform::parse_yaml("{data: {results_dir: '" + results.string() + "/'}, " + c.override_ + "}"));
            ADD_FAILURE() << "the driver was built";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(results)) << "a results folder was left behind";
    }
}

}  // namespace
