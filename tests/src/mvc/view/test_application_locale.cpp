// The window application reads files' numbers with a decimal point whatever
// the user's locale: run under a locale with a decimal comma, built here.

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStyle>
#include <QtTest>
#include <clocale>
#include <cstdlib>

#include "platform/core/yaml_io.h"
#include "src/mvc/view/sylvara_window.h"

namespace {

// Builds de_DE.UTF-8 under `folder` with localedef; false when this machine
// cannot (no localedef or no locale sources).
bool build_comma_locale(const QString& folder) {
    QDir().mkpath(folder);
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"});
    if (!localedef.waitForFinished(120000)) return false;
    return QFile::exists(folder + "/de_DE.UTF-8/LC_NUMERIC");
}

}  // namespace

class TestApplicationLocale : public QObject {
    Q_OBJECT

public:
    explicit TestApplicationLocale(bool comma_locale) : comma_locale_(comma_locale) {}

private slots:
    void the_user_locale_has_a_decimal_comma() {
        if (!comma_locale_) QSKIP("localedef cannot build de_DE.UTF-8 here");
        // What QApplication left: the fault this test would show.
        QCOMPARE(QString(std::localeconv()->decimal_point), QString(","));
    }

    void files_read_decimal_points_after_the_settings() {
        sylvara::mvc::apply_application_settings();
        QCOMPARE(QString(std::localeconv()->decimal_point), QString("."));
        QCOMPARE(platform::parse_yaml("a: 0.5").at("a").as_real(), 0.5);
        char* end = nullptr;
        const char* text = "2.75";
        QCOMPARE(std::strtod(text, &end), 2.75);
        QCOMPARE(end, text + 4);
        QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
    }

private:
    bool comma_locale_;
};

int main(int argc, char** argv) {
    const QString folder = QDir::tempPath() + "/torvalin_locale_" + QString::number(QCoreApplication::applicationPid());
    const bool comma_locale = build_comma_locale(folder);
    if (comma_locale) {
        qputenv("LOCPATH", folder.toUtf8());
        qputenv("LC_ALL", "de_DE.UTF-8");
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestApplicationLocale test(comma_locale);
        rc = QTest::qExec(&test, argc, argv);
    }
    QDir(folder).removeRecursively();
    return rc;
}

#include "test_application_locale.moc"
