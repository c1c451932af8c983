/*
 * Carries the view's message boxes, file pickers and URL opening to Qt through one replaceable
 * object, and guards callbacks against exceptions. Callers reach the current object through
 * user_dialogs(), and install_user_dialogs() swaps in another. run_guarded() hands a failure to a
 * reporter, such as the one error_box_reporter() builds on that same object, while run_slot()
 * writes it to standard error.
 */
#include "src/mvc/view/user_dialogs.h"

#include <iostream>
#include <stdexcept>

#include <QDesktopServices>
#include <QFileDialog>

namespace sylvara::mvc {

void QtUserDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtUserDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtUserDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtUserDialogs::about(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

QMessageBox::StandardButton QtUserDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) {
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

QString QtUserDialogs::get_open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                          const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QStringList QtUserDialogs::get_open_file_names(QWidget* parent, const QString& caption, const QString& directory,
                                               const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
}

QString QtUserDialogs::get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                                          const QString& filter, const QString& default_suffix) {
    if (default_suffix.isEmpty()) return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
    // The static dialog takes no default suffix.
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A save must accept a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added only to a name typed without one: with "csv", "run1" comes back as "run1.csv".
    dialog.setDefaultSuffix(default_suffix);
    // Cancelling gives a null string, as the static dialog does, so callers need one isEmpty()
    // test for both branches.
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

QString QtUserDialogs::get_existing_directory(QWidget* parent, const QString& caption, const QString& directory) {
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

bool QtUserDialogs::open_url(const QUrl& url) { return QDesktopServices::openUrl(url); }

namespace {

// Built on first use, so the Qt dialogs are there even when nothing was installed. The pointer is
// never null, which user_dialogs() relies on when it dereferences it.
std::unique_ptr<UserDialogs>& installed() {
    static std::unique_ptr<UserDialogs> dialogs = std::make_unique<QtUserDialogs>();
    return dialogs;
}

}  // namespace

UserDialogs& user_dialogs() { return *installed(); }

// The caller receives the replaced object and owns it; passing it back later restores it, and
// dropping it ends any reference user_dialogs() gave out before. Null installs fresh Qt dialogs.
std::unique_ptr<UserDialogs> install_user_dialogs(std::unique_ptr<UserDialogs> dialogs) {
    if (!dialogs) dialogs = std::make_unique<QtUserDialogs>();
    std::swap(installed(), dialogs);
    return dialogs;
}

// The reporter keeps the bare parent pointer, so the widget must outlive it. The dialogs are
// looked up at each report, so a later install takes effect.
ErrorReporter error_box_reporter(QWidget* parent) {
    return [parent](const std::exception& error) {
        user_dialogs().critical(parent, "Oh dear!", QString::fromUtf8(error.what()));
    };
}

// True means the work ran to its end; false means it threw, whether or not the report succeeded.
bool run_guarded(const std::function<void()>& work, const ErrorReporter& report) noexcept {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        // The reporter may throw too, and an exception leaving a noexcept function would end the
        // program.
        try {
            report(error);
        } catch (...) {
            std::cerr << "Could not report an error: " << error.what() << '\n';
        }
    } catch (...) {
        const std::runtime_error unknown("An unknown error stopped the drawing.");
        try {
            report(unknown);
        } catch (...) {
            std::cerr << unknown.what() << '\n';
        }
    }
    return false;
}

void run_slot(std::string_view slot, const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (const std::exception& e) {
        std::cerr << slot << " failed: " << e.what() << '\n';
    } catch (...) {
        std::cerr << slot << " failed with an error of unknown kind\n";
    }
}

}  // namespace sylvara::mvc
