// The figure set of a finished run: which files it writes where, what it
// leaves out for want of data, where it stops, the day-and-night grid, the
// two figures it draws itself and the measured points of the tree-age
// figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "platform/core/errors.h"
#include "platform/figure/renderer.h"
#include "platform/workbook/workbook_writer.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"
#include "tests/src/modules/topology/default_plant.h"
#include "tests/support/captured_output.h"
#include "tests/support/error_of.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/gui_application.h"
#include "tests/support/test_folder.h"

namespace fig = platform::figure;
namespace fs = std::filesystem;
using namespace sylvara;

namespace {

// Every file of the set, in the order it is written.
const std::vector<std::string> GOLDEN = {
    "Resources_and_Balance/Plot_exudate_diagnostics.jpg",
    "Resources_and_Balance/Plot_microorganism_biomass.jpg",
    "Resources_and_Balance/Plot_sucrose_fba.jpg",
    "Resources_and_Balance/Plot_starch_fba.jpg",
    "Resources_and_Balance/Plot_sucrose_synthesis.jpg",
    "Resources_and_Balance/Plot_starch_synthesis.jpg",
    "Resources_and_Balance/Plot_carbon_growth.jpg",
    "Resources_and_Balance/Plot_maintenance_respiration.jpg",
    "Resources_and_Balance/Plot_starch_use.jpg",
    "Resources_and_Balance/Plot_sucrose_carbon.jpg",
    "Resources_and_Balance/Plot_total_carbon.jpg",
    "Resources_and_Balance/Plot_total_carbon_normalized_by_vegetative_biomass.jpg",
    "Resources_and_Balance/Plot_total_carbon_normalized_by_leaf_area.jpg",
    "Plot_water_diagnostics.jpg",
    "Plant_Dimensions/Plot_functional_leaf_area.jpg",
    "Plant_Dimensions/Plot_healthy_functional_leaf_area.jpg",
    "Plant_Biomass/Plot_total_biomass.jpg",
    "Plant_Biomass/Plot_root_biomass.jpg",
    "Plant_Biomass/Plot_total_leaf_biomass.jpg",
    "Plant_Dimensions/Plot_plant_height.jpg",
    "Resources_and_Balance/Plot_total_demand.jpg",
    "Resources_and_Balance/Plot_all_organ_demands.jpg",
    "Thermal_Time/Plot_cum_mptu.jpg",
    "Thermal_Time/Plot_thermal_heat_stress.jpg",
    "Thermal_Time/Plot_cum_thermal.jpg",
    "Organ_Biomass_and_Dimensions/Plot_individual_functional_leaf_area.jpg",
    "Organ_Biomass_and_Dimensions/Plot_individual_internode_length.jpg",
    "Organ_Biomass_and_Dimensions/Plot_individual_internode_diameter.jpg",
    "Organ_Biomass_and_Dimensions/Plot_individual_internode_relative_dimension.jpg",
    "Organ_Biomass_and_Dimensions/Plot_individual_functional_flower_mass.jpg",
    "Plant_Biomass/Plot_above_ground_biomass.jpg",
    "Plant_Biomass/Plot_below_ground_biomass.jpg",
    "Plant_Biomass/Plot_BGB_to_AGB_ratio.jpg",
    "Plant_Biomass/Plot_vegetative_biomass.jpg",
    "Plant_Part_Biomass_cat_II/Plot_stem_biomass.jpg",
    "Plant_Part_Biomass_cat_I/Plot_trunk_biomass.jpg",
    "Plant_Biomass/Plot_stem_and_branch_biomass.jpg",
    "Plant_Biomass/Plot_layer_biomass.jpg",
    "Plant_Biomass/Plot_root_layer_biomass.jpg",
    "Plant_Dimensions/Plot_total_root_layer_surface.jpg",
    "Plant_Dimensions/Plot_max_height_plant.jpg",
    "Plant_Dimensions/Plot_max_depth_roots.jpg",
    "Plant_Dimensions/Plot_max_width_roots.jpg",
    "Plant_Dimensions/Plot_max_width_plant.jpg",
    "Organ_Numbers/Plot_number_functional_leaves.jpg",
    "Organ_Numbers/Plot_number_functional_internodes.jpg",
    "Organ_Numbers/Plot_number_functional_root_units.jpg",
    "Organ_Numbers/Plot_functional_leaves_per_internode.jpg",
    "Organ_Numbers/Plot_functional_leaves_per_rootunits.jpg",
    "Organ_Numbers/Plot_functional_root_units_per_internode.jpg",
    "Organ_Numbers/Plot_number_functional_leaves_per_layersurf.jpg",
    "Organ_Numbers/Plot_number_functional_leaves_per_rootlayersurf.jpg",
    "Organ_Numbers/Plot_functional_leafarea_per_layersurf.jpg",
    "Organ_Numbers/Plot_functional_leafarea_per_rootlayersurf.jpg",
    "Organ_Biomass_and_Dimensions/Plot_internode_average_length.jpg",
    "Organ_Biomass_and_Dimensions/Plot_leaf_average_area.jpg",
    "Organ_Biomass_and_Dimensions/Plot_petiole_average_length.jpg",
    "Plant_Dimensions/Plot_stem_diameter.jpg",
    "Plant_Part_Biomass_cat_I/Plot_branches_gt5_biomass.jpg",
    "Plant_Part_Biomass_cat_I/Plot_branches_lt5_biomass.jpg",
    "Plant_Part_Biomass_cat_I/Plot_twigs_and_leaves_biomass.jpg",
    "Plant_Part_Biomass_cat_II/Plot_primary_branches_biomass.jpg",
    "Plant_Part_Biomass_cat_II/Plot_np_branches_gt2_biomass.jpg",
    "Plant_Part_Biomass_cat_II/Plot_np_branches_lt2_biomass.jpg",
    "Plant_Part_Biomass_cat_II/Plot_total_leaf_biomass2.jpg",
    "Organ_Biomass_and_Dimensions/Plot_maximal_root_diameter.jpg",
    "Plot_daily_thermal_time.jpg",
};

// The golden list without the figures of these numbers.
std::vector<std::string> golden_without(std::set<int> numbers) {
    // Figure numbers start at 1 while GOLDEN is indexed from 0, so number 14 leaves out
    // GOLDEN[13], Plot_water_diagnostics.jpg. The order of the remaining files is kept, which
    // allows comparison with both the writing order and a sorted listing.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < GOLDEN.size(); ++i) {
        if (!numbers.count(static_cast<int>(i) + 1)) out.push_back(GOLDEN[i]);
    }
    return out;
}

