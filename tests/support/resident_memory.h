#pragma once
// What a test process holds in memory now, and at most since a mark.

#include <fstream>
#include <string>

namespace test_support {

// A line of /proc/self/status in MB; 0 where there is none.
inline double status_mb(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0.0;
}

inline double resident_mb() { return status_mb("VmRSS"); }

// Starts the peak (VmHWM) again from what the process holds now.
inline void mark_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double peak_mb() { return status_mb("VmHWM"); }

}  // namespace test_support
