#pragma once
// The microbial simulator's settings and folder layout.
//
// Once per process, before the first setting is read, the settings files are
// loaded into the environment: the nearest ".env" found from the folder of
// the executable upward to the root of the file system, then
// "morvex/config/.env" beside the executable. Neither replaces a variable
// already set, so the environment wins over both files and the file found
// upward wins over the shipped one. The file found upward is named in an
// info line.
//
// Every folder is resolved anew at each call from the environment (nothing
// is cached), under the root: MORVEX_ROOT, or the working directory when it
// is unset or empty. Folder names have no defaults: a missing or empty one
// raises the ValueError "{name} env parameter not defined in .env file", the
// parent's key before the folder's own. Nothing is created or tested on disk.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvex::paths {

// Loads the settings files, once per process; every operation below calls it.
void load_settings();

// The search and the two loads from `application_folder`, done now (for
// start-up and tests): returns the file the upward search found, or "".
std::string load_settings_files(const std::filesystem::path& application_folder);

// The folder of the running executable.
std::filesystem::path application_folder();

// The settings file the upward search found at the process's load, or "".
std::string root_env();

// A setting as the environment holds it now: absent, or its text (maybe empty).
std::optional<std::string> setting(const std::string& key);
// A setting holding a JSON list of names, decoded: TypeError
// "{key} env parameter not defined in .env file" when absent, ValueError when
// not valid JSON, TypeError when not a list of texts.
std::vector<std::string> setting_list(const std::string& key);

// The root folder (internal to the layout, public for tests).
std::string root();
// The value of a folder key; ValueError when missing or empty.
std::string env(const std::string& name);

std::string data_dir();
std::string results_dir();
std::string temp_dir();
std::string models_dir();
std::string constraints_dir();
std::string regnets_dir();
std::string genotypes_dir();
std::string batch_data_dir();
std::string batch_results_dir();
std::string errors_dir();
std::string logs_dir();

}  // namespace morvex::paths
