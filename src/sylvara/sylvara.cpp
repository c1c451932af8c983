#include "src/sylvara/sylvara.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <new>
#include <typeinfo>
#include <string_view>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/text/number_text.h"
#include "src/sylvara/run_configuration.h"
#include "src/sylvara/snapshot.h"
#include "src/sylvara/topology_snapshot.h"
#include "src/utilities/create_exudate_feeds.h"
#include "src/utilities/export_exudate.h"
#include "src/utilities/unpack.h"

namespace sylvara {

namespace fs = std::filesystem;
using platform::Value;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string two_decimals(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return buffer;
}

// A state that turned NaN or infinite would run on to the end and replace
// the last good snapshot: every series written at step `t` is checked once,
// so the first bad step is the one named.
void check_step_is_finite(const SimulationArrays& arrays, std::int64_t t, std::int64_t steps_per_day) {
    // Called every step: a name is built only for a series found bad.
    const auto i = static_cast<std::size_t>(t);
    std::string first;
    double value = 0.0;
    int bad = 0;
    const auto look = [&](const std::vector<double>& series, std::string_view prefix, std::string_view name) {
        if (i >= series.size() || std::isfinite(series[i])) return;
        if (bad++ == 0) {
            first = prefix.empty() ? std::string(name) : std::string(prefix) + std::string(name) + "]";
            value = series[i];
        }
    };
    for (const SimulationArrays::SeriesField& field : SimulationArrays::series_fields())
        look(arrays.*field.member, {}, field.name);
    for (OrganType type : ALL_ORGAN_TYPES) look(arrays.demand_of(type), "organ_type_demand[", organ_type_name(type));
    if (bad == 0) return;
    throw platform::ValueError("The run's state is not finite: the series " + platform::quoted_text(first) +
                               " is " + platform::float_text(value) + " at step " + platform::int_text(t) +
                               " (day " + platform::int_text(t / steps_per_day) + ")" +
                               (bad > 1 ? " with " + platform::int_text(bad - 1) + " more series" : std::string()) +
                               "; the run stops");
}

std::vector<double> as_reals(const std::vector<std::int64_t>& values) {
    return std::vector<double>(values.begin(), values.end());
}

}  // namespace

// The metabolic model as the topology's biosynthesis source and the carbon
// model's photosynthesis source, with the time spent in it counted.
class Sylvara::MetabolicAdapter final : public BiosynthesisFluxSource, public PhotosynthesisFluxSource {
public:
    MetabolicAdapter(MetabolicModel& model, double& seconds) : model_(model), seconds_(seconds) {}
    double calculate_biosynthesis_flux(double available_carbon, double available_biomass) override {
        const Clock::time_point start = Clock::now();
        const double flux = model_.calculate_biosynthesis_flux(available_carbon, available_biomass);
        seconds_ += seconds_since(start);
        return flux;
    }
    std::pair<double, double> calculate_photosynthesis_fluxes(double net_photosynthesis_rate,
                                                              const std::string& limiting_factor,
                                                              bool is_light) override {
        const Clock::time_point start = Clock::now();
        auto fluxes = model_.calculate_photosynthesis_fluxes(net_photosynthesis_rate, limiting_factor, is_light);
        seconds_ += seconds_since(start);
        return fluxes;
    }

private:
    MetabolicModel& model_;
    double& seconds_;
};

// ---------------------------------------------------------------------------
// Construction

