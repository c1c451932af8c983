/*
 * Drives a figure canvas from a row of tool bar actions and keeps a browsable history of its
 * views. A view is a flat list of axis ranges; current_view() reads it, show_view() writes it
 * back, and history_ with position_ records the visited ones the way a web browser does. The pan
 * and zoom buttons only switch QCustomPlot's own mouse handling on or off. A draw or a clearing of
 * the canvas starts the history afresh.
 */
#include "platform/canvas/navigation_toolbar.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStyle>

#include "platform/canvas/figure_canvas.h"

namespace platform::canvas {

// `canvas` must not be null, since the constructor already reads its axes, and it must still exist
// whenever an action runs.
NavigationToolbar::NavigationToolbar(FigureCanvas* canvas, QWidget* parent) : QToolBar(parent), canvas_(canvas) {
    setIconSize(QSize(16, 16));
    setMovable(false);
    QStyle* s = style();
    home_ = addAction(s->standardIcon(QStyle::SP_DirHomeIcon), "Home");
    home_->setToolTip("Reset original view");
    back_ = addAction(s->standardIcon(QStyle::SP_ArrowBack), "Back");
    back_->setToolTip("Back to previous view");
    forward_ = addAction(s->standardIcon(QStyle::SP_ArrowForward), "Forward");
    forward_->setToolTip("Forward to next view");
    addSeparator();
    pan_ = addAction(s->standardIcon(QStyle::SP_TitleBarShadeButton), "Pan");
    pan_->setToolTip("Left button pans, wheel zooms");
    pan_->setCheckable(true);
    zoom_ = addAction(s->standardIcon(QStyle::SP_FileDialogContentsView), "Zoom");
    zoom_->setToolTip("Zoom to rectangle");
    zoom_->setCheckable(true);
    addSeparator();
    save_ = addAction(s->standardIcon(QStyle::SP_DialogSaveButton), "Save");
    save_->setToolTip("Save the figure");
    coordinates_ = new QLabel(this);
    coordinates_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    coordinates_->setMinimumWidth(120);
    addWidget(coordinates_);

    connect(home_, &QAction::triggered, this, &NavigationToolbar::home);
    connect(back_, &QAction::triggered, this, &NavigationToolbar::back);
    connect(forward_, &QAction::triggered, this, &NavigationToolbar::forward);
    // toggled, unlike triggered, also fires on setChecked() from code; set_pan() and set_zoom()
    // rely on this to switch each other's mode off.
    connect(pan_, &QAction::toggled, this, &NavigationToolbar::set_pan);
    connect(zoom_, &QAction::toggled, this, &NavigationToolbar::set_zoom);
    connect(save_, &QAction::triggered, this, &NavigationToolbar::save);
    // Views recorded earlier may not match the axes now on the canvas, so they are dropped.
    connect(canvas_, &FigureCanvas::drawn, this, &NavigationToolbar::restart_history);
    connect(canvas_, &FigureCanvas::figure_cleared, this, &NavigationToolbar::restart_history);
    connect(canvas_, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { coordinates_->setText(coordinates_text(event->position())); });
    connect(canvas_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) {
        if (pan_->isChecked() || zoom_->isChecked()) push_view();
    });
    // Wheel zoom in pan mode moves the view too.
    connect(canvas_, &QCustomPlot::mouseWheel, this, [this](QWheelEvent*) {
        if (pan_->isChecked()) push_view();
    });
    // Comes last because it enables or disables back_ and forward_; from here on history_ holds at
    // least one view, which push_view() needs.
    restart_history();
}

// Empty outside the axes, which blanks the label. Five significant digits: 1234.567 shows as
// 1234.6.
QString NavigationToolbar::coordinates_text(const QPointF& position) const {
    for (QCPAxisRect* rect : canvas_->axisRects()) {
        if (!rect->rect().contains(position.toPoint())) continue;
        const double x = rect->axis(QCPAxis::atBottom)->pixelToCoord(position.x());
        const double y = rect->axis(QCPAxis::atLeft)->pixelToCoord(position.y());
        return QString("x=%1  y=%2").arg(x, 0, 'g', 5).arg(y, 0, 'g', 5);
    }
    return QString();
}

