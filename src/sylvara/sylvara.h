#pragma once
// The plant simulation driver: one object per run. from_config reads the
// master configuration (run_configuration.h), the constructor reads and
// checks the run's settings (run_settings.h), then creates the results
// folder and the metabolic model from them, run_simulation builds
// the process models, steps them from emergence to the last step and writes
// the snapshot.
//
// The stress and defence signalling (regulatory networks, hormone pools,
// immune system and pathogen) is built at construction and advanced in
// every step. With the microbiota on (morvex.enabled with a data folder) and
// on the day-and-night grid, each night period feeds the day's root
// exudates to the microbial community and advances it by one day
// (_advance_morvex), behind an optional start gate. The figure set is
// reached through the small interface below, after the snapshot: a figure
// that fails must not lose the run.

#include <chrono>
#include <deque>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvex/mvc/model/morvex_model.h"
#include "platform/core/value.h"
#include "src/modules/carbon_dynamic/carbon_dynamic_model.h"
#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/molecular_mechanisms/abiotic_stress.h"
#include "src/modules/molecular_mechanisms/immune_system.h"
#include "src/modules/molecular_mechanisms/metabolic_model.h"
#include "src/modules/molecular_mechanisms/regulatory_model.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/modules/topology/topology_model.h"
#include "src/parameters/parameters.h"
#include "src/sylvara/model_classes.h"
#include "src/sylvara/run_settings.h"
#include "src/sylvara/time_grid.h"
#include "src/utilities/export_exudate.h"
#include "src/utilities/load_weather_data.h"
#include "src/utilities/morvex_incremental_runner.h"
#include "src/utilities/water_balance_helpers.h"

namespace sylvara {

inline constexpr double MORVEX_GROWTH_STEP_LIMIT = 0.025;
// The snapshot of a run that failed, up to its failure.
inline constexpr const char* PARTIAL_SNAPSHOT_FILE_NAME = "simulation_data_partial.pkl";

// Progress: message, percentage (fractional), colour ("" for the default).
using ProgressCallback = std::function<void(const std::string& message, double percent, const std::string& colour)>;

// --- what later subsystems fill in -------------------------------------------

// The figure set of a finished run, written into its results folder. The
// built-in one writes none; the executables install the figure set's
// (install_figure_set in src/utilities/plot_tools).
class RunOutputs {
public:
    virtual ~RunOutputs() = default;
    // development_results as a mapping by field name; steps_per_day of the
    // run's grid; morvex_start_day none when the microbes never ran.
    virtual void generate_plots(const SimulationArrays& /*arrays*/, const std::filesystem::path& /*dir_results*/,
                                const PlantTopologyModel& /*topology*/, const platform::Value& /*development_results*/,
                                std::int64_t /*steps_per_day*/, const ExudateTable& /*exudate_df*/,
                                const MicroorganismBiomass& /*microorganism_biomass*/,
                                std::optional<std::int64_t> /*morvex_start_day*/) {}
};

// Makes the output hook of each driver built from now on; none gives the
// built-in one. Installed once at a program's start, before any run.
using RunOutputsFactory = std::function<std::unique_ptr<RunOutputs>()>;
void install_run_outputs(RunOutputsFactory factory);
std::unique_ptr<RunOutputs> make_run_outputs();

// Carbon of the run summed over its steps (g C): what the leaves fixed and
// where it went.
struct CarbonLedger {
    double initial_pools = 0.0;    // sucrose and starch when the carbon model starts
    double assimilated = 0.0;      // sucrose and starch made
    double growth = 0.0;           // given to the organs
    double respiration = 0.0;      // maintenance respiration and the leaf's base sucrose use
    double exudation = 0.0;        // root exudates
    double final_pools = 0.0;      // sucrose and starch after the last step
};

// The driver: the run's settings, read and checked from the configuration,
// and the models built from them.
class Sylvara : public RunSettings {
public:
    Sylvara(SylvaraConfig config, platform::Value simulation_config, WeatherData weather_data,
            std::optional<PhotothermalFactory> custom_photothermal_model = std::nullopt,
            std::optional<StrategyFactory> custom_dev_strategy = std::nullopt,
            ProgressCallback update_callback = nullptr);
    ~Sylvara();
    Sylvara(const Sylvara&) = delete;
    Sylvara& operator=(const Sylvara&) = delete;

    // Custom model classes, when given, replace models.photothermal.class
    // and models.development_strategy.class.
    static std::unique_ptr<Sylvara> from_config(const std::string& config_file,
                                                const std::optional<std::string>& cultivar = std::nullopt,
                                                const platform::Value& config_override = platform::Value(),
                                                ProgressCallback update_callback = nullptr,
                                                std::optional<PhotothermalFactory> custom_photothermal_model = {},
                                                std::optional<StrategyFactory> custom_dev_strategy = {});

    // A built-in or registered model class by its configured name
    // (model_classes.h).
    static ModelClass _get_model_class(const std::string& class_spec);

