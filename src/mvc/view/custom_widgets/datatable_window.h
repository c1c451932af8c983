#pragma once
// A window of its own with the numbers behind one figure: a table of a
// DataFrameModel whose selected block of cells the "Copy" context menu and
// the platform's Copy key put on the clipboard as tab-separated lines, with
// the decimal separator of the user's locale, ready for a spreadsheet.
//
//     auto window = std::make_unique<DataTableWindow>("Total Leaf Area over time");
//     window->set_table_view_data(std::make_unique<DataFrameModel>(df));
//     window->show();  // application-modal, returns at once
//
// GUI thread only.

#include <memory>
#include <string>
#include <utility>

#include <QMenu>
#include <QTableView>
#include <QWidget>

#include "src/mvc/view/custom_widgets/dataframe_model.h"

namespace sylvara::mvc {

class DataTableWindow : public QWidget {
    Q_OBJECT

public:
    // 800 x 600, application-modal, not shown yet.
    explicit DataTableWindow(const QString& title);
    ~DataTableWindow() override;

    QTableView* table_view;
    QMenu* context_menu;

    // Shows `model`, which the window keeps, and sets the window's minimum
    // height from the number of rows (at most 400).
    void set_table_view_data(std::unique_ptr<DataFrameModel> model);
    DataFrameModel* model() const noexcept { return model_.get(); }

    // Opens the context menu at `pos` of the table's viewport; returns
    // when it closes.
    void show_context_menu(const QPoint& pos);
    // The selected block on the clipboard; an empty selection leaves the
    // clipboard as it is.
    void copy_selection_to_clipboard();
    // The text that copying the selection gives with these separators
    // (current, the user's): the rectangle around every selected cell,
    // cells by tabs, rows by line feeds, unselected cells empty.
    QString selection_text(const std::pair<std::string, std::string>& separators) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _setup(const QString& title);
    void _setup_window(const QString& title);
    void _setup_table_view();
    void _setup_context_menu();
    void _setup_layout();

    std::unique_ptr<DataFrameModel> model_;
};

}  // namespace sylvara::mvc
