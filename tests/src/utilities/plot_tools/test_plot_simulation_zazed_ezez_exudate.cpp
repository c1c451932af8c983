// The exudate feed diagnostics and the microbiota's biomass.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/core/errors.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"
#include "tests/src/utilities/plot_tools/figure_probes.h"
#include "tests/support/error_of.h"
#include "tests/support/gui_application.h"
#include "tests/support/test_folder.h"

namespace fig = platform::figure;
namespace fs = std::filesystem;
using namespace sylvara;
using test_support::error_of;

namespace {

// One feeding period. Rate times hours gives millilitres, and that volume times the concentration
// over 1000 gives millimoles: 1 mL/h for 24 h at 500 mmol/L is 24 mL and 12 mmol.
struct FeedRow {
    std::int64_t start, end;  // [h]
    double rate;              // [mL/h]
    double concentration;     // [mmol/L]
};

// Turns rows into the table's parallel columns, where index i in each column belongs to the same
// period. The columns come out equally long; tests that need uneven ones shorten them afterwards.
ExudateTable table_of(const std::vector<FeedRow>& rows) {
    ExudateTable table;
    for (const FeedRow& row : rows) {
        table.time_start.push_back(row.start);
        table.time_end.push_back(row.end);
        table.volume_increase.push_back(row.rate);
        table.exudate_concentration.push_back(row.concentration);
    }
    return table;
}

// The feed tests and the biomass tests share this fixture. Each test starts with a folder of its
// own, which lets a refused table be checked by the folder still being empty.
class MicrobiotaFigures : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_microbiota_"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// ---- The feed diagnostics ---------------------------------------------------------

TEST_F(MicrobiotaFigures, EachRowFeedsForItsOwnPeriod) {
    // Mass and volume depend on the length of the row, not on a fixed day: the same rate and
    // concentration give 12 mmol over 24 hours but 0.5 mmol over one. A zero rate delivers
    // neither, whatever the concentration.
    const struct {
        FeedRow row;
        double mass, volume;
    } cases[] = {
        {{0, 24, 1.0, 500.0}, 12.0, 24.0},  // a day row of the day-and-night grid
        {{5, 6, 1.0, 500.0}, 0.5, 1.0},     // an hour row of the hourly grid
        {{24, 48, 0.0, 500.0}, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const ExudateDiagnostics d = _exudate_diagnostics(table_of({c.row}));
        EXPECT_DOUBLE_EQ(d.exudate_mass.at(0), c.mass) << c.row.start;
        EXPECT_DOUBLE_EQ(d.volume_added.at(0), c.volume) << c.row.start;
        // A row is placed at the start of its period, so the hour row from 5 to 6 lies at 5/24 of
        // a day.
        EXPECT_DOUBLE_EQ(d.time_days.at(0), static_cast<double>(c.row.start) / 24.0);
    }
}

TEST_F(MicrobiotaFigures, TheBoundCeilingSpreadsThePooledConcentrationOverADay) {
    // The pool is cumulative and weighted by volume. In the first case 48 mL at 10 mmol/L are
    // joined by 48 mL at 20, which makes 15, and 15/24 = 0.625. The division is by 24 hours even
    // for rows of one hour, so the first two cases must agree.
    const struct {
        std::vector<FeedRow> rows;
        std::vector<double> ceiling;
    } cases[] = {
        // Equal volumes at 10 and 20 mmol/L pool to 10 and then 15.
        {{{0, 24, 2.0, 10.0}, {24, 48, 2.0, 20.0}}, {10.0 / 24, 15.0 / 24}},
        // Equal volumes over an hour each pool the same way.
        {{{0, 1, 2.0, 10.0}, {1, 2, 2.0, 20.0}}, {10.0 / 24, 15.0 / 24}},
        // An unfed row leaves the pool as it was; an empty pool holds nothing.
        {{{0, 24, 0.0, 99.0}, {24, 48, 1.0, 48.0}, {48, 72, 0.0, 0.0}}, {0.0, 2.0, 2.0}},
        // One volume at 10 and three at 30 pool to 25.
        {{{0, 24, 1.0, 10.0}, {24, 48, 3.0, 30.0}}, {10.0 / 24, 25.0 / 24}},
    };
    for (const auto& c : cases) {
        const ExudateDiagnostics d = _exudate_diagnostics(table_of(c.rows));
        // The lengths must match before the loop indexes both vectors.
        ASSERT_EQ(d.bound_ceiling.size(), c.ceiling.size());
        for (std::size_t i = 0; i < c.ceiling.size(); ++i) EXPECT_DOUBLE_EQ(d.bound_ceiling[i], c.ceiling[i]) << i;
    }
}

TEST_F(MicrobiotaFigures, RefusedTablesNameTheColumnOrRowAndWriteNothing) {
    // Shortening one column of a sound two-row table leaves the other columns valid, so the
    // message can only be about the length of that column.
    ExudateTable short_rates = table_of({{0, 24, 1.0, 5.0}, {24, 48, 1.0, 5.0}});
    short_rates.volume_increase.pop_back();
    ExudateTable short_ends = table_of({{0, 24, 1.0, 5.0}});
    short_ends.time_end.clear();
    // Each case lists pieces that the message must contain. Columns are quoted by their heading
    // with its unit, and data rows are counted from 1, so a NaN in the second row is reported as
    // data row 2.
    const struct {
        ExudateTable table;
        std::vector<std::string> named;
    } cases[] = {
        {short_rates, {"'volume_increase[L/h]' has 1 rows", "'time_start [h]' 2"}},
        {short_ends, {"'time_end [h]' has 0 rows"}},
        {table_of({{0, 24, 1.0, 5.0}, {24, 48, 1.0, std::numeric_limits<double>::quiet_NaN()}}),
         {"'exudate_concentration [mmol/L]'", "nan", "data row 2"}},
        {table_of({{0, 24, std::numeric_limits<double>::infinity(), 5.0}}), {"'volume_increase[L/h]'", "inf", "data row 1"}},
        {table_of({{48, 24, 1.0, 5.0}}), {"data row 1", "ends at 24 h"}},
    };
    for (const auto& c : cases) {
        // The plotting call is used rather than the calculation alone, so that the check on the
        // folder below covers the step that writes the file.
        const std::string message = error_of<platform::ValueError>([&] { _plot_exudate_diagnostics(c.table, folder_); });
        for (const std::string& part : c.named) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(MicrobiotaFigures, TheDiagnosticsFigureHasThreePanelsAndTheReferenceBounds) {
    // All-zero rates: flat lines, and still both reference bounds.
    const ExudateTable table = table_of({{0, 24, 0.0, 0.0}, {24, 48, 0.0, 0.0}});
    const fig::Figure figure = _exudate_diagnostics_figure(table);
    EXPECT_EQ(figure.pixel_width(), 1200);
    EXPECT_EQ(figure.pixel_height(), 1440);
    EXPECT_EQ(figure.rows(), 3);
    EXPECT_EQ(figure.columns(), 1);
    EXPECT_TRUE(figure.share_x);
    EXPECT_TRUE(figure.tight_layout);
    EXPECT_EQ(figure.title, "Morvex Root-Exudate Feed Diagnostics");
    EXPECT_DOUBLE_EQ(figure.title_size, 14.0);
    const struct {
        const char* title;
        const char* ylabel;
        const char* colour;
    } panels[] = {{"Exudate production (delivered mass)", "Exudate [mmol/period]", "darkgreen"},
                  {"Root-microbiota volume added", "Volume added [mL/period]", "saddlebrown"},
                  {"Shared-pool feed bound ceiling", "Bound [mmol gDW⁻¹ h⁻¹]", "steelblue"}};
    // The panels share one time axis, so the time label appears under the last one alone. That
    // panel also has the only legend, because it is the one with reference lines to name.
    for (int i = 0; i < 3; ++i) {
        const fig::Axes& ax = figure.axes(i);
        EXPECT_EQ(ax.title, panels[i].title);
        EXPECT_EQ(ax.y.label, panels[i].ylabel);
        EXPECT_EQ(ax.x.min, 0.0);
        EXPECT_EQ(ax.y.min, 0.0);
        EXPECT_EQ(ax.x.label, i == 2 ? "time [days]" : "");
        EXPECT_EQ(ax.legend.has_value(), i == 2);
        const auto lines = ax.all<fig::Line>();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->color, fig::Color(panels[i].colour));
        EXPECT_DOUBLE_EQ(lines[0]->width, 1.2);
        // Times are period starts: hours 0 and 24 become days 0 and 1, and the end of the last row
        // at hour 48 adds no point.
        EXPECT_EQ(lines[0]->x, (std::vector<double>{0.0, 1.0}));
        EXPECT_EQ(lines[0]->y, (std::vector<double>{0.0, 0.0}));
        // No development results were passed, so no stage may be shaded.
        EXPECT_TRUE(ax.all<fig::Span>().empty());
    }
    const fig::Axes& bound = figure.axes(2);
    EXPECT_EQ(bound.all<fig::Line>()[0]->label, "Feed bound ceiling (biomass_ratio=1)");
    EXPECT_DOUBLE_EQ(bound.legend->font_size, 7.0);
    // Both bounds have to be drawn even though the ceiling is flat at zero here; they do not
    // depend on the feed reaching them.
    const auto references = bound.all<fig::HLine>();
    ASSERT_EQ(references.size(), 2u);
    const std::pair<double, const char*> expected[] = {{0.077, "Microvirga sp. still infeasible (bound=0.077)"},
                                                       {0.19, "Skermanella pratensis growing (bound=0.19)"}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(references[i]->y, expected[i].first);
        EXPECT_EQ(references[i]->label, expected[i].second);
        EXPECT_EQ(references[i]->style, fig::LineStyle::dashed);
        EXPECT_DOUBLE_EQ(references[i]->width, 0.8);
        EXPECT_EQ(references[i]->color, fig::Color("firebrick"));
    }
}

// Stage positions count simulation periods, while the feed table counts hours. The step rate
// passed to the figure turns the former into days, and both then lie on the same axis.
TEST_F(MicrobiotaFigures, StagesShadeAllThreePanels) {
    DevelopmentResults development;
    development.stages_reached = {{0, "VS"}, {4, "FS"}};
    const ExudateTable table = table_of({{0, 24, 1.0, 5.0}, {24, 48, 1.0, 5.0}, {48, 72, 1.0, 5.0}});
    const fig::Figure figure = _exudate_diagnostics_figure(table, &development, 2);
    for (int i = 0; i < 3; ++i) {
        const auto spans = figure.axes(i).all<fig::Span>();
        ASSERT_EQ(spans.size(), 2u) << i;
        EXPECT_DOUBLE_EQ(spans[1]->x0, 2.0) << "period 4 of two a day is day 2";
        // Stage shading brings no legend label and no text box, so the bound panel's legend keeps
        // to the curve and its references.
        EXPECT_TRUE(spans[1]->label.empty());
        EXPECT_TRUE(figure.axes(i).all<fig::TextBox>().empty());
    }
}

TEST_F(MicrobiotaFigures, TheWrittenDiagnosticsShowEachPanelsCurve) {
    std::vector<FeedRow> rows;
    // A constant feed keeps each curve flat, so the expected heights hold at any day between the
    // first and the last row start, days 0 to 9.
    for (std::int64_t d = 0; d < 10; ++d) rows.push_back({24 * d, 24 * d + 24, 2.0, 4.8});
    const ExudateTable table = table_of(rows);
    _plot_exudate_diagnostics(table, folder_);
    const auto written = figure_probes::read_back(_exudate_diagnostics_figure(table), folder_ / "Plot_exudate_diagnostics.jpg");
    // 48 mL a day carrying 4.8 mmol/L: 0.2304 mmol, and a ceiling of 0.2.
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 4.0, 0.2304, fig::Color("darkgreen")));
    EXPECT_TRUE(figure_probes::colour_near(written, 1, 4.0, 48.0, fig::Color("saddlebrown")));
    EXPECT_TRUE(figure_probes::colour_near(written, 2, 4.0, 0.2, fig::Color("steelblue")));
    // The thin dashed reference comes out a dull firebrick (JPEG halves its
    // colour's resolution): dark, and red above green and blue, on some
    // pixel of a fifth of a day.
    const fig::AxesGeometry& g = written.axes[2];
    // A single column could fall into a gap between two dashes, so the search walks along the line
    // until one pixel matches.
    bool dash = false;
    for (int px = static_cast<int>(g.x_to_pixel(1.5)); px < g.x_to_pixel(1.7) && !dash; ++px) {
        // The pixel row is cut down to a whole number, so the rows above and below are tried as
        // well.
        for (int dy = -1; dy <= 1 && !dash; ++dy) {
            const QColor c = written.image.pixelColor(px, static_cast<int>(g.y_to_pixel(0.077)) + dy);
            // White adds up to 765, so a sum under 450 asks for a dark pixel, and red must lead
            // the other two channels by more than 25. Grey and black pixels fail the second part.
            dash = c.red() + c.green() + c.blue() < 450 && c.red() - c.green() > 25 && c.red() - c.blue() > 25;
        }
    }
    EXPECT_TRUE(dash);
    // The blank spots lie below the curves at 0.2304 and 48. Colour there would mean a filled area
    // or a curve at the wrong height.
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 4.0, 0.1));
    EXPECT_TRUE(figure_probes::blank_near(written, 1, 4.0, 20.0));
}