// Gives paths relative to the folder with forward slashes, the form used in GOLDEN. Directory
// iteration has no defined order, hence the sort. Folders are not listed, so an empty or blocking
// folder does not show up in the result.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Takes its argument by value, so GOLDEN itself keeps the writing order that other expectations
// depend on.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Searches by the number stored in each entry rather than by its place in the set. An unknown
// number throws, which ends the test at once instead of letting it go on with the wrong figure.
const FigureSpec& spec(int number) {
    for (const FigureSpec& s : figure_set()) {
        if (s.number == number) return s;
    }
    throw std::logic_error("no figure " + std::to_string(number));
}

// The reference points into the axes, so the figure has to live as long as the line is used. A
// temporary figure is fine within a single expression, but not if the line is kept for later
// statements.
const fig::Line& only_line(const fig::Axes& ax) {
    const auto lines = ax.all<fig::Line>();
    EXPECT_EQ(lines.size(), 1u);
    return *lines.front();
}

// A run of 50 steps with every input of the set: a plant on the default
// strategy with a few result maps and organs of its own, development
// results with stages, an exudate table and a microbial biomass map.
class FigureSet : public ::testing::Test {
protected:
    // At 24 steps a day this is two whole days and 2 further steps, so the last day is incomplete.
    // At 2 steps a day it is exactly 25 days.
    static constexpr std::size_t N = 50;

    void SetUp() override {
        folder_ = test_support::fresh_test_folder("torvalin_figure_set_");
        // The path of the measured data is a global shared by the whole test program. It is kept
        // here for TearDown and pointed at a file that does not exist, so no measured points
        // appear unless a test supplies its own workbook.
        saved_path_ = EXP_DATA_PATH;
        EXP_DATA_PATH = folder_ / "no_measured_data.xlsx";
        for (std::size_t t = 0; t < N; ++t) {
            const double x = static_cast<double>(t);
            arrays.Thrm[t] = 0.5 + 0.01 * x;
            arrays.CumThrm[t] = x;
            arrays.Total_carbon[t] = 1.0 + x;
            arrays.functional_area[t] = 10.0 + x;
            // Zero for the first four steps and positive from step 4. Having some depth above zero
            // is what makes the water diagnostics, figure 14, part of the set.
            arrays.wb_rtdep[t] = t > 3 ? x : 0.0;
            arrays.wb_sw_frac[t] = 1.0 - x / 100.0;
            for (auto& demand : arrays.organ_type_demand) demand[t] = 0.01 * x;
        }
        PlantTopologyModel& model = plant.model;
        // The result maps hold 20 steps where the arrays hold 50, so a figure drawn from a map has
        // its own number of points.
        for (int t = 0; t < 20; ++t) {
            model.vegetative_biomass.set(t, 1.0 + t);
            model.max_height_plant.set(t, 0.5 * t);
            model.above_ground_biomass.set(t, 2.0 * t);
            model.below_ground_biomass.set(t, 1.0 * t);
        }
        // The maps drawn against tree age: each has a point to lay the
        // measured data beside.
        using P = PlantTopologyModel;
        // Walks over pointers to members, so that the same two points, at steps 0 and 10, are
        // given to each of these maps without repeating the calls.
        for (StepSeries P::*map : {&P::BGB_to_AGB_ratio, &P::stem_biomass, &P::trunk_biomass,
                                   &P::mean_length_mature_internode, &P::mean_area_mature_leaf, &P::stem_diameter,
                                   &P::branches_gt5_biomass, &P::branches_lt5_biomass, &P::twigs_and_leaves_biomass,
                                   &P::primary_branches_biomass, &P::np_branches_gt2_biomass,
                                   &P::np_branches_lt2_biomass, &P::total_leaf_biomass, &P::max_root_diameter}) {
            (model.*map).set(0, 0.5);
            (model.*map).set(10, 0.7);
        }
        // The last of these two points is at step 1, which the grid test expects at day 0.5 when
        // there are 2 steps a day.
        model.leaves_area.append(1, 0, 1.0);
        model.leaves_area.append(1, 1, 2.0);
        DevelopmentResults d;
        d.cumulative_mptu.assign(N, 3.0);
        d.thermal_cost_heat_stress.assign(N, 0.1);
        d.stages_reached = {{0, "VE"}, {20, "FS"}};
        // Kept as a mapping rather than a struct, so that single tests can erase a key or replace
        // its value with one of the wrong type.
        development = d.to_mapping();
        exudate.time_start = {0, 24};
        exudate.time_end = {24, 48};
        exudate.volume_increase = {1.0, 2.0};
        exudate.exudate_concentration = {10.0, 20.0};
        biomass["org"] = {{0.0, 0.1}, {24.0, 0.2}};
    }
    void TearDown() override {
        // Runs even when an expectation in the test has failed, so the global path does not stay
        // changed for the tests that follow.
        EXP_DATA_PATH = saved_path_;
        fs::remove_all(folder_);
    }

    // generate_plots with every input unless told otherwise; returns the
    // files in the order they were written.
    std::vector<std::string> write(const std::optional<platform::Value>& dev, const ExudateTable* ex,
                                   const MicroorganismBiomass* bio, std::int64_t steps_per_day = 24) {
        // Filled by the callback as the figures are reported, which gives the order of writing
        // that a listing of the folder could not show. If the set stops with an exception, it
        // passes through here and the list is lost, so tests of failures look at the folder
        // instead.
        std::vector<std::string> order;
        test_support::captured_output([&] {
            _generate_plots_reporting(
                [&](const FigureSpec&, const fs::path& path, double) {
                    order.push_back(fs::relative(path, out()).generic_string());
                },
                arrays, out(), plant.model, dev, steps_per_day, ex, bio, 7);
        });
        return order;
    }
    std::vector<std::string> write_all() { return write(development, &exudate, &biomass); }

    // The inputs for building a single figure with _figure_of_set, without writing files. The
    // exudate table and the biomass map are passed as pointers to the fixture's own members.
    FigureSetData data(std::int64_t steps_per_day = 24) const {
        return FigureSetData{arrays, plant.model, development, steps_per_day, &exudate, &biomass, 7};
    }
    // SetUp does not create this folder. The set has to make it, unless a test puts something
    // there first.
    fs::path out() const { return folder_ / "results"; }

