#pragma once
// Pixel probes of a canvas grabbed on screen, in its logical coordinates.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRect>

#include "platform/canvas/figure_canvas.h"

namespace gui_test {

// The sum of the channels' differences.
inline int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The image of a canvas in device pixels and the scale from its logical
// coordinates.
struct Shot {
    QImage image;
    double ratio;
    QColor at(QPointF logical) const {
        const QPoint p(static_cast<int>(std::lround(logical.x() * ratio)),
                       static_cast<int>(std::lround(logical.y() * ratio)));
        return image.pixelColor(std::clamp(p.x(), 0, image.width() - 1), std::clamp(p.y(), 0, image.height() - 1));
    }
    // Whether a pixel within `radius` logical pixels of `logical` is close
    // to `color`.
    bool near_colour(QPointF logical, const QColor& color, double radius = 2.5, int tolerance = 60) const {
        for (double dx = -radius; dx <= radius; dx += 0.5)
            for (double dy = -radius; dy <= radius; dy += 0.5)
                if (distance(at(logical + QPointF(dx, dy)), color) <= tolerance) return true;
        return false;
    }
    // The darkest pixel of a logical rectangle, by its grey level.
    int darkest(const QRect& logical) const {
        int lowest = 255;
        for (int y = logical.top(); y <= logical.bottom(); ++y)
            for (int x = logical.left(); x <= logical.right(); ++x)
                lowest = std::min(lowest, qGray(at(QPointF(x, y)).rgb()));
        return lowest;
    }
};

inline Shot shoot(platform::canvas::FigureCanvas* canvas) {
    const QPixmap pixmap = canvas->grab();
    return Shot{pixmap.toImage().convertToFormat(QImage::Format_RGB32), pixmap.devicePixelRatio()};
}

// Where data coordinates (x, y) of an axes lie on its canvas.
inline QPointF pixel_of(const platform::canvas::CanvasAxes& ax, double x, double y) {
    return {ax.axis_rect()->axis(QCPAxis::atBottom)->coordToPixel(x),
            ax.axis_rect()->axis(QCPAxis::atLeft)->coordToPixel(y)};
}

}  // namespace gui_test
