// Development-phase bands: what they draw on an axes that records the calls,
// and how they look rendered.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/figure/renderer.h"
#include "src/utilities/plot_tools/plant_phase_backgrounds.h"
#include "tests/support/error_of.h"
#include "tests/support/gui_application.h"

namespace fig = platform::figure;
using namespace sylvara;

namespace {

// Holds limits and records every call in order.
class RecordingAxes : public fig::PhaseAxes {
public:
    // The limits are stored as given, without ordering them, so a test can set up an axes of zero
    // width or an inverted one.
    RecordingAxes(double left, double right, double bottom = 0, double top = 1) : xlim_(left, right), ylim_(bottom, top) {}

    std::pair<double, double> get_xlim() const override {
        calls.push_back("get_xlim");
        return xlim_;
    }
    std::pair<double, double> get_ylim() const override {
        calls.push_back("get_ylim");
        return ylim_;
    }
    void set_xlim(double left, double right) override {
        calls.push_back("set_xlim");
        xlim_ = {left, right};
    }
    void set_ylim(double bottom, double top) override {
        calls.push_back("set_ylim");
        ylim_ = {bottom, top};
    }
    void add_span(const fig::Span& span) override {
        calls.push_back("add_span");
        spans.push_back(span);
    }
    void add_vline(const fig::VLine& line) override {
        calls.push_back("add_vline");
        vlines.push_back(line);
    }
    void add_text(const fig::TextBox& text) override {
        calls.push_back("add_text");
        texts.push_back(text);
    }

    // Mutable because the const getters record their calls too, which lets the tests check when
    // the limits are read.
    mutable std::vector<std::string> calls;
    std::vector<fig::Span> spans;
    std::vector<fig::VLine> vlines;
    std::vector<fig::TextBox> texts;

private:
    std::pair<double, double> xlim_, ylim_;
};

// Keys are time steps: at 24 steps per day they fall on days 0, 2, 4 and 5. VS comes back at the
// end, so a repeated phase is covered as well.
const StagesReached kOliveStages = {{0, "VS"}, {48, "FS"}, {96, "DS"}, {120, "VS"}};
const PhaseMap kOliveMap = {{"VS", "Vegetative Growth"}, {"FS", "Flowering"}, {"DS", "Dormancy"}};

// The part of a span that the tables compare. Opacity and drawing order are checked separately in
// the first test.
struct Band {
    double x0, x1;
    std::string color, label;
};

std::vector<Band> bands_of(const RecordingAxes& ax) {
    std::vector<Band> out;
    for (const auto& s : ax.spans) out.push_back({s.x0, s.x1, s.color.hex(), s.label});
    return out;
}

void expect_bands(const RecordingAxes& ax, const std::vector<Band>& want) {
    const auto got = bands_of(ax);
    // Stops before the loop could index past the shorter list. It ends this helper alone; the
    // calling test runs on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].x0, want[i].x0) << i;
        EXPECT_DOUBLE_EQ(got[i].x1, want[i].x1) << i;
        EXPECT_EQ(got[i].color, want[i].color) << i;
        EXPECT_EQ(got[i].label, want[i].label) << i;
    }
}

