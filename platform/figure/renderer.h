#pragma once
// Draws a Figure (figure.h) with QPainter into a QImage, and writes it to an
// image file.
//
// Threads: any thread may render its own figures at the same time as others;
// nothing is shared but the font files, registered once. Text needs a
// QGuiApplication created on the main thread of the process (the "offscreen"
// platform will do); without one, render raises an Error saying so. Given
// the same figure, every thread draws the same pixels.
//
// Text is set in DejaVu Sans, loaded from its font files (not looked up by
// family among the system's fonts). Ticks fall on 1, 2, 2.5 or 5 times a
// power of ten, on log axes on the decades.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include "platform/core/files.h"
#include "platform/figure/figure.h"

namespace platform::figure {

// Where one axes landed in the image and how its data map to pixels.
struct AxesGeometry {
    bool visible = true;
    QRectF rect;  // the plotting area, in pixels
    double x_min = 0.0, x_max = 1.0, y_min = 0.0, y_max = 1.0;
    Scale x_scale = Scale::linear;
    Scale y_scale = Scale::linear;
    // The labelled ticks (value, label as drawn), in order.
    std::vector<std::pair<double, std::string>> x_ticks;
    std::vector<std::pair<double, std::string>> y_ticks;

    // Pixel position (continuous; pixel (i, j) covers [i, i+1) x [j, j+1))
    // of a data point.
    double x_to_pixel(double x) const;
    double y_to_pixel(double y) const;
    QPointF to_pixel(double x, double y) const { return {x_to_pixel(x), y_to_pixel(y)}; }
};

struct Rendering {
    QImage image;                     // RGB, figure.pixel_width() x figure.pixel_height()
    std::vector<AxesGeometry> axes;   // one per axes of the figure, in its order
};

Rendering render(const Figure& figure);

// The image in the format of the file ending: ".jpg"/".jpeg" (JPEG, quality
// 90) or ".png"; another ending raises ValueError naming the path.
QByteArray encode(const QImage& image, const std::filesystem::path& path);

// Renders and writes the figure to `path`. The file is written whole under
// a temporary name in its folder and then renamed, so a failed save leaves
// no half file and an earlier file of that name intact. A folder that does
// not exist raises FileNotFoundError naming the path; another failure to
// write an IOError naming it.
void save_figure(const Figure& figure, const std::filesystem::path& path);

// The same into the file `name` of an open folder: written in that folder
// whatever is renamed or linked at its path meanwhile. Errors name
// folder.path() / name.
void save_figure(const Figure& figure, const platform::OpenFolder& folder, const std::string& name);

}  // namespace platform::figure
