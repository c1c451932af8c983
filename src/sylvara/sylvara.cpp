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
#include "platform/workbook/workbook.h"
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

std::string where_of(const Value& simulation_config) {
    if (const Value* path = simulation_config.find("_config_path"); path && path->is_text())
        return "the master configuration " + platform::quoted_text(path->as_text());
    return "the simulation configuration";
}

double real_value(const Value& value, const std::string& section, const std::string& key, const std::string& where) {
    if (value.is_int()) return static_cast<double>(value.as_int());
    if (value.is_real()) return value.as_real();
    throw platform::TypeError("'" + section + "." + key + "' of " + where + " must be a number, got " +
                              value.type_name());
}

// A list of a section's key, each element read by `element`.
template <typename Read>
auto list_value(const Value& value, const std::string& section, const std::string& key, const std::string& where,
                Read element) {
    using T = decltype(element(value));
    if (!value.is_list())
        throw platform::TypeError("'" + section + "." + key + "' of " + where + " must be a list, got " +
                                  value.type_name());
    std::vector<T> out;
    out.reserve(value.as_list().size());
    for (const Value& item : value.as_list()) out.push_back(element(item));
    return out;
}

// An optional YAML file of the signalling models: the parsed file and its
// path; a missing file is an empty configuration.
struct OptionalYaml {
    Value value = Value(Value::Map{});
    std::string source;
};

OptionalYaml optional_yaml(const Value& models, const char* model, const char* key, const fs::path& base,
                           const std::string& where, const std::string& fallback_source) {
    OptionalYaml out;
    out.source = fallback_source;
    const Value* section = models.find(model);
    if (!section) return out;
    // Present, it must be a mapping, also when written with nothing under it.
    if (!section->is_map())
        throw platform::TypeError("'models." + std::string(model) + "' of " + where + " must be a mapping, got " +
                                  section->type_name());
    const Value* file = section->find(key);
    if (!file || file->is_none()) return out;
    const std::string text = path_value(*file, std::string("models.") + model, key, where);
    if (text.empty()) return out;
    const fs::path path = join_to_base(base, text);
    if (!fs::exists(path)) return out;
    Value loaded = platform::load_yaml_file(path);
    if (!loaded.is_none()) out.value = std::move(loaded);
    out.source = platform::quoted_text(path.string());
    return out;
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

// The photothermal parameter file as the parameter set read it, for messages.
std::string photothermal_file(const Value& config, const fs::path& base, const std::string& cultivar) {
    const Value* models = config.find("models");
    const Value* section = models && models->is_map() ? models->find("photothermal") : nullptr;
    const Value* file = section && section->is_map() ? section->find("params_file") : nullptr;
    if (!file || !file->is_text()) return "the photothermal parameters";
    return "the photothermal parameters " +
           platform::quoted_text(join_to_base(base, resolve_path_template(file->as_text(), cultivar)).string());
}

std::vector<double> as_reals(const std::vector<std::int64_t>& values) {
    return std::vector<double>(values.begin(), values.end());
}

// The class named under models.<entry>.class (required).
std::string class_name(const Value& config, const char* entry, const std::string& where) {
    const Value& models = required_section(config, "models", where);
    const std::string section_name = std::string("models.") + entry;
    const Value& section = required_key(models, "models", entry, where);
    if (!section.is_map())
        throw platform::TypeError("'" + section_name + "' of " + where + " must be a mapping, got " +
                                  section.type_name());
    return text_value(required_key(section, section_name, "class", where), section_name, "class", where);
}

}  // namespace

PhotothermalFactory Sylvara::photothermal_class(const Value& config, const std::string& where) {
    const std::string name = class_name(config, "photothermal", where);
    PhotothermalFactory factory = _get_model_class(name).photothermal;
    if (!factory)
        throw platform::TypeError("'models.photothermal.class' of " + where + " names " + platform::quoted_text(name) +
                                  ", which is not a photothermal model");
    return factory;
}