TEST(PhaseBands, OliveStagesInDaysGiveOneBandPerPhaseWithBoxesNearTheTop) {
    RecordingAxes ax(0, 10);
    add_plant_phase_backgrounds(ax, kOliveStages, {.time_scale = "days", .steps_per_day = 24});
    // The second VS takes the first colour again, since colours go by phase and not by position.
    // The last stage has no successor, so its band runs to the right limit, 10.
    expect_bands(ax, {{0, 2, "#90ee90", ""}, {2, 4, "#a9dfbf", ""}, {4, 5, "#ffd700", ""}, {5, 10, "#90ee90", ""}});
    for (const auto& s : ax.spans) {
        EXPECT_DOUBLE_EQ(s.alpha, 0.6);
        EXPECT_DOUBLE_EQ(s.order, 0.0);
    }
    ASSERT_EQ(ax.texts.size(), 4u);
    // Box positions are fractions of the axes width, at the middle of the band: days 2 to 4 give 3
    // / 10 = 0.3, and days 5 to 10 give 7.5 / 10 = 0.75.
    const double want_x[] = {0.1, 0.3, 0.45, 0.75};
    const char* want_text[] = {"VS", "FS", "DS", "VS"};
    for (std::size_t i = 0; i < 4; ++i) {
        const fig::TextBox& t = ax.texts[i];
        EXPECT_DOUBLE_EQ(t.y, 0.92);
        EXPECT_NEAR(t.x, want_x[i], 1e-12);
        EXPECT_EQ(t.text, want_text[i]);
        EXPECT_DOUBLE_EQ(t.font_size, 9);
        EXPECT_TRUE(t.bold);
        EXPECT_EQ(t.ha, fig::HAlign::center);
        EXPECT_EQ(t.va, fig::VAlign::center);
        ASSERT_TRUE(t.frame.has_value());
        EXPECT_EQ(t.frame->face, ax.spans[i].color);
        EXPECT_DOUBLE_EQ(t.frame->face_alpha, 0.8);
        EXPECT_EQ(t.frame->edge.hex(), "#a9a9a9");
        EXPECT_DOUBLE_EQ(t.frame->edge_width, 0.8);
        EXPECT_DOUBLE_EQ(t.frame->pad, 0.3);
        EXPECT_TRUE(t.frame->rounded);
    }
}

TEST(PhaseBands, TheOliveMapPutsOnlyDormancyBoxesLower) {
    RecordingAxes ax(0, 10);
    add_plant_phase_backgrounds(ax, kOliveStages, {.time_scale = "days", .steps_per_day = 24, .phase_map = kOliveMap});
    ASSERT_EQ(ax.texts.size(), 4u);
    // The lower place goes with the phase name "Dormancy", not with the stage code: in the test
    // above, without a map, DS stays at 0.92.
    for (const auto& t : ax.texts) EXPECT_DOUBLE_EQ(t.y, t.text == "Dormancy" ? 0.8 : 0.92) << t.text;
    EXPECT_EQ(ax.texts[2].text, "Dormancy");
}

