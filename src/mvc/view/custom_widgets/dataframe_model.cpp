/*
 * Presents a shared DataFrame to Qt views as text. The row and column counts are the bounds that
 * the other methods test before they touch the table, and cell_text turns each stored value into
 * what is shown.
 */
#include "src/mvc/view/custom_widgets/dataframe_model.h"

#include "platform/text/number_text.h"

namespace sylvara::mvc {

std::string cell_text(const DataCell& cell) {
    if (const double* number = std::get_if<double>(&cell)) return platform::float_text(*number);
    if (const std::int64_t* integer = std::get_if<std::int64_t>(&cell)) return platform::int_text(*integer);
    // With both number types ruled out, the text alternative is left.
    return std::get<std::string>(cell);
}

DataFrameModel::DataFrameModel(std::shared_ptr<DataFrame> df) : QAbstractTableModel(nullptr), _df(std::move(df)) {}

// The row labels decide the number of rows, not the columns. A null table counts as 0 by 0, so the
// bounds tests elsewhere also keep a null _df from being dereferenced.
int DataFrameModel::rowCount(const QModelIndex& /*parent*/) const { return _df ? static_cast<int>(_df->row_count()) : 0; }

int DataFrameModel::columnCount(const QModelIndex& /*parent*/) const {
    return _df ? static_cast<int>(_df->columns.size()) : 0;
}

QVariant DataFrameModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    const DataColumn& column = _df->columns[static_cast<std::size_t>(index.column())];
    const auto row = static_cast<std::size_t>(index.row());
    // A column shorter than the index shows nothing past its end.
    if (row >= column.cells.size()) return {};
    return QString::fromStdString(cell_text(column.cells[row]));
}

QVariant DataFrameModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal) {
        if (section >= columnCount()) return {};
        return QString::fromStdString(_df->columns[static_cast<std::size_t>(section)].name);
    }
    // The labels can be indexed without a further test because rowCount() is the size of this same
    // list.
    if (section >= rowCount()) return {};
    return QString::fromStdString(cell_text(_df->index[static_cast<std::size_t>(section)]));
}

Qt::ItemFlags DataFrameModel::flags(const QModelIndex& /*index*/) const { return Qt::ItemIsSelectable | Qt::ItemIsEnabled; }

bool DataFrameModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return false;
    std::vector<DataCell>& cells = _df->columns[static_cast<std::size_t>(index.column())].cells;
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= cells.size()) return false;
    // The cell becomes a text whatever it held: a double 12.25 set to 13 is afterwards the string
    // "13". The write goes into the shared table, so other holders of it see the change.
    cells[row] = value.toString().toStdString();
    emit dataChanged(index, index, {Qt::DisplayRole});
    return true;
}

}  // namespace sylvara::mvc