    fs::path folder_, saved_path_;
    SimulationArrays arrays{static_cast<std::int64_t>(N)};
    DefaultPlant plant;
    std::optional<platform::Value> development;
    ExudateTable exudate;
    MicroorganismBiomass biomass;
};

// ---- Files and folders ------------------------------------------------------

TEST_F(FigureSet, AllInputsWriteTheGoldenListInItsOrder) {
    // Checks the order of the reports first and then what is really on disk, since a reported file
    // need not exist and a file that exists need not have been reported.
    EXPECT_EQ(write_all(), GOLDEN);
    EXPECT_EQ(files_below(out()), sorted(GOLDEN));
    std::map<std::string, int> per_folder;
    for (const std::string& file : files_below(out())) {
        const auto slash = file.find('/');
        // A path without a slash lies in the results folder itself and is counted under the empty
        // name. The expected counts below add up to the 67 figures of the set.
        per_folder[slash == std::string::npos ? "" : file.substr(0, slash)]++;
    }
    const std::map<std::string, int> expected = {
        {"", 2},
        {"Resources_and_Balance", 15},
        {"Plant_Biomass", 10},
        {"Plant_Part_Biomass_cat_I", 4},
        {"Plant_Part_Biomass_cat_II", 5},
        {"Plant_Dimensions", 9},
        {"Organ_Numbers", 10},
        {"Organ_Biomass_and_Dimensions", 9},
        {"Thermal_Time", 3},
    };
    EXPECT_EQ(per_folder, expected);
    // Every file is a whole image of its kind.
    EXPECT_EQ(QImage(QString::fromStdString((out() / "Plot_water_diagnostics.jpg").string())).size(), QSize(2880, 2400));
    // GOLDEN[2] is figure 3, a plain single-curve figure at 640 by 480, in contrast to the large
    // page of panels above.
    EXPECT_EQ(QImage(QString::fromStdString((out() / GOLDEN[2]).string())).size(), QSize(640, 480));
}

TEST_F(FigureSet, MissingOptionalInputsLeaveOutOnlyTheirFigures) {
    const ExudateTable empty_table;
    const MicroorganismBiomass empty_biomass;
    DevelopmentResults without_mptu_record;
    without_mptu_record.stages_reached = {{0, "VE"}};
    platform::Value without_mptu = without_mptu_record.to_mapping();
    // Takes out the key itself rather than leaving an empty series behind. The heat-stress cost
    // stays in the mapping, yet figure 24 is expected to be left out along with figure 23.
    without_mptu.as_map().erase("cumulative_mptu");
    // Each case pairs inputs with the numbers of the figures that must be absent. A null pointer
    // and an empty table leave out the same figure here; they differ only in what happens to files
    // from an earlier run, which other tests cover.
    const struct {
        const char* what;
        bool dry_roots;
        std::optional<platform::Value> dev;
        const ExudateTable* exudate;
        const MicroorganismBiomass* biomass;
        std::set<int> left_out;
    } cases[] = {
        {"nothing optional", true, std::nullopt, nullptr, nullptr, {1, 2, 14, 23, 24}},
        {"rooting depth all 0", true, development, &exudate, &biomass, {14}},
        {"an empty exudate table", false, development, &empty_table, &biomass, {1}},
        {"an empty biomass map", false, development, &exudate, &empty_biomass, {2}},
        {"development results without cumulative_mptu", false, without_mptu, &exudate, &biomass, {23, 24}},
        {"empty development results", false, platform::Value(platform::Value::Map{}), &exudate, &biomass, {23, 24}},
    };
    // Kept because the cases with dry roots overwrite the array, and a later case needs the depths
    // back.
    const std::vector<double> depth = arrays.wb_rtdep;
    for (const auto& c : cases) {
        // Starts each case from an absent folder, so a file left by the case before cannot stand
        // in for one that was not drawn.
        fs::remove_all(out());
        arrays.wb_rtdep = c.dry_roots ? std::vector<double>(N, 0.0) : depth;
        EXPECT_EQ(write(c.dev, c.exudate, c.biomass), golden_without(c.left_out)) << c.what;
        EXPECT_EQ(files_below(out()), sorted(golden_without(c.left_out))) << c.what;
    }
    EXPECT_EQ(golden_without({1, 2, 14, 23, 24}).size(), 62u);
}

TEST_F(FigureSet, MptuWithoutTheHeatStressCostWritesFigure23ThenStopsNamingIt) {
    // With cumulative_mptu still present, figures 23 and 24 are both attempted. Figure 24 then
    // misses its series and raises a KeyError, in contrast to the case where cumulative_mptu
    // itself is missing and both are quietly left out.
    development->as_map().erase("thermal_cost_heat_stress");
    const std::string message =
        test_support::error_of<platform::KeyError>([&] { write(development, &exudate, &biomass); });
    EXPECT_NE(message.find("'thermal_cost_heat_stress'"), std::string::npos) << message;
    EXPECT_NE(message.find("Plot_thermal_heat_stress.jpg"), std::string::npos) << message;
    // The first 23 files stay on disk: a failure ends the set but does not take back the figures
    // already written.
    const std::vector<std::string> up_to_23(GOLDEN.begin(), GOLDEN.begin() + 23);
    EXPECT_EQ(files_below(out()), sorted(up_to_23));
}

