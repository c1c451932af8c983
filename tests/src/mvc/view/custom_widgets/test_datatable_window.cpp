// The data table window and its model: cell texts, headers and roles, the
// window's set-up and minimum height, and copies of selected blocks by the
// context menu and the Copy key, with the program's decimal point and with
// a user locale's decimal comma.
#include <limits>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "src/mvc/view/custom_widgets/datatable_window.h"
#include "src/utilities/get_decimal_seperator.h"

using sylvara::mvc::DataCell;
using sylvara::mvc::DataFrame;
using sylvara::mvc::DataFrameModel;
using sylvara::mvc::DataTableWindow;

namespace {

// Stands for a missing value in a cell. NaN is unequal even to itself, so the tests compare its
// text, "nan", and never the number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Six rows as the plotter builds them: the time column, the run and its
// comparison; rows 4 and 5 hold 0.5, 12.25 and 1.0, 13.0 in columns 1 and 2.
std::shared_ptr<DataFrame> table() {
    // The table is built afresh at each call, so a test may change its cells without touching
    // another test's data.
    auto df = std::make_shared<DataFrame>();
    df->index_name = "Time (days)";
    const std::vector<double> days = {-1.0, -0.5, 0.0, 0.25, 0.5, 1.0};
    // The same days go in twice: the index supplies the row headers, and the first column shows
    // them as ordinary cells that can be selected and copied.
    df->index.assign(days.begin(), days.end());
    df->columns.push_back({"Time (days)", std::vector<DataCell>(days.begin(), days.end())});
    df->columns.push_back({"Total Leaf Area", {1.0, 2.0, 3.0, 1.5e-05, 0.5, 1.0}});
    df->columns.push_back({"Comparison Total Leaf Area", {kNaN, 7.0, 8.0, 9.0, 12.25, 13.0}});
    return df;
}

// The window takes over the model, while the table behind it stays shared. A caller that keeps its
// own pointer still reaches the same cells.
std::unique_ptr<DataTableWindow> window_with(std::shared_ptr<DataFrame> df) {
    auto window = std::make_unique<DataTableWindow>("Total Leaf Area over time");
    window->set_table_view_data(std::make_unique<DataFrameModel>(std::move(df)));
    return window;
}

// Replaces the selection with exactly the given cells, one by one, so they need not form a block.
// Going through the selection model leaves the current cell where it was, which matters for the
// test of the Copy key.
void select(DataTableWindow& window, std::initializer_list<std::pair<int, int>> cells) {
    QItemSelectionModel* selection = window.table_view->selectionModel();
    selection->clearSelection();
    for (const auto& [row, column] : cells) {
        selection->select(window.table_view->model()->index(row, column), QItemSelectionModel::Select);
    }
}

// Both separators are the same, so the text of a selection comes out with its decimal points
// unchanged.
const std::pair<std::string, std::string> kPoint{".", "."};

}  // namespace

// The model tests build a DataFrameModel directly; the others go through window_with(). Expected
// texts are traced from the six rows of table(), counted from 0.
class TestDataTableWindow : public QObject {
    Q_OBJECT

private slots:
    // ---- The model -----------------------------------------------------------

    void cell_texts_as_python_prints_them() {
        // The cases lie on both sides of the switch to exponents: 0.0001 is written out but 1e-05
        // is not, and 9999999999999998.0 is written out but 1e+16 is not. Whole numbers keep their
        // ".0".
        const struct {
            double number;
            const char* text;
        } cases[] = {
            {0.1, "0.1"},         {1e-05, "1e-05"},   {0.0001, "0.0001"}, {1e+16, "1e+16"},
            {1.5e+16, "1.5e+16"}, {12.0, "12.0"},     {0.0, "0.0"},       {kNaN, "nan"},
            {kInf, "inf"},        {-kInf, "-inf"},    {123.456, "123.456"}, {9999999999999998.0, "9999999999999998.0"},
        };
        for (const auto& c : cases) QCOMPARE(QString::fromStdString(sylvara::mvc::cell_text(DataCell(c.number))), QString(c.text));
        // An integer cell has no ".0", unlike a double of the same value. A text cell is returned
        // as it is, even when it contains a number.
        QCOMPARE(sylvara::mvc::cell_text(DataCell(std::int64_t{42})), std::string("42"));
        QCOMPARE(sylvara::mvc::cell_text(DataCell(std::int64_t{-7})), std::string("-7"));
        QCOMPARE(sylvara::mvc::cell_text(DataCell(std::string("n/a 1.5"))), std::string("n/a 1.5"));
    }

