// The topology figures: organ collections, result maps and a series per
// unit of a result map.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/errors.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"
#include "tests/src/utilities/plot_tools/figure_probes.h"
#include "tests/support/error_of.h"
#include "tests/support/gui_application.h"
#include "tests/support/test_folder.h"

namespace fig = platform::figure;
namespace fs = std::filesystem;
using namespace sylvara;

namespace {

// n organs "0" .. "n-1", each with one pair.
OrganHistories organs(std::size_t n) {
    OrganHistories collection;
    // The histories are all alike, since the colours depend on an organ's place and on the number
    // of organs, not on the data.
    for (std::size_t i = 0; i < n; ++i) collection.insert_or_assign(std::to_string(i), std::vector<std::pair<std::int64_t, double>>{{0, 1.0}});
    return collection;
}

// Pointers into `figure`, which must outlive them.
std::vector<const fig::Line*> lines(const fig::Figure& figure) { return figure.axes(0).all<fig::Line>(); }
// Refuses a temporary figure at compile time. Its lines would be destroyed at the end of the
// statement and the returned pointers would dangle, so callers must keep the figure in a named
// variable.
std::vector<const fig::Line*> lines(fig::Figure&&) = delete;

class TopologyFigures : public ::testing::Test {
protected:
    // Each test gets an empty folder, so finding a file there means that this test wrote it.
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_topology_"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// ---- Collections -------------------------------------------------------------

TEST_F(TopologyFigures, OrgansTakeTab20SpreadOverTheCollection) {
    // An organ's place i / (n - 1) is spread over the 20 entries. Of 21 organs, number 10 lies at
    // 0.5 and takes entry 10; number 20 lies at 1.0, which would be entry 20, and is held at the
    // last one, 19. A single organ has no spread to divide by and takes entry 0.
    const struct {
        std::size_t n;
        std::vector<std::pair<std::size_t, std::size_t>> item_entry;
    } cases[] = {{21, {{0, 0}, {10, 10}, {20, 19}}}, {2, {{0, 0}, {1, 19}}}, {1, {{0, 0}}}};
    for (const auto& c : cases) {
        const fig::Figure figure = _topology_collection_figure(organs(c.n), "Leaf", "Leaf area", "Area [cm^2]");
        const auto drawn = lines(figure);
        // Stops the test here on a wrong count, because the checks below index into the lines.
        ASSERT_EQ(drawn.size(), c.n);
        for (const auto& [item, entry] : c.item_entry) {
            EXPECT_EQ(drawn[item]->color, fig::Color(fig::TAB20[entry])) << c.n << " items, item " << item;
        }
    }
}

TEST_F(TopologyFigures, AnEmptyHistoryKeepsItsColourPlace) {
    // Organ "2" has no pairs but still counts as the middle one of three, so it takes entry 10 and
    // is drawn as an empty, labelled line. Dropping it would shift the places of the organs after
    // it.
    const OrganHistories collection = {{"1", {{0, 1.0}}}, {"2", {}}, {"3", {{0, 3.0}}}};
    const fig::Figure figure = _topology_collection_figure(collection, "Leaf", "t", "y");
    const auto drawn = lines(figure);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(drawn[1]->x.empty());
    EXPECT_EQ(drawn[1]->label, "Leaf 2");
    EXPECT_EQ(drawn[1]->color, fig::Color(fig::TAB20[10]));
    EXPECT_EQ(drawn[2]->color, fig::Color(fig::TAB20[19]));
}

TEST_F(TopologyFigures, EachOrganIsLabelledAndDottedWithoutALegend) {
    // The steps are out of order on purpose. At 12 steps a day they become days 1, 3 and 2, and
    // the line must follow that order, unlike a result map, which is drawn by rising step.
    const OrganHistories collection = {{"7", {{12, 0.5}, {36, 0.75}, {24, 0.6}}}};
    const fig::Figure figure =
        _topology_collection_figure(collection, "Internode", "Internode length", "Length [cm]", 12);
    const fig::Axes& ax = figure.axes(0);
    const fig::Line& line = *lines(figure).at(0);
    EXPECT_EQ(line.label, "Internode 7");
    EXPECT_EQ(line.marker, fig::Marker::point);
    // Pairs in the order recorded.
    EXPECT_EQ(line.x, (std::vector<double>{1.0, 3.0, 2.0}));
    EXPECT_EQ(line.y, (std::vector<double>{0.5, 0.75, 0.6}));
    EXPECT_FALSE(ax.legend.has_value());
    EXPECT_EQ(ax.title, "Internode length");
    EXPECT_EQ(ax.y.label, "Length [cm]");
    EXPECT_EQ(ax.x.label, "time [days]");
    EXPECT_EQ(ax.x.min, 0.0);
    EXPECT_EQ(ax.y.min, 0.0);
}

TEST_F(TopologyFigures, TheModelsOrganSeriesAreNumberedFromOne) {
    // The arguments of append are the organ's number, the step and the value. Organ 2 first
    // appears at step 1, and its history must start there with no filler for step 0.
    OrganSeries leaves;
    leaves.append(1, 0, 2.0);
    leaves.append(1, 1, 3.0);
    leaves.append(2, 1, 1.0);
    const OrganHistories histories = _organ_histories(leaves);
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_EQ(histories.at("1"), (std::vector<std::pair<std::int64_t, double>>{{0, 2.0}, {1, 3.0}}));
    EXPECT_EQ(histories.at("2"), (std::vector<std::pair<std::int64_t, double>>{{1, 1.0}}));
    // The model's own series can be passed straight in, without converting it to histories first.
    _plot_topology_collection(leaves, "Leaf", "Individual leaf area", "Area [cm^2]", "Plot_individual_leaf_area.jpg",
                              folder_);
    EXPECT_TRUE(fs::exists(folder_ / "Plot_individual_leaf_area.jpg"));
}

TEST_F(TopologyFigures, TheWrittenCollectionShowsEachOrgansColourAndIgnoresDevelopment) {
    OrganHistories collection;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::pair<std::int64_t, double>> history;
        // Flat curves at 10, 20 and 30 over two days, far enough apart for each colour to be
        // probed by itself.
        for (std::int64_t t = 0; t <= 48; ++t) history.emplace_back(t, 10.0 * (i + 1));
        collection.insert_or_assign(std::to_string(i + 1), history);
    }
    DevelopmentResults development;
    // A stage reached at step 0 gives the plot something it could mark, so identical files show
    // that the argument has no effect on the picture.
    development.stages_reached = {{0, "VS"}};
    _plot_topology_collection(collection, "Leaf", "Leaf area", "Area [cm^2]", "a.jpg", folder_, &development);
    _plot_topology_collection(collection, "Leaf", "Leaf area", "Area [cm^2]", "b.jpg", folder_);
    // Compares whole files, which also requires that writing the same figure twice gives the same
    // bytes.
    EXPECT_EQ(figure_probes::bytes_of(folder_ / "a.jpg"), figure_probes::bytes_of(folder_ / "b.jpg"));
    const auto written =
        figure_probes::read_back(_topology_collection_figure(collection, "Leaf", "Leaf area", "Area [cm^2]"), folder_ / "a.jpg");
    for (int i = 0; i < 3; ++i) {
        // With three organs the places 0, 0.5 and 1 lead to the entries 0, 10 and 19.
        EXPECT_TRUE(figure_probes::colour_near(written, 0, 1.0, 10.0 * (i + 1), fig::Color(fig::TAB20[i == 0 ? 0 : i == 1 ? 10 : 19])))
            << i;
    }
    // A value of 15 lies midway between the first two curves, where the background must show.
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 1.0, 15.0));
}