Sylvara::Sylvara(SylvaraConfig config_in, Value simulation_config, WeatherData weather_in,
                 std::optional<PhotothermalFactory> custom_photothermal, std::optional<StrategyFactory> custom_strategy,
                 ProgressCallback callback)
    : RunSettings(RunSettings::from_yaml(simulation_config, config_in, weather_in, custom_photothermal.has_value(),
                                         custom_strategy.has_value())),
      out(&std::cout),
      config(std::move(config_in)),
      sim_config(std::move(simulation_config)),
      weather_data(std::move(weather_in)),
      update_callback(std::move(callback)),
      custom_photothermal_model(std::move(custom_photothermal)),
      custom_dev_strategy(std::move(custom_strategy)),
      arrays(input_size) {
    _morvex_gate_open = !morvex_start_bound_threshold.has_value();
    // The signalling is read and checked before anything is written, so that
    // a malformed file, a missing network or an unknown agent stops the run
    // with the results folder untouched.
    regulatory_model = std::make_unique<RegulatoryModel>(regulatory_config.value, regulatory_config.source);
    check_signalling(*regulatory_model);

    fs::create_directories(dir_results);
    metabolic_model =
        std::make_unique<MetabolicModel>(dir_fba.string(), metabolic_model_file, (dir_fba / metabolic_bounds_file).string(),
                                         true, dir_results.string(), regulatory_model.get());
    metabolic_ = std::make_unique<MetabolicAdapter>(*metabolic_model, metabolic_seconds);
    abiotic_stress_model = std::make_unique<AbioticStressModel>(*metabolic_model, *regulatory_model,
                                                                hormone_config.value, hormone_config.source);
    immune_system = std::make_unique<ImmuneSystemModel>(*metabolic_model, *regulatory_model, *abiotic_stress_model,
                                                        hormone_config.value, hormone_config.source);
    if (update_callback) update_callback("Initializing simulation components...", 0.0, "");
    run_outputs = make_run_outputs();
    if (morvex_enabled && !morvex_path.empty()) {
        morvex_model = std::make_unique<morvex::MorvexModel>();
        // The microbial simulator takes its data folder from here.
        ::setenv("DATA_FOLDER", morvex_path.c_str(), 1);
        _morvex_runner = std::make_unique<IncrementalMorvexRunner>(*morvex_model);
    }
}

Sylvara::~Sylvara() = default;

std::unique_ptr<Sylvara> Sylvara::from_config(const std::string& config_file,
                                              const std::optional<std::string>& cultivar,
                                              const Value& config_override, ProgressCallback update_callback,
                                              std::optional<PhotothermalFactory> custom_photothermal_model,
                                              std::optional<StrategyFactory> custom_dev_strategy) {
    LoadedRunConfiguration loaded = load_run_configuration(config_file, cultivar, config_override);
    return std::make_unique<Sylvara>(std::move(loaded.config), std::move(loaded.simulation_config),
                                     std::move(loaded.weather_data), std::move(custom_photothermal_model),
                                     std::move(custom_dev_strategy), std::move(update_callback));
}

// ---------------------------------------------------------------------------
// Model classes

ModelClass Sylvara::_get_model_class(const std::string& class_spec) { return find_model_class(class_spec); }

// ---------------------------------------------------------------------------
// Component models

