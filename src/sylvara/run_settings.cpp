/*
 * Turns the merged master mapping, the parameter set and the loaded weather into the settings of
 * one run, and refuses bad values by throwing before the run starts. from_yaml makes a fresh
 * object and read fills it: the time grid comes first because the weather and emergence checks
 * measure against it, and the water-balance switch is read before the weather check that depends
 * on it. read_morvex is the part of read for the microbiota. check_signalling is a separate, later
 * step: it needs a regulatory model, and it works on the switches, agents and parameter mappings
 * that read has stored. Paths are taken against the master file's folder, and the phrase from
 * where_of runs through the messages so that they name the file at fault.
 */
#include "src/sylvara/run_settings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook.h"
#include "src/modules/molecular_mechanisms/abiotic_stress.h"
#include "src/modules/molecular_mechanisms/immune_system.h"
#include "src/sylvara/run_configuration.h"

namespace sylvara {

namespace fs = std::filesystem;
using platform::Value;

// Gives the phrase that error messages use for the configuration. A mapping built in code, without
// a text under "_config_path", still gets a readable phrase instead of a failure.
std::string where_of(const Value& simulation_config) {
    if (const Value* path = simulation_config.find("_config_path"); path && path->is_text())
        return "the master configuration " + platform::quoted_text(path->as_text());
    return "the simulation configuration";
}

namespace {

// Integers are widened to double, so "5" and "5.0" in the file read alike; a quoted number is text
// and is refused. Infinity and NaN pass through here, so a caller that needs a finite value must
// test for it, as the seed masses and the start-bound threshold do.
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
    // A single value is not taken as a list of one: "timing: 24" is refused, "timing: [24]" is
    // read.
    if (!value.is_list())
        throw platform::TypeError("'" + section + "." + key + "' of " + where + " must be a list, got " +
                                  value.type_name());
    std::vector<T> out;
    out.reserve(value.as_list().size());
    // Order is kept, which the priming lists rely on because they are paired by index. An element
    // that `element` refuses ends the whole read with its exception.
    for (const Value& item : value.as_list()) out.push_back(element(item));
    return out;
}


// Loads the parameter file named under models.<model>.<key>, where having none is acceptable. With
// no section, no key, an empty entry or a file that does not exist, `value` stays as constructed
// and `source` is the general phrase given by the caller. Once a file has been loaded, `source` is
// its quoted path, so later messages about its content can name it.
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
    // A named file that is not there counts as no file: no error is raised, and `source` keeps the
    // fallback phrase rather than the path.
    if (!fs::exists(path)) return out;
    Value loaded = platform::load_yaml_file(path);
    // An empty YAML file loads as None and leaves `value` as constructed, but `source` below still
    // names the file because it was read.
    if (!loaded.is_none()) out.value = std::move(loaded);
    out.source = platform::quoted_text(path.string());
    return out;
}

// The photothermal parameter file as the parameter set read it, for messages.
std::string photothermal_file(const Value& config, const fs::path& base, const std::string& cultivar) {
    // Each level is tested before the next lookup, because this text is built while another error
    // is being reported. An entry of the wrong shape gives the general phrase instead of a second
    // error that would hide the first.
    const Value* models = config.find("models");
    const Value* section = models && models->is_map() ? models->find("photothermal") : nullptr;
    const Value* file = section && section->is_map() ? section->find("params_file") : nullptr;
    if (!file || !file->is_text()) return "the photothermal parameters";
    return "the photothermal parameters " +
           platform::quoted_text(join_to_base(base, resolve_path_template(file->as_text(), cultivar)).string());
}

}  // namespace

// The class named under models.<entry>.class (required).
std::string model_class_name(const Value& config, const char* entry, const std::string& where) {
    const Value& models = required_section(config, "models", where);
    // The dotted name is passed on as the section, so a missing class is reported under its full
    // place, such as 'models.photothermal' with the key 'class'.
    const std::string section_name = std::string("models.") + entry;
    const Value& section = required_key(models, "models", entry, where);
    if (!section.is_map())
        throw platform::TypeError("'" + section_name + "' of " + where + " must be a mapping, got " +
                                  section.type_name());
    return text_value(required_key(section, section_name, "class", where), section_name, "class", where);
}

// Looks the configured class name up among the model classes and returns its photothermal factory.
// The same lookup serves development strategies, so a name can be found and still have no
// photothermal factory; that null is turned into a TypeError here, and callers never receive a
// null factory.
PhotothermalFactory photothermal_class(const Value& config, const std::string& where) {
    const std::string name = model_class_name(config, "photothermal", where);
    PhotothermalFactory factory = find_model_class(name).photothermal;
    if (!factory)
        throw platform::TypeError("'models.photothermal.class' of " + where + " names " + platform::quoted_text(name) +
                                  ", which is not a photothermal model");
    return factory;
}