// ---- Result maps ---------------------------------------------------------------

TEST_F(TopologyFigures, AResultMapIsDrawnInStepOrderOnItsOwnRange) {
    // Listed out of step order; the curve must run 10, 20, 30, or the line would double back on
    // itself.
    const StepValues heights = {{30, 6.0}, {10, 5.0}, {20, 5.5}};
    const fig::Figure figure = _topology_dict_figure(heights, "Plant height", "Height [cm]");
    const fig::Axes& ax = figure.axes(0);
    const fig::Line& line = *lines(figure).at(0);
    EXPECT_EQ(line.x, (std::vector<double>{10.0 / 24, 20.0 / 24, 30.0 / 24}));
    EXPECT_EQ(line.y, (std::vector<double>{5.0, 5.5, 6.0}));
    EXPECT_FALSE(line.color.has_value()) << "the default colour";
    EXPECT_DOUBLE_EQ(line.width, 1.5);
    EXPECT_EQ(line.marker, fig::Marker::none);
    EXPECT_EQ(ax.x.min, 0.0);
    // No lower limit is fixed for the values, so the axis follows the data. With heights from 5 to
    // 6 it starts above 4, which keeps small changes visible.
    EXPECT_FALSE(ax.y.min.has_value());
    EXPECT_GT(ax.resolved_ylim().first, 4.0) << "not pinned at 0";
    EXPECT_EQ(ax.title, "Plant height");
    EXPECT_EQ(ax.x.label, "time [days]");
    EXPECT_FALSE(ax.legend.has_value());
}

