// Export of the last run to a results workbook and its comparison with a
// workbook of the results folder, through the real controller and GUI
// model, with scripted dialogs and a comparison list kept as the panel
// keeps it.

#include <QComboBox>
#include <QDir>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/core/files.h"
#include "src/mvc/controller/sylvara_controller.h"
#include "src/mvc/view/results_files.h"
#include "src/utilities/load_results_from_excel.h"
#include "tests/src/mvc/bundled_gui_data.h"
#include "tests/src/mvc/fake_user_dialogs.h"
#include "tests/support/child_process.h"
#include "tests/support/folder_contents.h"

namespace fs = std::filesystem;
using sylvara::mvc::ResultsPtr;
using sylvara::mvc::SylvaraController;
using sylvara::mvc::SylvaraError;

namespace {

// Records what the controller's signals bring, and the view's own
// warnings and errors, in order.
struct Events {
    // One line per event, its kind before the first bar, as in "success|Simulation completed
    // successfully."; populate() adds the bare "comparison list". One list for both lets a test
    // check the order between dialogs, signals and list rebuilds.
    QStringList list;
    // The pair last handed to display_results, kept as shared pointers so that a test can ask
    // whether the very same results object came back.
    ResultsPtr results, comparison;
};

// Turns what the controller shows into lines of Events instead of widgets, so a test compares a
// whole conversation with one QStringList.
class RecordingView : public sylvara::mvc::SylvaraControllerView {
public:
    // Keeps a reference: the Events must outlive the view. The fixture resets its Events by
    // assignment, which leaves this reference valid.
    explicit RecordingView(Events& events) : events_(events) {}
    void start_loop() override {}
    void display_success(const QString& message) override { events_.list << "success|" + message; }
    // Progress is dropped on purpose: a run's list can then be compared exactly, however many
    // progress reports it sends.
    void display_progress(const QString&, int, const QString&) override {}
    void display_warning(const QString& warning) override { events_.list << "warning|" + warning; }
    // Gives "error|kind|message", so a test can check the kind apart from the wording, as with
    // "error|ValueError|No simulation results available to export."
    void display_error(const SylvaraError& error) override {
        events_.list << QString::fromStdString("error|" + error.kind + "|" + error.message);
    }
    void display_results(const ResultsPtr& results, const ResultsPtr& comparison) override {
        // A null comparison is logged as "alone". The parentheses matter: without them the + would
        // bind before the ?: and the condition would no longer be the pointer.
        events_.list << QString("results|") + (comparison ? "with comparison" : "alone");
        events_.results = results;
        events_.comparison = comparison;
    }

private:
    Events& events_;
};

// Whatever the comparison list holds when the question box opens, and
// whatever stands when the save dialog is asked.
class QuestionWatcher : public FakeUserDialogs {
public:
    // Both callbacks may stay empty; each is tested before it is called, since calling an empty
    // std::function throws.
    std::function<void()> on_question;
    std::function<void(const QString& proposed)> on_save_dialog;
    QString get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                               const QString& default_suffix) override {
        // Runs before the scripted answer is given, so the callback sees the disk as it stands
        // while the user would still be choosing a name.
        if (on_save_dialog) on_save_dialog(proposed);
        return FakeUserDialogs::get_save_file_name(parent, caption, proposed, filter, default_suffix);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override {
        // Runs before the base class records the call and answers, hence before anything that
        // depends on Yes or No.
        if (on_question) on_question();
        return FakeUserDialogs::question(parent, title, text, buttons, default_button);
    }
};

using test_support::ChildEnd;
using test_support::dead_pid;
using test_support::in_child;

// The names in `folder` that start with `prefix`.
QStringList names_starting(const fs::path& folder, const std::string& prefix) {
    QStringList names;
    std::error_code ignored;
    // With the error_code overload a folder that cannot be opened gives an empty range, and so an
    // empty list instead of an exception. The order of the names is whatever the file system
    // yields.
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names << QString::fromStdString(entry.path().filename().string());
    return names;
}

}  // namespace

