#pragma once
// The settings of one run, read once from the master mapping and checked
// before the driver creates anything: the time grid, the seed, the stress,
// priming and pathogen stages, the microbiota, the water balance, the
// output switches, the model classes, the weather's cover of the run and
// the files of the metabolic and signalling models. The driver builds its
// models from this record. The checks run in a fixed order, so that of
// several wrong settings the user is told of the same one first.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "src/modules/molecular_mechanisms/regulatory_model.h"
#include "src/parameters/parameters.h"
#include "src/sylvara/model_classes.h"
#include "src/sylvara/time_grid.h"
#include "src/utilities/load_weather_data.h"

namespace sylvara {

// An optional YAML file of the signalling models: the parsed file and its
// path; a missing file is an empty configuration.
struct OptionalYaml {
    platform::Value value = platform::Value(platform::Value::Map{});
    std::string source;
};

struct RunSettings {
    // Reads and checks `simulation_config` against the run's parameter set
    // and hourly weather. The model classes of the configuration are checked
    // unless a custom one replaces them. Writes nothing.
    static RunSettings from_yaml(const platform::Value& simulation_config, const SylvaraConfig& config,
                                 const WeatherData& weather_data, bool custom_photothermal_model,
                                 bool custom_dev_strategy);

    // What the stages switched on need of the regulatory networks, and the
    // hormone pools and priming time constants of the abiotic-stress
    // parameters: checked once the networks are read, before the results
    // folder is made.
    void check_signalling(const RegulatoryModel& regulatory_model) const;

    // The configuration as messages name it.
    std::string config_where;
    TimeGrid grid;
    std::int64_t simulation_time = 0;  // as the configuration gives it [h on the grid "hour", d on "day"]
    std::string time_step_type;
    double timestep = 0.0;             // length of a step [d]
    std::int64_t input_size = 0;       // steps of the run [steps]
    std::int64_t steps_per_day = 0;    // [steps/d]
    std::int64_t simulation_days = 0;  // [d]
    double initial_biomass = 0.001;    // of the seed [g]
    double initial_root_mass = 0.01;   // of the seed [g]
    // Pathogen: its agent and the step after which it infects.
    bool is_pathogen = false;
    std::string biotic_agent;
    std::optional<std::int64_t> pathogen_timing;  // [step]
    // Priming events: the agent and the amount added at each listed time step.
    bool is_priming = false;
    std::string priming_agent;
    std::vector<double> priming_agent_addition;
    std::vector<std::int64_t> priming_timing;  // [step]
    std::map<std::int64_t, double> priming_agent_addition_dict;
    // The fixed water-stress window: stressed strictly between its steps,
    // when the water balance is off.
    bool water_stress = false;
    std::int64_t water_stress_start = 41;  // [step]
    std::int64_t water_stress_end = 59;    // [step]
    bool water_balance_enabled = false;
    platform::Value _wb_config;
    bool plot = true;
    // Write the global network's states into rsa_results after each stress,
    // priming and pathogen stage.
    bool output_RSA = false;

    // The microbiota (the morvex section). morvex_path is the microbial data
    // folder against the master file's folder, and morvex_parameters_file
    // the community workbook as the microbial simulator resolves it (in the
    // data folder unless absolute), both checked here.
    bool morvex_enabled = false;
    std::string morvex_path;
    std::string morvex_parameters_file;
    std::optional<double> morvex_start_bound_threshold;
    std::int64_t morvex_start_bound_window_days = 30;  // [d]

    // The results folder and the metabolic model's folder, against the
    // master file's folder, and the metabolic model's files in the latter.
    std::filesystem::path dir_results;
    std::filesystem::path dir_fba;
    std::string metabolic_model_file;
    std::string metabolic_bounds_file;
    // The signalling models' files, read.
    OptionalYaml regulatory_config;
    OptionalYaml hormone_config;

private:
    void read(const platform::Value& sim_config, const SylvaraConfig& config, const WeatherData& weather_data,
              bool custom_photothermal_model, bool custom_dev_strategy);
    void read_morvex(const platform::Value& sim_config, const std::string& where);
};

// The configuration as messages name it: its master file when known.
std::string where_of(const platform::Value& simulation_config);
// The class named under models.<entry>.class (required).
std::string model_class_name(const platform::Value& config, const char* entry, const std::string& where);
// The model classes named by models.photothermal.class and
// models.development_strategy.class; a TypeError when the name is of
// another kind of model.
PhotothermalFactory photothermal_class(const platform::Value& config, const std::string& where);
StrategyFactory strategy_class(const platform::Value& config, const std::string& where);

}  // namespace sylvara