TEST_F(TopologyFigures, TheModelsStepSeriesAndEmptyReportsAreWritten) {
    StepSeries leaves;
    leaves.set(2, 4.0);
    leaves.set(0, 3.0);
    // Values set out of order come back sorted by step, and step 1, which was never set, is left
    // out and not filled with a zero.
    EXPECT_EQ(_step_values(leaves), (StepValues{{0, 3.0}, {2, 4.0}}));
    _create_topology_dict_plot(leaves, "Functional leaves", "Number", "Plot_number_functional_leaves.jpg", folder_);
    // A run may have nothing to report. Each kind of topology plot must then still write its
    // picture instead of failing on empty data.
    _create_topology_dict_plot(StepSeries{}, "Empty", "Number", "empty.jpg", folder_);
    _plot_topology_collection(OrganHistories{}, "Leaf", "Empty", "y", "empty_collection.jpg", folder_);
    _plot_array_normalized_by_topology_dict({1, 2}, StepValues{}, "Empty", "y", "empty_normalised.jpg", folder_);
    for (const char* name :
         {"Plot_number_functional_leaves.jpg", "empty.jpg", "empty_collection.jpg", "empty_normalised.jpg"}) {
        EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    }
    // With no data to derive a range from, the time axis must still begin at 0.
    EXPECT_EQ(_topology_dict_figure({}, "Empty", "y").axes(0).resolved_xlim().first, 0.0);
}

TEST_F(TopologyFigures, TheWrittenResultMapShowsItsCurve) {
    // Rises from 5 to 6 over 48 steps, so at day 1.0, half the way, the curve passes through 5.5,
    // where the first probe looks.
    const StepValues counts = {{0, 5.0}, {48, 6.0}};
    const fig::Figure figure = _topology_dict_figure(counts, "Functional leaves", "Number");
    _create_topology_dict_plot(counts, "Functional leaves", "Number", "Plot_number_functional_leaves.jpg", folder_);
    const auto written = figure_probes::read_back(figure, folder_ / "Plot_number_functional_leaves.jpg");
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 1.0, 5.5, fig::Color(fig::DEFAULT_COLOR_CYCLE[0])));
    // At day 1.5 the curve is at 5.75, so 5.2 lies clear below it.
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 1.5, 5.2));
}

// ---- A series per unit of a result map ---------------------------------------------

TEST_F(TopologyFigures, OnlyStepsWithinTheSeriesAndWithAPositiveDivisorAreDrawn) {
    const std::vector<double> carbon(12, 10.0);  // steps 0 .. 11
    // One step for each way of dropping out: 12 is one past the last index, -1 lies before the
    // first, 9 has a zero divisor and 10 a negative one. Step 8 remains and gives 10 / 2 = 5 at 8
    // / 24 days.
    const StepValues biomass = {{12, 4.0}, {9, 0.0}, {8, 2.0}, {10, -1.0}, {-1, 1.0}};
    const fig::Figure figure = _array_normalized_by_topology_dict_figure(
        carbon, biomass, "Total Carbon Normalized by Vegetative Biomass", "Total Carbon [g C/g vegetative DW]");
    const fig::Axes& ax = figure.axes(0);
    const fig::Line& line = *lines(figure).at(0);
    EXPECT_EQ(line.x, std::vector<double>{8.0 / 24});
    EXPECT_EQ(line.y, std::vector<double>{5.0});
    EXPECT_EQ(line.color, fig::Color("black"));
    EXPECT_DOUBLE_EQ(line.width, 1.5);
    EXPECT_EQ(ax.x.min, 0.0);
    EXPECT_EQ(ax.y.min, 0.0);
    // Unlike a plain result map, this axis starts at 0 even when the quotients lie far above it.
    EXPECT_EQ(ax.resolved_ylim().first, 0.0) << "pinned at 0 under quotients near 5";
    EXPECT_EQ(ax.title, "Total Carbon Normalized by Vegetative Biomass");
    EXPECT_EQ(ax.y.label, "Total Carbon [g C/g vegetative DW]");
    EXPECT_EQ(ax.x.label, "time [days]");
}

TEST_F(TopologyFigures, TheWrittenNormalisedFigureShowsItsColour) {
    const std::vector<double> carbon(49, 12.0);
    StepSeries biomass;
    // A constant divisor of 2 under a constant 12 gives a flat curve at 6, so the probe at 6.0
    // must hit it and the one at 3.0 must not.
    for (int t = 0; t < 49; ++t) biomass.set(t, 2.0);
    const fig::Figure figure = _array_normalized_by_topology_dict_figure(carbon, _step_values(biomass), "t", "y", "teal");
    _plot_array_normalized_by_topology_dict(carbon, biomass, "t", "y", "normalised.jpg", folder_, "teal");
    const auto written = figure_probes::read_back(figure, folder_ / "normalised.jpg");
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 1.0, 6.0, fig::Color("teal")));
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 1.0, 3.0));
    // A colour name that cannot be resolved raises an error naming it, and this must happen before
    // the file is written, as the missing bad.jpg confirms.
    const std::string message = test_support::error_of<platform::ValueError>(
        [&] { _plot_array_normalized_by_topology_dict(carbon, biomass, "t", "y", "bad.jpg", folder_, "not-a-colour"); });
    EXPECT_NE(message.find("not-a-colour"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ / "bad.jpg"));
}

}  // namespace