void Sylvara::_initialize_component_models() {
    const std::string where = where_of(sim_config);
    const PhotothermalFactory make_ptm =
        custom_photothermal_model ? *custom_photothermal_model : photothermal_class(sim_config, where);
    ptm_model = make_ptm(config.photothermal_params, grid.hourly_size());

    hour_real_ = as_reals(weather_data.hour);
    sunrise_real_ = as_reals(weather_data.sunrise);
    sunset_real_ = as_reals(weather_data.sunset);
    development_results = ptm_model->calculate_development(hour_real_, weather_data.T, sunrise_real_, sunset_real_);

    // The water module steps hour by hour on both grids and takes each
    // hour's own thermal time, so the hourly series are kept before the
    // day grid condenses them into periods.
    hourly_thermal_time_ = development_results.thermal_time;
    hourly_cumulative_thermal_time_ = development_results.cumulative_thermal_time;
    if (grid.is_day()) {
        const PeriodAccumulation periods = ptm_model->get_period_accumulation(sunrise_real_, sunset_real_);
        emergence = period_of_hour(development_results.emergence_timestep);
        flowering_time = period_of_hour(development_results.flowering_timestep);
        development_results.convert_to_periods(periods);
        period_weather = build_period_weather(simulation_days, weather_data);
    } else {
        emergence = development_results.emergence_timestep;
        flowering_time = development_results.flowering_timestep;
    }

    const StrategyFactory make_strategy =
        custom_dev_strategy ? *custom_dev_strategy : strategy_class(sim_config, where);
    photothermal_dev_strategy =
        make_strategy(config.topology, development_results, &config.allometry, static_cast<int>(steps_per_day));

    if (development_results.thermal_time.size() != static_cast<std::size_t>(input_size) ||
        development_results.cumulative_thermal_time.size() != static_cast<std::size_t>(input_size))
        throw platform::ValueError(
            "The development results have " +
            platform::int_text(static_cast<std::int64_t>(development_results.thermal_time.size())) +
            " thermal-time steps, the run " + platform::int_text(input_size));
    arrays.Thrm = development_results.thermal_time;
    arrays.CumThrm = development_results.cumulative_thermal_time;

    if (update_callback)
        update_callback("Germination completed at time step " + platform::int_text(emergence) + "/ " +
                            platform::int_text(input_size - 1),
                        static_cast<double>(emergence) / static_cast<double>(input_size) * 100.0, "#FFC0CB");

    topology_model = std::make_unique<PlantTopologyModel>(config.topology, config.allometry, arrays.CumThrm,
                                                          *photothermal_dev_strategy,
                                                          development_results.stages_reached, initial_biomass);
    topology_model->out = out;
    const std::int64_t t = emergence;
    // The initial organs take their ages at emergence, so that the seedling's
    // cotyledon counts as the leaf area that starts photosynthesis.
    if (t >= 0 && t < input_size) {
        topology_model->t = static_cast<int>(t);
        topology_model->update_all_organ_allometry();
    }
    const double initial_leaf_area = sylvara::total_leaf_area(*topology_model);

    // The carbon model starts at the hour of emergence itself, on both grids.
    const std::int64_t row = std::clamp<std::int64_t>(development_results.emergence_timestep, 0,
                                                      static_cast<std::int64_t>(hour_real_.size()) - 1);
    cdm_model = std::make_unique<CarbonDynamicModel>(config.cdm, initial_leaf_area, hour_real_[row],
                                                     sunrise_real_[row], sunset_real_[row], *metabolic_);
    carbon = CarbonLedger{};
    carbon.initial_pools = cdm_model->sucrose_carbon() + cdm_model->starch_carbon();
    carbon.final_pools = carbon.initial_pools;

    // The emergence step is seeded from the initial plant itself: its masses,
    // areas and first demands, so that the first step has carbon to give.
    // The root mass is the configured one (initial_conditions.root_mass),
    // which the bundled configurations set to their topology's own.
    topology_model->calculate_organ_demands(static_cast<int>(t));
    if (t >= 0 && t < input_size) {
        unpack_topology_results(arrays, t, *topology_model);
        const auto i = static_cast<std::size_t>(t);
        arrays.projected_area[i] = initial_leaf_area;
        arrays.functional_area[i] = initial_leaf_area;
        arrays.healthy_functional_area[i] = initial_leaf_area;
        arrays.plant_height[i] = 0.0;
        arrays.root_mass[i] = initial_root_mass;
        arrays.Total_carbon[i] = carbon.initial_pools;
    }

    water_module.reset();
    _wb.reset();
    _wb_swfac_prev = 1.0;
    _wb_sw_frac_prev = 1.0;
    if (water_balance_enabled) {
        _wb = setup_water_module(_wb_config, weather_data, config.allometry.root);
        water_module = _wb->water_module;
    }
}

// ---------------------------------------------------------------------------
// The step

std::string Sylvara::_get_development_stage(std::int64_t current_t) const {
    std::string stage = "VS";
    for (const auto& [step, name] : development_results.stages_reached) {
        if (step > current_t) break;
        stage = name;
    }
    return stage;
}

void Sylvara::record_carbon(const CarbonDynamicResults& r) {
    carbon.assimilated += r.sucrose_synthesis + r.starch_synthesis;
    carbon.growth += r.carbon_growth;
    carbon.respiration += r.rmtot + r.base_sucrose_use;
    carbon.exudation += r.exudate_carbon;
    carbon.final_pools = r.total_carbon;
}

double Sylvara::step_hours(std::int64_t t) const {
    if (!grid.is_day()) return timestep * 24.0;
    return period_weather.timestep.at(static_cast<std::size_t>(t)) * 24.0;
}