// Counterpart of photothermal_class for models.development_strategy: a class that is found but has
// no strategy factory is refused, so the returned factory is not null.
StrategyFactory strategy_class(const Value& config, const std::string& where) {
    const std::string name = model_class_name(config, "development_strategy", where);
    StrategyFactory factory = find_model_class(name).strategy;
    if (!factory)
        throw platform::TypeError("'models.development_strategy.class' of " + where + " names " +
                                  platform::quoted_text(name) + ", which is not a development strategy");
    return factory;
}

// Builds the settings in a local object, so when read throws, the caller gets the exception and no
// half-filled settings. The two flags say that the caller brings its own photothermal model or
// development strategy; the class name in the file is then not looked up and may be missing.
RunSettings RunSettings::from_yaml(const Value& simulation_config, const SylvaraConfig& config,
                                   const WeatherData& weather_data, bool custom_photothermal_model,
                                   bool custom_dev_strategy) {
    RunSettings settings;
    settings.read(simulation_config, config, weather_data, custom_photothermal_model, custom_dev_strategy);
    return settings;
}

// Fills the settings in a fixed order, and later steps use earlier results: `grid` sizes the
// weather and emergence checks, and `water_balance_enabled` decides whether daily weather is
// needed. Absent optional keys leave the member's initial value, so this is meant for a freshly
// made object. Keep new checks in here free of side effects, so that a refused configuration
// leaves nothing behind.
void RunSettings::read(const Value& sim_config, const SylvaraConfig& config, const WeatherData& weather_data,
                       bool custom_photothermal_model, bool custom_dev_strategy) {
    const std::string where = where_of(sim_config);
    // Kept as a member because check_signalling runs later without the configuration mapping and
    // needs the same phrase for its messages.
    config_where = where;
    if (!sim_config.is_map()) throw platform::TypeError(where + " must be a mapping of sections");

    // The grid, refused before anything is created.
    const Value& simulation = required_section(sim_config, "simulation", where);
    simulation_time = whole_number(required_key(simulation, "simulation", "simulation_time", where), "simulation",
                                   "simulation_time", where);
    // The grid is hourly when the key is left out. The text is passed on unchecked; judging it is
    // left to TimeGrid::from.
    std::string type = "hour";
    if (const Value* v = simulation.find("time_step_type"))
        type = text_value(*v, "simulation", "time_step_type", where);
    // The range is checked before TimeGrid::from derives its sizes from the number, so that an
    // extreme value is refused before it enters the arithmetic.
    check_simulation_time(simulation_time, where);
    grid = TimeGrid::from(simulation_time, type);
    // A day grid of no day has no period to seed the plant at.
    if (grid.input_size == 0)
        throw platform::ValueError("'simulation.simulation_time' of " + where +
                                   " must be at least 1 on the grid 'day', got 0");
    // These members repeat fields of `grid` under their own names. They are copied once, so code
    // that changes `grid` afterwards must change them as well.
    time_step_type = grid.time_step_type;
    timestep = grid.timestep;
    input_size = grid.input_size;
    steps_per_day = grid.steps_per_day;
    simulation_days = grid.simulation_days;

    const Value& initial = optional_section(sim_config, "initial_conditions", where);
    // Masses of the seed: finite and not negative, or the whole run is.
    const auto mass = [&](const Value& v, const char* key) {
        // The value is read first and tested afterwards because real_value accepts infinity and
        // NaN.
        const double value = real_value(v, "initial_conditions", key, where);
        // The finite test is needed beside the sign test: NaN < 0.0 is false, so NaN would pass
        // the second test alone. Zero is accepted.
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
        // The two lists are read and compared even when priming.enabled is false, so lists of
        // different lengths stop a run that does not use priming too.
        const Value& priming = optional_section(sim_config, "priming", where);
        if (const Value* v = priming.find("priming_agent_addition"))
            priming_agent_addition = list_value(*v, "priming", "priming_agent_addition", where, [&](const Value& x) {
                return real_value(x, "priming", "priming_agent_addition", where);
            });
        // A key written with nothing after it is None, not an empty list, and list_value refuses
        // it. To give no events, leave the key out or write [].
        if (const Value* v = priming.find("timing"))
            priming_timing = list_value(*v, "priming", "timing", where, [&](const Value& x) {
                return whole_number(x, "priming", "timing", where);
            });
        // This must come before the loop below, which indexes both lists with one counter.
        if (priming_timing.size() != priming_agent_addition.size())
            throw platform::ValueError("'priming.timing' of " + where + " has " +
                                       platform::int_text(static_cast<std::int64_t>(priming_timing.size())) +
                                       " entries but 'priming.priming_agent_addition' has " +
                                       platform::int_text(static_cast<std::int64_t>(priming_agent_addition.size())) +
                                       ": they must pair one to one");
        // Entries are assigned in list order, which is what lets the later one win: timing [24,
        // 48, 24] with amounts [1, 2, 3] leaves 24 with 3 and 48 with 2. The two lists themselves
        // keep all three entries.
        for (std::size_t k = 0; k < priming_timing.size(); ++k)
            priming_agent_addition_dict[priming_timing[k]] = priming_agent_addition[k];
    }

    // The microbiota is read and its workbook checked before anything is
    // written: a missing community workbook stops the run here, not on its
    // first microbial day.
    read_morvex(sim_config, where);

    // Pathogen, priming and the fixed water-stress window. What a switched-on
    // one needs is checked here, not at the step that first needs it.
    {
        const Value& pathogen = optional_section(sim_config, "pathogen", where);
        if (const Value* v = pathogen.find("enabled")) is_pathogen = truth_value(*v, "pathogen", "enabled", where);
        // An agent or timing left empty in the file counts as not given. That is accepted while
        // the pathogen is switched off and refused by the checks below when it is on.
        if (const Value* v = pathogen.find("biotic_agent"); v && !v->is_none())
            biotic_agent = text_value(*v, "pathogen", "biotic_agent", where);
        if (const Value* v = pathogen.find("timing"); v && !v->is_none())
            pathogen_timing = whole_number(*v, "pathogen", "timing", where);
        // The agent and timing are tested after all three keys are read, so the order of the keys
        // in the file does not matter.
        if (is_pathogen && biotic_agent.empty())
            throw platform::ValueError("'pathogen.biotic_agent' of " + where +
                                       " must name the infecting agent when 'pathogen.enabled' is set");
        if (is_pathogen && !pathogen_timing)
            throw platform::ValueError("'pathogen.timing' of " + where +
                                       " must give the step after which the pathogen infects when "
                                       "'pathogen.enabled' is set");

        // The section is visited a second time for its switch and agent; its lists were already
        // read and paired above.
        const Value& priming = optional_section(sim_config, "priming", where);
        if (const Value* v = priming.find("enabled")) is_priming = truth_value(*v, "priming", "enabled", where);
        if (const Value* v = priming.find("priming_agent"); v && !v->is_none())
            priming_agent = text_value(*v, "priming", "priming_agent", where);
        if (is_priming && priming_agent.empty())
            throw platform::ValueError("'priming.priming_agent' of " + where +
                                       " must name the priming agent when 'priming.enabled' is set");
        // Testing the timing list alone is enough, because the two lists are known to have equal
        // length by now.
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
    // A key at the top level has no section, so its name is passed as the section and the key is
    // left empty, as the typed readers expect.
    if (const Value* rsa = sim_config.find("output_RSA")) output_RSA = truth_value(*rsa, "output_RSA", "", where);

    const Value& water_balance = optional_section(sim_config, "water_balance", where);
    if (const Value* v = water_balance.find("enabled"))
        water_balance_enabled = truth_value(*v, "water_balance", "enabled", where);
    // The soil profile comes from the parameter file or the section itself;
    // missing from both, the balance is refused here, not on the run's first
    // step.
    if (water_balance_enabled) required_key(water_balance, "water_balance", "soil", where);
    // The section is kept as a whole for the water balance, also when the balance is switched off.
    // When the section is absent this is the empty mapping that optional_section returns.
    _wb_config = water_balance;

    const Value& output = optional_section(sim_config, "output", where);
    if (const Value* v = output.find("plot")) plot = truth_value(*v, "output", "plot", where);

    // The model classes are resolved again when the run starts; checking
    // them here stops a misspelt name before the results folder is made.
    if (!custom_photothermal_model) photothermal_class(sim_config, where);
    if (!custom_dev_strategy) strategy_class(sim_config, where);

    // The folder of the master file, not the working folder, is the base for the relative paths
    // below.
    const fs::path base = config_base_folder(sim_config);
    const Value& data = required_section(sim_config, "data", where);
    // Every hourly series must cover the run before anything is written.
    {
        // This name is used in the error texts only, as the weather has already been loaded. An
        // entry that is missing or not text therefore falls back to a general phrase instead of
        // raising an error of its own.
        std::string weather_file = "the weather workbook";
        if (const Value* v = data.find("weather_file"); v && v->is_text())
            weather_file = join_to_base(base, resolve_path_template(v->as_text(), config.cultivar_name)).string();
        const auto needed = static_cast<std::size_t>(grid.hourly_size());
        // The shortest of the six hourly series decides, since the run needs a value from each of
        // them at every hour. If 49 hours are needed and CO2 has 48 values while the others have
        // 49, `rows` is 48 and the weather is refused.
        const std::size_t rows =
            std::min({weather_data.hour.size(), weather_data.T.size(), weather_data.sunrise.size(),
                      weather_data.sunset.size(), weather_data.CO2.size(), weather_data.PAR.size()});
        if (rows < needed)
            throw platform::ValueError("Error loading weather data from " + weather_file + ": the first sheet has " +
                                       platform::int_text(static_cast<std::int64_t>(rows)) +
                                       " hourly rows, the run needs " + platform::int_text(grid.hourly_size()));
        // The daily sheet is read only when the master file's own section
        // switches the balance on; switched on by its parameter file alone,
        // the balance would have no daily weather to run on.
        if (water_balance_enabled && !weather_data.water_balance_df)
            throw platform::ValueError("'water_balance.enabled' of " + where +
                                       " switches the soil water balance on, but " + weather_file +
                                       " was read without its 'water_balance' sheet of daily weather: the sheet is "
                                       "read only when the master file's own 'water_balance' section sets "
                                       "'enabled', not its parameter file");
    }
    // A given emergence hour must lie within the run's hours: before it the
    // arrays have no step, after it the run would simulate nothing. On the
    // day grid the weather's extra last hour opens a day with no period in
    // the arrays, so the last hour there is the one before it.
    if (const std::optional<double>& e = config.photothermal_params.emergence) {
        // Hours count from 0. With 49 hourly rows the last index is 48, which is the last hour on
        // the hour grid; on the day grid index 48 would open a third day, so the limit there is
        // 47.
        const std::int64_t last_hour = grid.hourly_size() - (grid.is_day() ? 2 : 1);
        // The finite test comes first because infinity equals its own floor and would pass as
        // whole. The value is held as a real but must be a whole hour: 12.0 is accepted, 12.5 is
        // not.
        if (!std::isfinite(*e) || *e != std::floor(*e) || *e < 0.0 || *e > static_cast<double>(last_hour))
            throw platform::ValueError("'emergence' of " + photothermal_file(sim_config, base, config.cultivar_name) +
                                       " must be a whole hour from 0 to " + platform::int_text(last_hour) +
                                       " (the run's last hour), got " + platform::float_text(*e));
    }
    // Used when data.results_dir is left out; being relative, it lands beside the master file, not
    // in the working folder.
    std::string results_dir = "Results/";
    if (const Value* v = data.find("results_dir")) results_dir = path_value(*v, "data", "results_dir", where);
    const Value& models = required_section(sim_config, "models", where);
    // The metabolic section may be missing altogether, and each key may be missing by itself: the
    // three defaults below stand independently of one another.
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
    regulatory_config =
        optional_yaml(models, "regulatory", "config_file", base, where, "the regulatory configuration");
    // Like the regulatory file above, this one is only loaded here. Its content is examined in
    // check_signalling, which finds both mappings and their `source` phrases in the members.
    hormone_config = optional_yaml(models, "abiotic", "params_file", base, where, "the abiotic-stress parameters");

    // The folders are only worked out here, not created. An absolute path in the file replaces the
    // base instead of being appended to it.
    dir_results = join_to_base(base, results_dir);
    dir_fba = join_to_base(base, model_dir);
    // The model and bounds files are stored as written, without being joined to `dir_fba` or
    // tested for existence here.
    metabolic_model_file = model_file;
    metabolic_bounds_file = bounds_file;
}

// Checks that the regulatory model and the hormone parameters can serve the stresses this run
// switches on. It must follow read, whose switches, agents, parameter mappings and message phrase
// it uses. It changes no settings: the result is either a normal return or an exception.
void RunSettings::check_signalling(const RegulatoryModel& regulatory_model) const {
    const std::string& where = config_where;
    const OptionalYaml& regulatory = regulatory_config;
    const OptionalYaml& hormones = hormone_config;
    std::vector<std::string> agents;
    // The drought response counts as present only when the model has both its ABA pathway
    // configuration and its root analysis; one without the other is treated as no network.
    const bool drought_network = regulatory_model.aba_pathway_config && regulatory_model.rsa_analysis;
    // Only the fixed stress window by itself insists on the network. With the soil water balance
    // switched on, a missing network is accepted and no drought agent is listed below.
    if (water_stress && !water_balance_enabled && !drought_network)
        throw platform::ValueError("'water_stress.enabled' is set in " + where + ", but " + regulatory.source +
                                   " has no 'Drought_tolerance_pathway' under 'regulatory_networks' for the "
                                   "plant to answer it with");
    // Collects the agents this run will use, so that unused ones need not be known to the model.
    // Water stress is added when either source of drought is on and the network exists; a run with
    // the water balance and a pathogen but no drought network checks the pathogen's agent alone.
    if ((water_stress || water_balance_enabled) && drought_network) agents.push_back("water_stress");
    if (is_priming) agents.push_back(priming_agent);
    if (is_pathogen) agents.push_back(biotic_agent);
    regulatory_model.check_agents_for_run(agents);
    // The pools are read here for the errors they may raise, and the results are dropped. Each
    // call gets the defaults of the model that owns the hormone, ABA from the abiotic-stress model
    // and the other three from the immune system, so the pairs must stay matched.
    read_hormone_pool(hormones.value, "aba", AbioticStressModel::ABA_DEFAULTS, hormones.source);
    read_hormone_pool(hormones.value, "sa", ImmuneSystemModel::SA_DEFAULTS, hormones.source);
    read_hormone_pool(hormones.value, "ja", ImmuneSystemModel::JA_DEFAULTS, hormones.source);
    read_hormone_pool(hormones.value, "et", ImmuneSystemModel::ET_DEFAULTS, hormones.source);
    read_priming_time_constants(hormones.value, hormones.source);
    // The constant of the particular agent is looked up only with priming on, since without it
    // `priming_agent` may be empty.
    if (is_priming) priming_time_constant(hormones.value, priming_agent, hormones.source);
}

// Works in two stages. First the keys present are read and type-checked, whether or not the
// microbiota is switched on; then, for an enabled section with a path, the ranges, the folder and
// the workbook are checked. Keys that are absent or left empty keep the members' initial values.
void RunSettings::read_morvex(const Value& sim_config, const std::string& where) {
    const Value& section = optional_section(sim_config, "morvex", where);
    if (const Value* v = section.find("enabled"); v && !v->is_none())
        morvex_enabled = truth_value(*v, "morvex", "enabled", where);
    // The path is held locally because `morvex_path` is to receive the absolute form, and only
    // after the folder has been found.
    std::string path;
    if (const Value* v = section.find("path"); v && !v->is_none()) path = path_value(*v, "morvex", "path", where);
    if (const Value* v = section.find("parameters_file"); v && !v->is_none())
        morvex_parameters_file = path_value(*v, "morvex", "parameters_file", where);
    if (const Value* v = section.find("start_bound_threshold"); v && !v->is_none())
        morvex_start_bound_threshold = real_value(*v, "morvex", "start_bound_threshold", where);
    if (const Value* v = section.find("start_bound_window_days"); v && !v->is_none())
        morvex_start_bound_window_days = whole_number(*v, "morvex", "start_bound_window_days", where);
    // Past this point a path is given and the section is on. Returning here keeps the values read
    // so far but skips the range and file checks, so a window of 0 days is tolerated in a section
    // that is switched off.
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
    // The test fails for a path that does not exist as well as for one that names a file, and both
    // get the same message.
    if (!fs::is_directory(folder))
        throw platform::FileNotFoundError("'morvex.path' of " + where + " names the microbial data folder " +
                                          platform::quoted_text(folder.string()) + ", which is not a folder");
    // Made absolute so that a later change of the working folder cannot move it. From /work, a
    // master file runs/a.yaml with the path ../micro gives runs/../micro and then /work/micro. The
    // ".." is removed by text alone, without following symbolic links.
    morvex_path = fs::absolute(folder).lexically_normal().string();
    // Tested before the path is built, because joining an empty name to the folder would give the
    // folder itself and a misleading message about a missing workbook.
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
    // The workbook is opened only to see whether it can be read, and the opened object is dropped
    // at once. A platform error is rethrown as a ValueError that names the setting and the file
    // and keeps the original text; other exceptions pass through unchanged.
    try {
        platform::Workbook::open(workbook);
    } catch (const platform::Error& e) {
        throw platform::ValueError("'morvex.parameters_file' of " + where + " names " +
                                   platform::quoted_text(workbook.string()) +
                                   ", which cannot be read as a workbook: " + e.what());
    }
}

}  // namespace sylvara