// ---- The microbiota's biomass ------------------------------------------------------

TEST_F(MicrobiotaFigures, TheMicrobialClockMovesToPlantDays) {
    // The hours are given out of order on purpose: the figure has to sort them, or the line would
    // run back on itself. Each hour becomes start day + hour / 24, so hour 48 with start day 30 is
    // day 32, and no start day counts as 0.
    const MicroorganismBiomass biomass = {{"Pseudomonas", {{48.0, 0.2}, {0.0, 0.1}, {24.0, 0.15}}}};
    const struct {
        std::optional<std::int64_t> start_day;
        std::vector<double> days;
    } cases[] = {{30, {30.0, 31.0, 32.0}}, {0, {0.0, 1.0, 2.0}}, {std::nullopt, {0.0, 1.0, 2.0}}};
    for (const auto& c : cases) {
        const fig::Figure figure = _microorganism_biomass_figure(biomass, c.start_day);
        const fig::Line& line = *figure.axes(0).all<fig::Line>().at(0);
        EXPECT_EQ(line.x, c.days);
        EXPECT_EQ(line.y, (std::vector<double>{0.1, 0.15, 0.2}));
    }
}

TEST_F(MicrobiotaFigures, OrganismsAreDrawnInNameOrderInTab20) {
    // The names go in unsorted, and Bacillus has no samples. It must keep its place in the name
    // order all the same, because the colours are given out by position.
    const MicroorganismBiomass biomass = {
        {"Skermanella", {{0.0, 0.3}}}, {"Bacillus", {}}, {"Microvirga", {{0.0, 0.2}}}};
    const fig::Figure figure = _microorganism_biomass_figure(biomass);
    EXPECT_EQ(figure.pixel_width(), 1200);
    EXPECT_EQ(figure.pixel_height(), 720);
    EXPECT_TRUE(figure.tight_layout);
    const fig::Axes& ax = figure.axes(0);
    const auto lines = ax.all<fig::Line>();
    ASSERT_EQ(lines.size(), 3u);
    const char* names[] = {"Bacillus", "Microvirga", "Skermanella"};
    // Colours are spread over the whole palette by the number of organisms: three of them take the
    // first, a middle and the last entry. Adding an organism can therefore change the colours of
    // others.
    const std::size_t entries[] = {0, 10, 19};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]->label, names[i]);
        EXPECT_EQ(lines[i]->color, fig::Color(fig::TAB20[entries[i]]));
        EXPECT_DOUBLE_EQ(lines[i]->width, 1.3);
    }
    // An empty series: a legend entry, no points.
    EXPECT_TRUE(lines[0]->x.empty());
    EXPECT_EQ(ax.title, "Root-Associated Microbiota Biomass (Morvex)");
    EXPECT_EQ(ax.y.label, "Biomass concentration [gDW/L]");
    EXPECT_EQ(ax.x.label, "time [days]");
    EXPECT_EQ(ax.x.min, 0.0);
    EXPECT_EQ(ax.y.min, 0.0);
    ASSERT_TRUE(ax.legend.has_value());
    EXPECT_DOUBLE_EQ(ax.legend->font_size, 7.0);
    EXPECT_EQ(ax.legend->columns, 2);
    // A lone organism has no range to spread over and takes the first entry.
    EXPECT_EQ(_microorganism_biomass_figure({{"only", {{0.0, 1.0}}}}).axes(0).all<fig::Line>()[0]->color,
              fig::Color(fig::TAB20[0]));
}

