/*
 * Tests the icon generator from drawing to files: the set of PNGs written, how distinct and
 * visible the pictures are, the messages of icon_difference, and the errors raised when a folder
 * or file cannot be written. Tests that touch the disk use a fixture with a temporary folder of
 * their own; the others work on images in memory. The file-size test lowers a limit of the whole
 * process, so that part runs in a child process and the parent then inspects the folder it left.
 */
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/core/errors.h"
#include "tools/icons/icons.h"

namespace fs = std::filesystem;
using torvalin_tools::bundled_icons;
using torvalin_tools::icon_difference;
using torvalin_tools::render_icon;

namespace {

// The folder is named after the running test, so tests of this fixture do not meet in one place.
// It is not created here: write_icons has to make it, or the test does so itself.
class IconFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("torvalin_icons_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown may have left.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Share of pixels at least half opaque.
double opaque_share(const QImage& image) {
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) >= 128;
    // The cast comes before the division: 1024 of 4096 pixels gives 0.25, where integers would
    // give 0.
    return double(opaque) / (image.width() * image.height());
}

}  // namespace

// The files the window loads: the data-table action and window, the menu
// bar's five, the input panel's three buttons and the window icon.
TEST_F(IconFolder, WritesEveryIconTheWindowLoadsAsAReadablePng) {
    const std::set<std::string> expected = {"new_table.png", "exit.png",         "folder.png",
                                            "upload.png",    "about.png",        "guide.png",
                                            "start_simulation.png", "export_results.png", "compare.png",
                                            "TORVALIN.png"};
    // Neither the folder nor its parents exist yet, so this also covers their creation.
    const auto written = torvalin_tools::write_icons(dir_ / "static" / "icons");
    std::set<std::string> names;
    for (const auto& path : written) names.insert(path.filename().string());
    EXPECT_EQ(names, expected);
    // The set above merges equal names; the count catches an icon that is written twice.
    EXPECT_EQ(written.size(), expected.size());

    for (const auto& spec : bundled_icons()) {
        SCOPED_TRACE(spec.file);
        const QImage loaded(QString::fromStdString((dir_ / "static" / "icons" / spec.file).string()));
        ASSERT_FALSE(loaded.isNull());
        EXPECT_EQ(loaded.width(), spec.size);
        EXPECT_EQ(loaded.height(), spec.size);
        EXPECT_TRUE(loaded.hasAlphaChannel());
        EXPECT_EQ(qAlpha(loaded.pixel(0, 0)), 0) << "the corner shows through";
        // PNG is lossless, so the round trip through the file has to return the exact pixels,
        // hence tolerance 0.
        EXPECT_EQ(icon_difference(spec, loaded, 0), "");
    }
}

TEST(Icons, EachDrawsItsOwnPictureThatStaysVisibleAt16Px) {
    const auto& icons = bundled_icons();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(icons[i].file);
        const QImage image = render_icon(icons[i]);
        const double share = opaque_share(image);
        EXPECT_GT(share, 0.2) << "too little drawn";
        EXPECT_LT(share, 0.95) << "a filled square";
        const QImage small = image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Thin strokes blend with the transparent background when scaled down and drop below half
        // opacity. More than 0.15 of 256 pixels means at least 39 must remain.
        EXPECT_GT(opaque_share(small), 0.15) << "fades away at menu size";
        // Compares with earlier icons only, so a pair is rendered and checked once.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(image, render_icon(icons[j])) << "same as " << icons[j].file;
    }
}

TEST(Icons, DifferenceNamesWhatIsWrongWithACommittedIcon) {
    // The first icon is 64 px wide, which is where the (32, 32) and 64 x 64 in the expected
    // messages come from.
    const auto& spec = bundled_icons().front();
    QImage touched = render_icon(spec);
    touched.setPixel(spec.size / 2, spec.size / 2, qRgba(255, 0, 255, 255));
    QImage faint = render_icon(spec);
    // Flips the lowest bit of the blue channel, a change of exactly 1 and so within the default
    // tolerance of 2.
    faint.setPixel(spec.size / 2, spec.size / 2, faint.pixel(spec.size / 2, spec.size / 2) ^ 0x00000001u);

    struct Case {
        const char* what;
        QImage image;
        std::string expected;  // a part of the message; empty when it matches
    };
    const Case cases[] = {
        {"the generator's own", render_icon(spec), ""},
        {"within the tolerance", faint, ""},
        {"one pixel changed", touched, "pixel (32, 32) differs"},
        {"another size", render_icon(spec).scaled(32, 32), "32 x 32 px instead of 64 x 64"},
        {"no image", QImage(), "not a readable image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string found = icon_difference(spec, c.image);
        if (c.expected.empty())
            EXPECT_EQ(found, "");
        else
            EXPECT_NE(found.find(c.expected), std::string::npos) << found;
    }
}

TEST_F(IconFolder, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
    fs::create_directories(dir_);
    // A regular file takes the path, so create_directories cannot make a folder there.
    std::ofstream(dir_ / "icons") << "a file in the way";
    try {
        torvalin_tools::write_icons(dir_ / "icons");
        FAIL() << "no error";
    } catch (const platform::IOError& e) {
        EXPECT_NE(std::string(e.what()).find((dir_ / "icons").string()), std::string::npos) << e.what();
    }
}

// Past a file-size limit, as on a full disk, writing an icon is an error
// naming it with the system's reason, and no icon is left cut short: each
// file in the folder is a whole icon.
TEST_F(IconFolder, AWritePastTheFileSizeLimitIsAnErrorAndLeavesNoIconCutShort) {
    constexpr rlim_t kLimit = 4096;
    std::string too_large;  // the first icon the limit cuts
    // Encodes the icons in the order write_icons uses, so the first one above the limit is also
    // the one whose write has to fail.
    for (const auto& spec : bundled_icons()) {
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && render_icon(spec).save(&buffer, "PNG"));
        if (static_cast<rlim_t>(png.size()) > kLimit) {
            too_large = spec.file;
            break;
        }
    }
    ASSERT_FALSE(too_large.empty()) << "no icon larger than the limit";
    const fs::path icons = dir_ / "icons";
    // Runs only in the child process that EXPECT_EXIT starts, so the limit and the ignored signal
    // do not reach the other tests.
    const auto write_limited = [&] {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error code,
        // whose text is "File too large".
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            torvalin_tools::write_icons(icons);
        } catch (const platform::IOError& e) {
            const std::string message = e.what();
            const bool named = message.find((icons / too_large).string()) != std::string::npos &&
                               message.find("File too large") != std::string::npos;
            // Exit status 0 means an error naming the icon and the reason, 2 an error with another
            // message, and 1 below that no IOError came.
            std::exit(named ? 0 : 2);
        }
        std::exit(1);
    };
    EXPECT_EXIT(write_limited(), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(icons / too_large));
    for (const auto& entry : fs::directory_iterator(icons)) {
        const std::string name = entry.path().filename().string();
        const auto spec = std::find_if(bundled_icons().begin(), bundled_icons().end(),
                                       [&](const auto& s) { return s.file == name; });
        // Fails on a leftover temporary file too, and guards the dereference of `spec` below.
        ASSERT_NE(spec, bundled_icons().end()) << name;
        EXPECT_EQ(icon_difference(*spec, QImage(QString::fromStdString(entry.path().string()))), "") << name;
    }
}
