#pragma once
// An interactive figure on screen: a QCustomPlot widget that holds a grid of
// axes, each one a QCPAxisRect with its title, its legend and the bands,
// vertical lines and text boxes of the phase-axes interface, so that the
// phase-band code written for the figure files also shades the window's
// plots. Sizes follow the figure files: inches at a resolution, line widths
// and marker sizes in points.
//
//     FigureCanvas canvas(5, 4, 100);
//     CanvasAxes& ax = canvas.add_subplot(1, 1, 1);
//     ax.plot(days, values, {.label = "Total Leaf Area"});
//     ax.set_xlabel("Time (days)");
//     ax.add_span({.x0 = 0, .x1 = 12.5, .color = "#FFE6E6", .alpha = 0.9, .label = "Germination"});
//     ax.legend();
//     canvas.draw();
//
// GUI thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcustomplot.h>

#include "platform/figure/figure.h"
#include "platform/figure/phase_axes.h"

namespace platform::canvas {

class FigureCanvas;
class FigureLegend;

// Layer of the phase bands: above the axes' white face, below the grid
// and every curve.
inline constexpr const char* BANDS_LAYER = "bands";

struct LineSpec {
    std::string label{};                        // empty: no legend entry
    std::optional<figure::Color> color{};       // none: next of DEFAULT_COLOR_CYCLE
    double width = 1.5;                         // [pt]
    figure::LineStyle style = figure::LineStyle::solid;
    bool pickable = false;
};

struct ScatterSpec {
    std::optional<figure::Color> color{};  // none: the colour of the axes' last line
    double size = 3.0;                     // marker area [pt²], as scatter plots give it
};

// What a legend entry shows.
enum class LegendKind { line, patch };

struct LegendEntry {
    std::string label;
    LegendKind kind;
    QColor color;   // with its opacity
    Qt::PenStyle pen_style;
    double width;   // [px]
    QCPAbstractPlottable* plottable;  // the curve, or null for bands and lines across
    QCPAbstractItem* item = nullptr;  // the line across, for a labelled vertical line
};

// The opacity of a legend entry's sample and text, 1 unless set; entries
// of a FigureLegend only (others stay at 1).
double legend_item_opacity(const QCPAbstractLegendItem* item);
void set_legend_item_opacity(QCPAbstractLegendItem* item, double opacity);

// One set of axes of a FigureCanvas. The canvas owns it; it lives until the
// canvas is cleared.
class CanvasAxes : public figure::PhaseAxes {
public:
    CanvasAxes(FigureCanvas& canvas, QCPLayoutGrid& cell);
    ~CanvasAxes() override;
    CanvasAxes(const CanvasAxes&) = delete;
    CanvasAxes& operator=(const CanvasAxes&) = delete;

    FigureCanvas& canvas() const noexcept { return canvas_; }
    QCPAxisRect* axis_rect() const noexcept { return rect_; }

    // A curve through (x[i], y[i]); a non-finite sample leaves a gap. Long
    // series are drawn by adaptive sampling.
    QCPGraph* plot(const std::vector<double>& x, const std::vector<double>& y, const LineSpec& spec = {});
    // Markers "o" at the points; no legend entry.
    QCPGraph* scatter(const std::vector<double>& x, const std::vector<double>& y, const ScatterSpec& spec = {});

    void set_xlabel(const std::string& text);
    void set_ylabel(const std::string& text);
    void set_title(const std::string& text);
    std::string title() const;
    void set_yscale(figure::Scale scale);
    figure::Scale yscale() const noexcept { return yscale_; }
    // One end fixed, the other left as it is.
    void set_xmin(std::optional<double> left);
    void set_xmax(std::optional<double> right);
    void set_ymin(std::optional<double> bottom);
    void set_ymax(std::optional<double> top);

    // The legend of what has been labelled so far, in order of adding: a
    // rounded box with a shadow, placed where it hides the fewest points
    // when the canvas draws, and draggable with the mouse inside the axes.
    // Its items follow legend_entries() one for one.
    FigureLegend* legend();
    FigureLegend* current_legend() const noexcept { return legend_; }

    // PhaseAxes. Limits are the fixed ends, else the data's range with a 5 %
    // margin on each side (decades on a log axis).
    std::pair<double, double> get_xlim() const override;
    std::pair<double, double> get_ylim() const override;
    void set_xlim(double left, double right) override;
    void set_ylim(double bottom, double top) override;
    void add_span(const figure::Span& span) override;
    void add_vline(const figure::VLine& line) override;
    void add_text(const figure::TextBox& text) override;