    // A run that fails or is stopped (any error out of it) writes the
    // plant's snapshot up to the failure as "simulation_data_partial.pkl"
    // beside the complete one, which an earlier run may have left and which
    // stays as it was; the error is thrown on, its message naming that file
    // when it is one of the system's own kinds. A microbial day that fails
    // ends the run with a ValueError naming the day and the microbial error.
    void run_simulation();
    void _initialize_component_models();
    void update_state(std::int64_t t);
    // The microbial day step: on the night periods of the day-and-night grid
    // only, with the microbiota on.
    void _advance_morvex(std::int64_t t);
    // Throws why the microbial day of step `t` failed.
    [[noreturn]] void _stop_on_failed_morvex_day(std::int64_t t, const std::string& why);
    // The start gate's virtual pool of the day's "absolute" feed; opens the
    // gate once the moving average of its bound ceiling reaches the
    // threshold.
    void _update_bound_ceiling_gate(const morvex::FeedParameters& feed);
    std::string _get_development_stage(std::int64_t current_t) const;
    // Hours of step `t`: 1 on the hourly grid, the period's on the grid "day".
    double step_hours(std::int64_t t) const;

    // Where the timing and completion lines go (standard output by default).
    std::ostream* out;

    SylvaraConfig config;
    platform::Value sim_config;
    WeatherData weather_data;
    ProgressCallback update_callback;
    std::optional<PhotothermalFactory> custom_photothermal_model;
    std::optional<StrategyFactory> custom_dev_strategy;
    SimulationArrays arrays;
    // Declared in the order they are built: each later one holds the
    // earlier ones.
    std::unique_ptr<RegulatoryModel> regulatory_model;
    std::unique_ptr<MetabolicModel> metabolic_model;
    std::unique_ptr<AbioticStressModel> abiotic_stress_model;
    std::unique_ptr<ImmuneSystemModel> immune_system;
    std::unique_ptr<RunOutputs> run_outputs;

    // The microbiota, when the settings switch it on.
    std::unique_ptr<morvex::MorvexModel> morvex_model;
    std::unique_ptr<IncrementalMorvexRunner> _morvex_runner;
    std::int64_t _morvex_day_index = 0;
    std::optional<std::int64_t> morvex_start_day;
    MicroorganismBiomass microorganism_biomass;
    bool _morvex_gate_open = true;
    MixedPool _exudate_pool;
    std::deque<double> _bound_ceiling_history;
    double _exudate_feed_backlog_volume = 0.0;
    double _exudate_feed_backlog_concentration = 0.0;
    // The microbial day is advanced in sub-steps in which no organism grows
    // by more than this (as the exponent of its biomass, mu * dt), so that
    // biomass keeps to the substrate taken up; a day without growth is one
    // step.
    double morvex_growth_step_limit = MORVEX_GROWTH_STEP_LIMIT;  // [-]
    // Wall time of the microbial days (feeds, starts and advances).
    double morvex_seconds = 0.0;  // [s]

    // Set when the run starts.
    std::unique_ptr<PhotothermalModel> ptm_model;
    DevelopmentResults development_results;
    std::int64_t emergence = 0;
    std::int64_t flowering_time = 0;
    PeriodWeather period_weather;
    std::unique_ptr<DevelopmentStrategy> photothermal_dev_strategy;
    std::unique_ptr<PlantTopologyModel> topology_model;
    std::unique_ptr<CarbonDynamicModel> cdm_model;
    std::shared_ptr<WaterModule> water_module;
    std::optional<WaterBalanceSetup> _wb;
    double _wb_swfac_prev = 1.0;
    double _wb_sw_frac_prev = 1.0;

    // Set when the run ends.
    double total_leaf_area = 0.0;  // [cm2]
    // The exudate table written as "Results_for_Exudate.csv", and its
    // concentrations (mmol/L) per step.
    ExudateTable exudate_table;
    std::vector<double> exudate_concentration;
    // The snapshot last written: the complete one, or after a failure the
    // partial one.
    std::filesystem::path snapshot_path;
    CarbonLedger carbon;
    // Wall time spent inside the metabolic model (its LP set-up and solves).
    double metabolic_seconds = 0.0;  // [s]

private:
    class MetabolicAdapter;
    void water_step(std::int64_t t);
    // Everything up to the complete snapshot; a failure in it leaves the
    // partial one beside the complete snapshot.
    void run_and_finish();
    // The figure set, after the complete snapshot: a failing figure ends the
    // run with its error and leaves the snapshot as it is.
    void write_figures();
    void write_run_snapshot(const std::filesystem::path& path);
    [[noreturn]] void stop_with_partial_snapshot(std::exception_ptr failure);
    void record_carbon(const CarbonDynamicResults& results);

    std::unique_ptr<MetabolicAdapter> metabolic_;
    // Hourly weather as reals, for the models that read it so.
    std::vector<double> hour_real_, sunrise_real_, sunset_real_;
    // The photothermal model's hourly thermal time and its running sum, on
    // both grids.
    std::vector<double> hourly_thermal_time_, hourly_cumulative_thermal_time_;
};

// Clears the regulatory-network output of an earlier run: removes
// `dir_results`/"rsa_results" with everything below it, and nothing else.
// A symbolic link there is not followed or removed: that is a ValueError
// naming the path, so the run stops before it starts. Nothing there is no
// error.
void remove_rsa_results(const std::filesystem::path& dir_results);

// Builds and runs the driver of one master configuration, its console lines
// on `out`.
using ConsoleRun = std::function<void(const std::string& config_file, std::ostream& out)>;
void run_config_file(const std::string& config_file, std::ostream& out);

// The console entry: one optional argument, the master configuration, run
// by `run`. Returns the exit status: 0 after a run, 1 with the message on
// `err` after a failure; memory running out is said as such, naming the
// configuration, not as a bare "std::bad_alloc".
int sylvara_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                 const ConsoleRun& run = run_config_file);

inline constexpr const char* DEFAULT_CONFIG_FILE = "data/Zazed_Ezez/simulation_config.yaml";

}  // namespace sylvara
