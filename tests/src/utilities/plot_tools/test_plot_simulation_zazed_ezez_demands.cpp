// The organ demand figure: its panels, its total, its time axis and its file.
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
using test_support::error_of;

namespace {

// Every organ type with a series of its own: type i (from 1) holds
// i * 10 + k at step k, over `n` steps.
OrganTypeDemands all_types(std::size_t n) {
    // organ_index picks the slot, while the enum's own integer value supplies the tens. Type 1 at
    // step 2 therefore holds 12, and a series that lands under the wrong type is visible from its
    // first value.
    std::array<std::vector<double>, N_ORGAN_TYPES> demand;
    for (const OrganType type : ALL_ORGAN_TYPES) {
        for (std::size_t k = 0; k < n; ++k) {
            demand[organ_index(type)].push_back(static_cast<double>(static_cast<int>(type) * 10) + static_cast<double>(k));
        }
    }
    // The figure takes a mapping by organ type, so the plain array goes through the same
    // conversion that the simulation's own demand arrays use further down.
    return _organ_demands(demand);
}

// The result holds pointers, not copies, so the figure is kept alive for as long as a line is
// read.
std::vector<const fig::Line*> lines_of(const fig::Figure& figure, int panel) {
    return figure.axes(panel).all<fig::Line>();
}

TEST(OrganDemands, EachTypeHasItsPanelTheBladeCarriesTheCotyledonAndTheTotalCountsItOnce) {
    const OrganTypeDemands demands = all_types(3);
    const fig::Figure figure = _demands_figure(demands, "Organ demand [g C step⁻¹]");
    EXPECT_EQ(figure.pixel_width(), 2000);
    EXPECT_EQ(figure.pixel_height(), 1000);
    EXPECT_EQ(figure.rows(), 3);
    EXPECT_EQ(figure.columns(), 3);
    EXPECT_EQ(figure.title, "Carbon Demand For Each Organ Type");
    EXPECT_DOUBLE_EQ(figure.title_size, 16.0);
    // Nine types share eight organ panels and one total. The cotyledon has no title here because
    // its demand is drawn together with the blade's.
    const char* titles[] = {"OrganType.BLADE",       "OrganType.PETIOLE", "OrganType.INTERNODE",
                            "OrganType.FEMALE_FLOWER", "OrganType.MALE_FLOWER", "OrganType.LAYER",
                            "OrganType.ROOT",        "OrganType.ROOT_LAYER", "Total demand"};
    for (int panel = 0; panel < 9; ++panel) {
        const fig::Axes& ax = figure.axes(panel);
        EXPECT_EQ(ax.title, titles[panel]);
        EXPECT_EQ(ax.x.label, "time [days]");
        EXPECT_EQ(ax.y.label, panel == 8 ? "Total normalized demands" : "Organ demand [g C step⁻¹]");
        // Each limit is an optional, so this fails as soon as one of the four is set, even if it
        // is set to zero.
        EXPECT_FALSE(ax.x.min || ax.x.max || ax.y.min || ax.y.max) << "no limits in panel " << panel;
        EXPECT_FALSE(ax.legend.has_value());
        const auto lines = lines_of(figure, panel);
        // This is an ASSERT because the lines below index lines[0], which must exist.
        ASSERT_EQ(lines.size(), 1u) << panel;
        EXPECT_FALSE(lines[0]->color.has_value()) << "the default colour";
        EXPECT_DOUBLE_EQ(lines[0]->width, 1.5);
        EXPECT_EQ(lines[0]->marker, fig::Marker::none);
    }
    // Blade (10 + k) plus cotyledon (80 + k); petiole alone; root layer in
    // the place after root.
    EXPECT_EQ(lines_of(figure, 0)[0]->y, (std::vector<double>{90, 92, 94}));
    EXPECT_EQ(lines_of(figure, 1)[0]->y, (std::vector<double>{20, 21, 22}));
    // The root layer is type 9 but sits in panel 7, since the cotyledon, type 8, takes no panel.
    // The eight organ panels at step 0 add up to 450, the same as the total; counting the
    // cotyledon a second time would give 530.
    EXPECT_EQ(lines_of(figure, 7)[0]->y, (std::vector<double>{90, 91, 92}));
    // 10 + 20 + ... + 90 = 450, plus 9k.
    EXPECT_EQ(lines_of(figure, 8)[0]->y, (std::vector<double>{450, 459, 468}));
}

TEST(OrganDemands, SampleKLiesAtKOverStepsPerDay) {
    // Here a sample's time is its index over the steps per day, so sample 48 of an hourly run is
    // exactly day 2. The standard figure spaces its samples differently and ends at the count over
    // the steps per day.
    const struct {
        double steps_per_day;
        std::size_t sample;
        double day;
    } cases[] = {{24, 48, 2.0}, {2, 3, 1.5}};
    for (const auto& c : cases) {
        const fig::Figure figure = _demands_figure(all_types(60), "y", c.steps_per_day);
        // One organ panel and the total are both checked, as the two curves must share the same
        // time axis.
        for (int panel : {0, 8}) {
            const fig::Line& line = *lines_of(figure, panel)[0];
            EXPECT_DOUBLE_EQ(line.x[c.sample], c.day) << c.steps_per_day;
            // Sixty samples end at index 59: 59/24 for hourly steps and 29.5 for two steps a day,
            // not 60/24 and 30.
            EXPECT_DOUBLE_EQ(line.x.back(), 59 / c.steps_per_day);
        }
    }
    const std::string message = error_of<platform::ValueError>([] { _demands_figure(all_types(2), "y", 0); });
    EXPECT_NE(message.find("steps_per_day"), std::string::npos);
}

TEST(OrganDemands, FewerTypesLeaveTheirPanelsEmpty) {
    const std::vector<double> cot = {1, 2};
    const struct {
        OrganTypeDemands demands;
        int filled;  // organ panels with a line
        std::vector<double> total;
    } cases[] = {
        {{{OrganType::COTYLEDON, cot}}, 0, {1, 2}},
        // Without a blade the cotyledon shows in the total only.
        {{{OrganType::ROOT, {5, 5}}, {OrganType::COTYLEDON, cot}, {OrganType::PETIOLE, {1, 1}}, {OrganType::LAYER, {0, 0}}},
         3,
         {7, 8}},
    };
    // The total adds the series step by step, cotyledon included. In the second case that is 5 + 1
    // + 1 + 0 = 7 and then 5 + 2 + 1 + 0 = 8.
    for (const auto& c : cases) {
        const fig::Figure figure = _demands_figure(c.demands, "y");
        for (int panel = 0; panel < 8; ++panel) {
            // Filled panels come first and without gaps. The layer's all-zero series still counts
            // as filled, because a flat line is drawn for it.
            EXPECT_EQ(lines_of(figure, panel).size(), panel < c.filled ? 1u : 0u) << panel;
            EXPECT_TRUE(figure.axes(panel).visible);
        }
        EXPECT_EQ(lines_of(figure, 8).at(0)->y, c.total);
    }
    // Panels follow the order of the mapping, not that of the enum: root was put in before petiole
    // and so takes panel 0.
    const fig::Figure mixed = _demands_figure(cases[1].demands, "y");
    EXPECT_EQ(mixed.axes(0).title, "OrganType.ROOT");
    EXPECT_EQ(lines_of(mixed, 0)[0]->y, (std::vector<double>{5, 5}));
    EXPECT_EQ(mixed.axes(1).title, "OrganType.PETIOLE");
}

TEST(OrganDemands, RefusedMappingsWriteNothing) {
    const fs::path folder = test_support::fresh_test_folder("torvalin_demands_");
    OrganTypeDemands no_cotyledon = {{OrganType::BLADE, {1, 2}}};
    const std::string missing = error_of<platform::KeyError>(
        [&] { _plot_demands(no_cotyledon, "t", "y", "darkgreen", "Plot_all_organ_demands.jpg", folder); });
    EXPECT_NE(missing.find("OrganType.COTYLEDON"), std::string::npos) << missing;
    OrganTypeDemands uneven = all_types(4);
    // One series is now a step shorter than the rest. The message has to give both lengths, 3 for
    // the internode and 4 for the cotyledon it is measured against.
    uneven.at(OrganType::INTERNODE).pop_back();
    const std::string unequal = error_of<platform::ValueError>(
        [&] { _plot_demands(uneven, "t", "y", "darkgreen", "Plot_all_organ_demands.jpg", folder); });
    EXPECT_NE(unequal.find("OrganType.INTERNODE has 3"), std::string::npos) << unequal;
    EXPECT_NE(unequal.find("OrganType.COTYLEDON 4"), std::string::npos) << unequal;
    // Both refusals must come before a file is opened, or a partial image would be left here.
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

TEST(OrganDemands, TheWrittenFigureIgnoresTitleColourAndDevelopment) {
    const fs::path folder = test_support::fresh_test_folder("torvalin_demands_");
    SimulationArrays arrays(49);
    // Types that are not filled here add nothing, so the total at step k is k + 2.
    for (std::size_t k = 0; k < 49; ++k) {
        arrays.demand_of(OrganType::BLADE)[k] = static_cast<double>(k);
        arrays.demand_of(OrganType::ROOT)[k] = 2.0;
    }
    DevelopmentResults development;
    development.stages_reached = {{0, "VS"}, {24, "FS"}};
    // The two calls differ in title, colour and development results but agree in data, axis label
    // and step rate, so equal bytes show that the first three have no effect.
    _plot_demands(arrays.organ_type_demand, "Total Demand per Organ", "Organ demand [g C step⁻¹]", "darkgreen",
                  "a.jpg", folder, &development, 24);
    _plot_demands(arrays.organ_type_demand, "Another title", "Organ demand [g C step⁻¹]", "red", "b.jpg", folder,
                  nullptr, 24);
    EXPECT_EQ(figure_probes::bytes_of(folder / "a.jpg"), figure_probes::bytes_of(folder / "b.jpg"));

    // The figure is built again so that the written image can be probed in data coordinates. Day 1
    // is step 24, where the blade stands at 24, the root at 2 and the total at 26; by day 1.5 the
    // ramp is at 36, well clear of the blank spot at 5.
    const fig::Figure figure = _demands_figure(_organ_demands(arrays.organ_type_demand), "Organ demand [g C step⁻¹]");
    const auto written = figure_probes::read_back(figure, folder / "a.jpg");
    const fig::Color default_colour(fig::DEFAULT_COLOR_CYCLE[0]);
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 1.0, 24.0, default_colour));  // the blade's ramp
    EXPECT_TRUE(figure_probes::colour_near(written, 6, 1.0, 2.0, default_colour));   // the root's flat line
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 1.5, 5.0));                    // below the ramp
    EXPECT_TRUE(figure_probes::colour_near(written, 8, 1.0, 26.0, default_colour));  // the total
    fs::remove_all(folder);
}

}  // namespace
