#pragma once
// The navigation tool bar of one FigureCanvas: reset view, back, forward,
// pan, zoom to rectangle, save figure, and a read-out of the cursor's data
// coordinates at its right end. The view history starts anew each time
// the canvas draws. Where the figure is saved is asked through
// ask_save_file_name, so a program can route it through its own dialogs.

#include <vector>

#include <QAction>
#include <QLabel>
#include <QString>
#include <QToolBar>

namespace platform::canvas {

class FigureCanvas;

class NavigationToolbar : public QToolBar {
    Q_OBJECT

public:
    NavigationToolbar(FigureCanvas* canvas, QWidget* parent);

    FigureCanvas* canvas() const noexcept { return canvas_; }

    QAction* home_action() const noexcept { return home_; }
    QAction* back_action() const noexcept { return back_; }
    QAction* forward_action() const noexcept { return forward_; }
    QAction* pan_action() const noexcept { return pan_; }
    QAction* zoom_action() const noexcept { return zoom_; }
    QAction* save_action() const noexcept { return save_; }
    QLabel* coordinates_label() const noexcept { return coordinates_; }

    // Writes the figure as it shows now; the suffix picks the format (PNG,
    // JPEG, BMP, PDF; none: PNG). Returns false when it cannot be written.
    bool save_figure(const QString& file_name);
    // The read-out for a point of the canvas, empty outside every axes.
    QString coordinates_text(const QPointF& position) const;

public slots:
    void home();
    void back();
    void forward();
    void set_pan(bool on);
    void set_zoom(bool on);
    void save();

protected:
    // The file to save the figure to; empty: cancelled.
    virtual QString ask_save_file_name(const QString& proposed, const QString& filter);
    virtual void report_save_failure(const QString& file_name);

private:
    // The ranges of every axis of the canvas.
    using View = std::vector<std::pair<double, double>>;
    View current_view() const;
    void show_view(const View& view);
    void push_view();
    void restart_history();
    void update_history_actions();

    FigureCanvas* canvas_;
    QAction* home_;
    QAction* back_;
    QAction* forward_;
    QAction* pan_;
    QAction* zoom_;
    QAction* save_;
    QLabel* coordinates_;
    std::vector<View> history_;
    std::size_t position_ = 0;
};

}  // namespace platform::canvas