void Sylvara::update_state(std::int64_t t) {
    const bool timed = t % 50 == 0;
    Clock::time_point start2{};
    if (timed) start2 = Clock::now();
    const auto i = static_cast<std::size_t>(t);

    arrays.healthy_functional_area[i] = arrays.functional_area[i - 1];
    // The hormone pools, the priming agent and the pathogen run by the hour
    // on either grid: a period advances them by its own hours.
    const double hours = step_hours(t);

    if (water_balance_enabled) {
        if (!_wb) throw platform::ValueError("The water balance is on but was not set up");
        const double threshold = _wb->sw_stress_threshold;
        double signal = 1.0;
        if (_wb_sw_frac_prev < threshold) signal = std::exp(-_wb->sw_stress_k * (1.0 - _wb_sw_frac_prev / threshold));
        abiotic_stress_model->water_stress_response(std::min(signal, _wb_swfac_prev));
        if (output_RSA) regulatory_model->track_regulatory_network_states(t, dir_results);
    } else if (water_stress) {
        // The window's ends are step indexes on either grid.
        abiotic_stress_model->water_stress_response(water_stress_start < t && t < water_stress_end ? 0.0 : 1.0);
        if (output_RSA) regulatory_model->track_regulatory_network_states(t, dir_results);
    }

    if (is_priming) {
        const auto added = priming_agent_addition_dict.find(t);
        const double amount = added == priming_agent_addition_dict.end() ? 0.0 : added->second;
        if (t >= priming_timing.front()) immune_system->priming_response(priming_agent, amount, hours);
        if (output_RSA) regulatory_model->track_regulatory_network_states(t, dir_results);
        arrays.priming_agent_concentration[i] = immune_system->state.priming_agent_concentration;
    }

    if (is_pathogen) {
        arrays.healthy_functional_area[i] =
            std::max(0.0, arrays.functional_area[i - 1] * (1.0 - immune_system->state.pathogen_effect));
        if (t > *pathogen_timing) immune_system->infection_response(biotic_agent);
        if (output_RSA) regulatory_model->track_regulatory_network_states(t, dir_results);
        if (immune_system->state.pathogen_presence) immune_system->calculate_ralstonia_mechanism(hours);
    }

    if (update_callback) {
        const RegulatoryState& s = regulatory_model->state;
        std::string treatments;
        if (s.ros_production) treatments = "ROS active";
        if (s.PR_gene_activation) treatments += treatments.empty() ? "PR active" : ", PR active";
        if (!treatments.empty()) treatments = "(" + treatments + ")";
        update_callback(_get_development_stage(t) + " " + treatments + " at day " +
                            platform::int_text(t / steps_per_day) + "/" + platform::int_text(simulation_days),
                        static_cast<double>(t) / static_cast<double>(input_size) * 100.0, "");
    }

    CarbonBalanceInputs in;
    if (grid.is_day()) {
        in.temperature = period_weather.T[i];
        in.CO2 = period_weather.CO2[i];
        in.PAR = period_weather.PAR[i];
        in.sunrise = static_cast<double>(period_weather.sunrise[i]);
        in.sunset = static_cast<double>(period_weather.sunset[i]);
        in.timestep = period_weather.timestep[i];
        in.is_daytime = period_weather.daytime[i];
    } else {
        in.temperature = weather_data.T[i];
        in.CO2 = weather_data.CO2[i];
        in.PAR = weather_data.PAR[i];
        in.sunrise = sunrise_real_[i];
        in.sunset = sunset_real_[i];
        in.hour = hour_real_[i];
        in.timestep = timestep;
    }
    in.functional_area = arrays.healthy_functional_area[i];
    in.respiration_maintenance_biomass = arrays.respiration_maintenance_biomass[i - 1];
    in.total_demand = arrays.total_demand[i - 1];
    in.leaf_thickness = config.allometry.blade.density;
    in.root_biomass = arrays.root_mass[i - 1];
    const CarbonDynamicResults cdm_results = cdm_model->carbon_balance(in);

    unpack_cdm_results(arrays, t, cdm_results);
    record_carbon(cdm_results);
    if (timed) *out << "carbon dynamics completed in " << two_decimals(seconds_since(start2)) << " seconds\n";

    const long biosynthesis_calls = metabolic_model->biosynthesis_calls();
    topology_model->update_structure(static_cast<int>(t), arrays.carbon_growth[i], std::nullopt, metabolic_.get());
    // A step that solves no biosynthesis (no carbon reached the leaves)
    // makes no hormone: the last solve's fluxes are not this step's.
    if (metabolic_model->biosynthesis_calls() == biosynthesis_calls)
        metabolic_model->_clear_biosynthesis_hormone_fluxes();

    Clock::time_point start3{};
    if (timed) start3 = Clock::now();
    topology_model->calculate_organ_demands(static_cast<int>(t));
    if (timed) *out << "calculate_organ_demands completed in " << two_decimals(seconds_since(start3)) << " seconds\n";

    Clock::time_point start4{};
    if (timed) start4 = Clock::now();
    unpack_topology_results(arrays, t, *topology_model);

    _advance_morvex(t);

    abiotic_stress_model->compute_ABA_concentration(hours);
    immune_system->compute_SA_concentration(hours);
    immune_system->compute_JA_concentration(hours);
    immune_system->compute_ET_concentration(hours);
    immune_system->compute_ROS_concentration(hours);
    const ImmuneSystemState& s = immune_system->state;
    arrays.JA[i] = s.JA_concentration;
    arrays.SA[i] = s.SA_concentration;
    arrays.ET[i] = s.ET_concentration;
    arrays.ABA_concentration[i] = abiotic_stress_model->state.ABA_concentration;
    arrays.CO2_flux[i] = metabolic_model->state.CO2_flux;
    arrays.pathogen_concentration[i] = s.pathogen_concentration;
    arrays.pathogen_effect[i] = s.pathogen_effect;
    arrays.EPS_concentration[i] = s.EPS_concentration;

    if (water_balance_enabled && water_module) water_step(t);

    if (timed)
        *out << "data processing and water balance completed in " << two_decimals(seconds_since(start4))
             << " seconds\n";
}