StrategyFactory Sylvara::strategy_class(const Value& config, const std::string& where) {
    const std::string name = class_name(config, "development_strategy", where);
    StrategyFactory factory = _get_model_class(name).strategy;
    if (!factory)
        throw platform::TypeError("'models.development_strategy.class' of " + where + " names " +
                                  platform::quoted_text(name) + ", which is not a development strategy");
    return factory;
}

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
    : out(&std::cout),
      config(std::move(config_in)),
      sim_config(std::move(simulation_config)),
      weather_data(std::move(weather_in)),
      update_callback(std::move(callback)),
      arrays(0) {
    const std::string where = where_of(sim_config);
    if (!sim_config.is_map()) throw platform::TypeError(where + " must be a mapping of sections");

    // The grid, refused before anything is created.
    const Value& simulation = required_section(sim_config, "simulation", where);
    simulation_time = whole_number(required_key(simulation, "simulation", "simulation_time", where), "simulation",
                                   "simulation_time", where);
    std::string type = "hour";
    if (const Value* v = simulation.find("time_step_type"))
        type = text_value(*v, "simulation", "time_step_type", where);
    check_simulation_time(simulation_time, where);
    grid = TimeGrid::from(simulation_time, type);
    // A day grid of no day has no period to seed the plant at.
    if (grid.input_size == 0)
        throw platform::ValueError("'simulation.simulation_time' of " + where +
                                   " must be at least 1 on the grid 'day', got 0");
    time_step_type = grid.time_step_type;
    timestep = grid.timestep;
    input_size = grid.input_size;
    steps_per_day = grid.steps_per_day;
    simulation_days = grid.simulation_days;

    const Value& initial = optional_section(sim_config, "initial_conditions", where);
    initial_biomass = 0.001;
    initial_root_mass = 0.01;
    // Masses of the seed: finite and not negative, or the whole run is.
    const auto mass = [&](const Value& v, const char* key) {
        const double value = real_value(v, "initial_conditions", key, where);
        if (!std::isfinite(value) || value < 0.0)
            throw platform::ValueError("'initial_conditions." + std::string(key) + "' of " + where +
                                       " must be a finite mass of at least 0 g, got " + platform::float_text(value));
        return value;
    };
    if (const Value* v = initial.find("biomass")) initial_biomass = mass(*v, "biomass");
    if (const Value* v = initial.find("root_mass")) initial_root_mass = mass(*v, "root_mass");

    // Priming events pair the i-th time step with the i-th amount; a later
    // entry for the same step wins.
    {
        const Value& priming = optional_section(sim_config, "priming", where);
        if (const Value* v = priming.find("priming_agent_addition"))
            priming_agent_addition = list_value(*v, "priming", "priming_agent_addition", where, [&](const Value& x) {
                return real_value(x, "priming", "priming_agent_addition", where);
            });
        if (const Value* v = priming.find("timing"))
            priming_timing = list_value(*v, "priming", "timing", where, [&](const Value& x) {
                return whole_number(x, "priming", "timing", where);
            });
        if (priming_timing.size() != priming_agent_addition.size())
            throw platform::ValueError("'priming.timing' of " + where + " has " +
                                       platform::int_text(static_cast<std::int64_t>(priming_timing.size())) +
                                       " entries but 'priming.priming_agent_addition' has " +
                                       platform::int_text(static_cast<std::int64_t>(priming_agent_addition.size())) +
                                       ": they must pair one to one");
        for (std::size_t k = 0; k < priming_timing.size(); ++k)
            priming_agent_addition_dict[priming_timing[k]] = priming_agent_addition[k];
    }

    // The microbiota is read and its workbook checked before anything is
    // written: a missing community workbook stops the run here, not on its
    // first microbial day.
    setup_morvex(where);

    // Pathogen, priming and the fixed water-stress window. What a switched-on
    // one needs is checked here, not at the step that first needs it.
    {
        const Value& pathogen = optional_section(sim_config, "pathogen", where);
        if (const Value* v = pathogen.find("enabled")) is_pathogen = truth_value(*v, "pathogen", "enabled", where);
        if (const Value* v = pathogen.find("biotic_agent"); v && !v->is_none())
            biotic_agent = text_value(*v, "pathogen", "biotic_agent", where);
        if (const Value* v = pathogen.find("timing"); v && !v->is_none())
            pathogen_timing = whole_number(*v, "pathogen", "timing", where);
        if (is_pathogen && biotic_agent.empty())
            throw platform::ValueError("'pathogen.biotic_agent' of " + where +
                                       " must name the infecting agent when 'pathogen.enabled' is set");
        if (is_pathogen && !pathogen_timing)
            throw platform::ValueError("'pathogen.timing' of " + where +
                                       " must give the step after which the pathogen infects when "
                                       "'pathogen.enabled' is set");

        const Value& priming = optional_section(sim_config, "priming", where);
        if (const Value* v = priming.find("enabled")) is_priming = truth_value(*v, "priming", "enabled", where);
        if (const Value* v = priming.find("priming_agent"); v && !v->is_none())
            priming_agent = text_value(*v, "priming", "priming_agent", where);
        if (is_priming && priming_agent.empty())
            throw platform::ValueError("'priming.priming_agent' of " + where +
                                       " must name the priming agent when 'priming.enabled' is set");
        if (is_priming && priming_timing.empty())
            throw platform::ValueError("'priming.timing' of " + where +
                                       " must list at least one priming step when 'priming.enabled' is set");

        const Value& stress = optional_section(sim_config, "water_stress", where);
        if (const Value* v = stress.find("enabled")) water_stress = truth_value(*v, "water_stress", "enabled", where);
        if (const Value* v = stress.find("start_hour"))
            water_stress_start = whole_number(*v, "water_stress", "start_hour", where);
        if (const Value* v = stress.find("end_hour"))
            water_stress_end = whole_number(*v, "water_stress", "end_hour", where);
    }
    if (const Value* rsa = sim_config.find("output_RSA")) output_RSA = truth_value(*rsa, "output_RSA", "", where);

    const Value& water_balance = optional_section(sim_config, "water_balance", where);
    water_balance_enabled = false;
    if (const Value* v = water_balance.find("enabled"))
        water_balance_enabled = truth_value(*v, "water_balance", "enabled", where);
    _wb_config = water_balance;

    const Value& output = optional_section(sim_config, "output", where);
    plot = true;
    if (const Value* v = output.find("plot")) plot = truth_value(*v, "output", "plot", where);

    custom_photothermal_model = std::move(custom_photothermal);
    custom_dev_strategy = std::move(custom_strategy);
    // The model classes are resolved again when the run starts; checking
    // them here stops a misspelt name before the results folder is made.
    if (!custom_photothermal_model) photothermal_class(sim_config, where);
    if (!custom_dev_strategy) strategy_class(sim_config, where);
    arrays = SimulationArrays(input_size);

    const fs::path base = config_base_folder(sim_config);
    const Value& data = required_section(sim_config, "data", where);
    // Every hourly series must cover the run before anything is written.
    {
        std::string weather_file = "the weather workbook";
        if (const Value* v = data.find("weather_file"); v && v->is_text())
            weather_file = join_to_base(base, resolve_path_template(v->as_text(), config.cultivar_name)).string();
        const auto needed = static_cast<std::size_t>(grid.hourly_size());
        const std::size_t rows =
            std::min({weather_data.hour.size(), weather_data.T.size(), weather_data.sunrise.size(),
                      weather_data.sunset.size(), weather_data.CO2.size(), weather_data.PAR.size()});
        if (rows < needed)
            throw platform::ValueError("Error loading weather data from " + weather_file + ": the first sheet has " +
                                       platform::int_text(static_cast<std::int64_t>(rows)) +
                                       " hourly rows, the run needs " + platform::int_text(grid.hourly_size()));
    }
    // A given emergence hour must lie within the run's hours: before it the
    // arrays have no step, after it the run would simulate nothing. On the
    // day grid the weather's extra last hour opens a day with no period in
    // the arrays, so the last hour there is the one before it.
    if (const std::optional<double>& e = config.photothermal_params.emergence) {
        const std::int64_t last_hour = grid.hourly_size() - (grid.is_day() ? 2 : 1);
        if (!std::isfinite(*e) || *e != std::floor(*e) || *e < 0.0 || *e > static_cast<double>(last_hour))
            throw platform::ValueError("'emergence' of " + photothermal_file(sim_config, base, config.cultivar_name) +
                                       " must be a whole hour from 0 to " + platform::int_text(last_hour) +
                                       " (the run's last hour), got " + platform::float_text(*e));
    }
    std::string results_dir = "Results/";
    if (const Value* v = data.find("results_dir")) results_dir = path_value(*v, "data", "results_dir", where);
    const Value& models = required_section(sim_config, "models", where);
    const Value& metabolic = optional_section(models, "metabolic", where);
    std::string model_dir = "GEM_FBA/";
    std::string model_file = "2026-01-26-15-56-23_Solanum lycopersicum_iKELDRAM.sbml";
    std::string bounds_file = "bounds_fba_maize.yml";
    if (const Value* v = metabolic.find("model_dir"))
        model_dir = path_value(*v, "models.metabolic", "model_dir", where);
    if (const Value* v = metabolic.find("model_file"))
        model_file = path_value(*v, "models.metabolic", "model_file", where);
    if (const Value* v = metabolic.find("bounds_file"))
        bounds_file = path_value(*v, "models.metabolic", "bounds_file", where);
    // The signalling is read and checked before anything is written, so that
    // a malformed file, a missing network or an unknown agent stops the run
    // with the results folder untouched.
    const OptionalYaml regulatory =
        optional_yaml(models, "regulatory", "config_file", base, where, "the regulatory configuration");
    const OptionalYaml hormones =
        optional_yaml(models, "abiotic", "params_file", base, where, "the abiotic-stress parameters");
    regulatory_model = std::make_unique<RegulatoryModel>(regulatory.value, regulatory.source);
    {
        std::vector<std::string> agents;
        const bool drought_network = regulatory_model->aba_pathway_config && regulatory_model->rsa_analysis;
        if (water_stress && !water_balance_enabled && !drought_network)
            throw platform::ValueError("'water_stress.enabled' is set in " + where + ", but " + regulatory.source +
                                       " has no 'Drought_tolerance_pathway' under 'regulatory_networks' for the "
                                       "plant to answer it with");
        if ((water_stress || water_balance_enabled) && drought_network) agents.push_back("water_stress");
        if (is_priming) agents.push_back(priming_agent);
        if (is_pathogen) agents.push_back(biotic_agent);
        regulatory_model->check_agents_for_run(agents);
        read_hormone_pool(hormones.value, "aba", AbioticStressModel::ABA_DEFAULTS, hormones.source);
        read_hormone_pool(hormones.value, "sa", ImmuneSystemModel::SA_DEFAULTS, hormones.source);
        read_hormone_pool(hormones.value, "ja", ImmuneSystemModel::JA_DEFAULTS, hormones.source);
        read_hormone_pool(hormones.value, "et", ImmuneSystemModel::ET_DEFAULTS, hormones.source);
        read_priming_time_constants(hormones.value, hormones.source);
        if (is_priming) priming_time_constant(hormones.value, priming_agent, hormones.source);
    }

    dir_results = join_to_base(base, results_dir);
    fs::create_directories(dir_results);
    dir_fba = join_to_base(base, model_dir);
    metabolic_model = std::make_unique<MetabolicModel>(dir_fba.string(), model_file, (dir_fba / bounds_file).string(),
                                                       true, dir_results.string(), regulatory_model.get());
    metabolic_ = std::make_unique<MetabolicAdapter>(*metabolic_model, metabolic_seconds);
    abiotic_stress_model =
        std::make_unique<AbioticStressModel>(*metabolic_model, *regulatory_model, hormones.value, hormones.source);
    immune_system = std::make_unique<ImmuneSystemModel>(*metabolic_model, *regulatory_model, *abiotic_stress_model,
                                                        hormones.value, hormones.source);
    if (update_callback) update_callback("Initializing simulation components...", 0.0, "");
    run_outputs = make_run_outputs();
    if (morvex_enabled && !morvex_path.empty()) {
        morvex_model = std::make_unique<morvex::MorvexModel>();
        // The microbial simulator takes its data folder from here.
        ::setenv("DATA_FOLDER", morvex_path.c_str(), 1);
        _morvex_runner = std::make_unique<IncrementalMorvexRunner>(*morvex_model);
    }
}