// Each test function gets a new controller and an empty Results folder from init(), but the
// simulation is run once, in a_run_to_export, and its results are shared. Qt Test runs the slots
// in the order they are declared, so the tests that need a run must stay below that one.
class TestResultsFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<gui_test::BundledGuiData> tree_;
    // The process's working directory during the tests; relative paths such as "Results/b.xlsx"
    // resolve against it.
    fs::path work_;
    QString previous_dir_;
    // Declared before controller_ because members are destroyed in reverse order: the view inside
    // the controller refers to these events until it is gone.
    Events events_;
    std::unique_ptr<SylvaraController> controller_;
    // A real widget as a member, so the application object must exist before the fixture is built;
    // QTEST_MAIN creates them in that order.
    QComboBox comparison_list_;
    sylvara::GuiFolderSettings settings_;

    // The panel's list: an empty entry, then the workbooks of the folder.
    void populate() {
        // Logs the rebuild itself, which is how tests see whether and when an export refreshed the
        // list. Tests that call populate() directly clear the log afterwards.
        events_.list << "comparison list";
        // Clearing also drops the selection, and the empty entry added next becomes current, so a
        // test selects its workbook after populate(), not before.
        comparison_list_.clear();
        comparison_list_.addItem("");
        // A missing folder gives no names. Names starting with a dot are hidden files, which
        // QDir::Files alone leaves out, so an export's temporaries do not appear here.
        QStringList names = QDir("Results").entryList({"*.xlsx"}, QDir::Files, QDir::Name);
        // Names starting with "~$" are the lock files Excel puts beside an open workbook; they end
        // in .xlsx too but are not workbooks.
        for (const QString& name : names)
            if (!name.startsWith("~$")) comparison_list_.addItem(name);
    }

    // Built anew for each call: h.controller is a plain pointer to the current controller and
    // would dangle once init() replaces it.
    sylvara::mvc::ViewHooks hooks() {
        sylvara::mvc::ViewHooks h;
        h.populate_comparison_file_combobox = [this] { populate(); };
        h.comparison_file_choice = [this] { return comparison_list_.currentText(); };
        // Warnings and errors go through the controller's own view, so they land in the same
        // ordered list as the controller's signals.
        h.display_warning = [this](const QString& w) { controller_->view->display_warning(w); };
        h.display_error = [this](const SylvaraError& e) { controller_->view->display_error(e); };
        h.controller = controller_.get();
        return h;
    }

    void make_controller() {
        // The new controller is complete before the assignment destroys the previous one. Both
        // views write to the same events_.
        controller_ = std::make_unique<SylvaraController>(
            [this](sylvara::mvc::SylvaraViewController&) { return std::make_unique<RecordingView>(events_); });
    }