// Two pairs per axes, bottom then left, so two axes give four. show_view() must walk them in the
// same order.
NavigationToolbar::View NavigationToolbar::current_view() const {
    View view;
    for (QCPAxisRect* rect : canvas_->axisRects()) {
        for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
            view.emplace_back(axis->range().lower, axis->range().upper);
        }
    }
    return view;
}

void NavigationToolbar::show_view(const View& view) {
    std::size_t k = 0;
    for (QCPAxisRect* rect : canvas_->axisRects()) {
        for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
            // Axes beyond the end of the view keep their ranges.
            if (k < view.size()) axis->setRange(view[k].first, view[k].second);
            ++k;
        }
    }
    canvas_->replot(QCustomPlot::rpQueuedReplot);
}

void NavigationToolbar::push_view() {
    View view = current_view();
    // An unchanged view adds no entry and leaves the forward views intact.
    if (!history_.empty() && history_[position_] == view) return;
    // Drops the views ahead of the current one: with four views and position_ 1, two remain, the
    // new one becomes the third and Forward is disabled.
    history_.resize(position_ + 1);
    history_.push_back(std::move(view));
    position_ = history_.size() - 1;
    update_history_actions();
}

void NavigationToolbar::restart_history() {
    history_.assign(1, current_view());
    position_ = 0;
    update_history_actions();
}

void NavigationToolbar::update_history_actions() {
    back_->setEnabled(position_ > 0);
    forward_->setEnabled(position_ + 1 < history_.size());
}

// Going home is itself a recorded step, so Back returns to the view left behind.
void NavigationToolbar::home() {
    if (history_.empty()) return;
    show_view(history_.front());
    push_view();
}

void NavigationToolbar::back() {
    if (position_ == 0) return;
    // Only the position moves; the view being left stays in history_ for Forward.
    --position_;
    show_view(history_[position_]);
    update_history_actions();
}

void NavigationToolbar::forward() {
    if (position_ + 1 >= history_.size()) return;
    ++position_;
    show_view(history_[position_]);
    update_history_actions();
}

void NavigationToolbar::set_pan(bool on) {
    // Runs set_zoom(false) at once, which does not touch pan_, so the two cannot call each other
    // endlessly.
    if (on && zoom_->isChecked()) zoom_->setChecked(false);
    // Starts from the current flags so that other interactions stay as they are.
    QCP::Interactions interactions = canvas_->interactions();
    interactions.setFlag(QCP::iRangeDrag, on);
    interactions.setFlag(QCP::iRangeZoom, on);
    canvas_->setInteractions(interactions);
}

void NavigationToolbar::set_zoom(bool on) {
    if (on && pan_->isChecked()) pan_->setChecked(false);
    canvas_->setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone);
}

bool NavigationToolbar::save_figure(const QString& file_name) {
    // The last suffix picks the format in either case, "a.b.PDF" giving PDF; an unlisted or absent
    // one gives PNG.
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    if (suffix == "pdf") return canvas_->savePdf(file_name);
    if (suffix == "jpg" || suffix == "jpeg") return canvas_->saveJpg(file_name);
    if (suffix == "bmp") return canvas_->saveBmp(file_name);
    return canvas_->savePng(file_name);
}

void NavigationToolbar::save() {
    const QString file_name = ask_save_file_name("figure.png", "Images (*.png *.jpg *.jpeg *.bmp *.pdf)");
    // The dialog was cancelled.
    if (file_name.isEmpty()) return;
    if (!save_figure(file_name)) report_save_failure(file_name);
}

QString NavigationToolbar::ask_save_file_name(const QString& proposed, const QString& filter) {
    return QFileDialog::getSaveFileName(this, "Save the figure", proposed, filter);
}

void NavigationToolbar::report_save_failure(const QString& file_name) {
    QMessageBox::critical(this, "Error saving file", "The figure could not be written to " + file_name);
}

}  // namespace platform::canvas