// The water module steps hour by hour on both grids, so that a day's water
// balance is the same whichever grid the plant runs on. On the grid "day"
// a daytime period takes its day's hours up to sunset (the early morning
// with it) and the night period the hours from sunset to midnight; the
// period's last hour is recorded, and a period without hours records the
// soil unchanged. Each hour takes its own thermal time, and the period's
// root growth is spread over the hours actually stepped.
void Sylvara::water_step(std::int64_t t) {
    if (!_wb) throw platform::ValueError("The water balance is on but was not set up");
    const TopologyWaterView view(*topology_model);
    std::int64_t first = t;
    std::int64_t last = t + 1;
    if (grid.is_day()) {
        const auto i = static_cast<std::size_t>(t);
        const std::int64_t day_start = 24 * (t / 2);
        const std::int64_t sunset = period_weather.sunset[i];
        first = t % 2 == 0 ? day_start : day_start + sunset;
        last = t % 2 == 0 ? day_start + sunset : day_start + 24;
        // The emergence period itself is not stepped: the first period after
        // it takes every hour from the one after emergence, as the hour grid
        // does, whether emergence fell before or after sunset.
        if (t == emergence + 1) first = development_results.emergence_timestep + 1;
    }
    // Days over which the step's root mass gain is spread.
    const double plant_dt = static_cast<double>(last - first) * HOUR_STEP_DAYS;
    // A period of several hours records their amounts summed and their rates
    // averaged, beside the soil its last hour left.
    std::vector<WaterModuleResults> hours;
    for (std::int64_t h = first; h < last; ++h) {
        const WeatherInputs weather = build_water_weather_inputs(h, *_wb, weather_data, HOUR_STEP_DAYS);
        PlantInputs plant = build_water_plant_inputs(t, *_wb, view, arrays, _wb_swfac_prev, emergence, plant_dt);
        if (grid.is_day()) {
            const auto hour = static_cast<std::size_t>(h);
            plant.daily_thermal_time = hourly_thermal_time_.at(hour);
            plant.cumulative_thermal_time = hourly_cumulative_thermal_time_.at(hour);
        }
        const double irrigation = build_water_irrigation(h, *_wb, HOUR_STEP_DAYS);
        hours.push_back(water_module->step(weather, plant, irrigation, HOUR_STEP_DAYS,
                                           abiotic_stress_model->state.ABA_concentration));
        _wb_swfac_prev = hours.back().water_stress_factor;
    }
    std::optional<WaterModuleResults> results;
    if (hours.size() == 1) results = std::move(hours.front());
    else if (!hours.empty()) results = combine_step_results(hours);
    if (!results) {
        // A period without hours (sunrise 0 or sunset 24 on the grid "day")
        // moves no water: it records the soil as the hour before left it.
        WaterModuleResults still;
        still.soil_water = water_module->state.soil_water;
        still.root_length_density = water_module->state.root_length_density;
        still.rooting_depth = water_module->state.rooting_depth;
        still.water_stress_factor = _wb_swfac_prev;
        results = std::move(still);
    }
    unpack_water_results(arrays, t, *results, *water_module);
    _wb_sw_frac_prev = arrays.wb_sw_frac[static_cast<std::size_t>(t)];
}

