#pragma once
// Shared by the figure makers' tests: the file a maker wrote, read back,
// with the geometry of its figure value to find data points in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QColor>
#include <QImage>

#include "platform/figure/renderer.h"

namespace figure_probes {

namespace fig = platform::figure;

inline std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct WrittenFigure {
    QImage image;                         // as read back from the file
    std::vector<fig::AxesGeometry> axes;  // where the figure value's axes land
};

// Reads `file` and lays the geometry of `figure` (the value the maker
// saved) over it; the sizes must agree.
inline WrittenFigure read_back(const fig::Figure& figure, const std::filesystem::path& file) {
    WrittenFigure written{QImage(QString::fromStdString(file.string())), fig::render(figure).axes};
    EXPECT_FALSE(written.image.isNull()) << file;
    EXPECT_EQ(written.image.width(), figure.pixel_width()) << file;
    EXPECT_EQ(written.image.height(), figure.pixel_height()) << file;
    return written;
}

inline int distance(const QColor& a, const fig::Color& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Whether a pixel within `radius` of the data point (x, y) of axes `axes`
// has the colour, within `tolerance` per channel (JPEG smudges thin lines
// and halves the resolution of colour).
inline bool colour_near(const WrittenFigure& written, int axes, double x, double y, const fig::Color& colour,
                        int radius = 2, int tolerance = 64) {
    const QPointF at = written.axes.at(static_cast<std::size_t>(axes)).to_pixel(x, y);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = static_cast<int>(at.x()) + dx, py = static_cast<int>(at.y()) + dy;
            if (!written.image.valid(px, py)) continue;
            if (distance(written.image.pixelColor(px, py), colour) <= tolerance) return true;
        }
    }
    return false;
}

// Whether every pixel within `radius` of the point is the blank white of
// the background.
inline bool blank_near(const WrittenFigure& written, int axes, double x, double y, int radius = 3) {
    const QPointF at = written.axes.at(static_cast<std::size_t>(axes)).to_pixel(x, y);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QColor c = written.image.pixelColor(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
            if (distance(c, fig::Color::rgb(255, 255, 255)) > 12) return false;
        }
    }
    return true;
}

}  // namespace figure_probes
