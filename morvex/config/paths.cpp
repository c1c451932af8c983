/*
 * Turns settings into folder paths. Each folder function takes its parent from root, data_dir or
 * results_dir and joins one name read by env, which goes through setting and so through
 * load_settings; the settings files are thus in the environment before getenv runs. With
 * MORVEX_ROOT=/srv, DATA_FOLDER=data and MODELS_FOLDER=models, models_dir gives /srv/data/models.
 */
#include "morvex/config/paths.h"

#include <cstdlib>
#include <mutex>

#include "morvex/config/env_file.h"
#include "morvex/config/json_list.h"
#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"

namespace morvex::paths {

namespace {

// Guards found_settings_file: load_settings writes it under this flag, and root_env passes the
// same flag before reading it.
std::once_flag settings_loaded;
std::string found_settings_file;

// An absolute name replaces the parent, as the path operator does: "/srv" joined with "/tmp/x"
// gives "/tmp/x".
std::string join(const std::string& parent, const std::string& name) {
    return (std::filesystem::path(parent) / std::filesystem::path(name)).string();
}

}  // namespace

std::filesystem::path application_folder() { return platform::program_folder(); }

std::string load_settings_files(const std::filesystem::path& application_folder) {
    std::string found;
    if (const auto upward = find_upward(application_folder, ".env")) {
        found = upward->string();
        logger().info("Settings file found above the application: " + found);
        load_env_file(*upward);
    }
    load_env_file(application_folder / "morvex" / "config" / ".env");
    return found;
}

void load_settings() {
    // If the load throws, the flag stays unset and the next caller tries again.
    std::call_once(settings_loaded, [] { found_settings_file = load_settings_files(application_folder()); });
}

std::string root_env() {
    load_settings();
    return found_settings_file;
}

std::optional<std::string> setting(const std::string& key) {
    load_settings();
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied out, because a later change to the environment may invalidate getenv's pointer.
    return std::string(value);
}

std::vector<std::string> setting_list(const std::string& key) {
    const auto text = setting(key);
    // A present but empty text passes this test and goes to the decoder, while env refuses it.
    if (!text) throw platform::TypeError(key + " env parameter not defined in .env file");
    return decode_json_list(*text);
}

std::string root() {
    const auto value = setting("MORVEX_ROOT");
    if (value && !value->empty()) return *value;
    return std::filesystem::current_path().string();
}

std::string env(const std::string& name) {
    const auto value = setting(name);
    if (!value || value->empty()) throw platform::ValueError(name + " env parameter not defined in .env file");
    return *value;
}

std::string data_dir() {
    const std::string parent = root();
    return join(parent, env("DATA_FOLDER"));
}

std::string results_dir() {
    const std::string parent = root();
    return join(parent, env("RESULTS_FOLDER"));
}

std::string temp_dir() {
    const std::string parent = root();
    return join(parent, env("TEMP_FOLDER"));
}

std::string models_dir() {
    // Resolved in its own statement: as two arguments of join, the order in which missing keys are
    // reported would be unspecified.
    const std::string parent = data_dir();
    return join(parent, env("MODELS_FOLDER"));
}

std::string constraints_dir() {
    const std::string parent = data_dir();
    return join(parent, env("CONSTRAINTS_FOLDER"));
}

std::string regnets_dir() {
    const std::string parent = data_dir();
    return join(parent, env("REGNETS_FOLDER"));
}

std::string genotypes_dir() {
    const std::string parent = data_dir();
    return join(parent, env("GENOTYPES_FOLDER"));
}

std::string batch_data_dir() {
    const std::string parent = data_dir();
    return join(parent, env("BATCH_FOLDER"));
}

// Shares BATCH_FOLDER with batch_data_dir, so changing that setting renames both folders.
std::string batch_results_dir() {
    const std::string parent = results_dir();
    return join(parent, env("BATCH_FOLDER"));
}

std::string errors_dir() {
    const std::string parent = results_dir();
    return join(parent, env("ERRORS_FOLDER"));
}

std::string logs_dir() {
    const std::string parent = results_dir();
    return join(parent, env("LOGS_FOLDER"));
}

}  // namespace morvex::paths