// ---------------------------------------------------------------------------
// The run

namespace {

std::mutex& run_outputs_mutex() {
    static std::mutex mutex;
    return mutex;
}

RunOutputsFactory& installed_run_outputs() {
    static RunOutputsFactory factory;
    return factory;
}

}  // namespace

void install_run_outputs(RunOutputsFactory factory) {
    const std::lock_guard lock(run_outputs_mutex());
    installed_run_outputs() = std::move(factory);
}

std::unique_ptr<RunOutputs> make_run_outputs() {
    RunOutputsFactory factory;
    {
        const std::lock_guard lock(run_outputs_mutex());
        factory = installed_run_outputs();
    }
    if (factory) {
        if (std::unique_ptr<RunOutputs> outputs = factory()) return outputs;
    }
    return std::make_unique<RunOutputs>();
}

void remove_rsa_results(const fs::path& dir_results) {
    const fs::path rsa_out_dir = dir_results / "rsa_results";
    const fs::file_status status = fs::symlink_status(rsa_out_dir);
    if (!fs::exists(status)) return;
    if (fs::is_symlink(status))
        throw platform::ValueError("Not removing " + platform::quoted_text(rsa_out_dir.string()) +
                                   ": it is a symbolic link; remove it or point the results folder elsewhere");
    fs::remove_all(rsa_out_dir);
}

void Sylvara::run_simulation() {
    try {
        run_and_finish();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        stop_with_partial_snapshot(std::current_exception());
    }
    if (plot) write_figures();
}

namespace {

// The error `failure` again with `note` after its message, when it is one of
// the kinds this driver knows exactly; any other (a caller's own, one of a
// kind added later) is thrown again as it was.
template <typename Kind, typename... More>
[[noreturn]] void rethrow_noted(const std::exception& failure, const std::string& note) {
    if (typeid(failure) == typeid(Kind)) throw Kind(std::string(failure.what()) + note);
    if constexpr (sizeof...(More) > 0) rethrow_noted<More...>(failure, note);
    throw;
}

}  // namespace

void Sylvara::stop_with_partial_snapshot(std::exception_ptr failure) {
    std::string note;
    if (topology_model) {
        // An earlier run's complete snapshot is not replaced by this one's
        // part: it goes beside it, under a name of its own.
        const fs::path partial = dir_results / PARTIAL_SNAPSHOT_FILE_NAME;
        try {
            write_run_snapshot(partial);
            note = "; the plant's snapshot up to the failure is " + platform::quoted_text(partial.string());
            *out << "The run stopped; its snapshot up to the failure is saved to " << partial.string() << '\n';
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& snapshot_error) {
            note = std::string("; the plant's snapshot up to the failure could not be written: ") + snapshot_error.what();
        }
        out->flush();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        if (note.empty()) throw;
        rethrow_noted<platform::ValueError, platform::TypeError, platform::KeyError, platform::IndexError,
                      platform::FileNotFoundError, platform::IOError, platform::FileExistsError>(e, note);
    }
}