TEST_F(MicrobiotaFigures, TheWrittenBiomassFigureShowsEachOrganism) {
    MicroorganismBiomass biomass;
    for (const auto& [name, level] : {std::pair{"A", 0.2}, std::pair{"B", 0.6}}) {
        platform::OrderedMap<double, double> series;
        // Eleven daily samples run from hour 0 to 240. With start day 5 they cover days 5 to 15,
        // so the probes at day 9 fall on the curves.
        for (int h = 0; h <= 240; h += 24) series.insert_or_assign(h, level);
        biomass.insert_or_assign(name, series);
    }
    _plot_microorganism_biomass(biomass, folder_, 5);
    // The figure is rebuilt with the same start day as the written one; with another, the probes
    // would look at the wrong days.
    const auto written = figure_probes::read_back(_microorganism_biomass_figure(biomass, 5),
                                                  folder_ / "Plot_microorganism_biomass.jpg");
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 9.0, 0.2, fig::Color(fig::TAB20[0])));
    // With two organisms the second takes the last palette entry, 19.
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 9.0, 0.6, fig::Color(fig::TAB20[19]), 2, 40));
    // Halfway between the two flat levels nothing may be drawn.
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 9.0, 0.4));
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 2.0, 0.4)) << "before the start day";
}

}  // namespace
