// The menu bar in the real window of a view: its menus, actions and
// shortcuts, the results folder, and the uploads, export and comparison as
// the window runs them, with scripted dialogs.

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/core/errors.h"
#include "src/mvc/view/custom_widgets/custom_menu_bar.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/sylvara_view.h"
#include "tests/src/mvc/fake_user_dialogs.h"

namespace fs = std::filesystem;
using sylvara::mvc::CustomMenuBar;
using sylvara::mvc::SylvaraView;

namespace {

struct NullController : sylvara::mvc::SylvaraViewController {
    void run_simulation(const sylvara::mvc::SylvaraInputs&) override {}
    bool export_results(const std::string&) override { return false; }
    bool compare_with_loaded_results(const std::string&) override { return false; }
    void stop_simulation() override {}
};

// Reads the whole file in binary mode, so a comparison covers the exact bytes. A file that cannot
// be opened gives an empty string, not an error.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path is fixed at the first call and holds the process id, so test programs running side by
// side do not share a folder. Nothing is created here: initTestCase makes the folder and
// cleanupTestCase removes it.
const fs::path& work() {
    static const fs::path path = fs::temp_directory_path() / ("torvalin_menu_bar_" + std::to_string(::getpid()));
    return path;
}

// The results folder, a nested path below the working directory whose
// parents do not exist at first.
constexpr const char* RESULTS = "menu_results/nested/Results";

}  // namespace

// Each test that needs a view makes its own, but the folders under work(), the environment and the
// working directory belong to the whole process. Qt Test runs the slots in the order they are
// declared, so a test has to leave these as the later ones expect them.
class TestCustomMenuBar : public QObject {
    Q_OBJECT

    NullController controller_;
    // Passed to each view as an argument count of zero, with a null argument vector. The
    // application object already exists by then, because QTEST_MAIN makes it before the first slot
    // runs.
    int argc_ = 0;

    // The caller owns the view, so its window goes when the test ends. Activation is only
    // requested here and comes later through the event loop; a test that sends keys must still
    // wait with qWaitForWindowActive.
    std::unique_ptr<SylvaraView> make_view() {
        auto view = std::make_unique<SylvaraView>(controller_, argc_, nullptr);
        view->window->activateWindow();
        return view;
    }

private slots:
    // Qt Test calls this once, before the first test. Clearing the folder first matters because
    // copy_file fails when its target exists, as it could after an aborted run with the same
    // process id.
    void initTestCase() {
        // Read once per process: set before any window lists its folders.
        fs::remove_all(work());
        fs::create_directories(work() / "weather");
        ::setenv("WEATHER_UPLOAD_DIR", (work() / "weather").c_str(), 1);
        ::setenv("RESULTS_UPLOAD_DIR", RESULTS, 1);
        // These two workbooks are the two entries that the upload test later counts in the weather
        // list. Adding or removing one here changes that count.
        const fs::path shared = fs::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez" / "shared";
        fs::copy_file(shared / "weather_field.xlsx", work() / "weather" / "a_weather.xlsx");
        fs::copy_file(shared / "weather_greenhouse.xlsx", work() / "weather" / "b_weather.xlsx");
    }

    void cleanupTestCase() { fs::remove_all(work()); }

    // This stands first, so no view has been made yet when the bar looks for one. QFAIL is reached
    // only if the constructor returns without throwing.
    void without_a_view_no_menu_bar_is_built() {
        QVERIFY(SylvaraView::get_instance() == nullptr);
        try {
            CustomMenuBar bar;
            QFAIL("built without a view");
        } catch (const platform::ValueError& error) {
            QCOMPARE(std::string(error.what()), std::string("The MorvexViewPySide instance has not been created yet."));
        }
    }