void Sylvara::run_and_finish() {
    if (output_RSA) remove_rsa_results(dir_results);
    const Clock::time_point start = Clock::now();
    _initialize_component_models();
    if (emergence >= 0 && emergence < input_size) check_step_is_finite(arrays, emergence, steps_per_day);
    for (std::int64_t t = emergence + 1; t < input_size; ++t) {
        const bool timed = t % 50 == 0;
        Clock::time_point start3{};
        if (timed) start3 = Clock::now();
        update_state(t);
        check_step_is_finite(arrays, t, steps_per_day);
        if (timed) *out << "update_states completed in " << two_decimals(seconds_since(start3)) << " seconds\n";
    }
    *out << "Sylvara completed in " << two_decimals(seconds_since(start)) << " seconds\n";
    if (_morvex_runner)
        *out << "of which the microbial days took " << two_decimals(morvex_seconds) << " seconds\n";

    total_leaf_area = sylvara::total_leaf_area(*topology_model);
    exudate_table = export_exudate_fluxes(arrays, dir_results, *topology_model, time_step_type, simulation_time,
                                          input_size, *out);
    const std::vector<double>& exudate_values = exudate_table.exudate_concentration;
    exudate_concentration.assign(static_cast<std::size_t>(input_size), 0.0);
    if (grid.is_day()) {
        for (std::size_t d = 0; d < exudate_values.size() && 2 * d + 1 < exudate_concentration.size(); ++d)
            exudate_concentration[2 * d] = exudate_concentration[2 * d + 1] = exudate_values[d];
    } else {
        std::copy_n(exudate_values.begin(), std::min(exudate_values.size(), exudate_concentration.size()),
                    exudate_concentration.begin());
    }
    if (_morvex_runner) {
        const Clock::time_point start_finalize = Clock::now();
        if (const auto results = _morvex_runner->finalize())
            microorganism_biomass = IncrementalMorvexRunner::biomass_of(*results);
        morvex_seconds += seconds_since(start_finalize);
    }
    arrays.microorganism_biomass = microorganism_biomass;

    // The snapshot goes first: a figure that fails then costs the figures,
    // not the run.
    write_run_snapshot(dir_results / SNAPSHOT_FILE_NAME);
    *out << "Simulation data (arrays + topology model + development) saved to " << snapshot_path.string() << '\n';
    *out << metabolic_model->failed_solves_summary() << '\n';
    out->flush();
}

void Sylvara::write_figures() {
    if (update_callback) update_callback("Writing figures…", 100.0, "");
    run_outputs->generate_plots(arrays, dir_results, *topology_model, development_results.to_mapping(),
                                steps_per_day, exudate_table, microorganism_biomass, morvex_start_day);
}

void Sylvara::write_run_snapshot(const fs::path& path) {
    snapshot_path = path;
    std::optional<TopologySnapshot::SavedInputs> inputs;
    if (!custom_dev_strategy && config.topology_source.is_map() && config.allometry_source.is_map()) {
        inputs = TopologySnapshot::SavedInputs{
            platform::dump_yaml(config.topology_source), platform::dump_yaml(config.allometry_source),
            model_class_name(sim_config, "development_strategy", where_of(sim_config)),
            static_cast<std::int64_t>(steps_per_day)};
    }
    write_snapshot(
        snapshot_path, arrays, development_results,
        [&](platform::hdf5::Group& group) { TopologySnapshot::write_model(group, *topology_model, inputs); },
        morvex_start_day);
}

// ---------------------------------------------------------------------------
// The microbial day

