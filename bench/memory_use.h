#pragma once
// What a bench process holds in memory, for benches that print it.

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bench {

// The most the process has held at any time [MB].
inline double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

// What the process holds now [MB], from /proc; 0 where there is none.
inline double current_rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

}  // namespace bench
