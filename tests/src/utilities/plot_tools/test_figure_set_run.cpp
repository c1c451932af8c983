// The figure set at the end of a real run, through the driver's output hook,
// on both grids; and the redraw of a run's set from its snapshot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/snapshot.h"
#include "src/utilities/plot_tools/load_pickle.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"
#include "tests/support/captured_output.h"
#include "tests/support/error_of.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/gui_application.h"

namespace fs = std::filesystem;
using namespace sylvara;

namespace {

// Configurations named in run() are looked up here, below a source directory fixed at compile
// time.
const fs::path kData = fs::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez";

// The process id keeps test processes running at the same time out of each other's folders.
// Nothing is created here, and the same name gives the same path again within one process, so the
// tests clear the folder before they use it.
fs::path scratch(const std::string& name) {
    return fs::temp_directory_path() / ("torvalin_figure_run_" + name + "_" + std::to_string(::getpid()));
}

// Gives paths relative to the folder, with forward slashes and sorted, which is the form
// set_without() produces, so the two lists can be compared directly.
std::vector<std::string> images_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The name is searched for ".jpg" rather than tested for its ending, so a leftover such as
        // ".Plot_total_biomass.jpg.tmp12_0" is listed too and makes a comparison with the set
        // fail. A folder with an image's name is passed over.
        if (entry.is_regular_file() && name.find(".jpg") != std::string::npos)
            out.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    // Directory iteration has no specified order, so the list must be sorted before it is
    // compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Files of the set, sorted, without the figures of these numbers.
std::vector<std::string> set_without(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (const FigureSpec& spec : figure_set()) {
        if (std::find(numbers.begin(), numbers.end(), spec.number) != numbers.end()) continue;
        const std::string folder(folder_name(spec.folder));
        // A figure without a folder lies at the top and gets no leading slash:
        // "Plot_daily_thermal_time.jpg" beside "Plant_Biomass/Plot_total_biomass.jpg".
        out.push_back(folder.empty() ? std::string(spec.file) : folder + "/" + std::string(spec.file));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A file that cannot be opened gives an empty string, so a comparison of bytes means something
// only together with the check that the file is there.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The figure set's hook, noting what stood when the driver called it.
struct Observed {
    bool snapshot_written = false;
    // Filled by the progress callback that run() hands to the driver, not by the output hook.
    std::vector<std::string> progress;
    std::size_t progress_before_figures = 0;
    // Stays 0 when the driver never calls the hook, which the test without plotting relies on.
    std::int64_t steps_per_day = 0;
};

// Records the state on entry and then lets the real figure set draw. It keeps a reference to the
// test's Observed, which must therefore outlive the driver and the installed factory.
class ObservingOutputs : public FigureSetOutputs {
public:
    explicit ObservingOutputs(Observed& observed) : observed_(observed) {}
    void generate_plots(const SimulationArrays& arrays, const fs::path& dir_results, const PlantTopologyModel& topology,
                        const platform::Value& development_results, std::int64_t steps_per_day,
                        const ExudateTable& exudate_df, const MicroorganismBiomass& microorganism_biomass,
                        std::optional<std::int64_t> morvex_start_day) override {
        // The notes are taken before the base class draws, so they survive when a figure throws,
        // as in the hourly test.
        observed_.snapshot_written = fs::exists(dir_results / SNAPSHOT_FILE_NAME);
        observed_.progress_before_figures = observed_.progress.size();
        observed_.steps_per_day = steps_per_day;
        FigureSetOutputs::generate_plots(arrays, dir_results, topology, development_results, steps_per_day,
                                         exudate_df, microorganism_biomass, morvex_start_day);
    }

private:
    Observed& observed_;
};

// Runs a bundled configuration into `folder` with `extra` laid over it.
void run(const std::string& config, const fs::path& folder, const std::string& extra, Observed& observed) {
    // The results folder is laid down first, so that `extra` can add to the same `data` section
    // without losing it.
    platform::Value override_ = platform::parse_yaml("{data: {results_dir: '" + folder.string() + "/'}}");
    const platform::Value more = platform::parse_yaml(extra);
    for (const auto& [key, value] : more.as_map()) {
        platform::Value& section = override_.as_map()[key];
        // Sections merge one level deep. With `extra` holding {data: {weather_file: ...}}, the
        // weather file joins results_dir in the existing map; a key not yet there, or a value that
        // is not a map, is taken whole. A map nested deeper replaces its counterpart instead of
        // merging.
        if (section.is_map() && value.is_map()) {
            for (const auto& [inner, v] : value.as_map()) section.as_map()[inner] = v;
        } else {
            section = value;
        }
    }
    // The factory must be in place before the driver runs. It captures the caller's Observed by
    // reference, so it may not stay installed after this function returns.
    install_run_outputs([&observed] { return std::make_unique<ObservingOutputs>(observed); });
    std::unique_ptr<Sylvara> driver;
    try {
        driver = Sylvara::from_config((kData / config).string(), std::nullopt, override_,
                                      [&observed](const std::string& message, double, const std::string&) {
                                          observed.progress.push_back(message);
                                      });
        std::ostringstream console;
        driver->out = &console;
        test_support::captured_output([&] { driver->run_simulation(); });
    } catch (...) {
        // The factory is dropped on the failing path as well, and the exception goes on to the
        // caller: the hourly test expects the IOError to come out of run().
        install_run_outputs({});
        throw;
    }
    install_run_outputs({});
}

// ---- The hourly grid: a short run of the default crop ---------------------------

TEST(HourlyRunFigures, TheDriverWritesTheSetAfterItsSnapshotUntilAFileCannotBeWritten) {
    const fs::path folder = scratch("hourly");
    fs::remove_all(folder);
    // The last figure cannot be written: a folder holds its name.
    fs::create_directories(folder / "Plot_daily_thermal_time.jpg");
    // The error has to pass from the figure writer through the hook, the driver and run()
    // unchanged in type, and its message must name the blocked file.
    Observed observed;
    const std::string message = test_support::error_of<platform::IOError>(
        [&] { run("simulation_config.yaml", folder, "{simulation: {simulation_time: 240}}", observed); });
    EXPECT_NE(message.find((folder / "Plot_daily_thermal_time.jpg").string()), std::string::npos) << message;
    EXPECT_TRUE(observed.snapshot_written);
    EXPECT_TRUE(fs::exists(folder / SNAPSHOT_FILE_NAME));
    // The run itself is whole: a figure's failure leaves no partial snapshot.
    EXPECT_FALSE(fs::exists(folder / PARTIAL_SNAPSHOT_FILE_NAME));
    EXPECT_EQ(observed.steps_per_day, 24);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(observed.progress.empty());
    EXPECT_EQ(observed.progress.back(), "Writing figures…");
    // Equal counts mean that no message came after the hook was entered, so the message about
    // figures was sent before drawing began and was the last one.
    EXPECT_EQ(observed.progress_before_figures, observed.progress.size());
    // Every figure before it, and no half-written image.
    EXPECT_EQ(images_below(folder), set_without({2, 67}));
    // Looks at all that is left, not just images. A temporary with a process id after its ".tmp"
    // ends in none of the four allowed suffixes and would show up here.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // This also passes over the folder that blocks the last figure, which is meant to be
        // there.
        if (!entry.is_regular_file()) continue;
        EXPECT_TRUE(name.ends_with(".jpg") || name.ends_with(".pkl") || name.ends_with(".csv") ||
                    name.ends_with(".log"))
            << name;
    }
    fs::remove_all(folder);
}

TEST(HourlyRunFigures, WithoutPlottingNoFigureAndNoMessage) {
    const fs::path folder = scratch("no_plot");
    fs::remove_all(folder);
    Observed observed;
    run("simulation_config.yaml", folder, "{simulation: {simulation_time: 30}, output: {plot: false}}", observed);
    EXPECT_TRUE(fs::exists(folder / SNAPSHOT_FILE_NAME));
    EXPECT_EQ(observed.steps_per_day, 0);  // not called
    EXPECT_TRUE(std::find(observed.progress.begin(), observed.progress.end(), "Writing figures…") ==
                observed.progress.end());
    // Not even a figure folder is made when plotting is off.
    EXPECT_FALSE(fs::exists(folder / "Resources_and_Balance"));
    fs::remove_all(folder);
}

// ---- The day-and-night grid: a year of the coupled default crop ------------------

// One run serves the three checks: each test of this file runs in a
// process of its own, and the year costs seconds.
TEST(CoupledYearFigures, TheRunsWholeSetAndItsRedrawsOnTheRunsGrid) {
    const fs::path folder = scratch("coupled_year");
    fs::remove_all(folder);
    Observed observed;
    run("simulation_config_microbiota.yaml", folder,
        "{simulation: {simulation_time: 365}, data: {weather_file: shared/weather_field_five_years.xlsx}}", observed);
    const fs::path snapshot = folder / SNAPSHOT_FILE_NAME;
    {
        SCOPED_TRACE("the run writes the whole set, its microbiota included");
        // Two steps a day, so the 365 days make 730 steps. A redraw that took the steps for hours
        // would cover about 30 days, which is why the grid is checked again below.
        EXPECT_EQ(observed.steps_per_day, 2);
        EXPECT_TRUE(observed.snapshot_written);
        EXPECT_EQ(images_below(folder), set_without({}));
    }
    {
        SCOPED_TRACE("a redraw into a folder of its own draws on the run's 365 days, as the run did");
        // The redraw has no configuration to consult, so the snapshot itself must carry the grid.
        EXPECT_EQ(load_pickle(snapshot).steps_per_day, 2);
        const fs::path again = scratch("redrawn");
        fs::remove_all(again);
        std::ostringstream out;
        test_support::captured_output([&] { EXPECT_TRUE(generate_plots_from_pickle(snapshot, again, out)); });
        EXPECT_EQ(out.str(), "Plots generated and saved to: " + again.string() + "\n");
        // No exudate table and no microbiota in a redraw; everything else
        // byte for byte as the run drew it (on 730 hours it would differ).
        const std::vector<std::string> files = images_below(again);
        EXPECT_EQ(files, set_without({1, 2}));
        // The names were compared just before, so a file missing from the redraw is reported there
        // by name; this loop compares the contents.
        for (const std::string& file : files) EXPECT_EQ(bytes_of(again / file), bytes_of(folder / file)) << file;
        fs::remove_all(again);
    }
    {
        SCOPED_TRACE("without an output folder the set lands beside the snapshot, replacing its images");
        const fs::path runs = scratch("runs");
        fs::remove_all(runs);
        // The folder starts with a placeholder under a figure's name, to show that an existing
        // image is replaced and not kept.
        fs::create_directories(runs / "a" / "Plant_Biomass");
        fs::copy_file(snapshot, runs / "a" / SNAPSHOT_FILE_NAME);
        std::ofstream(runs / "a" / "Plant_Biomass" / "Plot_total_biomass.jpg") << "an older image";
        const std::string snapshot_arg = (runs / "a" / SNAPSHOT_FILE_NAME).string();
        const char* argv[] = {"replot_figures", snapshot_arg.c_str()};
        std::ostringstream out, err;
        // Starts at a value that none of the tests expects from replot_main(), so a call that
        // never finished cannot pass for success.
        int status = -1;
        test_support::captured_output([&] { status = replot_main(2, argv, out, err); });
        EXPECT_EQ(status, 0) << out.str() << err.str();
        EXPECT_EQ(images_below(runs / "a"), set_without({1, 2}));
        // The placeholder is gone and the image equals the one the run drew, so the default output
        // folder changes the place and not the drawing.
        EXPECT_EQ(bytes_of(runs / "a" / "Plant_Biomass" / "Plot_total_biomass.jpg"),
                  bytes_of(folder / "Plant_Biomass" / "Plot_total_biomass.jpg"));
        fs::remove_all(runs);
    }
    fs::remove_all(folder);
}

// ---- Snapshots the redraw refuses ---------------------------------------------------

TEST(Replot, ASnapshotWithoutTopologyPrintsTheLineCreatesTheFolderAndExitsOne) {
    const fs::path folder = scratch("no_topology");
    fs::remove_all(folder);
    fs::create_directories(folder);
    SimulationArrays arrays(4);
    // The default development results carry no topology, so the snapshot can be read but not drawn
    // from.
    write_snapshot(folder / SNAPSHOT_FILE_NAME, arrays, DevelopmentResults{});
    const std::string snapshot_arg = (folder / SNAPSHOT_FILE_NAME).string();
    // Neither level exists beforehand, so the redraw has to create the parent too. It does so
    // before it finds the topology missing, which is why an empty folder remains.
    const std::string output_arg = (folder / "out" / "deeper").string();
    const char* argv[] = {"replot_figures", snapshot_arg.c_str(), output_arg.c_str()};
    std::ostringstream out, err;
    EXPECT_EQ(replot_main(3, argv, out, err), 1);
    EXPECT_EQ(out.str(), "Error: No topology model found in pickle file. Cannot generate plots.\n");
    EXPECT_TRUE(fs::is_directory(folder / "out" / "deeper"));
    EXPECT_TRUE(fs::is_empty(folder / "out" / "deeper"));
    fs::remove_all(folder);
}

TEST(Replot, AMissingSnapshotIsReportedAndExitsOne) {
    // The parent folder is never created, so the last check can show that a failed redraw leaves
    // none behind.
    const fs::path missing = scratch("missing") / SNAPSHOT_FILE_NAME;
    const std::string snapshot_arg = missing.string();
    const char* argv[] = {"replot_figures", snapshot_arg.c_str()};
    std::ostringstream out, err;
    EXPECT_EQ(replot_main(2, argv, out, err), 1);
    std::string expected;
    // The expected text is taken from load_pickle() itself, so the test ties the two messages
    // together without fixing the wording. If nothing is thrown, `expected` stays empty and the
    // assertion below stops the test.
    try {
        load_pickle(missing);
    } catch (const platform::FileNotFoundError& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(out.str(), "Error generating plots: " + expected + "\n");
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// ---- Output folders the redraw meets ------------------------------------------------

using test_support::files_and_links_below;

TEST(Replot, DamagedOrReusedOutputFoldersGiveTheRedrawnSetOrAnErrorNamingTheFileAndChangeNothing) {
    const fs::path base = scratch("replot_folders");
    fs::remove_all(base);
    Observed observed;
    // Plotting is off, so the run folder holds the snapshot but no figures, and anything a redraw
    // puts beside the snapshot would stand out.
    run("simulation_config.yaml", base / "run", "{simulation: {simulation_time: 30}, output: {plot: false}}", observed);
    const std::string snapshot = (base / "run" / SNAPSHOT_FILE_NAME).string();
    const fs::path results = base / "Results";  // absent at first, as in a fresh checkout
    const fs::path outside = base / "outside";
    const fs::path cwd = base / "cwd";
    const std::string dead = std::to_string(test_support::dead_pid());
    const std::string earlier_image = "an earlier run's good image";
    const auto put = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    // Sets a file's time back by an hour, so that it is not fresh when the redraw meets it.
    const auto make_old = [](const fs::path& file) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    // What the redraw of this snapshot draws.
    std::vector<std::string> drawn;
    {
        const std::string output = (base / "first").string();
        const char* argv[] = {"replot_figures", snapshot.c_str(), output.c_str()};
        std::ostringstream out, err;
        test_support::captured_output([&] { ASSERT_EQ(replot_main(3, argv, out, err), 0) << out.str(); });
        // The list comes from a redraw into a new folder and not from the figure table, so the
        // cases are held to what this short run's snapshot really gives.
        drawn = images_below(base / "first");
        ASSERT_FALSE(drawn.empty());
    }
    std::vector<std::string> not_drawn;
    for (const std::string& file : set_without({}))
        if (std::find(drawn.begin(), drawn.end(), file) == drawn.end()) not_drawn.push_back(file);
    ASSERT_FALSE(not_drawn.empty());  // the exudate and microbiota figures at least
    // The file-size case expects the error to name this figure, so it must be among those drawn
    // from this snapshot.
    const std::string first_drawn = "Resources_and_Balance/Plot_sucrose_fba.jpg";
    ASSERT_TRUE(std::find(drawn.begin(), drawn.end(), first_drawn) != drawn.end());

    // The cases do not build on each other: the loop empties the folders before it calls
    // `prepare`. The expected file lists are computed while the table is built, so `drawn` and
    // `not_drawn` must be complete by then.
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::string output;  // the OUTPUT_DIR argument
        bool size_limit;
        // 0 after a redraw, 1 when the redraw fails, 2 for a wrong command line.
        int status;
        // The message names this file of the results folder with this
        // text; none after a redraw.
        std::string error_file, error_text;
        // The files below the results folder after a redraw (after an
        // error everything there stays as it was).
        std::vector<std::string> files;
    } cases[] = {
        {"a fresh checkout without a results folder", [] {}, results.string(), false, 0, "", "", drawn},
        {"an empty OUTPUT_DIR", [] {}, "", false, 2, "", "usage: replot_figures SNAPSHOT [OUTPUT_DIR]", {}},
        {"a sub-folder linked to a folder outside",
         [&] {
             // The good image lies in another sub-folder than the link. It must survive, so the
             // link has to be refused before any figure is replaced.
             put(outside / "own.jpg", "outside's own");
             put(results / "Plant_Biomass" / "Plot_total_biomass.jpg", earlier_image);
             fs::create_directory_symlink(outside, results / "Thermal_Time");
         },
         results.string(), false, 1, "Thermal_Time", "is a symbolic link", {}},
        {"a dangling sub-folder link",
         [&] {
             put(results / "Thermal_Time" / "Plot_cum_thermal.jpg", earlier_image);
             // The link's target does not exist. fs::exists() follows links and answers false
             // here, so the link is seen only by asking about the link itself.
             fs::create_directory_symlink(base / "gone", results / "Plant_Biomass");
         },
         results.string(), false, 1, "Plant_Biomass", "is a symbolic link", {}},
        {"a file-size limit (SIGXFSZ ignored)", [&] { put(results / first_drawn, earlier_image); }, results.string(),
         true, 1, first_drawn, "File too large", {}},
        {"temporaries of a killed figure write",
         [&] {
             // The names follow the pattern of a hidden image name, ".tmp", a process id and a
             // counter. The expected list is just `drawn`, so both files must be gone after the
             // redraw.
             for (const fs::path& file : {results / "Plant_Biomass" / (".Plot_total_biomass.jpg.tmp" + dead + "_0"),
                                          results / (".Plot_daily_thermal_time.jpg.tmp" + dead + "_3")}) {
                 put(file, "half an image");
                 make_old(file);
             }
         },
         results.string(), false, 0, "", "", drawn},
        {"figures of an earlier run that the redraw does not draw",
         [&] {
             for (const std::string& file : not_drawn) put(results / file, earlier_image);
             // An image by its ending but not one of the set, so it has to stay.
             put(results / "Plant_Biomass" / "notes.jpg", "mine");
         },
         results.string(), false, 0, "", "", [&] {
             // Works out to the drawn figures, the foreign notes.jpg and figures 1 and 2. Other
             // figures that `prepare` put there but the redraw does not draw are absent from the
             // list, so they must be removed as stale.
             std::vector<std::string> files = drawn;
             files.push_back("Plant_Biomass/notes.jpg");
             // A redraw never draws the exudate and microbiota figures: the
             // files there may be the snapshot's own run's, and stay.
             const std::vector<std::string> kept = set_without({1, 2});
             for (const std::string& file : set_without({}))
                 if (std::find(kept.begin(), kept.end(), file) == kept.end()) files.push_back(file);
             return files;
         }()},
    };
    const fs::path saved_cwd = fs::current_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all() deletes a symbolic link itself and not what it points to, so clearing a
        // case with links does not reach through them.
        fs::remove_all(results);
        fs::remove_all(outside);
        fs::remove_all(cwd);
        fs::create_directories(outside);
        fs::create_directories(cwd);
        c.prepare();
        // Taken after `prepare` and before the redraw, so later differences come from the redraw
        // alone.
        const auto before = files_and_links_below(results);
        const auto around = files_and_links_below(outside);
        const auto run_files = files_and_links_below(base / "run");
        // Three arguments are passed even when the output is empty, so that case tests an empty
        // OUTPUT_DIR and not a left-out one.
        const char* argv[] = {"replot_figures", snapshot.c_str(), c.output.c_str()};
        const auto redraw = [&](std::string& text) {
            std::ostringstream out, err;
            int status = -1;
            test_support::captured_output([&] { status = replot_main(3, argv, out, err); });
            // Both streams are joined because the usage line goes to `err` while the other
            // messages go to `out`.
            text = out.str() + err.str();
            return status;
        };
        // Run from a working directory of its own, which nothing may touch.
        fs::current_path(cwd);
        struct {
            int status = -1;
            std::string text;
        } outcome;
        {
            // The limit ends with this block, so the checks and the next case's preparation run
            // without it.
            std::optional<test_support::ScopedFileSizeLimit> limit;
            if (c.size_limit) limit.emplace(4096);
            outcome.status = redraw(outcome.text);
        }
        // Restored before the checks, and before the next case deletes `cwd`.
        fs::current_path(saved_cwd);
        EXPECT_EQ(outcome.status, c.status) << outcome.text;
        EXPECT_TRUE(fs::is_empty(cwd)) << "written into the working directory";
        EXPECT_EQ(files_and_links_below(outside), around) << "written outside the results folder";
        EXPECT_EQ(files_and_links_below(base / "run"), run_files) << "written beside the snapshot";
        const auto after = files_and_links_below(results);
        // Holds for failures as well as redraws: no temporary image may remain in either case.
        for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".jpg.tmp"), std::string::npos) << name;
        if (c.status == 0) {
            EXPECT_EQ(outcome.text, "Plots generated and saved to: " + results.string() + "\n");
            std::vector<std::string> names;
            for (const auto& [name, bytes] : after) names.push_back(name);
            std::vector<std::string> expected = c.files;
            // `drawn` is sorted, but one case appends names to it, so the expected list is sorted
            // again.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected);
            // What is not the set's stays as it was.
            const std::vector<std::string> set = set_without({});
            for (const auto& [name, bytes] : before) {
                // Old temporaries are left out here because they are meant to vanish. For
                // notes.jpg the name must still be there with the same bytes; at() throws if it is
                // not.
                if (std::find(set.begin(), set.end(), name) == set.end() && name.find(".jpg.tmp") == std::string::npos) {
                    EXPECT_EQ(after.at(name), bytes) << name;
                }
            }
        } else {
            // The usage case names no file and does not start with the redraw's error prefix, so
            // just its text is checked.
            if (!c.error_file.empty()) {
                // rfind() with position 0 can match only at the start, so this tests the prefix.
                EXPECT_EQ(outcome.text.rfind("Error generating plots: ", 0), 0u) << outcome.text;
                EXPECT_NE(outcome.text.find("'" + (results / c.error_file).string() + "'"), std::string::npos)
                    << outcome.text;
            }
            EXPECT_NE(outcome.text.find(c.error_text), std::string::npos) << outcome.text;
            // A failed redraw is all or nothing: names, links and bytes equal those before it,
            // earlier images included.
            EXPECT_EQ(after, before);
        }
    }
    fs::remove_all(base);
}

TEST(Replot, AWrongCommandLineShowsTheUsage) {
    const char* argv[] = {"replot_figures"};
    std::ostringstream out, err;
    // Without a snapshot argument the status is 2, apart from the 1 of a failed redraw, and the
    // usage goes to the error stream.
    EXPECT_EQ(replot_main(1, argv, out, err), 2);
    EXPECT_EQ(err.str(), "usage: replot_figures SNAPSHOT [OUTPUT_DIR]\n");
}

}  // namespace
