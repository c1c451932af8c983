// Writes the plant's bundled regulatory networks and initial-states
// workbooks, or checks that a folder holds exactly what the generator makes.
//
//   generate_plant_networks write DIR
//   generate_plant_networks check DIR   exit status 1 on a difference

#include <exception>
#include <iostream>
#include <string>

#include "platform/core/files.h"
#include "tools/plant_networks/plant_networks.h"

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    if (argc != 3 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
        std::cerr << "usage: generate_plant_networks write|check DIR\n";
        return 2;
    }
    try {
        if (std::string(argv[1]) == "write") {
            plant_networks::write_bundled(argv[2]);
            std::cout << "wrote the plant networks into " << argv[2] << "\n";
            return 0;
        }
        const auto problems = plant_networks::check_bundled(argv[2]);
        for (const std::string& problem : problems) std::cerr << problem << "\n";
        if (problems.empty()) std::cout << argv[2] << ": matches the generator\n";
        return problems.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "generate_plant_networks: " << e.what() << "\n";
        return 1;
    }
}
