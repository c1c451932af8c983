// The executables under a file-size limit (`ulimit -f`): a write past it is
// an error that names the file with the system's reason, not a kill by
// SIGXFSZ, and leaves no temporary behind.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
    int status = 0;  // as waitpid gives it
    std::string output;  // standard output and error together
};

// Runs `args` in `folder` under a file-size limit of `limit` bytes, with
// SIGXFSZ as a fresh process has it, and `environment` added.
Ended run_limited(const std::vector<std::string>& args, rlim_t limit, const fs::path& folder,
                  const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {-1, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], 1);
        ::dup2(pipe_ends[1], 2);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit size_limit{limit, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &size_limit);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    Ended ended;
    char block[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], block, sizeof block)) > 0;) ended.output.append(block, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    ::waitpid(child, &ended.status, 0);
    return ended;
}

std::string how_it_ended(const Ended& ended) {
    if (WIFSIGNALED(ended.status)) return "killed by signal " + std::to_string(WTERMSIG(ended.status));
    return "exit " + std::to_string(WEXITSTATUS(ended.status));
}

// The temporaries under `folder`: files named ".{name}.tmp{pid}_{n}".
std::vector<std::string> temporaries_under(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink()) continue;
        const std::string name = entry.path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name.find(".tmp") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bundled crop configuration in `folder`, its entries linked, shortened
// to ten days on the day-and-night grid; its results in `folder`/Results/run.
fs::path short_run_config(const fs::path& folder) {
    const fs::path bundled = fs::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(bundled)) {
        const std::string name = entry.path().filename().string();
        if (name == "Results" || name.rfind("simulation_config", 0) == 0) continue;
        fs::create_symlink(entry.path(), folder / name);
    }
    std::string text = text_of(bundled / "simulation_config.yaml");
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("simulation_time: 2880", "simulation_time: 10");
    replace("time_step_type: hour", "time_step_type: day");
    replace("results_dir: Results/default_{cultivar}/", "results_dir: Results/run/");
    const fs::path config = folder / "simulation_config.yaml";
    std::ofstream(config) << text;
    return config;
}

class FileSizeLimit : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_file_size_limit_"); }

    // Expects a refusal that names a file under `where` with the system's
    // reason, by an exit status of 1, and no temporary anywhere.
    void expect_a_clear_refusal(const Ended& ended, const fs::path& where) const {
        ASSERT_TRUE(WIFEXITED(ended.status)) << how_it_ended(ended) << "\n" << ended.output;
        EXPECT_EQ(WEXITSTATUS(ended.status), 1) << ended.output;
        EXPECT_NE(ended.output.find("File too large"), std::string::npos) << ended.output;
        EXPECT_NE(ended.output.find(where.string()), std::string::npos) << ended.output;
        EXPECT_EQ(temporaries_under(folder_), std::vector<std::string>{});
    }

    fs::path folder_;
};

// One case per executable that writes files: what it is asked, and the
// folder whose file it must name.
TEST_F(FileSizeLimit, EveryExecutableRefusesAWritePastTheLimitNamingTheFile) {
    const fs::path config = short_run_config(folder_ / "crop");
    // The console run itself, once without a limit: the snapshot to redraw.
    const Ended full = run_limited({SYLVARA_EXECUTABLE, config.string()}, RLIM_INFINITY, folder_);
    ASSERT_TRUE(WIFEXITED(full.status) && WEXITSTATUS(full.status) == 0) << how_it_ended(full) << "\n" << full.output;
    const fs::path snapshot = folder_ / "crop" / "Results" / "run" / "simulation_data.pkl";
    ASSERT_TRUE(fs::is_regular_file(snapshot));
    fs::create_directories(folder_ / "saved");
    fs::copy_file(snapshot, folder_ / "saved" / "simulation_data.pkl");
    fs::remove_all(folder_ / "crop" / "Results" / "run");
    // The microbial runner's folders under a root of the test's own.
    fs::create_directories(folder_ / "morvex_root" / "data");
    fs::create_directory_symlink(fs::path(TORVALIN_SOURCE_DIR) / "data" / "morvex", folder_ / "morvex_root" / "data" / "morvex");
    fs::create_directories(folder_ / "weather");
    fs::create_directories(folder_ / "measured");
    // The checks run in folders of their own under the temporary folder.
    fs::create_directories(folder_ / "tmp");
    const std::vector<std::pair<std::string, std::string>> temporary_folder = {{"TMPDIR", (folder_ / "tmp").string()}};
    const std::string bundled_crops = (fs::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez").string();

    const struct {
        const char* what;
        std::vector<std::string> args;
        fs::path named;  // a folder whose file the error names
        std::vector<std::pair<std::string, std::string>> environment;
    } cases[] = {
        {"sylvara", {SYLVARA_EXECUTABLE, config.string()}, folder_ / "crop" / "Results" / "run", {}},
        {"replot_figures", {REPLOT_FIGURES_EXECUTABLE, (folder_ / "saved" / "simulation_data.pkl").string(), (folder_ / "figures").string()},
         folder_ / "figures", {}},
        {"run_microbial",
         {RUN_MICROBIAL_EXECUTABLE, "e_coli_glucose_batch.xlsx", (folder_ / "microbial.xlsx").string(), "2", "1"},
         folder_ / "microbial.xlsx",
         {{"MORVEX_ROOT", (folder_ / "morvex_root").string()}}},
        {"generate_weather", {GENERATE_WEATHER_EXECUTABLE, "write", (folder_ / "weather").string()}, folder_ / "weather", {}},
        {"generate_icons", {GENERATE_ICONS_EXECUTABLE, "write", (folder_ / "icons").string()}, folder_ / "icons", {}},
        {"generate_measured_data",
         {GENERATE_MEASURED_DATA_EXECUTABLE, "write", (folder_ / "measured" / "measured_data.xlsx").string()},
         folder_ / "measured", {}},
        {"generate_plant_networks", {GENERATE_PLANT_NETWORKS_EXECUTABLE, "write", (folder_ / "networks").string()},
         folder_ / "networks", {}},
        // Its first files are workbooks, written before any model is read.
        {"generate_morvex_data",
         {GENERATE_MORVEX_DATA_EXECUTABLE, "write", (folder_ / "morvex_data").string(), (folder_ / "no_models").string()},
         folder_ / "morvex_data", {}},
        {"crop_check", {CROP_CHECK_EXECUTABLE, bundled_crops, "--days", "1"}, folder_ / "tmp", temporary_folder},
        {"figure_check", {FIGURE_CHECK_EXECUTABLE, bundled_crops, "--days", "1"}, folder_ / "tmp", temporary_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ended ended = run_limited(c.args, 4096, folder_, c.environment);
        expect_a_clear_refusal(ended, c.named);
    }
}

}  // namespace