    void shape_headers_and_roles() {
        auto df = table();
        // The index may mix types. Row 0 keeps its double and reads "-1.0", while rows 1 and 2
        // read "3" and "first".
        df->index[1] = std::int64_t{3};
        df->index[2] = std::string("first");
        DataFrameModel model(df);
        QVERIFY(model.parent() == nullptr);
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.columnCount(), 3);
        // The count ignores the parent: asked below a cell, the model still answers 6.
        QCOMPARE(model.rowCount(model.index(0, 0)), 6);
        QCOMPARE(model.data(model.index(3, 1)), QVariant(QString("1.5e-05")));
        QCOMPARE(model.data(model.index(0, 2)), QVariant(QString("nan")));
        QCOMPARE(model.headerData(1, Qt::Horizontal), QVariant(QString("Total Leaf Area")));
        QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant(QString("Time (days)")));
        QCOMPARE(model.headerData(0, Qt::Vertical), QVariant(QString("-1.0")));
        QCOMPARE(model.headerData(1, Qt::Vertical), QVariant(QString("3")));
        QCOMPARE(model.headerData(2, Qt::Vertical), QVariant(QString("first")));
        // For each of these roles the model answers with an invalid variant, which leaves fonts,
        // colours and alignment to the view's defaults.
        for (int role : {int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::TextAlignmentRole), int(Qt::FontRole),
                         int(Qt::BackgroundRole), int(Qt::ForegroundRole), int(Qt::DecorationRole), int(Qt::CheckStateRole)}) {
            QVERIFY(!model.data(model.index(1, 1), role).isValid());
            QVERIFY(!model.headerData(1, Qt::Horizontal, role).isValid());
            QVERIFY(!model.headerData(1, Qt::Vertical, role).isValid());
        }
        // Out of the table: nothing.
        QVERIFY(!model.data(model.index(6, 0)).isValid());
        // With three columns the valid sections are 0 to 2, so 3 is the first one past the end.
        QVERIFY(!model.headerData(3, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(-1, Qt::Vertical).isValid());
        // The editable flag is absent, so the view opens no editor even though setData() accepts
        // new text.
        QCOMPARE(model.flags(model.index(2, 2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // The model shares the caller's table.
        df->columns[1].cells[0] = 99.0;
        // The cell was changed behind the model's back, and the new text appears because the model
        // reads the table on every request.
        QCOMPARE(model.data(model.index(0, 1)).toString(), QString("99.0"));
    }

    void set_data_writes_the_text_with_the_edit_role_only() {
        auto df = table();
        DataFrameModel model(df);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A refused role must leave no trace: no signal is sent and the cell still reads "3.0".
        QVERIFY(!model.setData(model.index(2, 1), "x", Qt::DisplayRole));
        QVERIFY(changed.isEmpty());
        QCOMPARE(model.data(model.index(2, 1)).toString(), QString("3.0"));
        // Without a role argument setData() uses the edit role, the one that is accepted.
        QVERIFY(model.setData(model.index(2, 1), "edited"));
        QCOMPARE(changed.size(), 1);
        // A single cell is reported as a range whose first and last index are the same, with the
        // display role as the only one changed.
        QCOMPARE(changed[0][0].value<QModelIndex>(), model.index(2, 1));
        QCOMPARE(changed[0][1].value<QModelIndex>(), model.index(2, 1));
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{Qt::DisplayRole});
        QCOMPARE(model.data(model.index(2, 1)).toString(), QString("edited"));
        // The cell held a double before and holds text now. std::get would throw if the type had
        // not changed.
        QCOMPARE(std::get<std::string>(df->columns[1].cells[2]), std::string("edited"));
        // Row 9 is outside the six rows, so index() returns an invalid index and the write is
        // refused.
        QVERIFY(!model.setData(model.index(9, 1), "x"));
    }

    // ---- The window --------------------------------------------------------------

    void the_window_is_built_application_modal_and_shown_without_blocking() {
        auto window = window_with(table());
        QVERIFY(window->parent() == nullptr);
        QCOMPARE(window->windowTitle(), QString("Total Leaf Area over time"));
        QCOMPARE(window->size(), QSize(800, 600));
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        // Building the window does not show it; the caller decides when. show() then returns at
        // once although the window is application modal.
        QVERIFY(!window->isVisible());
        QCOMPARE(window->table_view->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(window->context_menu->parent(), static_cast<QObject*>(window->table_view));
        QCOMPARE(window->context_menu->actions().size(), 1);
        QCOMPARE(window->context_menu->actions()[0]->text(), QString("Copy"));
        QVERIFY(window->context_menu->actions()[0]->shortcut().isEmpty());
        QCOMPARE(window->layout()->count(), 1);
        QCOMPARE(window->layout()->itemAt(0)->widget(), static_cast<QWidget*>(window->table_view));
        QCOMPARE(window->table_view->model(), static_cast<QAbstractItemModel*>(window->model()));
        window->show();
        QVERIFY(window->isVisible());
        // A double click starts no edit.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // visualRect() gives viewport coordinates, so the double click has to be sent to the
        // viewport and not to the table itself.
        const QRect cell = window->table_view->visualRect(window->model()->index(1, 1));
        QTest::mouseDClick(window->table_view->viewport(), Qt::LeftButton, {}, cell.center());
        // The view's usual editor for text would be a QLineEdit among its children, so finding
        // none means that no edit began.
        QVERIFY(window->table_view->findChildren<QLineEdit*>().isEmpty());
        QCOMPARE(window->model()->data(window->model()->index(1, 1)).toString(), QString("2.0"));
    }

    void minimum_height_follows_the_rows_up_to_400() {
        auto many = std::make_shared<DataFrame>();
        // A thousand rows need far more than 400 pixels, so this checks the cap.
        many->index.assign(1000, DataCell(1.0));
        many->columns.push_back({"Time (days)", std::vector<DataCell>(1000, DataCell(1.0))});
        QCOMPARE(window_with(many)->minimumHeight(), 400);
        auto none = std::make_shared<DataFrame>();
        // A column without cells gives a table of no rows, and the minimum is then just the
        // header's height plus 20.
        none->columns.push_back({"Time (days)", {}});
        auto empty = window_with(none);
        QCOMPARE(empty->minimumHeight(), empty->table_view->horizontalHeader()->height() + 20);
        // A few rows: the rows' default height, not their fitted one.
        auto few = window_with(table());
        // The minimum is rows times default row height, plus the header and 20. With rows of 30
        // and a header of 25, for example, six rows give 180 + 25 + 20 = 225. The real heights
        // depend on style and font, hence the cap in the comparison.
        const int expected = few->table_view->verticalHeader()->defaultSectionSize() * 6 +
                             few->table_view->horizontalHeader()->height() + 20;
        QCOMPARE(few->minimumHeight(), std::min(expected, 400));
    }

    // ---- Copies ------------------------------------------------------------------

    void selected_blocks_copy_as_tab_separated_lines() {
        auto window = window_with(table());
        // A copy spans the smallest rectangle around the selected cells and leaves the others
        // empty, whatever the order of selection. Cells (2, 0) and (4, 2) give three rows of three
        // columns, where row 3 is only its two tabs.
        const struct {
            const char* name;
            std::vector<std::pair<int, int>> cells;
            const char* text;
        } cases[] = {
            {"the example block", {{4, 1}, {4, 2}, {5, 1}, {5, 2}}, "0.5\t12.25\n1.0\t13.0"},
            {"selected in another order", {{5, 2}, {4, 1}, {5, 1}, {4, 2}}, "0.5\t12.25\n1.0\t13.0"},
            {"gaps", {{4, 1}, {5, 2}}, "0.5\t\n\t13.0"},
            {"a row without a selected cell", {{2, 0}, {4, 2}}, "0.0\t\t\n\t\t\n\t\t12.25"},
            {"one cell", {{3, 1}}, "1.5e-05"},
            {"a missing value", {{0, 2}}, "nan"},
            {"the time column", {{0, 0}, {1, 0}, {2, 0}}, "-1.0\n-0.5\n0.0"},
        };
        for (const auto& c : cases) {
            QItemSelectionModel* selection = window->table_view->selectionModel();
            selection->clearSelection();
            for (const auto& [row, column] : c.cells) selection->select(window->model()->index(row, column), QItemSelectionModel::Select);
            QVERIFY2(window->selection_text(kPoint) == QString(c.text), c.name);
            // This path takes the separator from the system locale and not from kPoint, so the
            // same text is expected only where that locale writes a decimal point.
            window->copy_selection_to_clipboard();
            QVERIFY2(QApplication::clipboard()->text() == QString(c.text), c.name);
        }
    }

    void the_user_separator_replaces_the_decimal_point() {
        auto df = table();
        // A text cell with a point in it shows that the replacement works on the text of every
        // cell, not just on numbers.
        df->columns[2].cells[1] = std::string("a.b");
        auto window = window_with(df);
        select(*window, {{4, 1}, {4, 2}, {5, 1}, {5, 2}});
        // The locale is passed in explicitly, so the result does not depend on the settings of the
        // machine.
        const auto comma = sylvara::get_decimal_separators(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(comma, (std::pair<std::string, std::string>{".", ","}));
        QCOMPARE(window->selection_text(comma), QString("0,5\t12,25\n1,0\t13,0"));
        select(*window, {{3, 1}});
        QCOMPARE(window->selection_text(comma), QString("1,5e-05"));
        // Texts too; an empty or equal separator changes nothing.
        select(*window, {{1, 2}});
        QCOMPARE(window->selection_text(comma), QString("a,b"));
        // An empty separator must not delete the point: "a.b" stays as it is and does not become
        // "ab".
        QCOMPARE(window->selection_text({".", ""}), QString("a.b"));
        QCOMPARE(window->selection_text(sylvara::get_decimal_separators(QLocale(QLocale::English, QLocale::UnitedStates))),
                 QString("a.b"));
    }

    void an_empty_selection_leaves_the_clipboard_alone() {
        auto window = window_with(table());
        // A known text is put on the clipboard first, so that any write, even of an empty string,
        // would show. The direct call and the Copy key are both tried against it.
        QApplication::clipboard()->setText("kept");
        window->table_view->selectionModel()->clearSelection();
        window->copy_selection_to_clipboard();
        QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
        QTest::keySequence(window->table_view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
    }

    void the_whole_table_copies() {
        auto window = window_with(table());
        window->table_view->selectAll();
        window->copy_selection_to_clipboard();
        const QStringList lines = QApplication::clipboard()->text().split('\n');
        // Six lines for six rows also show that no line break follows the last row, since split()
        // would then return a seventh, empty entry.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QString("-1.0\t1.0\tnan"));
        QCOMPARE(lines[5], QString("1.0\t1.0\t13.0"));
    }

    void the_copy_key_copies_the_block_whichever_widget_has_the_focus() {
        auto window = window_with(table());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        select(*window, {{4, 1}, {4, 2}, {5, 1}, {5, 2}});
        // Making a cell current also changes the selection, so the block is selected again below.
        // The current cell is then (5, 2), whose text alone would be "13.0", easy to tell from the
        // whole block.
        window->table_view->setCurrentIndex(window->model()->index(5, 2));
        select(*window, {{4, 1}, {4, 2}, {5, 1}, {5, 2}});
        QApplication::clipboard()->setText("");
        // The table has the focus: its own copy would take the current cell.
        window->table_view->setFocus();
        QTest::keySequence(window->table_view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QString("0.5\t12.25\n1.0\t13.0"));
        // Emptied between the two presses, so the second check cannot pass on the text left by the
        // first.
        QApplication::clipboard()->setText("");
        QTest::keySequence(window.get(), QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QString("0.5\t12.25\n1.0\t13.0"));
        // Other keys are the table's own.
        QTest::keyClick(window->table_view, Qt::Key_Down);
        // Row 5 is the last one, so the Down key leaves the current cell in it.
        QCOMPARE(window->table_view->currentIndex().row(), 5);
    }

    void the_context_menu_at_the_pointer_copies_the_selection() {
        auto window = window_with(table());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        select(*window, {{4, 1}, {5, 2}});
        QApplication::clipboard()->setText("");
        const QPoint at = window->table_view->visualRect(window->model()->index(4, 1)).center();
        QPoint shown_at;
        bool answered = false;
        // The open menu holds up sendEvent() below until it closes, so the answer is scheduled
        // beforehand and runs from the menu's own event loop.
        QTimer::singleShot(50, window.get(), [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no menu open the flag stays false, and the check after the event fails instead
            // of the test waiting for a menu.
            if (!menu) return;
            shown_at = menu->pos();
            answered = true;
            menu->actions()[0]->trigger();
            menu->close();
        });
        // The right button's context-menu request, as the platform sends it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, window->table_view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(window->table_view->viewport(), &event);
        QVERIFY(answered);
        QCOMPARE(shown_at, window->table_view->viewport()->mapToGlobal(at));
        // The two cells span rows 4 and 5 and columns 1 and 2, and the two unselected corners are
        // copied as empty fields.
        QCOMPARE(QApplication::clipboard()->text(), QString("0.5\t\n\t13.0"));
    }
};

QTEST_MAIN(TestDataTableWindow)
#include "test_datatable_window.moc"
