/*
 * Shows one table in a window of its own and copies the selected block as text. Both the context
 * menu and the Copy key end in copy_selection_to_clipboard, which fetches the separators and lets
 * selection_text build the text. The window owns the model while the view only points at it, so
 * the view has to change models before the old one is deleted.
 */
#include "src/mvc/view/custom_widgets/datatable_window.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "src/utilities/get_decimal_seperator.h"

namespace sylvara::mvc {

namespace {

// Pixels. The allowance is added to the table's height before the cap is applied.
constexpr int MAX_MINIMUM_HEIGHT = 400;
constexpr int HEIGHT_ALLOWANCE = 20;

}  // namespace

DataTableWindow::DataTableWindow(const QString& title)
    : QWidget(nullptr), table_view(new QTableView), context_menu(new QMenu(table_view)) {
    _setup(title);
}

DataTableWindow::~DataTableWindow() {
    // The view lets go of the model before the model goes.
    table_view->setModel(nullptr);
}

// The view and the menu were created in the initialiser list; these steps configure them. The
// layout step gives the parentless view to the window, which from then on deletes it and, with it,
// the menu.
void DataTableWindow::_setup(const QString& title) {
    _setup_window(title);
    _setup_table_view();
    _setup_context_menu();
    _setup_layout();
}

void DataTableWindow::_setup_window(const QString& title) {
    setWindowTitle(title);
    resize(800, 600);
    // An icon file that cannot be read leaves the application's own.
    setWindowIcon(QIcon("static/icons/new_table.png"));
    setWindowModality(Qt::ApplicationModal);
}

void DataTableWindow::_setup_table_view() {
    // Without this policy the view would not emit customContextMenuRequested.
    table_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_view, &QWidget::customContextMenuRequested, this, &DataTableWindow::show_context_menu);
}

void DataTableWindow::_setup_context_menu() {
    context_menu->addAction("Copy");
    connect(context_menu, &QMenu::triggered, this, [this] { copy_selection_to_clipboard(); });
}

void DataTableWindow::_setup_layout() {
    auto* layout = new QVBoxLayout;
    layout->addWidget(table_view);
    setLayout(layout);
}

void DataTableWindow::set_table_view_data(std::unique_ptr<DataFrameModel> model) {
    table_view->setModel(model.get());
    // The model the view showed before goes only now that the view has let
    // go of it.
    model_ = std::move(model);
    table_view->resizeColumnsToContents();
    table_view->resizeRowsToContents();
    // A null model empties the view and counts as no rows. With 30-pixel rows and a 25-pixel
    // header, 5 rows give 175 + 20 = 195, while 30 rows give 925 + 20 and are capped at 400.
    const int rows = model_ ? model_->rowCount() : 0;
    const long long table_height = static_cast<long long>(table_view->verticalHeader()->defaultSectionSize()) * rows +
                                   table_view->horizontalHeader()->height();
    setMinimumHeight(table_height + HEIGHT_ALLOWANCE > MAX_MINIMUM_HEIGHT ? MAX_MINIMUM_HEIGHT
                                                                         : static_cast<int>(table_height) + HEIGHT_ALLOWANCE);
}

void DataTableWindow::show_context_menu(const QPoint& pos) { context_menu->exec(table_view->viewport()->mapToGlobal(pos)); }

QString DataTableWindow::selection_text(const std::pair<std::string, std::string>& separators) const {
    // A view that has no model yet has no selection model either, which counts as an empty
    // selection.
    const QModelIndexList indexes = table_view->selectionModel() ? table_view->selectionModel()->selectedIndexes() : QModelIndexList();
    if (indexes.isEmpty()) return {};
    // Grows a rectangle from the first cell, because the list of selected indexes has no
    // guaranteed order.
    int top = indexes.front().row(), bottom = top, left = indexes.front().column(), right = left;
    for (const QModelIndex& index : indexes) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    const int columns = right - left + 1;
    const std::size_t rows = static_cast<std::size_t>(bottom - top + 1);
    std::vector<QString> grid(rows * static_cast<std::size_t>(columns));
    const QString current = QString::fromStdString(separators.first);
    const QString user = QString::fromStdString(separators.second);
    // Without a user separator, or with one equal to the current one, the cell texts stay as they
    // are.
    const bool replace = !user.isEmpty() && user != current;
    for (const QModelIndex& index : indexes) {
        QString text = index.data(Qt::DisplayRole).toString();
        if (replace && !current.isEmpty()) text.replace(current, user);
        // Row by row from the top left corner. For selected cells (2,1) and (3,2) the grid is 2 by
        // 2: they land in slots 0 and 3, and slots 1 and 2 stay empty strings.
        grid[static_cast<std::size_t>(index.row() - top) * static_cast<std::size_t>(columns) +
             static_cast<std::size_t>(index.column() - left)] = std::move(text);
    }
    QString text;
    for (std::size_t r = 0; r < rows; ++r) {
        // Separators go between cells and rows, never after the last one. The example above gives
        // "a", tab, line feed, tab, "b".
        if (r > 0) text += '\n';
        for (int c = 0; c < columns; ++c) {
            if (c > 0) text += '\t';
            text += grid[r * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)];
        }
    }
    return text;
}

void DataTableWindow::copy_selection_to_clipboard() {
    // Returning before setText keeps the old clipboard content when nothing is selected.
    if (!table_view->selectionModel() || !table_view->selectionModel()->hasSelection()) return;
    // Read afresh at every copy.
    const auto separators = get_decimal_separators();
    QApplication::clipboard()->setText(selection_text(separators));
}

// The table passes the Copy key on to the window (after putting its current
// cell on the clipboard), so the block wins whichever has the focus.
void DataTableWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy_selection_to_clipboard();
        event->accept();
        return;
    }
    // Keys other than Copy keep the behaviour of a plain widget.
    QWidget::keyPressEvent(event);
}

}  // namespace sylvara::mvc