void Sylvara::_advance_morvex(std::int64_t t) {
    if (!_morvex_runner || time_step_type != "day" || t % 2 == 0) return;
    const Clock::time_point start = Clock::now();
    const std::optional<double> volume = _morvex_runner->current_volume();
    morvex::FeedParameters feed =
        build_one_day_exudate_feed(arrays, *topology_model, t, _morvex_day_index, volume);
    const double concentration = *feed.metabolite_concentrations().find(EXUDATE_NAME);
    const std::int64_t day = t / steps_per_day;
    // A feed that is not a number would enter the medium as one; an exudate
    // carbon that is not one would pass as no feed at all. Either fails the
    // day like a failing community does, so the plant's record up to it is kept.
    const auto i = static_cast<std::size_t>(t);
    if (!std::isfinite(feed.rate()) || !std::isfinite(concentration) || !std::isfinite(arrays.exudate_carbon[i - 1]) ||
        !std::isfinite(arrays.exudate_carbon[i]))
        _stop_on_failed_morvex_day(
            t, "The root exudate feed of day " + platform::int_text(day) + " is not finite (rate " +
                   platform::float_text(feed.rate()) + ", concentration " + platform::float_text(concentration) +
                   ") from the exudate carbon " + platform::float_text(arrays.exudate_carbon[i - 1]) + " and " +
                   platform::float_text(arrays.exudate_carbon[i]) + " g C of steps " + platform::int_text(t - 1) +
                   " and " + platform::int_text(t));
    if (feed.type() == "absolute") {
        const ThrottledFeed throttled =
            throttle_absolute_feed_dilution(feed.rate(), concentration, volume, _exudate_feed_backlog_volume,
                                            _exudate_feed_backlog_concentration);
        _exudate_feed_backlog_volume = throttled.new_backlog_volume;
        _exudate_feed_backlog_concentration = throttled.new_backlog_concentration;
        feed = exudate_feed(feed.start_time(), feed.end_time(), throttled.rate_out, feed.type(),
                            throttled.concentration_out);
    }
    if (!_morvex_gate_open) {
        _update_bound_ceiling_gate(feed);
        if (!_morvex_gate_open) {
            morvex_seconds += seconds_since(start);
            return;
        }
    }
    try {
        if (_morvex_day_index == 0) {
            morvex_start_day = t / steps_per_day;
            morvex::mvc::BasicInputs inputs(Value(morvex_parameters_file), Value(24.0), Value(std::int64_t{24}),
                                            Value(0.0001), Value(0.0001), Value(false), Value(false));
            inputs.growth_step_limit = morvex_growth_step_limit;
            _morvex_runner->start_first_day(inputs, std::move(feed));
        } else {
            _morvex_runner->advance_one_day(std::move(feed));
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        _stop_on_failed_morvex_day(t, e.what());
    }
    ++_morvex_day_index;
    morvex_seconds += seconds_since(start);
}

void Sylvara::_stop_on_failed_morvex_day(std::int64_t t, const std::string& why) {
    // The run's failure handling keeps the plant's record up to this day
    // for a look at the failure; its later steps were never run.
    throw platform::ValueError("The microbial day " + platform::int_text(_morvex_day_index) + " (plant day " +
                               platform::int_text(t / steps_per_day) + ", step " + platform::int_text(t) +
                               ") failed: " + why + ". The run stops");
}

void Sylvara::_update_bound_ceiling_gate(const morvex::FeedParameters& feed) {
    constexpr double delta_t = 24.0;
    const double rate = feed.rate();
    const double* found = feed.metabolite_concentrations().find(feed.name());
    const double concentration = found ? *found : 0.0;
    _exudate_pool.mix_in(rate, concentration, delta_t);
    const auto window = static_cast<std::size_t>(morvex_start_bound_window_days);
    _bound_ceiling_history.push_back(_exudate_pool.concentration / delta_t);
    while (_bound_ceiling_history.size() > window) _bound_ceiling_history.pop_front();
    if (_bound_ceiling_history.size() != window || !morvex_start_bound_threshold) return;
    double sum = 0.0;
    for (double ceiling : _bound_ceiling_history) sum += ceiling;
    if (sum / static_cast<double>(window) >= *morvex_start_bound_threshold) _morvex_gate_open = true;
}

// ---------------------------------------------------------------------------
// Console

void run_config_file(const std::string& config_file, std::ostream& out) {
    std::unique_ptr<Sylvara> driver = Sylvara::from_config(config_file);
    driver->out = &out;
    driver->run_simulation();
}

int sylvara_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const ConsoleRun& run) {
    const std::string program = argc > 0 && argv[0] ? argv[0] : "sylvara";
    out << "Usage: " << program << " <config_file>\n";
    std::string config_file = DEFAULT_CONFIG_FILE;
    if (argc > 1) {
        config_file = argv[1];
        out << "Running simulation from config: " << config_file << '\n';
    } else {
        out << "Running simulation from " << config_file << '\n';
    }
    try {
        run(config_file, out);
    } catch (const std::bad_alloc&) {
        out.flush();
        err << "Out of memory while running " << config_file
            << ": the run needed more memory than the system could give\n";
        return 1;
    } catch (const std::exception& e) {
        out.flush();
        err << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace sylvara
