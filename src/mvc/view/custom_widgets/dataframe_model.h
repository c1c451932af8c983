#pragma once
// The numbers behind a figure as a table, and the read-only Qt model that
// shows it. A table is a list of named columns of equal length and an
// index that labels each row; the index may carry a name of its own, which
// the view never shows.
//
//     auto df = std::make_shared<DataFrame>();
//     df->index = {0.0, 0.5};
//     df->columns.push_back({"Total Leaf Area", {12.25, 13.0}});
//     DataFrameModel model(df);  // shares the table, copies nothing
//
// Every cell and row label is shown by cell_text: numbers as Python prints
// floats ("12.0", "1e-05", "nan", "-inf"), whatever the locale.
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QAbstractTableModel>

namespace sylvara::mvc {

// A number (NaN: a missing value), an integer or a text.
using DataCell = std::variant<double, std::int64_t, std::string>;

struct DataColumn {
    std::string name;
    std::vector<DataCell> cells;
};

struct DataFrame {
    std::string index_name;
    std::vector<DataCell> index;  // one label per row
    std::vector<DataColumn> columns;

    std::size_t row_count() const noexcept { return index.size(); }
};

// A text unchanged, an integer in decimal digits, a number as the shortest
// text that reads back to it ("12.0", "0.0001", "1e-05", "1.5e+16").
std::string cell_text(const DataCell& cell);

class DataFrameModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit DataFrameModel(std::shared_ptr<DataFrame> df);

    std::shared_ptr<DataFrame> _df;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The cell's text for the display role; nothing for every other role.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Column names across, row labels down; nothing for other roles.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Selectable and enabled: nothing is edited, checked or dragged.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // With the edit role, writes the value's text into the cell and
    // signals the display role's change; any other role changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
};

}  // namespace sylvara::mvc
