/*
 * Draws a fixed set of icons as vector shapes on a 64 x 64 unit grid, then stores them as PNG
 * files or compares them with images loaded by the caller. The table in bundled_icons ties a file
 * name and pixel size to a drawing function, and render_icon scales a painter to that size and
 * runs the function. write_icons and icon_difference both go through render_icon, so writing and
 * checking share one picture. The painter keeps its pen and brush between shapes, so a drawing
 * function has to set them again wherever the previous shape left something unsuitable.
 */
#include "tools/icons/icons.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include "platform/core/errors.h"
#include "platform/core/files.h"

namespace torvalin_tools {
namespace {

// One palette for all icons, so they read as a set.
const QColor kOutline("#37414B");
// Strokes that stand on the background alone: mid grey reads on light and
// dark window themes.
const QColor kFrame("#6B7886");
const QColor kBlue("#1E6FB8");
const QColor kDarkBlue("#154E82");
const QColor kGreen("#009E60");  // the progress bar's default colour
const QColor kDarkGreen("#006B41");
const QColor kRed("#D0393B");
const QColor kOrange("#E67E22");
const QColor kFolderBack("#E09B14");
const QColor kFolderFront("#FFC940");
const QColor kFolderEdge("#A86F08");

// Round caps reach half the width past the end points: a 6-wide line starting at y = 6 begins at y
// = 3. Arrow shafts build their own flat-capped pen instead.
QPen stroke(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Filled without an outline, so the shape ends exactly at its points. The painter is left with no
// pen and this brush.
void polygon(QPainter& p, std::initializer_list<QPointF> points, const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void polyline(QPainter& p, std::initializer_list<QPointF> points, const QPen& pen) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF(QList<QPointF>(points)));
}

// A spreadsheet grid: the data table of a figure.
void draw_table(QPainter& p) {
    const QRectF sheet(6, 9, 52, 46);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(sheet, 4, 4);
    p.setBrush(kBlue);
    // The header band is rounded on all corners; the plain rectangle after it covers y 17 to 23
    // and squares the lower two, where the band meets the cells.
    p.drawRoundedRect(QRectF(6, 9, 52, 14), 4, 4);
    p.drawRect(QRectF(6, 17, 52, 6));
    polyline(p, {{24, 23}, {24, 55}}, stroke(kOutline, 3));
    polyline(p, {{41, 23}, {41, 55}}, stroke(kOutline, 3));
    polyline(p, {{6, 34}, {58, 34}}, stroke(kOutline, 3));
    polyline(p, {{6, 45}, {58, 45}}, stroke(kOutline, 3));
    // The border comes last to hide the ends of the grid lines. Their caps reach x = 4.5, and the
    // 4-wide border covers x 4 to 8.
    p.setPen(stroke(kOutline, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(sheet, 4, 4);
}

// A door frame with an arrow leaving it.
void draw_exit(QPainter& p) {
    // The frame is open on the right between y = 17 and y = 47. With the caps 20 to 44 stays
    // clear, enough for the 10-wide shaft at y 27 to 37.
    polyline(p, {{34, 17}, {34, 6}, {8, 6}, {8, 58}, {34, 58}, {34, 47}}, stroke(kFrame, 6));
    // The shaft runs to x = 46, 4 units into the head that starts at x = 42, so antialiasing
    // leaves no seam between them.
    polyline(p, {{20, 32}, {46, 32}}, QPen(kRed, 10, Qt::SolidLine, Qt::FlatCap));
    polygon(p, {{42, 16}, {61, 32}, {42, 48}}, kRed);
}

// A folder with its tab.
void draw_folder(QPainter& p) {
    QPainterPath back;
    back.moveTo(4, 52);
    back.lineTo(4, 12);
    back.lineTo(24, 12);
    back.lineTo(30, 18);
    back.lineTo(60, 18);
    back.lineTo(60, 52);
    back.closeSubpath();
    p.setPen(stroke(kFolderEdge, 3));
    p.setBrush(kFolderBack);
    p.drawPath(back);
    p.setBrush(kFolderFront);
    // The front panel keeps the edge pen set for the back. It starts at y = 25, which leaves the
    // tab and a strip of the back in view above it.
    p.drawRoundedRect(QRectF(4, 25, 56, 29), 2, 2);
}

// An arrow rising out of a tray.
void draw_upload(QPainter& p) {
    polyline(p, {{8, 40}, {8, 56}, {56, 56}, {56, 40}}, stroke(kFrame, 6));
    polyline(p, {{32, 47}, {32, 20}}, QPen(kBlue, 10, Qt::SolidLine, Qt::FlatCap));
    polygon(p, {{13, 26}, {32, 5}, {51, 26}}, kBlue);
}

// An "i" in a blue disc, drawn as shapes.
void draw_about(QPainter& p) {
    p.setPen(stroke(kDarkBlue, 3));
    p.setBrush(kBlue);
    // Radius 28 plus half the 3-wide pen is 29.5, so the disc spans 2.5 to 61.5 and stays inside
    // the grid.
    p.drawEllipse(QPointF(32, 32), 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 17), 5.5, 5.5);
    p.drawRoundedRect(QRectF(26.5, 26, 11, 25), 3, 3);
}

// An open book.
void draw_guide(QPainter& p) {
    p.setPen(stroke(kDarkBlue, 3));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF(QList<QPointF>{{4, 12}, {30, 16}, {30, 56}, {4, 52}}));
    // Mirror image of the left page about x = 32. A change to one page needs the same change to
    // the other, with x replaced by 64 - x.
    p.drawPolygon(QPolygonF(QList<QPointF>{{34, 16}, {60, 12}, {60, 52}, {34, 56}}));
    const QPen line = stroke(Qt::white, 3.5);
    for (double y : {25.0, 34.0, 43.0}) {
        polyline(p, {{10, y - 3}, {25, y - 1}}, line);
        polyline(p, {{39, y - 1}, {54, y - 3}}, line);
    }
}

// A play triangle in a green disc.
void draw_start(QPainter& p) {
    p.setPen(stroke(kDarkGreen, 3));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(32, 32), 28, 28);
    // The corners average to x = (24 + 50 + 24) / 3, about 32.7, so the triangle looks centred in
    // the disc although its box is not.
    polygon(p, {{24, 16}, {50, 32}, {24, 48}}, Qt::white);
}

// A workbook sheet with an arrow leaving it.
void draw_export(QPainter& p) {
    const QRectF sheet(5, 4, 36, 56);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    const QPen grid = stroke(kGreen, 3);
    for (double y : {18.0, 30.0, 42.0}) polyline(p, {{5, y}, {41, y}}, grid);
    polyline(p, {{19, 4}, {19, 60}}, grid);
    p.setPen(stroke(kDarkGreen, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(sheet);
    // Drawn after the border, because the arrow starts inside the sheet and crosses the right edge
    // at x = 41.
    polyline(p, {{24, 36}, {48, 36}}, QPen(kOrange, 10, Qt::SolidLine, Qt::FlatCap));
    polygon(p, {{44, 20}, {62, 36}, {44, 52}}, kOrange);
}

// Two curves on one pair of axes.
void draw_compare(QPainter& p) {
    polyline(p, {{8, 6}, {8, 56}, {58, 56}}, stroke(kFrame, 5));
    polyline(p, {{14, 40}, {26, 24}, {39, 32}, {56, 10}}, stroke(kBlue, 5));
    // Runs 10 to 18 units below the blue curve at the shared x positions, so the two 5-wide
    // strokes do not touch.
    polyline(p, {{14, 50}, {26, 40}, {39, 45}, {56, 28}}, stroke(kOrange, 5));
}

// The application: an olive sprig rooted in soil.
void draw_application(QPainter& p) {
    const QRectF tile(2, 2, 60, 60);
    QPainterPath rounded;
    rounded.addRoundedRect(tile, 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#0B6E4F"));
    p.drawPath(rounded);
    // The clip cuts the square-cornered soil band to the tile's rounded corners. The restore lifts
    // it again, so the sprig is drawn unclipped.
    p.save();
    p.setClipPath(rounded);
    p.setBrush(QColor("#7A4E2A"));
    p.drawRect(QRectF(2, 44, 60, 18));
    p.restore();

    const QColor stem("#F4F1E8");
    polyline(p, {{32, 45}, {32, 12}}, stroke(stem, 4));
    polyline(p, {{32, 46}, {23, 57}}, stroke(stem, 3));
    polyline(p, {{32, 46}, {32, 59}}, stroke(stem, 3));
    polyline(p, {{32, 46}, {41, 57}}, stroke(stem, 3));

    // Narrow, pointed leaves like the olive's, in its silvery green.
    const QColor leaf("#B5D98A");
    // Draws a leaf along the x axis from its base, 20 units long and 5 wide at the middle, since a
    // quadratic curve reaches half its control offset of 5. Positive angles turn clockwise because
    // y points down: -20 points right and up, 200 left and up. The save and restore keep one
    // leaf's shift and rotation from adding to the next.
    const auto draw_leaf = [&](QPointF base, double angle) {
        p.save();
        p.translate(base);
        p.rotate(angle);
        QPainterPath shape;
        shape.moveTo(0, 0);
        shape.quadTo(9, -5, 20, 0);
        shape.quadTo(9, 5, 0, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(leaf);
        p.drawPath(shape);
        p.restore();
    };
    draw_leaf({32, 36}, 200);
    draw_leaf({32, 29}, -20);
    draw_leaf({32, 22}, 205);
    draw_leaf({32, 15}, -35);
}

}  // namespace

// Built on the first call and kept until the program ends, so references into it stay valid. Its
// order is the order in which write_icons writes.
const std::vector<IconSpec>& bundled_icons() {
    static const std::vector<IconSpec> icons = {
        {"new_table.png", 64, draw_table},
        {"exit.png", 64, draw_exit},
        {"folder.png", 64, draw_folder},
        {"upload.png", 64, draw_upload},
        {"about.png", 64, draw_about},
        {"guide.png", 64, draw_guide},
        {"start_simulation.png", 64, draw_start},
        {"export_results.png", 64, draw_export},
        {"compare.png", 64, draw_compare},
        {"TORVALIN.png", 256, draw_application},
    };
    return icons;
}

QImage render_icon(const IconSpec& spec) {
    QImage image(spec.size, spec.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the background has to be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps grid units to pixels: at 256 px the factor is 4 and a 3-unit stroke becomes 12 px wide;
    // at 64 px it is 1.
    painter.scale(spec.size / 64.0, spec.size / 64.0);
    spec.draw(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Stops at the first failure by throwing; icons written before it stay in the folder, but their
// paths are not returned.
std::vector<std::filesystem::path> write_icons(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw platform::IOError("Could not create the icon folder " + dir.string() + ": " + ec.message());
    std::vector<std::filesystem::path> written;
    for (const auto& spec : bundled_icons()) {
        const auto path = dir / spec.file;
        // Encoded in memory, then written whole or not at all: QSaveFile
        // takes a short write (a full disk, a file-size limit) for success
        // and commits the cut PNG.
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !render_icon(spec).save(&buffer, "PNG"))
            throw platform::IOError("Could not write the icon " + path.string() + ": the PNG could not be encoded");
        // The view borrows the bytes of `png`, which lives until the end of this pass. The size is
        // passed explicitly because PNG data contains zero bytes.
        platform::write_file_atomically(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        written.push_back(path);
    }
    return written;
}

std::string icon_difference(const IconSpec& spec, const QImage& found, int tolerance) {
    if (found.isNull()) return "not a readable image";
    // Has to precede the pixel loop, which runs to spec.size and would read outside a smaller
    // image.
    if (found.width() != spec.size || found.height() != spec.size)
        return std::to_string(found.width()) + " x " + std::to_string(found.height()) + " px instead of " +
               std::to_string(spec.size) + " x " + std::to_string(spec.size);
    const QImage expected = render_icon(spec);
    const QImage actual = found.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < spec.size; ++y)
        for (int x = 0; x < spec.size; ++x) {
            const QRgb a = expected.pixel(x, y);
            const QRgb b = actual.pixel(x, y);
            // With a tolerance of 2, a red of 202 against 200 passes and 203 fails. Colour counts
            // even where alpha is 0.
            if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
                std::abs(qBlue(a) - qBlue(b)) > tolerance || std::abs(qAlpha(a) - qAlpha(b)) > tolerance)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs from what the generator draws";
        }
    return "";
}

}  // namespace torvalin_tools