TEST_F(FigureSet, WritingTwiceReplacesTheFilesAndRemovesAConditionalOneTheSecondDoesNotDraw) {
    write_all();
    const fs::path biomass_file = out() / GOLDEN[16];
    // Set back by an hour so that a rewrite shows as a newer time even where the file system's
    // clock is coarse. The time is then read back rather than computed, because it may be stored
    // rounded.
    fs::last_write_time(biomass_file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto old_biomass = fs::last_write_time(biomass_file);
    // The second run has no exudates: an empty table, as the driver gives.
    const ExudateTable no_exudate;
    // The table is empty, not null. An empty one says that this run had no exudates, so the
    // earlier figure 1 is removed, whereas a null pointer would leave it in place.
    write(development, &no_exudate, &biomass);
    EXPECT_GT(fs::last_write_time(biomass_file), old_biomass);
    // The first call's exudate diagnostics would pass for the second's.
    EXPECT_EQ(files_below(out()), sorted(golden_without({1})));
}

TEST_F(FigureSet, AFileInTheWayOfAFolderIsAnErrorNamingItAndNothingIsHalfWritten) {
    fs::create_directories(out());
    // A regular file takes the name of one of the sub-folders, so that folder cannot be made.
    std::ofstream(out() / "Plant_Dimensions") << "not a folder";
    const std::string message = test_support::error_of<platform::FileExistsError>([&] { write_all(); });
    EXPECT_NE(message.find((out() / "Plant_Dimensions").string()), std::string::npos) << message;
    // The folders come first: no figure was begun.
    EXPECT_EQ(files_below(out()), std::vector<std::string>{"Plant_Dimensions"});
}

TEST_F(FigureSet, AResultsFolderThatIsALinkTakesTheSet) {
    // On another disk, say: unlike its sub-folders, the results folder may be one.
    const fs::path disk = folder_ / "disk";
    fs::create_directories(disk);
    fs::create_directory_symlink(disk, out());
    write_all();
    // The link must survive as a link. Replacing it with a real folder would also produce the
    // files, but not on the disk the user chose.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out())));
    EXPECT_EQ(files_below(disk), sorted(GOLDEN));
}

TEST_F(FigureSet, ASubFolderSwappedForALinkWhileTheSetIsWrittenGetsNothingThroughIt) {
    const fs::path outside = folder_ / "outside";
    fs::create_directories(outside);
    bool swapped = false;
    test_support::captured_output([&] {
        _generate_plots_reporting(
            [&](const FigureSpec&, const fs::path&, double) {
                // After the first figure, well before the thermal-time ones.
                if (std::exchange(swapped, true)) return;
                // The sub-folders exist by the time of the first report, since they are made
                // before any figure is drawn. Moving the real folder aside and putting a link
                // under its old name means that a path looked up again would lead outside.
                fs::rename(out() / "Thermal_Time", folder_ / "moved");
                fs::create_directory_symlink(outside, out() / "Thermal_Time");
            },
            arrays, out(), plant.model, development, 24, &exudate, &biomass, 7);
    });
    // Without this check the test would pass just as well if the callback had never run.
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
    // The three thermal-time figures, which come well after the swap, must land in the folder that
    // was moved. The set therefore keeps hold of the folder it opened rather than looking up its
    // name for each figure.
    EXPECT_EQ(files_below(folder_ / "moved"),
              (std::vector<std::string>{"Plot_cum_mptu.jpg", "Plot_cum_thermal.jpg", "Plot_thermal_heat_stress.jpg"}));
}

TEST_F(FigureSet, AFileThatCannotBeWrittenEndsTheSetNamingItWithNoHalfFileLeft) {
    // A folder where figure 5's file should go.
    fs::create_directories(out() / GOLDEN[4]);
    // The error must name GOLDEN[4], the place taken by a folder. The listing below then has
    // exactly the four figures before it, which also rules out a leftover temporary file.
    const std::string message = test_support::error_of<platform::IOError>([&] { write_all(); });
    EXPECT_NE(message.find(GOLDEN[4]), std::string::npos) << message;
    std::vector<std::string> expected(GOLDEN.begin(), GOLDEN.begin() + 4);
    EXPECT_EQ(files_below(out()), sorted(expected));
}

TEST_F(FigureSet, ABadDevelopmentEntryIsAnErrorNamingTheFigure) {
    // Text where a mapping of stages belongs. The stages are already needed for the first figure,
    // so the message is expected to name that one.
    development->as_map().insert_or_assign("stages_reached", platform::Value("VE at 0"));
    const std::string message = test_support::error_of<platform::TypeError>([&] { write_all(); });
    EXPECT_NE(message.find("stages_reached"), std::string::npos) << message;
    EXPECT_NE(message.find("Plot_exudate_diagnostics.jpg"), std::string::npos) << message;
}

// ---- Damaged and reused results folders -------------------------------------------

using test_support::files_and_links_below;

// The same for everything below `folder` but `results`.
std::map<std::string, std::string> outside_of(const fs::path& folder, const fs::path& results) {
    std::map<std::string, std::string> out = files_and_links_below(folder);
    // The trailing slash keeps the match to entries inside the results folder. Without it, a
    // neighbour whose name merely begins the same way would be dropped from the comparison as
    // well.
    const std::string prefix = fs::relative(results, folder).generic_string() + "/";
    std::erase_if(out, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
    return out;
}

bool is_figure_temporary(const std::string& relative) {
    // Matches by the file name alone, whatever the folder. For example,
    // .Plot_total_biomass.jpg.tmp123_0 is a figure's temporary, while .notes.txt.tmp123_0 is not.
    const std::string name = fs::path(relative).filename().string();
    return name.rfind(".Plot_", 0) == 0 && name.find(".jpg.tmp") != std::string::npos;
}

void make_old(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// What a caller of the set gives of the optional inputs.
enum class Inputs { every, uncoupled_run, redraw };

TEST_F(FigureSet, DamagedOrReusedResultsFoldersGiveThisRunsSetOrAnErrorNamingTheFileAndChangeNothing) {
    // The names of temporaries carry a process number. Using that of a process which no longer
    // runs makes the files below count as leftovers and not as the work of a writer still busy.
    const std::string dead = std::to_string(test_support::dead_pid());
    // Absent at first, as in a fresh checkout.
    const fs::path results = out();
    const fs::path outside = folder_ / "outside";
    const std::string earlier_image = "an earlier run's good image";
    // Makes the parent folders as needed, so a case can place a file in a results folder that does
    // not exist yet.
    const auto put = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    const std::vector<std::string> without_optional = golden_without({1, 2, 14, 23, 24});
    // Each case prepares the folders, draws with the given inputs and then expects either an error
    // naming one file or an exact list of files. The preparation is a function because it must run
    // inside the loop, after the previous case has been cleared away.
    const struct {
        const char* what;
        std::function<void()> prepare;
        Inputs inputs;
        bool size_limit;
        // The error names this file of the results folder, with this text;
        // none: the set is written.
        std::string error_file, error_text;
        // The files below the results folder after a written set (none
        // after an error: everything stays as it was).
        std::vector<std::string> files;
    } cases[] = {
        {"a fresh checkout without a results folder", [] {}, Inputs::every, false, "", "", GOLDEN},
        {"a sub-folder linked to a folder outside",
         [&] {
             put(outside / "own.jpg", "outside's own");
             put(results / "Plant_Biomass" / "Plot_total_biomass.jpg", earlier_image);
             fs::create_directory_symlink(outside, results / "Thermal_Time");
         },
         Inputs::every, false, "Thermal_Time", "is a symbolic link", {}},
        {"a dangling sub-folder link",
         [&] {
             // The target is never created, so the link leads nowhere. It still has to be reported
             // as a link, not replaced by a new folder, and the good image in the other sub-folder
             // must be left as it was.
             put(results / "Thermal_Time" / "Plot_cum_thermal.jpg", earlier_image);
             fs::create_directory_symlink(folder_ / "gone", results / "Plant_Biomass");
         },
         Inputs::every, false, "Plant_Biomass", "is a symbolic link", {}},
        {"a file-size limit (SIGXFSZ ignored)",
         [&] { put(results / GOLDEN[0], earlier_image); }, Inputs::every, true, GOLDEN[0], "File too large", {}},
        {"temporaries of a killed figure write",
         [&] {
             for (const fs::path& file : {results / "Plant_Biomass" / (".Plot_total_biomass.jpg.tmp" + dead + "_0"),
                                          results / (".Plot_daily_thermal_time.jpg.tmp" + dead + "_12")}) {
                 put(file, "half an image");
                 make_old(file);
             }
             // Not a name of the set: another writer's.
             put(results / (".notes.txt.tmp" + dead + "_0"), "someone else's");
             make_old(results / (".notes.txt.tmp" + dead + "_0"));
         },
         Inputs::every, false, "", "", [&] {
             // The list is built by a lambda called on the spot, because the name of the foreign
             // temporary contains a process number known only at run time.
             std::vector<std::string> files = GOLDEN;
             files.push_back(".notes.txt.tmp" + dead + "_0");
             return files;
         }()},
        {"figures of an earlier run that this one does not draw",
         [&] {
             // Draws a full set, including figures 1, 2, 14, 23 and 24, which the uncoupled run
             // that follows does not draw and must therefore remove.
             write_all();
             // Not the set's: a file of the user's, and a set name in
             // another folder than its own.
             put(results / "Plant_Biomass" / "notes.jpg", "mine");
             // The name belongs to the set, but its folder there is Resources_and_Balance.
             // Cleaning up by file name alone would delete this file wrongly.
             put(results / "Thermal_Time" / "Plot_microorganism_biomass.jpg", "mine too");
         },
         Inputs::uncoupled_run, false, "", "", [&] {
             std::vector<std::string> files = without_optional;
             files.push_back("Plant_Biomass/notes.jpg");
             files.push_back("Thermal_Time/Plot_microorganism_biomass.jpg");
             return files;
         }()},
        {"a redraw, which has no exudate table or biomass map, over its own run's set",
         [&] { write_all(); }, Inputs::redraw, false, "", "", [&] {
             // Those two may be the same run's and cannot be drawn again.
             std::vector<std::string> files = golden_without({14, 23, 24});
             return files;
         }()},
    };
    const std::vector<double> depth = arrays.wb_rtdep;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a symbolic link itself and does not go through it, so clearing the
        // results of a linked case leaves the target alone. The outside folder is cleared
        // separately.
        fs::remove_all(results);
        fs::remove_all(outside);
        fs::create_directories(outside);
        // Restored before prepare(), since some cases draw a full set there and need the depths
        // for figure 14. The line after the preparation then sets them to zero for runs that are
        // to leave that figure out.
        arrays.wb_rtdep = depth;
        c.prepare();
        if (c.inputs != Inputs::every) arrays.wb_rtdep.assign(N, 0.0);
        // Taken after the preparation and before the drawing, so that any difference found later
        // is the work of the set under test.
        const auto before = files_and_links_below(results);
        const auto around = outside_of(folder_, results);
        const auto draw = [&] {
            // An uncoupled run gives empty tables; a redraw from a snapshot
            // gives none.
            const ExudateTable no_exudate;
            const MicroorganismBiomass no_biomass;
            // The null pointers of a redraw say that nothing is known about exudates and microbes,
            // so figures 1 and 2 of the earlier run stay. The empty tables of an uncoupled run say
            // there were none, so those two go.
            switch (c.inputs) {
                case Inputs::every: write_all(); break;
                case Inputs::uncoupled_run: write(std::nullopt, &no_exudate, &no_biomass); break;
                case Inputs::redraw: write(std::nullopt, nullptr, nullptr); break;
            }
        };
        std::string error;
        try {
            // Lives inside the try block, so the limit is lifted before the handler and the checks
            // below run, also when drawing throws. It stays empty for cases without a limit.
            std::optional<test_support::ScopedFileSizeLimit> limit;
            if (c.size_limit) limit.emplace(4096);
            draw();
        } catch (const platform::Error& e) {
            // An empty string afterwards means that nothing was thrown, which the cases without an
            // expected error check for.
            error = e.what();
        }
        EXPECT_EQ(outside_of(folder_, results), around) << "written outside the results folder";
        const auto after = files_and_links_below(results);
        // Applies to successful and failed cases alike: neither leftovers of a killed writer nor
        // the set's own unfinished files may remain.
        for (const auto& [name, bytes] : after) EXPECT_FALSE(is_figure_temporary(name)) << name;
        if (c.error_file.empty()) {
            EXPECT_EQ(error, "");
            std::vector<std::string> names;
            for (const auto& [name, bytes] : after) names.push_back(name);
            EXPECT_EQ(names, sorted(c.files));
            // What is not the set's stays as it was.
            for (const auto& [name, bytes] : before) {
                // Looks at what was there beforehand and belongs to neither the set nor its
                // temporaries. Such a file must still exist, since at() throws otherwise, and must
                // hold the same bytes.
                if (std::find(GOLDEN.begin(), GOLDEN.end(), name) == GOLDEN.end() && !is_figure_temporary(name)) {
                    EXPECT_EQ(after.at(name), bytes) << name;
                }
            }
        } else {
            EXPECT_NE(error.find("'" + (results / c.error_file).string() + "'"), std::string::npos) << error;
            EXPECT_NE(error.find(c.error_text), std::string::npos) << error;
            // After an error both names and contents must match the state before the run. An
            // earlier image at the failing path therefore has to be intact, not cut short.
            EXPECT_EQ(after, before);
        }
    }
}

// ---- What each figure draws ---------------------------------------------------

TEST_F(FigureSet, TextsAndColoursAreTheTables) {
    const struct {
        int number;
        const char* title;
        const char* ylabel;
        const char* color;  // "" when the curve takes the default colour
    } cases[] = {
        {3, "FBA result sucrose", "Sucrose flux [mmol gdW⁻¹ h⁻¹]", "blue"},
        {13, "Total Carbon Normalized by Total Leaf Area", "Total Carbon [g C/cm^2]", "black"},
        {15, "Functional Leaf Area", "Area [cm^2]", "darkgreen"},
        {20, "Plant Height", "Height [cm]", "darkmagenta"},
        {23, "Cumulative mptu time", " $\\circ$ Cd ", "yellow"},
        {31, "Above-ground Biomass", "Biomass [g]", "forestgreen"},
        {50, "Number of root units per internodes", "nb root units/nb internodes", ""},
        {55, "Internode average length [cm]", "Lenght [cm]", "forestgreen"},
        {64, "Branches of non-primary branches with diameter < 2cm", "Biomass [g]", "forestgreen"},
        {67, "Accumulated Thermal Time per Day", "Thermal Time [degree-days]", "orange"},
    };
    for (const auto& c : cases) {
        std::optional<fig::Figure> figure;
        // Building the figure may print, so the output is captured. The result is assigned from
        // inside the lambda to an optional declared outside, because the captured text is what the
        // call returns.
        test_support::captured_output([&] { figure = _figure_of_set(spec(c.number), data()); });
        ASSERT_TRUE(figure.has_value()) << c.number;
        const fig::Axes& ax = figure->axes(0);
        EXPECT_EQ(ax.title, c.title) << c.number;
        EXPECT_EQ(ax.y.label, c.ylabel) << c.number;
        // Takes the first line without asking that it be the only one, since some of these figures
        // may hold more than one curve.
        const fig::Line& line = *ax.all<fig::Line>().front();
        // Tests the first character: for an empty string that is the terminating zero, which
        // counts as false. The curve must then carry no colour at all, not merely one that equals
        // the default.
        if (*c.color) {
            EXPECT_EQ(line.color, fig::Color(c.color)) << c.number;
        } else {
            EXPECT_FALSE(line.color.has_value()) << c.number;
        }
    }
}

TEST_F(FigureSet, DayAndNightGridPutsEachStepAtItsDay) {
    // A result map at step / steps_per_day: step 10 at day 5.
    const fig::Figure height = *_figure_of_set(spec(41), data(2));
    const fig::Line& h = only_line(height.axes(0));
    // Guards the access to index 10 below. The fixture gives this map 20 points, at steps 0 to 19.
    ASSERT_GT(h.x.size(), 10u);
    EXPECT_DOUBLE_EQ(h.x[10], 5.0);
    // A series spread evenly to n / steps_per_day.
    EXPECT_DOUBLE_EQ(only_line(_figure_of_set(spec(17), data(2))->axes(0)).x.back(), 25.0);
    // 50 steps at 2 a day end at day 25. The temporary figure lives until the end of the full
    // expression, so reading the line out of it here is valid.
    EXPECT_DOUBLE_EQ(only_line(_figure_of_set(spec(23), data(2))->axes(0)).x.back(), 25.0);
    // The heat-stress cost stays hourly on both grids.
    EXPECT_DOUBLE_EQ(only_line(_figure_of_set(spec(24), data(2))->axes(0)).x.back(), 50.0 / 24);
    // The end stays at 50 / 24, about 2.08 days, with either value of steps_per_day, unlike the
    // curves checked above.
    EXPECT_DOUBLE_EQ(only_line(_figure_of_set(spec(24), data(24))->axes(0)).x.back(), 50.0 / 24);
    // Organ histories and the demand panels too.
    EXPECT_DOUBLE_EQ(only_line(_figure_of_set(spec(26), data(2))->axes(0)).x.back(), 0.5);
    // The water diagnostics.
    EXPECT_DOUBLE_EQ(only_line(_figure_of_set(spec(14), data(2))->axes(0, 0)).x.back(), 25.0);
}

TEST_F(FigureSet, DailyThermalTimeSumsTheStepsOfEachDay) {
    // At 24 steps a day the 50 steps split into 24, 24 and 2, and at 7 into seven full days and a
    // single step. An empty list of days means that just their number and sequence are checked, as
    // for the 25 days at 2 steps each.
    const struct {
        std::int64_t steps_per_day;
        std::vector<double> days;
        std::size_t last_day_steps;
    } cases[] = {
        {24, {0, 1, 2}, 2},
        {2, {}, 2},
        {7, {0, 1, 2, 3, 4, 5, 6, 7}, 1},
    };
    for (const auto& c : cases) {
        const DailyThermalTime daily = _daily_thermal_time(arrays.Thrm, c.steps_per_day);
        // Rounds up, so that an incomplete last day counts as a day: (50 + 23) / 24 gives 3, and
        // (50 + 6) / 7 gives 8.
        const std::size_t expected_days = (N + static_cast<std::size_t>(c.steps_per_day) - 1) /
                                          static_cast<std::size_t>(c.steps_per_day);
        ASSERT_EQ(daily.days.size(), expected_days) << c.steps_per_day;
        if (!c.days.empty()) {
            EXPECT_EQ(daily.days, c.days) << c.steps_per_day;
        }
        for (std::size_t d = 0; d < daily.days.size(); ++d) EXPECT_EQ(daily.days[d], static_cast<double>(d));
        double last = 0.0;
        // Sums the tail directly from the input. At 24 steps a day these are steps 48 and 49, so
        // the last day is 0.98 + 0.99 = 1.97 and is not scaled up to a full day.
        for (std::size_t i = N - c.last_day_steps; i < N; ++i) last += arrays.Thrm[i];
        EXPECT_NEAR(daily.daily_thermal_time.back(), last, 1e-12) << c.steps_per_day;
        double first = 0.0;
        // The smaller of the two bounds keeps the loop inside the array, should a case ever use
        // more steps a day than the run has.
        for (std::size_t i = 0; i < std::min<std::size_t>(N, static_cast<std::size_t>(c.steps_per_day)); ++i)
            first += arrays.Thrm[i];
        EXPECT_NEAR(daily.daily_thermal_time.front(), first, 1e-12) << c.steps_per_day;
    }
    const fig::Figure figure = _daily_thermal_time_figure(arrays.Thrm, 24);
    const fig::Axes& ax = figure.axes(0);
    const fig::Line& line = only_line(ax);
    EXPECT_EQ(line.marker, fig::Marker::circle);
    EXPECT_EQ(line.color, fig::Color("orange"));
    EXPECT_TRUE(ax.grid);
    EXPECT_DOUBLE_EQ(ax.grid_alpha, 0.3);
    // The limits are left open, so the axes follow the data instead of being fixed in the figure
    // value.
    EXPECT_FALSE(ax.x.min.has_value());
    EXPECT_FALSE(ax.y.min.has_value());
}

TEST_F(FigureSet, WaterDiagnosticsPanelsThresholdAndTheBlankCorner) {
    const StagesReached stages = {{0, "VE"}, {20, "FS"}};
    const fig::Figure figure = _water_diagnostics_figure(arrays, &stages, 24);
    EXPECT_EQ(figure.pixel_width(), 2880);
    EXPECT_EQ(figure.pixel_height(), 2400);
    EXPECT_EQ(figure.title, "Water Balance Diagnostics");
    const struct {
        int row, column;
        const char* title;
        const char* ylabel;
        const char* color;
    } panels[] = {
        {0, 0, "Total Soil Water", "mm", "royalblue"},
        {0, 2, "Rooting Depth", "cm", "saddlebrown"},
        {1, 1, "Potential Root Uptake (TRWUP)", "cm/d", "darkorange"},
        {2, 2, "Drainage", "mm/d", "slategray"},
        {3, 0, "Stomatal Resistance (rl)", "s/m", "mediumpurple"},
        {3, 1, "Soil Water Fraction (PAWC)", "0–1", "cornflowerblue"},
    };
    // The panels are addressed by row and column in a grid of four rows and three columns. Each
    // one listed must hold a single curve and, because stages were given, at least one band.
    for (const auto& p : panels) {
        const fig::Axes& ax = figure.axes(p.row, p.column);
        EXPECT_EQ(ax.title, p.title);
        EXPECT_EQ(ax.y.label, p.ylabel) << p.title;
        EXPECT_EQ(only_line(ax).color, fig::Color(p.color)) << p.title;
        EXPECT_DOUBLE_EQ(only_line(ax).width, 1.0) << p.title;
        EXPECT_FALSE(ax.all<fig::Span>().empty()) << p.title;  // phase bands
    }
    EXPECT_EQ(only_line(figure.axes(0, 2)).y, arrays.wb_rtdep);
    const fig::Axes& fraction = figure.axes(3, 1);
    const auto thresholds = fraction.all<fig::HLine>();
    ASSERT_EQ(thresholds.size(), 1u);
    // The threshold is drawn on the fraction's own scale of 0 to 1, while its label states the
    // same value as 90 %.
    EXPECT_DOUBLE_EQ(thresholds[0]->y, 0.9);
    EXPECT_EQ(thresholds[0]->color, fig::Color("red"));
    EXPECT_EQ(thresholds[0]->style, fig::LineStyle::dashed);
    EXPECT_EQ(thresholds[0]->label, "stress threshold (90 %)");
    ASSERT_TRUE(fraction.legend.has_value());
    EXPECT_DOUBLE_EQ(fraction.legend->font_size, 7.0);

    // Rendered: the corner panel is figure background, the threshold red.
    const fig::Rendering r = fig::render(figure);
    // The geometry list runs row by row: index 11 is row 3, column 2, the unused corner, and index
    // 10 is the soil water fraction panel to its left.
    const fig::AxesGeometry& corner = r.axes[11];
    EXPECT_FALSE(corner.visible);
    const fig::AxesGeometry& beside = r.axes[10];
    // Half a panel's width in from the right edge of the image, at the height of the neighbour's
    // centre, the pixel falls where a twelfth panel would have been.
    const QColor blank = r.image.pixelColor(static_cast<int>(r.image.width() - beside.rect.width() / 2),
                                            static_cast<int>(beside.rect.center().y()));
    EXPECT_EQ(blank, QColor(255, 255, 255));
    bool red = false;
    const double y = beside.y_to_pixel(0.9);
    // The line is dashed, so a single pixel could fall into a gap. Scanning along it, 40 pixels in
    // from both sides to stay clear of the frame, is sure to meet a dash if the line is drawn, and
    // the loop stops at the first red one.
    for (double x = beside.rect.left() + 40; x < beside.rect.right() - 40 && !red; x += 1) {
        const QColor c = r.image.pixelColor(static_cast<int>(x), static_cast<int>(y));
        red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
    EXPECT_TRUE(red);
    // Without stages, no bands.
    EXPECT_TRUE(_water_diagnostics_figure(arrays, nullptr, 24).axes(0, 0).all<fig::Span>().empty());
}

// Evaporation and drainage are stored as the water moved in each step and
// drawn as the rates per day their panels name: steps of one length at
// their amount times the steps a day, the day-and-night grid's unequal
// periods at their day's total. The rates are drawn as stored.
TEST_F(FigureSet, TheStepsAmountsOfWaterAreDrawnAsRatesPerDay) {
    // The three series follow different patterns, so a panel that took its values from another
    // one's array would not match. At 24 steps a day, step 3 has an evaporation of 0.03, to be
    // drawn as 0.72.
    for (std::size_t i = 0; i < arrays.wb_es.size(); ++i) {
        arrays.wb_es[i] = 0.01 * static_cast<double>(i % 7);
        arrays.wb_drain[i] = 0.5 + 0.001 * static_cast<double>(i);
        arrays.wb_ep[i] = 2.0 + 0.01 * static_cast<double>(i % 5);
    }
    for (const std::int64_t steps_per_day : {24, 1}) {
        SCOPED_TRACE(steps_per_day);
        const fig::Figure figure = _water_diagnostics_figure(arrays, nullptr, steps_per_day);
        const std::vector<double>& evaporation = only_line(figure.axes(2, 1)).y;
        const std::vector<double>& drainage = only_line(figure.axes(2, 2)).y;
        ASSERT_EQ(evaporation.size(), arrays.wb_es.size());
        ASSERT_EQ(drainage.size(), arrays.wb_drain.size());
        for (std::size_t i = 0; i < evaporation.size(); ++i) {
            EXPECT_DOUBLE_EQ(evaporation[i], arrays.wb_es[i] * static_cast<double>(steps_per_day)) << i;
            EXPECT_DOUBLE_EQ(drainage[i], arrays.wb_drain[i] * static_cast<double>(steps_per_day)) << i;
        }
        // The control for the two scaled series: this panel already holds a rate, so its values
        // must come out unchanged, bit for bit, at either number of steps.
        EXPECT_EQ(only_line(figure.axes(2, 0)).y, arrays.wb_ep);
    }
    // Day and night: both periods of a day at its total; a last day with
    // only its first period at that period's amount times two.
    arrays.wb_drain.resize(5);
    // Two full days of two periods and one first period alone: 0.3 + 0.1 = 0.4, then 0.6 + 0.2 =
    // 0.8, and finally 0.4 doubled to 0.8. Multiplying each amount by two would instead give 0.6
    // and 0.2 for the first day.
    arrays.wb_drain = {0.3, 0.1, 0.6, 0.2, 0.4};
    arrays.wb_es = arrays.wb_drain;
    arrays.swfac.assign(5, 1.0);
    // Brings the other series of the water balance down to the same five steps, so that no panel
    // is left with 50 values beside the shortened ones.
    for (std::vector<double>* series : {&arrays.soil_water, &arrays.wb_rtdep, &arrays.wb_rlv_sum, &arrays.wb_trwup,
                                        &arrays.wb_eop, &arrays.wb_ep, &arrays.wb_stomatal_resistance, &arrays.wb_sw_frac})
        series->assign(5, 1.0);
    const fig::Figure periods = _water_diagnostics_figure(arrays, nullptr, 2);
    const std::vector<double> expected = {0.4, 0.4, 0.8, 0.8, 0.8};
    const std::vector<double>& drawn = only_line(periods.axes(2, 2)).y;
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(drawn[i], expected[i]) << i;
}

TEST_F(FigureSet, TheStressThresholdStaysInViewOverADrySoilWithOrWithoutBands) {
    // A soil that stays below the threshold all season: the case where the
    // line matters most, and where the bands fix the panel's limits.
    std::fill(arrays.wb_sw_frac.begin(), arrays.wb_sw_frac.end(), 0.4);
    const StagesReached stages = {{0, "VE"}, {20, "FS"}};
    // The cast gives both entries the same pointer type, which the braced list needs to deduce its
    // own. The null entry stands for a run without stages and therefore without bands.
    for (const StagesReached* given : {&stages, static_cast<const StagesReached*>(nullptr)}) {
        const fig::Figure figure = _water_diagnostics_figure(arrays, given, 24);
        // Asks for the limits the panel will really use. The data reach just 0.4, so a top above
        // 0.9 must come from making room for the threshold.
        const auto [bottom, top] = figure.axes(3, 1).resolved_ylim();
        EXPECT_DOUBLE_EQ(bottom, 0.0);
        EXPECT_GT(top, 0.9) << (given ? "with bands" : "without bands");
    }
}

// ---- Measured data over the tree-age figures ------------------------------------

TEST_F(FigureSet, MeasuredRowsAppearOnTheirFiguresAndAMissingWorkbookOnlyWarns) {
    // Each figure with measured points and the sheet it reads.
    const std::pair<int, const char*> figures[] = {
        {15, "total_leaf_area"},          {20, "tree_height"},
        {31, "above_ground_biomass"},     {32, "below_ground_biomass"},
        {33, "BGB_to_AGB_ratio"},         {34, "total_vegetative_biomass"},
        {35, "stem_biomass"},             {36, "trunk_biomass"},
        {55, "internode_length"},         {56, "individual_leaf_area"},
        {58, "stem_diameter"},            {59, "branches_gt5_biomass"},
        {60, "branches_lt5_biomass"},     {61, "twigs_and_leaves_biomass"},
        {62, "primary_branches_biomass"}, {63, "np_branches_gt2_biomass"},
        {64, "np_branches_lt2_biomass"},  {65, "total_leaf_biomass"},
        {66, "max_root_diameter"},
    };
    // Every sheet its own reference and value: a figure reading another's
    // sheet shows it.
    EXP_DATA_PATH = folder_ / "measured.xlsx";
    std::vector<platform::Table> tables;
    // Counts up from 1 across the 19 sheets, so that figure 15 owns value 1, figure 20 value 2,
    // and figure 66 value 19.
    double value = 1.0;
    for (const auto& [number, sheet] : figures) {
        tables.push_back(platform::Table::with_columns({"age [years]", "value", "reference"}));
        tables.back().add_row({platform::Cell::real(0.001), platform::Cell::real(value++),
                               platform::Cell::text(std::string("Test ") + sheet)});
    }
    std::vector<platform::SheetToWrite> sheets;
    // The tables were added in the order of the figures, so the same index gives both the name of
    // the sheet and its contents.
    for (std::size_t i = 0; i < tables.size(); ++i) sheets.push_back({figures[i].second, tables[i]});
    platform::write_workbook(EXP_DATA_PATH, sheets);
    // The count starts over and the figures are walked in the same order as before, which makes
    // each expected value the one written to that figure's own sheet.
    value = 1.0;
    for (const auto& [number, sheet] : figures) {
        std::optional<fig::Figure> figure;
        test_support::captured_output([&] { figure = _figure_of_set(spec(number), data()); });
        const auto points = figure->axes(0).all<fig::Scatter>();
        // Exactly one set of points is asked for, and the assertion also guards the accesses to
        // points[0] below.
        ASSERT_EQ(points.size(), 1u) << number;
        EXPECT_EQ(points[0]->label, std::string("Experimental (Test ") + sheet + ")") << number;
        EXPECT_EQ(points[0]->y, std::vector<double>{value++}) << number;
    }

    // The workbook just used still exists, so the path is pointed at another name to make the file
    // missing.
    EXP_DATA_PATH = folder_ / "gone.xlsx";
    const std::string printed = test_support::captured_output([&] {
        generate_plots(arrays, out(), plant.model, development, 24, &exudate, &biomass, 7);
    });
    const std::string warning =
        "Warning: experimental data file not found at " + EXP_DATA_PATH.string() + ", skipping overlay.";
    std::size_t count = 0;
    // Counts the occurrences by searching again from just behind the start of each match, until
    // find reports none.
    for (std::size_t at = printed.find(warning); at != std::string::npos; at = printed.find(warning, at + 1)) ++count;
    // One warning for each of the 19 figures that take measured points: the file is looked for
    // anew each time, and its absence neither stops the set nor drops a figure.
    EXPECT_EQ(count, 19u) << printed;
    EXPECT_EQ(files_below(out()), sorted(GOLDEN));
}

}  // namespace
