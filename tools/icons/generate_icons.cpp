// Writes the window's icons, or checks that the icons in a folder are what
// the generator draws.
//
//   generate_icons write DIR   writes every icon as DIR/{name}.png
//   generate_icons check DIR   compares them pixel by pixel, exit status 1
//                              when one is missing or differs

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <QImage>
#include <QString>

#include "platform/core/files.h"
#include "platform/core/errors.h"
#include "tools/icons/icons.h"

namespace {

int check(const std::filesystem::path& dir) {
    int status = 0;
    for (const auto& spec : torvalin_tools::bundled_icons()) {
        const auto path = dir / spec.file;
        std::string problem = std::filesystem::exists(path)
                                  ? torvalin_tools::icon_difference(spec, QImage(QString::fromStdString(path.string())))
                                  : "missing";
        if (problem.empty()) {
            std::cout << path.string() << ": matches the generator\n";
        } else {
            std::cerr << path.string() << ": " << problem << "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    if (argc != 3 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
        std::cerr << "usage: generate_icons write|check DIR\n";
        return 2;
    }
    try {
        if (std::string(argv[1]) == "check") return check(argv[2]);
        for (const auto& path : torvalin_tools::write_icons(argv[2])) std::cout << "wrote " << path.string() << "\n";
        return 0;
    } catch (const platform::Error& e) {
        std::cerr << e.kind() << ": " << e.what() << "\n";
        return 1;
    }
}
