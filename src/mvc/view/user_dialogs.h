#pragma once
// Every message box, file dialog and desktop open of the window goes
// through one service, so that a test can install a scripted one that
// answers at once and records what was asked, and no test ever waits on a
// dialog. The window uses QtUserDialogs unless another is installed.
//
//     user_dialogs().critical(this, "Oh dear!", message);
//     const QString path = user_dialogs().get_save_file_name(this, "Export Results",
//                                                            "Results/simulation_results.xlsx",
//                                                            "Excel Files (*.xlsx)");

#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace sylvara::mvc {

class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;
    // The button pressed; `default_button` when the box is closed otherwise.
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) = 0;

    // File dialogs: an empty answer means cancelled.
    virtual QString get_open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                       const QString& filter) = 0;
    virtual QStringList get_open_file_names(QWidget* parent, const QString& caption, const QString& directory,
                                            const QString& filter) = 0;
    // `default_suffix` ("xlsx") is added to a name typed without any.
    virtual QString get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                                       const QString& filter, const QString& default_suffix = QString()) = 0;
    virtual QString get_existing_directory(QWidget* parent, const QString& caption, const QString& directory) = 0;

    // Opens a file, a folder or a page with the desktop's own program;
    // false when the desktop could not.
    virtual bool open_url(const QUrl& url) = 0;
};

// The real dialogs of Qt and the desktop.
class QtUserDialogs : public UserDialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    void about(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    QString get_open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                               const QString& filter) override;
    QStringList get_open_file_names(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter) override;
    QString get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                               const QString& filter, const QString& default_suffix = QString()) override;
    QString get_existing_directory(QWidget* parent, const QString& caption, const QString& directory) override;
    bool open_url(const QUrl& url) override;
};

// The installed service (QtUserDialogs until another is installed). GUI
// thread only.
UserDialogs& user_dialogs();
// Installs `dialogs` (null: back to QtUserDialogs) and returns the one it
// replaces.
std::unique_ptr<UserDialogs> install_user_dialogs(std::unique_ptr<UserDialogs> dialogs);

// Installs a service for as long as it lives, then puts the previous one
// back.
class ScopedUserDialogs {
public:
    explicit ScopedUserDialogs(std::unique_ptr<UserDialogs> dialogs) : previous_(install_user_dialogs(std::move(dialogs))) {}
    ~ScopedUserDialogs() { install_user_dialogs(std::move(previous_)); }
    ScopedUserDialogs(const ScopedUserDialogs&) = delete;
    ScopedUserDialogs& operator=(const ScopedUserDialogs&) = delete;

private:
    std::unique_ptr<UserDialogs> previous_;
};

// ---- Slots that draw -----------------------------------------------------

// Where a slot's failure is reported; the window's error path.
using ErrorReporter = std::function<void(const std::exception& error)>;

// The reporter used when a slot is given none: the error's text in a box
// titled "Oh dear!".
ErrorReporter error_box_reporter(QWidget* parent);

// Runs `work` (a drawing: results shown, hover, legend clicks, tables) so
// that no exception reaches the event loop: a failure is handed to
// `report` once and the window stays. Returns false after a failure.
bool run_guarded(const std::function<void()>& work, const ErrorReporter& report) noexcept;

// Runs a slot's work so that nothing escapes into Qt's event loop: a
// failure is written to standard error, naming `slot`.
void run_slot(std::string_view slot, const std::function<void()>& work) noexcept;

}  // namespace sylvara::mvc