    void four_menus_with_their_actions() {
        const auto view = make_view();
        CustomMenuBar* bar = view->window->menu_bar;
        QCOMPARE(view->window->menuBar(), static_cast<QMenuBar*>(bar));
        QStringList titles;
        for (QAction* menu : bar->actions()) titles << menu->text();
        QCOMPARE(titles, (QStringList{"&Simulation", "&Open", "&Upload", "&Help"}));
        // Looks up the actions of a menu by its place in the bar: entries(3) is the Help menu,
        // with the guide before the about box.
        const auto entries = [&](int menu) { return bar->actions()[menu]->menu()->actions(); };
        QCOMPARE(entries(0).size(), qsizetype{2});
        // The separator counts as an action, so the Simulation menu has two entries and Exit is at
        // index 1.
        QVERIFY(entries(0)[0]->isSeparator());
        QCOMPARE(entries(0)[1], bar->act_exit);
        QCOMPARE(entries(1), QList<QAction*>{bar->act_open_results_folder});
        QCOMPARE(entries(2), (QList<QAction*>{bar->act_upload_weather, bar->act_upload_results}));
        QCOMPARE(entries(3), (QList<QAction*>{bar->act_guide, bar->act_about}));

        // The expected texts are exact, including the blank that leads the menu text of the guide
        // but not its status tip. An empty shortcut string makes an empty QKeySequence, so those
        // rows check that the action has no shortcut.
        const struct {
            QAction* action;
            const char* text;
            const char* tip;
            const char* shortcut;
        } table[] = {
            {bar->act_exit, "Exit", "Exit", "Alt+F4"},
            {bar->act_open_results_folder, "Results folder", "Open Results folder in file explorer", ""},
            {bar->act_upload_weather, "Upload Weather File(s)", "Upload weather CSV file(s)", ""},
            {bar->act_upload_results, "Upload Results File(s)", "Upload results Excel file(s) for comparison", ""},
            {bar->act_about, "About...", "About...", ""},
            {bar->act_guide, " User guide", "User guide", "F1"},
        };
        for (const auto& row : table) {
            QCOMPARE(row.action->text(), QString(row.text));
            QCOMPARE(row.action->statusTip(), QString(row.tip));
            QCOMPARE(row.action->shortcut(), QKeySequence(row.shortcut));
            // Asking for a pixmap shows that the icon can really be drawn at 16 pixels. The row's
            // text is passed along so that a failure names its action.
            QVERIFY2(!row.action->icon().pixmap(16).isNull(), row.text);
            QCOMPARE(row.action->parent(), static_cast<QObject*>(bar));
            QVERIFY(!row.action->isCheckable());
        }
        // Nothing is disabled while a run is going.
        view->window->set_window_for_simulation_start();
        for (const auto& row : table) QVERIFY2(row.action->isEnabled(), row.text);
    }

