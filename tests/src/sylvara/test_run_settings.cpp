// The run's settings are read and checked without writing anything, and of
// several wrong settings the user is told of the same one first, whatever
// else is wrong after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/run_configuration.h"
#include "src/sylvara/run_settings.h"

namespace fs = std::filesystem;
using platform::Value;
using sylvara::RunSettings;

namespace {

// The bundled default configuration, loaded once: reading its settings
// touches no file of it.
const sylvara::LoadedRunConfiguration& bundled() {
    static const sylvara::LoadedRunConfiguration loaded = sylvara::load_run_configuration(
        (fs::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez" / "simulation_config.yaml").string());
    return loaded;
}

RunSettings settings_of(const Value& sim_config, const sylvara::WeatherData& weather) {
    return RunSettings::from_yaml(sim_config, bundled().config, weather, false, false);
}

TEST(RunSettings, ReadsTheGridTheSeedAndTheFilesWithoutWritingAnything) {
    Value sim_config = bundled().simulation_config;
    sylvara::merge_config_override(
        sim_config, platform::parse_yaml("{data: {results_dir: no_such_results/}, water_stress: {start_hour: 5}}"));
    const RunSettings s = settings_of(sim_config, bundled().weather_data);
    EXPECT_EQ(s.input_size, 2881);  // 2880 hours and the closing one
    EXPECT_EQ(s.steps_per_day, 24);
    EXPECT_DOUBLE_EQ(s.initial_biomass, 0.05);
    EXPECT_EQ(s.water_stress_start, 5);
    EXPECT_EQ(s.water_stress_end, 59);
    EXPECT_TRUE(s.water_balance_enabled);
    EXPECT_EQ(s.metabolic_model_file, "leaf_core.sbml");
    EXPECT_EQ(s.dir_results.parent_path().filename(), "no_such_results");
    EXPECT_FALSE(fs::exists(s.dir_results));
}

// Two wrong settings at once: the first in the order of the checks is the
// one named.
struct TwoFaults {
    const char* name;
    const char* override_yaml;
    bool short_weather;
    const char* named;
};

class FirstFaultNamed : public ::testing::TestWithParam<TwoFaults> {};

TEST_P(FirstFaultNamed, OfTwoWrongSettingsTheEarlierCheckSpeaks) {
    const TwoFaults& c = GetParam();
    Value sim_config = bundled().simulation_config;
    sylvara::merge_config_override(sim_config, platform::parse_yaml(c.override_yaml));
    sylvara::WeatherData weather = bundled().weather_data;
    if (c.short_weather) weather.T.resize(100);
    try {
        settings_of(sim_config, weather);
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstFaultNamed,
    ::testing::Values(
        TwoFaults{"grid_then_seed", "{simulation: {time_step_type: week}, initial_conditions: {biomass: -1}}", false,
                  "week"},
        TwoFaults{"seed_then_priming_pairs",
                  "{initial_conditions: {biomass: -1}, priming: {timing: [1, 2], priming_agent_addition: [1.0]}}",
                  false, "'initial_conditions.biomass'"},
        TwoFaults{"priming_pairs_then_microbiota",
                  "{priming: {timing: [1, 2], priming_agent_addition: [1.0]}, "
                  "morvex: {enabled: true, path: no_such_folder}}",
                  false, "pair one to one"},
        TwoFaults{"microbiota_then_pathogen",
                  "{morvex: {enabled: true, path: no_such_folder}, pathogen: {enabled: true}}", false,
                  "'morvex.path'"},
        TwoFaults{"pathogen_then_priming", "{pathogen: {enabled: true}, priming: {enabled: true}}", false,
                  "'pathogen.biotic_agent'"},
        TwoFaults{"priming_then_output", "{priming: {enabled: true}, output: {plot: maybe}}", false,
                  "'priming.priming_agent'"},
        TwoFaults{"output_then_model_class",
                  "{output: {plot: maybe}, models: {development_strategy: {class: NoSuchStrategy}}}", false,
                  "output.plot"},
        TwoFaults{"model_class_then_weather", "{models: {development_strategy: {class: NoSuchStrategy}}}", true,
                  "NoSuchStrategy"},
        TwoFaults{"weather_then_signalling_files", "{models: {regulatory: networks.yml}}", true,
                  "Error loading weather data"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