void Sylvara::setup_morvex(const std::string& where) {
    const Value& section = optional_section(sim_config, "morvex", where);
    if (const Value* v = section.find("enabled"); v && !v->is_none())
        morvex_enabled = truth_value(*v, "morvex", "enabled", where);
    std::string path;
    if (const Value* v = section.find("path"); v && !v->is_none()) path = path_value(*v, "morvex", "path", where);
    if (const Value* v = section.find("parameters_file"); v && !v->is_none())
        morvex_parameters_file = path_value(*v, "morvex", "parameters_file", where);
    if (const Value* v = section.find("start_bound_threshold"); v && !v->is_none())
        morvex_start_bound_threshold = real_value(*v, "morvex", "start_bound_threshold", where);
    if (const Value* v = section.find("start_bound_window_days"); v && !v->is_none())
        morvex_start_bound_window_days = whole_number(*v, "morvex", "start_bound_window_days", where);
    _morvex_gate_open = !morvex_start_bound_threshold.has_value();
    if (!morvex_enabled || path.empty()) return;

    if (morvex_start_bound_threshold && !std::isfinite(*morvex_start_bound_threshold))
        throw platform::ValueError("'morvex.start_bound_threshold' of " + where + " must be a finite number, got " +
                                   platform::float_text(*morvex_start_bound_threshold));
    // A window of no day would divide by zero, and a negative one never fills.
    if (morvex_start_bound_window_days < 1)
        throw platform::ValueError("'morvex.start_bound_window_days' of " + where +
                                   " must be a whole number of days of at least 1, got " +
                                   platform::int_text(morvex_start_bound_window_days));

    // The data folder, like every path of the master file, against its folder.
    const fs::path folder = join_to_base(config_base_folder(sim_config), path);
    if (!fs::is_directory(folder))
        throw platform::FileNotFoundError("'morvex.path' of " + where + " names the microbial data folder " +
                                          platform::quoted_text(folder.string()) + ", which is not a folder");
    morvex_path = fs::absolute(folder).lexically_normal().string();
    if (morvex_parameters_file.empty())
        throw platform::ValueError("'morvex.parameters_file' of " + where +
                                   " must name the microbial parameters workbook when 'morvex.enabled' is set");
    // Where the microbial simulator will look for it: in its data folder
    // unless absolute.
    const fs::path workbook = fs::path(morvex_parameters_file).is_absolute()
                                  ? fs::path(morvex_parameters_file)
                                  : fs::path(morvex_path) / morvex_parameters_file;
    if (!fs::is_regular_file(workbook))
        throw platform::FileNotFoundError("'morvex.parameters_file' of " + where +
                                          " names the microbial parameters workbook " +
                                          platform::quoted_text(workbook.string()) + ", which does not exist");
    try {
        platform::Workbook::open(workbook);
    } catch (const platform::Error& e) {
        throw platform::ValueError("'morvex.parameters_file' of " + where + " names " +
                                   platform::quoted_text(workbook.string()) +
                                   ", which cannot be read as a workbook: " + e.what());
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
    std::optional<WaterModuleResults> results;
    for (std::int64_t h = first; h < last; ++h) {
        const WeatherInputs weather = build_water_weather_inputs(h, *_wb, weather_data, HOUR_STEP_DAYS);
        PlantInputs plant = build_water_plant_inputs(t, *_wb, view, arrays, _wb_swfac_prev, emergence, plant_dt);
        if (grid.is_day()) {
            const auto hour = static_cast<std::size_t>(h);
            plant.daily_thermal_time = hourly_thermal_time_.at(hour);
            plant.cumulative_thermal_time = hourly_cumulative_thermal_time_.at(hour);
        }
        const double irrigation = build_water_irrigation(h, *_wb, HOUR_STEP_DAYS);
        results = water_module->step(weather, plant, irrigation, HOUR_STEP_DAYS,
                                     abiotic_stress_model->state.ABA_concentration);
        _wb_swfac_prev = results->water_stress_factor;
    }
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
    TopologySnapshot topology = TopologySnapshot::capture(*topology_model);
    if (!custom_dev_strategy && config.topology_source.is_map() && config.allometry_source.is_map()) {
        topology.inputs = TopologySnapshot::SavedInputs{
            platform::dump_yaml(config.topology_source), platform::dump_yaml(config.allometry_source),
            class_name(sim_config, "development_strategy", where_of(sim_config)),
            static_cast<std::int64_t>(steps_per_day)};
    }
    write_snapshot(snapshot_path, arrays, development_results,
                   [&](platform::hdf5::Group& group) { topology.write(group); }, morvex_start_day);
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
    const double dV = rate * delta_t / 1000.0;
    const double volume_new = _exudate_pool_volume + dV;
    const double concentration_new =
        volume_new > 0.0 ? (_exudate_pool_volume * _exudate_pool_concentration + dV * concentration) / volume_new : 0.0;
    _exudate_pool_volume = volume_new;
    _exudate_pool_concentration = concentration_new;
    const auto window = static_cast<std::size_t>(morvex_start_bound_window_days);
    _bound_ceiling_history.push_back(concentration_new / delta_t);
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