    // The letter after the ampersand in a menu title is its Alt key, so "&Upload" opens with Alt+U
    // and stands at index 2. The keys work only in the active window, hence the wait before the
    // first one and after each menu.
    void alt_with_a_letter_opens_its_menu() {
        const auto view = make_view();
        QVERIFY(QTest::qWaitForWindowActive(view->window.get()));
        const struct {
            Qt::Key key;
            int menu;
        } keys[] = {{Qt::Key_S, 0}, {Qt::Key_O, 1}, {Qt::Key_U, 2}, {Qt::Key_H, 3}};
        for (const auto& k : keys) {
            QMenu* menu = view->window->menu_bar->actions()[k.menu]->menu();
            QTest::keyClick(view->window.get(), k.key, Qt::AltModifier);
            // A menu opens and closes through the event loop, so both states are polled for a
            // while instead of being read once.
            QTRY_VERIFY2(menu->isVisible(), qPrintable(menu->title()));
            menu->close();
            QTRY_VERIFY(!menu->isVisible());
            // An open menu can take the activation from the window. Without asking for it back,
            // the next Alt key might not reach the menu bar.
            view->window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(view->window.get()));
        }
    }

    void f1_opens_the_guide_and_alt_f4_closes_the_window() {
        auto fake = std::make_unique<FakeUserDialogs>();
        // The reference is taken before the pointer is moved into the scope, and it stays valid
        // while the scope holds the fake. The scope is declared before the view, so the view is
        // destroyed first, with the scripted dialogs still in place.
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        const auto view = make_view();
        QVERIFY(QTest::qWaitForWindowActive(view->window.get()));
        QTest::keyClick(view->window.get(), Qt::Key_F1);
        QCOMPARE(dialogs.opened.size(), std::size_t{1});
        // Only the end of the path is compared, since the folders before it depend on where the
        // program is built or installed.
        QVERIFY(dialogs.opened[0].toLocalFile().endsWith("/site/index.html"));
        view->window->menu_bar->act_about->trigger();
        QCOMPARE(dialogs.calls.back().kind, QString("about"));
        QVERIFY(view->window->isVisible());
        QTest::keyClick(view->window.get(), Qt::Key_F4, Qt::AltModifier);
        QTRY_VERIFY(!view->window->isVisible());
    }

    // Made when missing, left as it is when there, and a file standing there
    // is never handed to the desktop.
    void the_results_folder_is_made_and_opened() {
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        const auto view = make_view();
        // The results folder is a relative path, so the test moves into work() to have it made
        // there. The working directory is process-wide and is put back at the end.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work().string()));
        const fs::path folder = work() / RESULTS;
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));

        view->window->menu_bar->act_open_results_folder->trigger();
        QVERIFY(fs::is_directory(folder));
        // The address handed to the desktop is absolute, although the configured folder is
        // relative.
        QCOMPARE(dialogs.opened, std::vector<QUrl>{url});

        // The temporary stream closes at the end of this statement, so the file is complete before
        // the folder's time is read. Adding or removing an entry would change that time, so an
        // equal stamp shows that the second opening left the folder's entries alone.
        std::ofstream(folder / "kept.xlsx") << "kept";
        const auto stamp = fs::last_write_time(folder);
        view->window->menu_bar->act_open_results_folder->trigger();
        QCOMPARE(read(folder / "kept.xlsx"), std::string("kept"));
        QCOMPARE(fs::last_write_time(folder), stamp);
        QCOMPARE(dialogs.opened, (std::vector<QUrl>{url, url}));

        // A plain file now takes the folder's name. The count of opened addresses must stay at two
        // and the file must keep its bytes.
        fs::remove_all(folder);
        std::ofstream(folder) << "#!/bin/sh\n";
        view->window->menu_bar->act_open_results_folder->trigger();
        QCOMPARE(dialogs.opened.size(), std::size_t{2});
        QCOMPARE(read(folder), std::string("#!/bin/sh\n"));
        // The name must be free again, because the upload test needs a folder at this path for its
        // workbook.
        fs::remove(folder);
        QDir::setCurrent(previous);
    }

    // The weather list is rebuilt from the folder, its first entry current
    // again; a workbook uploaded is offered for comparison.
    void uploads_from_the_menu_rebuild_the_panel_lists() {
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        const auto view = make_view();
        QComboBox* weather = view->window->input_bar_frame->weather_file_select;
        QCOMPARE(weather->count(), 2);
        // The second entry is chosen so that a rebuilt list, which goes back to index 0, can be
        // told from one left alone.
        weather->setCurrentIndex(1);

        // Nothing copied: the choice stays.
        dialogs.file_answers = {QString::fromStdString((work() / "missing.csv").string())};
        view->window->menu_bar->act_upload_weather->trigger();
        QCOMPARE(dialogs.calls.back().title, QString("Upload Failed"));
        QCOMPARE(weather->currentIndex(), 1);

        // The file is picked from outside the weather folder, so its presence there afterwards
        // shows that it was copied.
        const fs::path csv = work() / "picked" / "new_weather.csv";
        fs::create_directories(csv.parent_path());
        std::ofstream(csv) << "Hour,Temperature,Sunrise,Sunset,CO2,Light\n0,12.5,6,20,400,0\n";
        dialogs.file_answers = {QString::fromStdString(csv.string())};
        view->window->menu_bar->act_upload_weather->trigger();
        QCOMPARE(dialogs.calls.back().kind, QString("information"));
        QCOMPARE(dialogs.calls.back().title, QString("Upload Successful"));
        QCOMPARE(dialogs.calls.back().text, QString("Successfully uploaded 1 file(s):\nnew_weather.csv"));
        QVERIFY(fs::exists(work() / "weather" / "new_weather.csv"));
        QCOMPARE(weather->currentIndex(), 0);
        QCOMPARE(weather->count(), 2);  // a CSV file is not offered for a run

        const QString previous = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work().string()));
        const fs::path workbook = work() / "picked" / "earlier.xlsx";
        // The content is no real workbook, and the upload is still expected to offer it for
        // comparison.
        std::ofstream(workbook) << "any bytes";
        dialogs.file_answers = {QString::fromStdString(workbook.string())};
        view->window->menu_bar->act_upload_results->trigger();
        QComboBox* comparison = view->window->input_bar_frame->comparison_file_select;
        // findText gives -1 for a missing text, and index 0 is the list's first entry. A result
        // above 0 therefore rules out both.
        QVERIFY(comparison->findText("earlier.xlsx") > 0);

        // A workbook gone since the list was built: named alone, and the
        // window goes into its failed state.
        comparison->setCurrentText("earlier.xlsx");
        view->window->set_window_for_simulation_end();
        // Chosen again after the window changes state, so the test does not depend on whether that
        // step resets the choice.
        comparison->setCurrentText("earlier.xlsx");
        // The list still names the file when it disappears from disk, so the comparison itself has
        // to notice. The message gives the bare name without its folder.
        fs::remove(work() / RESULTS / "earlier.xlsx");
        view->compare_results();
        QCOMPARE(dialogs.calls.back().kind, QString("critical"));
        QCOMPARE(dialogs.calls.back().title, QString("Oh dear!"));
        QCOMPARE(dialogs.calls.back().text, QString("Comparison file not found: earlier.xlsx"));
        QVERIFY(!view->window->input_bar_frame->compare_button->isEnabled());
        QDir::setCurrent(previous);
    }
};

QTEST_MAIN(TestCustomMenuBar)
#include "test_custom_menu_bar.moc"
