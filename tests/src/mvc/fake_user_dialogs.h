#pragma once
// A dialogs service for GUI tests: records every call and answers at once
// from a script, so that no test ever waits on a dialog.
//
//     auto fake = std::make_unique<FakeUserDialogs>();
//     FakeUserDialogs& dialogs = *fake;
//     sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
//     dialogs.file_answers.push_back("/tmp/figure.png");
//     ... // the code under test asks for a file name
//     QCOMPARE(dialogs.calls.size(), 1);

#include <deque>
#include <vector>

#include "src/mvc/view/user_dialogs.h"

struct DialogCall {
    QString kind;  // "information", "warning", "critical", "about", "question", or the file dialog's name
    QString title;
    QString text;  // the message, or the file dialog's proposed path
    QString filter = {};          // of a file dialog
    QString default_suffix = {};  // of a save dialog
};

class FakeUserDialogs : public sylvara::mvc::UserDialogs {
public:
    std::vector<DialogCall> calls;
    // Answers of the file dialogs in turn; none left: cancelled.
    std::deque<QString> file_answers;
    // Answers of question boxes in turn; none left: the default button.
    std::deque<QMessageBox::StandardButton> question_answers;
    std::vector<QUrl> opened;

    int count(const QString& kind) const {
        int n = 0;
        for (const DialogCall& call : calls) n += call.kind == kind;
        return n;
    }

    void information(QWidget*, const QString& title, const QString& text) override { calls.push_back({"information", title, text}); }
    void warning(QWidget*, const QString& title, const QString& text) override { calls.push_back({"warning", title, text}); }
    void critical(QWidget*, const QString& title, const QString& text) override { calls.push_back({"critical", title, text}); }
    void about(QWidget*, const QString& title, const QString& text) override { calls.push_back({"about", title, text}); }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton default_button) override {
        calls.push_back({"question", title, text});
        if (question_answers.empty()) return default_button;
        const auto answer = question_answers.front();
        question_answers.pop_front();
        return answer;
    }
    QString get_open_file_name(QWidget*, const QString& caption, const QString& directory, const QString&) override {
        calls.push_back({"get_open_file_name", caption, directory});
        return next_file();
    }
    QStringList get_open_file_names(QWidget*, const QString& caption, const QString& directory,
                                    const QString& filter) override {
        calls.push_back({"get_open_file_names", caption, directory, filter});
        QStringList names;
        while (!file_answers.empty()) names << next_file();
        return names;
    }
    QString get_save_file_name(QWidget*, const QString& caption, const QString& proposed, const QString& filter,
                               const QString& default_suffix = QString()) override {
        calls.push_back({"get_save_file_name", caption, proposed, filter, default_suffix});
        return next_file();
    }
    QString get_existing_directory(QWidget*, const QString& caption, const QString& directory) override {
        calls.push_back({"get_existing_directory", caption, directory});
        return next_file();
    }
    bool open_url(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }

private:
    QString next_file() {
        if (file_answers.empty()) return QString();
        QString answer = file_answers.front();
        file_answers.pop_front();
        return answer;
    }
};
