#pragma once
// Where the window keeps uploaded weather files and result workbooks, and
// which columns an uploaded weather file must have. Each setting comes from
// the environment variable of the same name, read once per process.

#include <set>
#include <string>
#include <vector>

namespace sylvara {

struct GuiFolderSettings {
    std::string WEATHER_UPLOAD_DIR;
    // Split at every comma, untrimmed, empty names kept.
    std::set<std::string> WEATHER_REQUIRED_COLUMNS;
    // The same names in the order the text gives them, each once: the
    // weather upload tests and reports them in this order.
    std::vector<std::string> WEATHER_REQUIRED_COLUMN_ORDER;
    std::string RESULTS_UPLOAD_DIR;
};

inline constexpr const char* DEFAULT_WEATHER_UPLOAD_DIR = "data/Zazed_Ezez/shared";
inline constexpr const char* DEFAULT_WEATHER_REQUIRED_COLUMNS = "Hour,Temperature,Sunrise,Sunset,CO2,Light";
inline constexpr const char* DEFAULT_RESULTS_UPLOAD_DIR = "Results";

// Reads the three variables now; a variable that is set wins even when empty.
GuiFolderSettings read_gui_folder_settings();

// The settings as read on the first call; later changes of the environment
// are not seen.
const GuiFolderSettings& gui_folder_settings();

}  // namespace sylvara
