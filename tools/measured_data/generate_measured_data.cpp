// Writes the bundled measured-data workbook of young olive trees, or checks
// that a workbook holds exactly what the generator makes.
//
//   generate_measured_data write FILE   writes the workbook at FILE
//   generate_measured_data check FILE   compares it sheet by sheet, exit
//                                       status 1 on the first difference

#include <iostream>
#include <string>

#include "platform/core/files.h"
#include "platform/core/errors.h"
#include "tools/measured_data/measured_data.h"

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    if (argc != 3 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
        std::cerr << "usage: generate_measured_data write|check FILE\n";
        return 2;
    }
    const std::string path = argv[2];
    const auto& data = torvalin_tools::bundled_measured_data();
    try {
        if (std::string(argv[1]) == "check") {
            const auto problem = torvalin_tools::measured_data_difference(path, data);
            if (!problem.empty()) {
                std::cerr << path << ": " << problem << "\n";
                return 1;
            }
            std::cout << path << ": matches the generator\n";
            return 0;
        }
        torvalin_tools::write_measured_data(path, data);
        std::cout << "wrote " << path << " (" << data.rows.size() << " measurements from " << data.sources.size()
                  << " sources)\n";
        return 0;
    } catch (const platform::Error& e) {
        std::cerr << e.kind() << ": " << e.what() << "\n";
        return 1;
    }
}
