// A copy from the data table window under a user locale with a decimal
// comma (LC_ALL=de_DE.UTF-8, which QLocale::system() follows whether or not
// the C library has that locale): the decimal point becomes a comma, and
// the process's own numeric locale stays as it was.
#include <clocale>
#include <cstdlib>

#include <QApplication>
#include <QClipboard>
#include <QtTest>

#include "src/mvc/view/custom_widgets/datatable_window.h"
#include "src/utilities/get_decimal_seperator.h"

using sylvara::mvc::DataCell;
using sylvara::mvc::DataFrame;
using sylvara::mvc::DataFrameModel;
using sylvara::mvc::DataTableWindow;

class TestDataTableCopyLocale : public QObject {
    Q_OBJECT

private slots:
    void the_user_locale_writes_a_comma() {
        QCOMPARE(QLocale::system().decimalPoint(), QString(","));
        QCOMPARE(sylvara::get_decimal_separators(), (std::pair<std::string, std::string>{".", ","}));
    }

    void copies_carry_the_comma_and_the_numeric_locale_stays() {
        const std::string numeric_before = std::setlocale(LC_NUMERIC, nullptr);
        auto df = std::make_shared<DataFrame>();
        const std::vector<double> days = {0.0, 0.5, 1.0};
        df->index.assign(days.begin(), days.end());
        df->columns.push_back({"Time (days)", std::vector<DataCell>(days.begin(), days.end())});
        df->columns.push_back({"Total Leaf Area", {1.5e-05, 12.25, 13.0}});
        DataTableWindow window("Total Leaf Area over time");
        window.set_table_view_data(std::make_unique<DataFrameModel>(df));
        QItemSelectionModel* selection = window.table_view->selectionModel();
        for (int row : {1, 2})
            for (int column : {0, 1}) selection->select(window.model()->index(row, column), QItemSelectionModel::Select);
        window.copy_selection_to_clipboard();
        QCOMPARE(QApplication::clipboard()->text(), QString("0,5\t12,25\n1,0\t13,0"));
        selection->clearSelection();
        selection->select(window.model()->index(0, 1), QItemSelectionModel::Select);
        QTest::keySequence(&window, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QString("1,5e-05"));
        // The model's own texts keep the point.
        QCOMPARE(window.model()->data(window.model()->index(1, 1)).toString(), QString("12.25"));
        QCOMPARE(std::string(std::setlocale(LC_NUMERIC, nullptr)), numeric_before);
    }
};

int main(int argc, char** argv) {
    qputenv("LC_ALL", "de_DE.UTF-8");
    qunsetenv("LC_NUMERIC");
    qunsetenv("LANG");
    QApplication app(argc, argv);
    TestDataTableCopyLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_datatable_copy_locale.moc"