TEST(PhaseBands, PhasesColoursAndLabels) {
    // All cases run on an axes from 0 to 10. In the merge case ES at 1 and VS at 3 share a phase,
    // so one band covers 1 to 6, and FS, missing from the map, stands as its own phase. In the
    // spent-label case the first A ends at -2, left of the axes: it is not drawn, but it has used
    // up both the label and the first colour, so the A at 4 is green and unlabelled.
    const struct {
        const char* what;
        StageTimes stages;
        PhaseBackgroundOptions options;
        std::vector<Band> bands;
    } cases[] = {
        {"A, B, A with legend labels: the first of each phase is labelled",
         {{0, "A"}, {2, "B"}, {5, "A"}},
         {.show_textbox = false, .legend_labels = true},
         {{0, 2, "#90ee90", "A"}, {2, 5, "#a9dfbf", "B"}, {5, 10, "#90ee90", ""}}},
        {"a label spent outside the range is not given again",
         {{-5, "A"}, {-2, "B"}, {4, "A"}},
         {.show_textbox = false, .legend_labels = true},
         {{0, 4, "#a9dfbf", "B"}, {4, 10, "#90ee90", ""}}},
        {"stages mapped to one phase merge into one band from the first",
         {{1, "ES"}, {3, "VS"}, {6, "FS"}},
         {.phase_map = {{"ES", "vegetative"}, {"VS", "vegetative"}}, .show_textbox = false},
         {{1, 6, "#90ee90", ""}, {6, 10, "#a9dfbf", ""}}},
        {"nine phases: the ninth takes the first colour again",
         {{0, "p1"}, {1, "p2"}, {2, "p3"}, {3, "p4"}, {4, "p5"}, {5, "p6"}, {6, "p7"}, {7, "p8"}, {8, "p9"}},
         {.show_textbox = false},
         {{0, 1, "#90ee90", ""}, {1, 2, "#a9dfbf", ""}, {2, 3, "#ffd700", ""}, {3, 4, "#ffb366", ""}, {4, 5, "#ff8c94", ""},
          {5, 6, "#aed6f1", ""}, {6, 7, "#d7bde2", ""}, {7, 8, "#f9e79f", ""}, {8, 10, "#90ee90", ""}}},
        {"an own colour keeps its place: the next phase takes the second palette colour",
         {{0, "A"}, {4, "B"}},
         {.phase_colors = {{"A", "#E6F7E6"}}, .show_textbox = false},
         {{0, 4, "#e6f7e6", ""}, {4, 10, "#a9dfbf", ""}}},
        {"x_max below the right limit ends the last band there",
         {{0, "A"}, {4, "B"}},
         {.show_textbox = false, .x_max = 7.0},
         {{0, 4, "#90ee90", ""}, {4, 7, "#a9dfbf", ""}}},
        {"x_max above the right limit is cut to it",
         {{0, "A"}, {4, "B"}},
         {.show_textbox = false, .x_max = 30.0},
         {{0, 4, "#90ee90", ""}, {4, 10, "#a9dfbf", ""}}},
        {"bands that only touch the limits are not drawn",
         {{-3, "A"}, {0, "B"}, {10, "C"}},
         {.show_textbox = false, .x_max = 12.0},
         {{0, 10, "#a9dfbf", ""}}},
        {"hours: the times are taken as they are",
         {{2.5, "A"}, {7.5, "B"}},
         {.time_scale = "hours", .steps_per_day = 2, .show_textbox = false},
         {{2.5, 7.5, "#90ee90", ""}, {7.5, 10, "#a9dfbf", ""}}},
    };
    for (const auto& c : cases) {
        // Adds the case name to failures reported inside expect_bands, which could not otherwise
        // be told apart.
        SCOPED_TRACE(c.what);
        // A new axes for each case, because the recorded spans pile up over calls.
        RecordingAxes ax(0, 10);
        add_plant_phase_backgrounds(ax, c.stages, c.options);
        expect_bands(ax, c.bands);
        EXPECT_TRUE(ax.texts.empty());
    }
}

TEST(PhaseBands, TextBoxesFollowTheirBandsAndStayInsideTheAxes) {
    RecordingAxes ax(0, 10);
    // A lies wholly left of the axes and D wholly right, yet both get a box. B is centred on its
    // visible part, 0 to 4, so 2 / 10 = 0.2. C runs to D's start at 40 and is cut at 10, not at
    // x_max, so 7 / 10 = 0.7.
    add_plant_phase_backgrounds(ax, StageTimes{{-20, "A"}, {-10, "B"}, {4, "C"}, {40, "D"}}, {.x_max = 8.0});
    ASSERT_EQ(ax.texts.size(), 4u);
    // Outside bands sit at the clamped edges; the last is centred up to x_max.
    EXPECT_DOUBLE_EQ(ax.texts[0].x, 0.05);
    EXPECT_DOUBLE_EQ(ax.texts[1].x, 0.2);
    EXPECT_DOUBLE_EQ(ax.texts[2].x, 0.7);  // its band is cut at the right limit
    EXPECT_DOUBLE_EQ(ax.texts[3].x, 0.95);
    RecordingAxes later(0, 10);
    add_plant_phase_backgrounds(later, StageTimes{{0, "A"}, {4, "B"}}, {.x_max = 7.0});
    // As the last stage, B ends at x_max: the middle of 4 and 7 is 5.5, which gives 0.55.
    EXPECT_DOUBLE_EQ(later.texts[1].x, 0.55);
}

TEST(PhaseBands, AnAxesWithoutWidthGetsNoTextBoxes) {
    // A box position is a fraction of the axes width, which is zero here and negative for the
    // inverted axes below.
    RecordingAxes ax(5, 5);
    add_plant_phase_backgrounds(ax, StageTimes{{0, "A"}});
    EXPECT_TRUE(ax.texts.empty());
    RecordingAxes inverted(10, 0);
    add_plant_phase_backgrounds(inverted, StageTimes{{0, "A"}});
    EXPECT_TRUE(inverted.texts.empty());
}