    // What has been drawn, for the figure's own checks and its users.
    const std::vector<QCPGraph*>& lines() const noexcept { return lines_; }
    const std::vector<QCPGraph*>& scatters() const noexcept { return scatters_; }
    const std::vector<figure::Span>& spans() const noexcept { return spans_; }
    const std::vector<figure::VLine>& vlines() const noexcept { return vlines_; }
    const std::vector<figure::TextBox>& texts() const noexcept { return texts_; }
    const std::vector<LegendEntry>& legend_entries() const noexcept { return entries_; }

    // Sets the axes' ranges from the limits; the canvas calls it before it
    // draws.
    void apply_limits();
    // Where in the axes a legend of `size` hides the fewest points.
    Qt::Alignment best_legend_alignment(const QSize& size) const;

private:
    QColor next_cycle_color();
    void extend_x(double lo, double hi);
    void extend_data(const std::vector<double>& x, const std::vector<double>& y);

    FigureCanvas& canvas_;
    QCPLayoutGrid& cell_;
    QCPAxisRect* rect_;
    QCPTextElement* title_ = nullptr;
    FigureLegend* legend_ = nullptr;
    std::vector<QCPGraph*> lines_;
    std::vector<QCPGraph*> scatters_;
    std::vector<figure::Span> spans_;
    std::vector<figure::VLine> vlines_;
    std::vector<figure::TextBox> texts_;
    std::vector<LegendEntry> entries_;
    std::size_t cycle_ = 0;
    QColor last_line_color_{figure::DEFAULT_COLOR_CYCLE[0].data()};
    figure::Scale yscale_ = figure::Scale::linear;
    std::optional<double> xmin_, xmax_, ymin_, ymax_;
    // What the data cover: x, y, and y > 0 for a log axis.
    double data_x_lo_, data_x_hi_, data_y_lo_, data_y_hi_, data_ypos_lo_, data_ypos_hi_;
};

// The legend box of one axes. The canvas places it (best corner) when it
// draws, unless the user has dragged it somewhere.
class FigureLegend : public QCPLegend {
public:
    FigureLegend() = default;
    bool dragged = false;

protected:
    void draw(QCPPainter* painter) override;
};

class FigureCanvas : public QCustomPlot {
    Q_OBJECT

public:
    // A figure of width x height inches at `dpi` pixels per inch: its size
    // hint, and the scale of points to pixels.
    FigureCanvas(double width_in = 5.0, double height_in = 4.0, double dpi = 100.0, QWidget* parent = nullptr);
    ~FigureCanvas() override;

    double dpi() const noexcept { return dpi_; }
    // Pixels of `points` at the figure's resolution.
    double points_to_pixels(double points) const noexcept { return points * dpi_ / 72.0; }
    QSize figure_size() const noexcept { return figure_size_; }
    QSize sizeHint() const override { return figure_size_; }

    // The colour around the axes.
    void set_facecolor(const QColor& color);
    QColor facecolor() const noexcept { return face_; }
    // Space kept free at the top of the figure (for a tool bar over it).
    void set_top_reserve(int pixels);

    // Removes every axes with all it holds; the canvas shows its face only
    // once it draws.
    void clear_figure();
    // Axes number `index` (from 1, row by row) of a rows x columns grid,
    // creating the grid on first use.
    CanvasAxes& add_subplot(int rows, int columns, int index);
    // Gaps between the axes of the grid, in pixels.
    void set_subplot_spacing(int horizontal, int vertical);
    const std::vector<std::unique_ptr<CanvasAxes>>& axes() const noexcept { return axes_; }
    CanvasAxes* axes_of(const QCPAxisRect* rect) const;

    // Applies the limits, places the legends and draws now.
    void draw();
    // Counts the draws, for the checks of a drawing sequence.
    std::size_t draw_count() const noexcept { return draw_count_; }

signals:
    // After every draw: the view it shows is the new home view.
    void drawn();
    void figure_cleared();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow_pixel_ratio();
    void place_legends();

    double dpi_;
    QSize figure_size_;
    QColor face_{Qt::white};
    int top_reserve_ = 0;
    QCPLayoutGrid* grid_ = nullptr;
    int grid_rows_ = 0, grid_columns_ = 0;
    int h_spacing_ = 12, v_spacing_ = 12;
    std::vector<std::unique_ptr<CanvasAxes>> axes_;
    std::size_t draw_count_ = 0;
    bool legends_pending_ = false;
    FigureLegend* dragging_ = nullptr;
    QPointF drag_offset_;
};

}  // namespace platform::canvas
