#pragma once
// The bundled window configuration in a temporary folder of its own: a
// folder "Zazed_Ezez" whose entries link to the bundled ones, with the
// window's master file copied and its own "Results", and "morvex" linked
// beside it, so that a real run's relative paths resolve as in the
// repository while its results stay out of it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace gui_test {

namespace fs = std::filesystem;

inline std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BundledGuiData {
public:
    explicit BundledGuiData(const std::string& name)
        : root_(fs::temp_directory_path() / ("torvalin_gui_" + name + "_" + std::to_string(::getpid()))) {
        const fs::path source = fs::path(TORVALIN_SOURCE_DIR) / "data";
        fs::remove_all(root_);
        fs::create_directories(folder());
        for (const auto& entry : fs::directory_iterator(source / "Zazed_Ezez")) {
            const std::string entry_name = entry.path().filename().string();
            if (entry_name == "Results" || entry_name == "simulation_config_GUI.yaml") continue;
            fs::create_symlink(entry.path(), folder() / entry_name);
        }
        fs::copy_file(source / "Zazed_Ezez" / "simulation_config_GUI.yaml", config_file());
        fs::create_directory_symlink(source / "morvex", root_ / "morvex");
    }
    ~BundledGuiData() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    BundledGuiData(const BundledGuiData&) = delete;
    BundledGuiData& operator=(const BundledGuiData&) = delete;

    fs::path folder() const { return root_ / "Zazed_Ezez"; }
    fs::path config_file() const { return folder() / "simulation_config_GUI.yaml"; }
    fs::path results_dir() const { return folder() / "Results" / "GUI_reference"; }
    fs::path root() const { return root_; }

private:
    fs::path root_;
};

}  // namespace gui_test
