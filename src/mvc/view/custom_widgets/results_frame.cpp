#include "src/mvc/view/custom_widgets/results_frame.h"

namespace sylvara::mvc {

ResultsFrame::ResultsFrame()
    : QFrame(nullptr),
      canvas(new platform::canvas::FigureCanvas(5.0, 4.0, 100.0, this)),
      tool_bar(new CustomNavigationToolbar(canvas, canvas)),
      results_layout(new QVBoxLayout) {
    setup();
}

void ResultsFrame::setup() {
    setup_canvas();
    results_layout->addWidget(canvas);
    setLayout(results_layout);
}

void ResultsFrame::setup_canvas() {
    canvas->set_facecolor(QColor(FIGURE_BACKGROUND));
    // The tool bar lies over the figure's top; keep the titles below it.
    canvas->set_top_reserve(tool_bar->sizeHint().height());
}

void ResultsFrame::clear_results() {
    canvas->clear_figure();
    canvas->draw();
}

}  // namespace sylvara::mvc