private slots:
    void initTestCase() {
        tree_ = std::make_unique<gui_test::BundledGuiData>("results_files");
        work_ = tree_->root() / "work";
        fs::create_directories(work_);
        // The regulatory networks are found against the working directory.
        fs::create_directory_symlink(fs::path(TORVALIN_SOURCE_DIR) / "data", work_ / "data");
        // Must be read before the change of directory below; cleanupTestCase goes back to it.
        previous_dir_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work_.string()));
        settings_ = sylvara::read_gui_folder_settings();
        // Replaces whatever folder the settings gave, so that comparisons look in the same Results
        // folder that populate() lists.
        settings_.RESULTS_UPLOAD_DIR = "Results";
    }

    void cleanupTestCase() {
        // Leaves the work folder before tree_, which holds it, is released.
        QDir::setCurrent(previous_dir_);
        tree_.reset();
    }

    // Qt Test calls this before each test function and before each data row, so the four rows of
    // an_export_ends_whole_or_not_at_all also start clean.
    void init() {
        events_ = {};
        make_controller();
        fs::remove_all(work_ / "Results");
        fs::create_directories(work_ / "Results");
        populate();
        // Last, because populate() has just logged a "comparison list" that no test should count.
        events_.list.clear();
    }

    void nothing_to_export_before_a_run() {
        auto fake = std::make_unique<FakeUserDialogs>();
        // Taken before the move below, after which `fake` is null. The scope then owns the
        // dialogs, and the reference is good for as long as they live there.
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        // A usable file name is scripted, so the missing file at the end comes from the lack of
        // results and not from a cancelled dialog.
        dialogs.file_answers = {"Results/early.xlsx"};
        sylvara::mvc::export_results(hooks());
        QCOMPARE(events_.list, QStringList{"error|ValueError|No simulation results available to export."});
        QCOMPARE(dialogs.count("question"), 0);
        QVERIFY(!fs::exists(work_ / "Results" / "early.xlsx"));
    }

    void a_run_to_export() {
        sylvara::mvc::SylvaraInputs inputs(8, "", "weather_field.xlsx", std::nullopt, "", {}, false, std::nullopt,
                                           std::nullopt, false, "greenhouse", false, true, tree_->config_file().string());
        controller_->run_simulation(inputs);
        // Checked ahead of the exact comparison so that a failing run prints all its messages, its
        // error included.
        QVERIFY2(events_.list.size() == 2, qPrintable(events_.list.join("; ")));
        QCOMPARE(events_.list, (QStringList{"results|alone", "success|Simulation completed successfully."}));
        // Held by the fixture because init() discards this controller before the next test.
        shared_results_ = controller_->get_current_results();
        QVERIFY(shared_results_ != nullptr);
    }

    void cancelling_writes_nothing() {
        // The controller is new and has run nothing; storing the shared results makes it look as
        // if the run had just finished.
        controller_->model->last_results.store(shared_results_);
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        // No file answer is scripted, which the fake treats as a cancelled dialog: one call is
        // recorded and nothing follows it.
        sylvara::mvc::export_results(hooks());
        QCOMPARE(dialogs.calls.size(), std::size_t{1});
        QCOMPARE(dialogs.calls[0].kind, QString("get_save_file_name"));
        QCOMPARE(dialogs.calls[0].title, QString("Export Results"));
        QCOMPARE(dialogs.calls[0].text, QString("Results/simulation_results.xlsx"));
        QCOMPARE(dialogs.calls[0].filter, QString("Excel Files (*.xlsx)"));
        QCOMPARE(dialogs.calls[0].default_suffix, QString("xlsx"));
        QVERIFY(events_.list.isEmpty());
        QVERIFY(fs::is_empty(work_ / "Results"));
    }

    // The workbook is offered for comparison while the question is still
    // open; only Yes opens it.
    void an_export_is_listed_and_opened_on_yes() {
        controller_->model->last_results.store(shared_results_);
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            // Each round starts without the workbook, so its presence afterwards proves this
            // round's export. In the first round there is nothing to remove, which is not an
            // error.
            fs::remove(work_ / "Results" / "simulation_results.xlsx");
            auto fake = std::make_unique<QuestionWatcher>();
            QuestionWatcher& dialogs = *fake;
            sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
            QStringList listed_at_question;
            // Copies the list while the question is being asked; reading it after export_results
            // returns could not tell a rebuild before the question from one after it.
            dialogs.on_question = [&] {
                for (int i = 0; i < comparison_list_.count(); ++i) listed_at_question << comparison_list_.itemText(i);
            };
            dialogs.file_answers = {"Results/simulation_results.xlsx"};
            dialogs.question_answers = {answer};
            sylvara::mvc::export_results(hooks());
            QVERIFY(fs::file_size(work_ / "Results" / "simulation_results.xlsx") > 0);
            QCOMPARE(listed_at_question, (QStringList{"", "simulation_results.xlsx"}));
            QCOMPARE(dialogs.calls.back().kind, QString("question"));
            QCOMPARE(dialogs.calls.back().title, QString("Export Successful"));
            QCOMPARE(dialogs.calls.back().text,
                     QString("Results exported successfully to:\nResults/simulation_results.xlsx\n\nWould you like to open the file?"));
            if (answer == QMessageBox::No) {
                QVERIFY(dialogs.opened.empty());
            } else {
                QCOMPARE(dialogs.opened, std::vector<QUrl>{QUrl::fromLocalFile("Results/simulation_results.xlsx")});
            }
        }
        // Closing the box gives its default, No: nothing opened.
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        dialogs.file_answers = {"Results/other.xlsx"};
        sylvara::mvc::export_results(hooks());
        QCOMPARE(dialogs.count("question"), 1);
        QVERIFY(dialogs.opened.empty());
    }

    // A name the desktop would run is written as asked, but never opened.
    void only_a_workbook_name_is_opened() {
        controller_->model->last_results.store(shared_results_);
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        dialogs.file_answers = {"Results/x.bat"};
        // Yes is answered, so the empty `opened` below shows that the name, not the answer, kept
        // the file closed.
        dialogs.question_answers = {QMessageBox::Yes};
        sylvara::mvc::export_results(hooks());
        QVERIFY(fs::exists(work_ / "Results" / "x.bat"));
        QCOMPARE(dialogs.count("question"), 1);
        QVERIFY(dialogs.opened.empty());
    }

    // A fresh checkout has no results folder: the one chosen is made.
    void an_export_makes_its_missing_folder() {
        controller_->model->last_results.store(shared_results_);
        // init() has made the folder, so it has to go again to stand for a fresh checkout.
        fs::remove_all(work_ / "Results");
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        dialogs.file_answers = {"Results/simulation_results.xlsx"};
        dialogs.question_answers = {QMessageBox::No};
        sylvara::mvc::export_results(hooks());
        QCOMPARE(events_.list, QStringList{"comparison list"});
        QVERIFY(fs::file_size(work_ / "Results" / "simulation_results.xlsx") > 0);
        QCOMPARE(dialogs.count("question"), 1);
    }

    // Each way an export can end, from a fresh checkout to a writer killed
    // part way: a whole workbook in the results folder, or a clear error
    // naming it; nothing written elsewhere, no temporary left, and no
    // earlier workbook changed.
    void an_export_ends_whole_or_not_at_all_data() {
        // "fresh" and "limit" return from their own branches; "killed" and "stale" leave old
        // temporaries behind and share the final export and its checks.
        QTest::addColumn<QString>("how");
        QTest::newRow("a fresh folder without Results") << "fresh";
        QTest::newRow("a file-size limit") << "limit";
        QTest::newRow("a writer killed part way, then stale") << "killed";
        QTest::newRow("stale temporaries of killed exports") << "stale";
    }

    void an_export_ends_whole_or_not_at_all() {
        QFETCH(QString, how);
        controller_->model->last_results.store(shared_results_);
        const fs::path results = work_ / "Results";
        const fs::path target = results / "simulation_results.xlsx";
        // A full name adds the writer's process id, an underscore and a number: process 4321 would
        // write ".simulation_results.xlsx.tmp4321_0". The id is what ties a temporary to its
        // writer.
        const std::string temporary_prefix = ".simulation_results.xlsx.tmp";
        auto fake = std::make_unique<QuestionWatcher>();
        QuestionWatcher& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        bool folder_stood = false;
        dialogs.on_save_dialog = [&](const QString& proposed) {
            // The proposed path is relative, so its parent "Results" is joined to work_. True
            // means the folder was made before the dialog opened, not merely before the file was
            // written.
            folder_stood = fs::is_directory(work_ / fs::path(proposed.toStdString()).parent_path());
        };
        QStringList listed_at_question;
        dialogs.on_question = [&] {
            for (int i = 0; i < comparison_list_.count(); ++i) listed_at_question << comparison_list_.itemText(i);
        };
        // Sets the answers again on each call, so it works equally in this process and in a child.
        const auto export_to_the_proposed_path = [&] {
            dialogs.file_answers = {"Results/simulation_results.xlsx"};
            dialogs.question_answers = {QMessageBox::No};
            sylvara::mvc::export_results(hooks());
        };

        if (how == "fresh") {
            fs::remove_all(results);
            auto before = test_support::entries_below(work_);
            export_to_the_proposed_path();
            QVERIFY(folder_stood);
            QCOMPARE(events_.list, QStringList{"comparison list"});
            QCOMPARE(listed_at_question, (QStringList{"", "simulation_results.xlsx"}));
            auto after = test_support::entries_below(work_);
            QVERIFY(after.count("Results/simulation_results.xlsx") == 1);
            after.erase("Results/simulation_results.xlsx");
            // The snapshot was taken without the folder. The export may add exactly two entries,
            // the folder and the workbook: one is added to `before`, the other taken from `after`,
            // and the rest must match.
            before["Results"] = "<folder>";
            QCOMPARE(after, before);
            return;
        }

        // An earlier good workbook under the name, and another beside it.
        controller_->model->export_results_to_excel(target.string());
        // Written through the model, with no dialogs and no list rebuild. This second workbook is
        // a witness: no later export may touch it.
        controller_->model->export_results_to_excel((results / "keep.xlsx").string());
        populate();
        events_.list.clear();

        if (how == "limit") {
            const auto before = test_support::entries_below(work_);
            // Run in a child because the size limit and the ignored signal would otherwise stay
            // with this process and break later tests.
            const ChildEnd end = in_child([&] {
                // Writing past the limit raises SIGXFSZ, which ends a process by default. Ignored,
                // it lets the write fail with "File too large" instead, an error the export can
                // report.
                platform::ignore_file_size_signal();
                // 4096 bytes for any one file, less than a results workbook needs, so the writing
                // fails part way through.
                const rlimit limit{4096, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                export_to_the_proposed_path();
                // The child's events and dialog calls are changed in its own memory, so they come
                // back as text, with the number of questions at the end.
                return (events_.list.join("\n") + "|questions " + QString::number(dialogs.count("question"))).toStdString();
            });
            QVERIFY2(WIFEXITED(end.status), qPrintable(QString("the child ended by signal %1").arg(WTERMSIG(end.status))));
            const QString text = QString::fromStdString(end.text);
            QVERIFY2(text.startsWith("error|IOError|") && text.contains("'Results/simulation_results.xlsx'") &&
                         text.contains("File too large") && text.endsWith("|questions 0") && !text.contains("comparison list"),
                     qPrintable(text));
            // Equal snapshots mean that the earlier workbook kept its content and that the failed
            // writer cleared its temporary.
            QCOMPARE(test_support::entries_below(work_), before);
            return;
        }

        if (how == "killed") {
            // Big enough that its writing lasts: a long microbial series.
            auto big = std::make_shared<sylvara::SylvaraResults>(*shared_results_);
            // Added to a copy; the shared results stay small for the other tests.
            auto& series = big->microorganism_biomass["Long_series"];
            // Keys run 0, 0.5, 1 and so on to 199999.5, all distinct, so none of the 400000
            // entries replaces another. Thirds have long decimals, which makes the sheet larger
            // still.
            for (int i = 0; i < 400000; ++i) series.insert_or_assign(0.5 * i, 0.1 + i / 3.0);
            controller_->model->last_results.store(big);
            const auto before = test_support::entries_below(work_);
            bool seen = false;
            const ChildEnd end = in_child(
                [&] {
                    export_to_the_proposed_path();
                    return std::string("finished");
                },
                [&](pid_t child) {
                    // Killed as soon as its temporary stands.
                    const std::string its_temporary = temporary_prefix + std::to_string(child) + "_";
                    // A deadline, so that a temporary that never appears fails the check of `seen`
                    // below instead of hanging the test. The child is killed in either case.
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (!seen && std::chrono::steady_clock::now() < give_up) {
                        // Looks for the child's own process id in the name, so another writer's
                        // temporary cannot be taken for it.
                        seen = !names_starting(results, its_temporary).isEmpty();
                        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                    ::kill(child, SIGKILL);
                });
            QVERIFY(seen);
            // A child that had finished before the kill would show a normal exit here, and the
            // test would have proved nothing about an interrupted write.
            QVERIFY(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL);
            // Only the killed writer's temporaries were added.
            auto after = test_support::entries_below(work_);
            const QStringList left = names_starting(results, temporary_prefix);
            QVERIFY(!left.isEmpty());
            for (const QString& name : left) after.erase("Results/" + name.toStdString());
            // The target is still in both snapshots: the killed writer had not touched the earlier
            // workbook of that name.
            QCOMPARE(after, before);
            // Once they have lain a while, the next export removes them.
            for (const QString& name : left)
                fs::last_write_time(results / name.toStdString(), fs::file_time_type::clock::now() - std::chrono::minutes(2));
            // Back to the small results, so the export below is quick and can be checked against
            // shared_results_.
            controller_->model->last_results.store(shared_results_);
        }

        if (how == "stale") {
            const std::string dead = std::to_string(dead_pid());
            // Two temporaries of one dead process, so that removing just the first is not enough
            // to pass.
            for (const std::string& name : {temporary_prefix + dead + "_0", temporary_prefix + dead + "_1"}) {
                // The unnamed stream closes at the end of this statement. That must come before
                // the time is set, or the late write would make the file new again.
                std::ofstream(results / name) << "half a workbook";
                fs::last_write_time(results / name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
            }
        }

        // Another writer's temporary and a look-alike are not the export's.
        const std::string other = ".keep.xlsx.tmp" + std::to_string(dead_pid()) + "_0";
        std::ofstream(results / other) << "not the export's";
        // As old as the stale ones and of a dead process too, so it can survive only because it
        // belongs to another workbook.
        fs::last_write_time(results / other, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        // Differs from a real temporary by the missing leading dot, so names_starting with
        // temporary_prefix does not find it either.
        std::ofstream(results / "simulation_results.xlsx.tmp1_0") << "a look-alike";
        auto before = test_support::entries_below(work_);
        // The old temporaries are expected to disappear, so they are taken out of the expected
        // state before the export runs.
        for (const QString& name : names_starting(results, temporary_prefix)) before.erase("Results/" + name.toStdString());
        events_.list.clear();
        export_to_the_proposed_path();
        QCOMPARE(events_.list, QStringList{"comparison list"});
        QVERIFY(names_starting(results, temporary_prefix).isEmpty());
        auto after = test_support::entries_below(work_);
        // Reading the workbook back shows it is complete. Its bytes may differ from the earlier
        // one's, so the target is then left out of the comparison of snapshots.
        QCOMPARE(sylvara::load_from_excel(target).simulation_days, shared_results_->simulation_days);
        after.erase("Results/simulation_results.xlsx");
        before.erase("Results/simulation_results.xlsx");
        QCOMPARE(after, before);
    }

    // A failed export shows only the error: no question, no list rebuild.
    void a_failed_export_shows_only_the_error() {
        controller_->model->last_results.store(shared_results_);
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        // A file stands where the folder would be made.
        { std::ofstream(work_ / "blocker") << "x"; }
        // The parent of this path is an ordinary file, so no folder can be made there and the
        // export has to fail.
        dialogs.file_answers = {"blocker/x.xlsx"};
        dialogs.question_answers = {QMessageBox::Yes};
        sylvara::mvc::export_results(hooks());
        // Removed before the checks: a failing check returns from the function at once, and init()
        // clears only Results, not this file.
        fs::remove(work_ / "blocker");
        // Exactly one entry, so a "comparison list" from a rebuild would fail here as well.
        QCOMPARE(events_.list.size(), qsizetype{1});
        QVERIFY2(events_.list[0].startsWith("error|"), qPrintable(events_.list[0]));
        QCOMPARE(dialogs.count("question"), 0);
        QVERIFY(dialogs.opened.empty());
    }

    void the_empty_entry_asks_for_a_file() {
        controller_->model->last_results.store(shared_results_);
        // Index 0 is the empty entry that populate() puts first.
        comparison_list_.setCurrentIndex(0);
        sylvara::mvc::compare_results(hooks(), settings_);
        QCOMPARE(events_.list, QStringList{"warning|Please select a comparison file."});
    }

    // The message names the file alone; the controller is not asked.
    void a_workbook_gone_since_the_list_was_built_is_named() {
        controller_->model->last_results.store(shared_results_);
        controller_->model->export_results_to_excel("Results/a.xlsx");
        populate();
        comparison_list_.setCurrentText("a.xlsx");
        // setCurrentText does nothing when no entry matches, so this makes sure the workbook is
        // really selected before it is deleted.
        QCOMPARE(comparison_list_.currentText(), QString("a.xlsx"));
        fs::remove(work_ / "Results" / "a.xlsx");
        events_.list.clear();
        sylvara::mvc::compare_results(hooks(), settings_);
        // The list still offers the name, so the file must be looked for again when comparing. The
        // message leaves out the "Results/" folder.
        QCOMPARE(events_.list, QStringList{"error|FileNotFoundError|Comparison file not found: a.xlsx"});
    }

    void a_listed_workbook_is_drawn_with_the_run() {
        controller_->model->last_results.store(shared_results_);
        controller_->model->export_results_to_excel("Results/b.xlsx");
        populate();
        comparison_list_.setCurrentText("b.xlsx");
        events_.list.clear();
        sylvara::mvc::compare_results(hooks(), settings_);
        QCOMPARE(events_.list, QStringList{"results|with comparison"});
        // Compares pointers: the run is shown as the same object, not a copy or a reread. The
        // comparison comes from the file, so the next line compares a value instead.
        QCOMPARE(events_.results, shared_results_);
        QCOMPARE(events_.comparison->simulation_days, shared_results_->simulation_days);
    }

private:
    // Set by a_run_to_export and null until then. Tests that need other data copy it rather than
    // change it.
    ResultsPtr shared_results_;
};

QTEST_MAIN(TestResultsFiles)
#include "test_results_files.moc"
