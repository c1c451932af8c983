#pragma once
// One result figure: a canvas over a figure of 5 x 4 in at 100 dpi on a
// "#E0E0E0" background, and its navigation tool bar lying over the
// canvas's top-left corner. The canvas object lives as long as the frame;
// every drawing goes into it.

#include <QFrame>
#include <QVBoxLayout>

#include "platform/canvas/figure_canvas.h"
#include "src/mvc/view/custom_widgets/custom_navigation_toolbar.h"

namespace sylvara::mvc {

inline constexpr const char* FIGURE_BACKGROUND = "#E0E0E0";

class ResultsFrame : public QFrame {
    Q_OBJECT

public:
    ResultsFrame();

    platform::canvas::FigureCanvas* canvas;
    CustomNavigationToolbar* tool_bar;
    QVBoxLayout* results_layout;

    platform::canvas::FigureCanvas* get_canvas() const { return canvas; }
    // Removes all that is drawn and shows the empty figure at once; the
    // canvas, its tool bar and the action's connections stay.
    void clear_results();

private:
    void setup();
    void setup_canvas();
};

}  // namespace sylvara::mvc
