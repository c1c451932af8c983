/*
 * Reads the folder and weather-column settings from the environment, falling back to the defaults
 * for variables that are not set. The column text is split once into an ordered list without
 * repeats, and the lookup set is built from that list, so both hold the same names. The cached
 * accessor wraps the plain reader, which looks at the environment afresh on each call.
 */
#include "src/config/config.h"

#include <algorithm>
#include <cstdlib>

namespace sylvara {

namespace {

std::string environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

// The pieces between the commas, in order, each once.
std::vector<std::string> split_columns(const std::string& text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A repeat is dropped and the first position kept: "Hour,CO2,Hour" gives Hour, CO2.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

}  // namespace

GuiFolderSettings read_gui_folder_settings() {
    GuiFolderSettings settings;
    settings.WEATHER_UPLOAD_DIR = environment_or("WEATHER_UPLOAD_DIR", DEFAULT_WEATHER_UPLOAD_DIR);
    settings.WEATHER_REQUIRED_COLUMN_ORDER =
        split_columns(environment_or("WEATHER_REQUIRED_COLUMNS", DEFAULT_WEATHER_REQUIRED_COLUMNS));
    settings.WEATHER_REQUIRED_COLUMNS = std::set<std::string>(settings.WEATHER_REQUIRED_COLUMN_ORDER.begin(),
                                                              settings.WEATHER_REQUIRED_COLUMN_ORDER.end());
    settings.RESULTS_UPLOAD_DIR = environment_or("RESULTS_UPLOAD_DIR", DEFAULT_RESULTS_UPLOAD_DIR);
    return settings;
}

const GuiFolderSettings& gui_folder_settings() {
    // Initialised once, even when several threads make the first call together.
    static const GuiFolderSettings settings = read_gui_folder_settings();
    return settings;
}

}  // namespace sylvara
