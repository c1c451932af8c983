#pragma once
// The window's icons, drawn with QPainter so that the PNG files under
// static/icons/ can be made again instead of edited by hand.
//
// Every icon is drawn on a 64 x 64 unit grid with bold shapes and no text,
// so that it stays readable when Qt scales it down to 16-32 px; the window
// icon is rendered larger for task switchers. Rendering needs no
// QGuiApplication (no fonts are used).

#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

class QPainter;

namespace torvalin_tools {

struct IconSpec {
    std::string file;               // name under static/icons/
    int size;                       // [px] width and height of the PNG
    void (*draw)(QPainter& unit);   // draws on the 64 x 64 unit grid
};

// Every icon the window loads, in a fixed order.
const std::vector<IconSpec>& bundled_icons();

// The icon as an ARGB image of spec.size x spec.size px, transparent where
// nothing is drawn.
QImage render_icon(const IconSpec& spec);

// Writes every bundled icon into `dir` (created when missing) and returns
// the paths written. A file that cannot be written raises an IOError naming
// it.
std::vector<std::filesystem::path> write_icons(const std::filesystem::path& dir);

// Empty when `found` shows the icon `spec` draws, else what differs. Pixels
// may differ by `tolerance` per channel, room for antialiasing changes
// between Qt versions.
std::string icon_difference(const IconSpec& spec, const QImage& found, int tolerance = 2);

}  // namespace torvalin_tools