TEST(PhaseBands, TheLimitsAreReadFirstAndSetBackLast) {
    // The y limits differ from the constructor's defaults, so limits replaced by 0 and 1 would
    // show up.
    RecordingAxes ax(0, 10, -3, 7);
    add_plant_phase_backgrounds(ax, kOliveStages, {.time_scale = "days"});
    EXPECT_EQ(ax.get_xlim(), std::make_pair(0.0, 10.0));
    EXPECT_EQ(ax.get_ylim(), std::make_pair(-3.0, 7.0));
    // At least four entries also keeps the unsigned n - 2 below from wrapping around.
    ASSERT_GE(ax.calls.size(), 4u);
    EXPECT_EQ(ax.calls[0], "get_xlim");
    EXPECT_EQ(ax.calls[1], "get_ylim");
    const std::size_t n = ax.calls.size() - 2;  // the two reads of this test
    EXPECT_EQ(ax.calls[n - 2], "set_xlim");
    EXPECT_EQ(ax.calls[n - 1], "set_ylim");
}

TEST(PhaseBands, AnEmptyStageListReadsAndDrawsNothing) {
    RecordingAxes ax(0, 10);
    add_plant_phase_backgrounds(ax, StagesReached{});
    add_plant_phase_backgrounds_no_legend(ax, StagesReached{}, {.show_textbox = true});
    // Not even the limits are read, so an empty list returns before it touches the axes, with
    // boxes asked for or not.
    EXPECT_TRUE(ax.calls.empty());
}

TEST(PhaseBands, WithoutLegendNoLabelsAndNoBoxesUnlessAsked) {
    RecordingAxes ax(0, 10);
    // Boxes are off by default in this variant, while add_plant_phase_backgrounds draws them
    // unless told not to.
    add_plant_phase_backgrounds_no_legend(ax, kOliveStages, {.time_scale = "days", .steps_per_day = 24});
    EXPECT_EQ(ax.spans.size(), 4u);
    for (const auto& s : ax.spans) EXPECT_EQ(s.label, "");
    EXPECT_TRUE(ax.texts.empty());
    RecordingAxes boxed(0, 10);
    add_plant_phase_backgrounds_no_legend(boxed, kOliveStages, {.time_scale = "days", .show_textbox = true});
    EXPECT_EQ(boxed.texts.size(), 4u);
}

TEST(PhaseBands, BadArgumentsAreValueErrorsBeforeAnythingIsDrawn) {
    // Steps are divided by steps_per_day to get days, so zero has no result and a negative value
    // would turn the order of the stages round.
    for (double steps : {0.0, -2.0}) {
        RecordingAxes ax(0, 10);
        const std::string message = test_support::error_of<platform::ValueError>(
            [&] { add_plant_phase_backgrounds(ax, kOliveStages, {.time_scale = "days", .steps_per_day = steps}); });
        EXPECT_NE(message.find("steps_per_day"), std::string::npos) << message;
        EXPECT_TRUE(ax.spans.empty());
    }
    RecordingAxes hours(0, 10);
    add_plant_phase_backgrounds(hours, kOliveStages, {.steps_per_day = 0});
    // Taken as hours, the stages start at 0, 48, 96 and 120. On an axes ending at 10, the first VS
    // band is the one in view.
    EXPECT_EQ(hours.spans.size(), 1u);  // hours: steps_per_day is not used
    RecordingAxes ax(0, 10);
    const std::string message = test_support::error_of<platform::ValueError>(
        [&] { add_plant_phase_backgrounds(ax, kOliveStages, {.phase_colors = {{"FS", "goldish"}}}); });
    EXPECT_NE(message.find("'goldish'"), std::string::npos) << message;
    EXPECT_TRUE(ax.spans.empty());
}

