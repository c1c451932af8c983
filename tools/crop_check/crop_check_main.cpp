// Prints the bundled crops beside published growth data.
//
//   crop_check [DATA_DIR] [--days N]
//
// DATA_DIR is the bundled data folder (default data/Zazed_Ezez); --days
// shortens every run to N days (default: each configuration's own length).
// The exit status is 1 when a run fails, 0 otherwise, whatever the figures.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/core/files.h"
#include "tools/crop_check/crop_check.h"

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    std::filesystem::path data_dir = "data/Zazed_Ezez";
    int days = 0;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--days" && k + 1 < argc) {
            days = std::atoi(argv[++k]);
            if (days <= 0) {
                std::cerr << "crop_check: --days needs a positive number of days, got '" << argv[k] << "'\n";
                return 2;
            }
        } else if (!arg.empty() && arg[0] != '-') {
            data_dir = arg;
        } else {
            std::cerr << "usage: crop_check [DATA_DIR] [--days N]\n";
            return 2;
        }
    }
    int status = 0;
    int outside = 0;
    for (const torvalin_tools::BundledCrop& crop : torvalin_tools::bundled_crops()) {
        try {
            const auto figures = torvalin_tools::run_and_measure(data_dir, crop, days);
            const auto rows = torvalin_tools::check_rows(crop, figures);
            for (const auto& row : rows)
                if (!row.within()) ++outside;
            std::cout << torvalin_tools::table_text(crop, rows);
        } catch (const std::exception& e) {
            std::cerr << "crop_check: " << crop.config << ": " << e.what() << '\n';
            status = 1;
        }
    }
    std::cout << outside << " figure(s) outside their range\n";
    return status;
}
