#include <QApplication>
#include <QStyleFactory>
#include <QtTest>

#include "src/mvc/view/sylvara_window.h"

class TestSylvaraWindow : public QObject {
    Q_OBJECT

private slots:
    void title_is_torvalin() {
        sylvara::mvc::SylvaraWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QString("Torvalin"));
    }

    void fusion_style_is_available() { QVERIFY(QStyleFactory::keys().contains("Fusion")); }
};

QTEST_MAIN(TestSylvaraWindow)
#include "test_sylvara_window.moc"
