#pragma once
// A run's configuration from its master file: the overrides laid over the
// file section by section, the file's own path kept under "_config_path",
// the cultivar filled into the path templates, and the parameter set, the
// hourly weather and the water-balance parameters loaded. Sylvara's
// from_config is load_run_configuration followed by the constructor.
//
// Relative paths of the master file are taken against the file's folder
// (the working folder when the path has none); an absolute one stands by
// itself. "{cultivar}" is filled into data.weather_file, data.results_dir
// and the per-model params_file entries only.
//
// A missing required key raises a KeyError naming the key and the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "src/parameters/parameters.h"
#include "src/utilities/load_weather_data.h"

namespace sylvara {

// Everything the driver's constructor is given.
struct LoadedRunConfiguration {
    SylvaraConfig config;
    // The master mapping with the overrides applied, "_config_path" set,
    // data.results_dir filled and the water-balance file merged in.
    platform::Value simulation_config;
    WeatherData weather_data;
};

// The steps of Sylvara.from_config before the constructor, in order: read
// the master file, merge `config_override` (None or an empty mapping for
// none), record "_config_path", choose the cultivar (`cultivar` when given
// and non-empty), load the parameter set, the weather (hourly, with the
// water-balance sheet when water_balance.enabled) and, when
// water_balance.params_file is named, the water-balance parameters.
LoadedRunConfiguration load_run_configuration(const std::string& config_file,
                                              const std::optional<std::string>& cultivar = std::nullopt,
                                              const platform::Value& config_override = platform::Value());

// Lays `config_override` over `config`: a section given as a mapping over a
// section that is a mapping updates it key by key (nested mappings inside
// are replaced whole); any other value replaces or adds the section.
// `config` must be a mapping; `config_override` None or a mapping.
void merge_config_override(platform::Value& config, const platform::Value& config_override);

// The cultivar of a run: `cultivar` when given and non-empty, else
// simulation.cultivar of `config`, else "default". It must be a plain name.
std::string choose_cultivar(const platform::Value& config, const std::optional<std::string>& cultivar,
                            const std::string& where);

// The folder part of a path as written ("" when it has none).
std::filesystem::path folder_of(const std::string& path);
// The folder of the master file recorded under "_config_path" of a
// configuration mapping; "" when the key is absent.
std::filesystem::path config_base_folder(const platform::Value& simulation_config);
// `path` against `base`: an absolute path, or any path with an empty base,
// is used unchanged.
std::filesystem::path join_to_base(const std::filesystem::path& base, const std::string& path);

// Hourly steps the weather must cover: simulation_time * 24 + 1 on the
// grid "day", simulation_time + 1 otherwise (an invalid type is refused
// later by the constructor). A simulation time outside 0 to
// MAX_SIMULATION_TIME is a ValueError, before any arithmetic.
std::int64_t hourly_input_size(std::int64_t simulation_time, const std::string& time_step_type);

// --- reading the master mapping ----------------------------------------------
// `where` names the file in messages ("the master configuration a/b.yaml").

// A section that must be present (KeyError naming it) and a mapping.
const platform::Value& required_section(const platform::Value& config, const std::string& section,
                                        const std::string& where);
// A section that may be absent (an empty mapping then); present, it must be
// a mapping.
const platform::Value& optional_section(const platform::Value& config, const std::string& section,
                                        const std::string& where);
// A key of a section that must be present.
const platform::Value& required_key(const platform::Value& section_map, const std::string& section,
                                    const std::string& key, const std::string& where);

// Typed values of a section's key; `section` and `key` name it in errors
// (a top-level key: the key as `section` and an empty `key`).
// A whole number may be written as a whole real (10.0); a truth value left
// empty counts as false.
std::int64_t whole_number(const platform::Value& value, const std::string& section, const std::string& key,
                          const std::string& where);
bool truth_value(const platform::Value& value, const std::string& section, const std::string& key,
                 const std::string& where);
std::string text_value(const platform::Value& value, const std::string& section, const std::string& key,
                       const std::string& where);
// A text that names a file or folder: a NUL in it is a ValueError.
std::string path_value(const platform::Value& value, const std::string& section, const std::string& key,
                       const std::string& where);

}  // namespace sylvara
