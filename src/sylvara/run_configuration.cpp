/*
 * Prepares the input of a run from one master YAML file. load_run_configuration() reads the file,
 * merges the overrides, settles the cultivar, then builds the parameter set, loads the weather and
 * folds in the water-balance parameters. The order matters, because the cultivar fills the path
 * templates and the run's hourly size is passed to the weather loader. The small readers check one
 * section or value each and name the key and the file in their errors. Relative weather and
 * water-balance paths are taken from the master file's folder.
 */
#include "src/sylvara/run_configuration.h"

#include <cmath>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/text/number_text.h"
#include "src/sylvara/time_grid.h"
#include "src/utilities/load_water_balance_params.h"

namespace sylvara {

namespace fs = std::filesystem;
using platform::Value;

namespace {

// "section.key"; a top-level key is named alone.
std::string key_name(const std::string& section, const std::string& key) {
    if (section.empty()) return key;
    if (key.empty()) return section;
    return section + "." + key;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading the master mapping

const Value& required_section(const Value& config, const std::string& section, const std::string& where) {
    // A missing section or an unusable master mapping is a KeyError, while a section that is
    // present with the wrong shape is a TypeError. The reference returned points into `config` and
    // is good only while that section stays in place.
    if (!config.is_map())
        throw platform::KeyError(platform::quoted_text(section) + ": " + where + " is " +
                                 (config.is_none() ? std::string("empty") : "not a mapping"));
    const Value* value = config.find(section);
    if (!value) throw platform::KeyError(platform::quoted_text(section) + ": missing from " + where);
    if (!value->is_map())
        throw platform::TypeError("Section " + platform::quoted_text(section) + " of " + where +
                                  " must be a mapping, got " + value->type_name());
    return *value;
}

const Value& optional_section(const Value& config, const std::string& section, const std::string& where) {
    // Static because a reference to it is returned; callers can search the result without testing
    // for an absent section.
    static const Value empty{Value::Map{}};
    if (!config.is_map()) return empty;
    const Value* value = config.find(section);
    if (!value) return empty;
    // A section name written with nothing under it reads as an empty value;
    // it is refused like any other non-mapping.
    if (!value->is_map())
        throw platform::TypeError("Section " + platform::quoted_text(section) + " of " + where +
                                  " must be a mapping, got " + value->type_name());
    return *value;
}

// Only presence is checked. A key written with a null value is returned as it is, and the typed
// reader that receives it decides whether null is acceptable.
const Value& required_key(const Value& section_map, const std::string& section, const std::string& key,
                          const std::string& where) {
    if (const Value* value = section_map.find(key)) return *value;
    throw platform::KeyError(platform::quoted_text(key) + ": " + key_name(section, key) + " is missing from " + where);
}

// Accepts a real that holds a whole value, so 24.0 gives 24, while 24.5, NaN and infinity are
// refused.
std::int64_t whole_number(const Value& value, const std::string& section, const std::string& key,
                          const std::string& where) {
    if (value.is_int()) return value.as_int();
    if (value.is_real()) {
        const double real = value.as_real();
        // The bound lies just under 2^53 (about 9.007e15), below which a double holds each integer
        // exactly; it also keeps the cast within the range of int64.
        if (std::isfinite(real) && real == std::trunc(real) && std::fabs(real) < 9.0e15)
            return static_cast<std::int64_t>(real);
    }
    throw platform::TypeError(key_name(section, key) + " of " + where + " must be a whole number, got " +
                              value.type_name() + " " + value.repr());
}

// A key with nothing after it counts as false. Numbers and texts are refused rather than
// converted.
bool truth_value(const Value& value, const std::string& section, const std::string& key, const std::string& where) {
    if (value.is_bool()) return value.as_bool();
    if (value.is_none()) return false;
    throw platform::TypeError(key_name(section, key) + " of " + where + " must be true or false, got " +
                              value.type_name() + " " + value.repr());
}

std::string text_value(const Value& value, const std::string& section, const std::string& key,
                       const std::string& where) {
    if (value.is_text()) return value.as_text();
    throw platform::TypeError(key_name(section, key) + " of " + where + " must be a text, got " + value.type_name() +
                              " " + value.repr());
}

std::string path_value(const Value& value, const std::string& section, const std::string& key,
                       const std::string& where) {
    std::string text = text_value(value, section, key, where);
    // The file system would read the path only up to the NUL.
    if (text.find('\0') != std::string::npos)
        throw platform::ValueError(key_name(section, key) + " of " + where +
                                   " holds a NUL character, which no path can contain");
    return text;
}

// ---------------------------------------------------------------------------
// Paths

fs::path folder_of(const std::string& path) { return fs::path(path).parent_path(); }

// Reads back the "_config_path" that load_run_configuration() stores at the top level of the
// mapping. Without it the result is an empty path, which join_to_base() takes as no base at all.
fs::path config_base_folder(const Value& simulation_config) {
    if (!simulation_config.is_map()) return {};
    const Value* path = simulation_config.find("_config_path");
    if (!path || !path->is_text()) return {};
    return folder_of(path->as_text());
}

// With base "conf", "weather.xlsx" becomes "conf/weather.xlsx"; an absolute path is kept. A master
// file given by bare name has an empty folder, so relative paths then stay relative to the working
// directory.
fs::path join_to_base(const fs::path& base, const std::string& path) {
    const fs::path p(path);
    if (p.is_absolute() || base.empty()) return p;
    return base / p;
}

// The size is the number of hours plus one: 10 with "day" gives 241, 10 with "hour" gives 11. Any
// type other than "day" is counted in hours.
std::int64_t hourly_input_size(std::int64_t simulation_time, const std::string& time_step_type) {
    check_simulation_time(simulation_time, "the simulation configuration");
    return time_step_type == "day" ? simulation_time * 24 + 1 : simulation_time + 1;
}

// ---------------------------------------------------------------------------
// Merge and cultivar

void merge_config_override(Value& config, const Value& config_override) {
    // The merge goes two levels deep: {simulation: {cultivar: x}} changes that one key and keeps
    // the rest of the section, but a mapping nested inside a section is replaced whole. Both shape
    // checks come before the first write, so a refused override leaves `config` untouched.
    if (config_override.is_none()) return;
    if (!config_override.is_map())
        throw platform::TypeError("The configuration override must be a mapping of sections, got " +
                                  config_override.type_name());
    if (!config.is_map()) throw platform::TypeError("The configuration must be a mapping of sections");
    Value::Map& sections = config.as_map();
    for (const auto& [name, value] : config_override.as_map()) {
        Value* current = sections.find(name);
        if (value.is_map() && current && current->is_map()) {
            Value::Map& section = current->as_map();
            for (const auto& [key, entry] : value.as_map()) section.insert_or_assign(key, entry);
        } else {
            // Reached when the section is new or when either side is not a mapping. A null
            // override therefore replaces a whole section, and the section readers refuse it
            // later.
            sections.insert_or_assign(name, value);
        }
    }
}

// A non-empty argument wins, then simulation.cultivar, then "default". With an argument the
// simulation section is not consulted here, so its absence shows only when a later step needs it.
std::string choose_cultivar(const Value& config, const std::optional<std::string>& cultivar,
                            const std::string& where) {
    std::string chosen;
    if (cultivar && !cultivar->empty()) {
        chosen = *cultivar;
    } else {
        const Value& simulation = required_section(config, "simulation", where);
        const Value* value = simulation.find("cultivar");
        if (!value || value->is_none()) {
            chosen = "default";
        } else if (value->is_text()) {
            chosen = value->as_text();
        } else if (value->is_number() || value->is_bool()) {
            // An unquoted cultivar such as 42 is a number in YAML; its text form is used as the
            // name.
            chosen = value->str();
        } else {
            throw platform::TypeError("simulation.cultivar of " + where + " must be a text, got " +
                                      value->type_name());
        }
        // An empty text in the file counts as no cultivar, as an empty argument does.
        if (chosen.empty()) chosen = "default";
    }
    // The cultivar becomes part of file paths.
    check_cultivar_name(chosen);
    return chosen;
}

// ---------------------------------------------------------------------------
// from_config, up to the constructor

LoadedRunConfiguration load_run_configuration(const std::string& config_file,
                                              const std::optional<std::string>& cultivar,
                                              const Value& config_override) {
    const std::string where = "the master configuration " + platform::quoted_text(config_file);

    // 1-3: the file, the overrides, the file's own path.
    Value config = platform::load_yaml_file(config_file);
    // Tested before the merge, so overrides cannot stand in for an empty file.
    if (config.is_none()) throw platform::KeyError("'simulation': " + where + " is empty");
    if (!config.is_map())
        throw platform::TypeError(where + " must be a mapping of sections, got " + config.type_name());
    merge_config_override(config, config_override);
    // Written after the merge, so an override that carries this key cannot displace the real path.
    config.as_map().insert_or_assign("_config_path", Value(config_file));

    // 4-5: cultivar and parameter set (which reads the file again from disk).
    const std::string chosen = choose_cultivar(config, cultivar, where);
    // Only the path and the cultivar are passed, so the other overrides merged into `config` do
    // not reach this parameter set. Passing `chosen` keeps its cultivar the same as the one used
    // for the paths below.
    SylvaraConfig parameters = SylvaraConfig::from_config_file(config_file, chosen);

    // 6-7: the weather workbook against the master file's folder.
    const fs::path base = folder_of(config_file);
    const Value& data = required_section(config, "data", where);
    const std::string weather_template = path_value(required_key(data, "data", "weather_file", where), "data",
                                                    "weather_file", where);
    const fs::path weather_path = join_to_base(base, resolve_path_template(weather_template, chosen));

    // 8: the water-balance flag as the file and the overrides give it,
    // before the parameter file is merged in.
    bool water_balance_enabled = false;
    {
        // No section, or a section without `enabled`, leaves the flag false.
        const Value& water_balance = optional_section(config, "water_balance", where);
        if (const Value* enabled = water_balance.find("enabled"))
            water_balance_enabled = truth_value(*enabled, "water_balance", "enabled", where);
    }

    // 9-10: the hourly size of the run and the weather.
    const Value& simulation = required_section(config, "simulation", where);
    const std::int64_t simulation_time = whole_number(
        required_key(simulation, "simulation", "simulation_time", where), "simulation", "simulation_time", where);
    // hourly_input_size() checks again with a general wording; checking here first lets the error
    // name the master file.
    check_simulation_time(simulation_time, where);
    std::string time_step_type = "hour";
    if (const Value* type = simulation.find("time_step_type"))
        time_step_type = text_value(*type, "simulation", "time_step_type", where);
    // The size is in hours whatever the time step: 30 with "day" asks for 721.
    WeatherData weather = load_weather_data(weather_path.parent_path(), weather_path.filename(),
                                            water_balance_enabled,
                                            hourly_input_size(simulation_time, time_step_type));

    // 11: the results folder template; the constructor joins it.
    {
        // at() finds the section because required_section() accepted "data" above. Only the
        // placeholders are filled in here, and a missing results_dir is left missing.
        Value::Map& data_map = config.as_map().at("data").as_map();
        if (Value* results_dir = data_map.find("results_dir")) {
            const std::string text = path_value(*results_dir, "data", "results_dir", where);
            *results_dir = Value(resolve_path_template(text, chosen));
        }
    }

    // 12: the water-balance parameter file, whatever `enabled` says; the
    // section's own keys win over the file's.
    if (Value* section = config.as_map().find("water_balance"); section && section->is_map()) {
        if (const Value* params_file = section->find("params_file")) {
            const fs::path path =
                join_to_base(base, path_value(*params_file, "water_balance", "params_file", where));
            Value loaded = load_water_balance_params(path);
            if (!loaded.is_map())
                throw platform::ValueError("The water balance parameters in " + platform::quoted_text(path.string()) +
                                           " must be a mapping, got " + loaded.type_name());
            // The file's map is the base and the section is laid over it: {a: 1, b: 2} in the file
            // with {a: 5} in the section gives {a: 5, b: 2}. It is built apart because the loop
            // still reads the section it will replace, and the section's `params_file` key is not
            // carried over.
            Value::Map merged = std::move(loaded.as_map());
            for (const auto& [key, value] : section->as_map())
                if (key != "params_file") merged.insert_or_assign(key, value);
            *section = Value(std::move(merged));
        }
    }

    // `data` and `simulation` refer into `config`, so they must not be used once it has been
    // moved.
    return LoadedRunConfiguration{std::move(parameters), std::move(config), std::move(weather)};
}

}  // namespace sylvara