// ---- Rendered ----------------------------------------------------------------

TEST(PhaseBandsRendered, BandsShowTheirColourAtSixTenthsOverWhiteAndCurvesLieOnTop) {
    fig::Figure figure;  // 640 x 480
    fig::Axes& ax = figure.axes(0);
    ax.set_xlim(0, 10);
    ax.set_ylim(0, 1);
    // The curve is added before the bands, so finding it on top proves that the drawing order
    // decides and not the order of the calls.
    ax.add(fig::Line{.x = {0, 10}, .y = {0.25, 0.25}, .color = "navy", .width = 4});
    add_plant_phase_backgrounds(ax, kOliveStages, {.time_scale = "days", .steps_per_day = 24});
    const fig::Rendering r = fig::render(figure);
    // The image goes through JPEG and back. That coding is lossy, hence the tolerance of 10 per
    // channel below.
    const QImage jpeg = QImage::fromData(fig::encode(r.image, "bands.jpg"), "JPEG");
    ASSERT_EQ(jpeg.size(), QSize(640, 480));
    const fig::AxesGeometry& g = r.axes[0];
    const struct {
        double day;
        // Expected values mix 0.6 of the band colour with 0.4 of white: #90ee90 has red 144, so
        // 0.6 * 144 + 0.4 * 255 = 188.4. There is one probe day in each of the four bands.
        int red, green, blue;
    } probes[] = {{1, 188, 245, 188}, {3, 203, 236, 217}, {4.5, 255, 231, 102}, {7.5, 188, 245, 188}};
    for (const auto& p : probes) {
        // Half height keeps the probe clear of the curve at 0.25 and of the text boxes near the
        // top.
        const QPointF at = g.to_pixel(p.day, 0.5);
        const QColor c = jpeg.pixelColor(static_cast<int>(at.x()), static_cast<int>(at.y()));
        EXPECT_NEAR(c.red(), p.red, 10) << p.day;
        EXPECT_NEAR(c.green(), p.green, 10) << p.day;
        EXPECT_NEAR(c.blue(), p.blue, 10) << p.day;
    }
    const QPointF on_line = g.to_pixel(3, 0.25);
    const QColor c = jpeg.pixelColor(static_cast<int>(on_line.x()), static_cast<int>(on_line.y()));
    // Navy is (0, 0, 128), with no trace of the band that crosses the curve at day 3.
    EXPECT_NEAR(c.red(), 0, 10);
    EXPECT_NEAR(c.green(), 0, 10);
    EXPECT_NEAR(c.blue(), 128, 10);
    // The limits read and set back hold for the image too.
    EXPECT_DOUBLE_EQ(g.x_max, 10);
    EXPECT_DOUBLE_EQ(g.y_max, 1);
}

TEST(PhaseBandsRendered, AutomaticLimitsAreFixedAsTheyStoodBeforeTheBands) {
    fig::Figure figure;
    fig::Axes& ax = figure.axes(0);
    ax.add(fig::Line{.x = {0, 2}, .y = {1, 3}});
    // Fixes one end and leaves the other three limits automatic, so both kinds have to come
    // through unchanged.
    ax.x.min = 0.0;
    // Read before the bands are added, since that call sets the limits and later reads would
    // return the fixed ones.
    const auto before_x = ax.get_xlim();
    const auto before_y = ax.get_ylim();
    // An x_max far beyond the data must not widen the axes: the last band is cut at the limit read
    // beforehand.
    add_plant_phase_backgrounds(ax, StageTimes{{0, "A"}, {1, "B"}}, {.x_max = 50.0});
    const fig::AxesGeometry g = fig::render(figure).axes[0];
    EXPECT_DOUBLE_EQ(g.x_min, before_x.first);
    EXPECT_DOUBLE_EQ(g.x_max, before_x.second);
    EXPECT_DOUBLE_EQ(g.y_min, before_y.first);
    EXPECT_DOUBLE_EQ(g.y_max, before_y.second);
}

}  // namespace
