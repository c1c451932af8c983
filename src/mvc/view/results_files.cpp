#include "src/mvc/view/results_files.h"

#include <filesystem>

#include <QFile>
#include <QUrl>

#include "src/mvc/view/user_dialogs.h"

namespace fs = std::filesystem;

namespace sylvara::mvc {

void export_results(const ViewHooks& view) {
    // A fresh checkout has no results folder, and Qt's dialog drops a
    // proposed path whose folder is missing and opens in the working
    // directory instead: the folder is made before the dialog is asked.
    // One that cannot be made (a file in the way) leaves the dialog to the
    // user; an export into it is refused naming the folder.
    std::error_code not_made;
    fs::create_directories(fs::path(EXPORT_PROPOSED_PATH).parent_path(), not_made);
    const QString path = user_dialogs().get_save_file_name(view.parent, EXPORT_DIALOG_CAPTION, EXPORT_PROPOSED_PATH,
                                                           EXPORT_DIALOG_FILTER, EXPORT_DEFAULT_SUFFIX);
    if (path.isEmpty()) return;
    // The dialog answers with a folder that exists; should it have gone
    // while the dialog was open it is made again.
    const std::string target = QFile::encodeName(path).toStdString();
    if (const fs::path folder = fs::path(target).parent_path(); !folder.empty()) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    if (!view.controller->export_results(target)) return;
    view.populate_comparison_file_combobox();
    const QMessageBox::StandardButton answer = user_dialogs().question(
        view.parent, "Export Successful",
        "Results exported successfully to:\n" + path + "\n\nWould you like to open the file?",
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The desktop runs what it opens: only a workbook's name is handed on.
    if (!path.endsWith(".xlsx", Qt::CaseInsensitive)) return;
    user_dialogs().open_url(QUrl::fromLocalFile(path));
}

void compare_results(const ViewHooks& view, const GuiFolderSettings& settings) {
    const QString name = view.comparison_file_choice();
    if (name.isEmpty()) {
        view.display_warning(NO_COMPARISON_FILE);
        return;
    }
    const fs::path path = fs::path(settings.RESULTS_UPLOAD_DIR) / QFile::encodeName(name).toStdString();
    std::error_code ignored;
    if (!fs::exists(path, ignored)) {
        view.display_error({"FileNotFoundError", "Comparison file not found: " + name.toStdString()});
        return;
    }
    view.controller->compare_with_loaded_results(path.string());
}

}  // namespace sylvara::mvc
