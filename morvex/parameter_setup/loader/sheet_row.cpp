/*
 * Reads one data row by column name and keeps a caller-owned record of the place being read. When
 * a check throws, the caller hands that record to rethrow_with_place, which adds the place to the
 * message. The row holds references only, so table and place must outlive it.
 */
#include "morvex/parameter_setup/loader/sheet_row.h"

#include "platform/core/errors.h"

namespace morvex {

SheetRow::SheetRow(const platform::Table& table, std::size_t index, CellPlace* place)
    : table_(table), index_(index), place_(place) {
    if (place_) {
        place_->row_number = number();
        place_->column.clear();
    }
}

const platform::Cell& SheetRow::cell(std::string_view column) const {
    // A column the sheet lacks is the row's failure, not the last cell's.
    if (place_) place_->column.clear();
    // May throw for an unknown column; the place then still has an empty column, so the message
    // names just the row.
    const std::size_t position = table_.column(column);
    if (place_) {
        place_->column = std::string(column);
        place_->column_position = position;
    }
    return table_.at(index_, position);
}

void SheetRow::clear_column() const {
    if (place_) place_->column.clear();
}

namespace {

std::string place_text(const std::string& workbook, const CellPlace& place) {
    std::string out = "\nIn workbook '" + workbook + "', sheet '" + place.sheet + "', ";
    if (place.column.empty()) return out + "row " + std::to_string(place.row_number) + ".";
    // cell_reference gets the row counted from 0: data index 2 is row 4 and is passed as 3.
    return out + "cell " +
           platform::cell_reference(static_cast<std::size_t>(place.row_number - 1), place.column_position) +
           " (column '" + place.column + "').";
}

}  // namespace

// Call only inside a catch handler, since a bare throw with no active exception terminates the
// program.
void rethrow_with_place(const std::string& workbook, const CellPlace& place) {
    const std::string where = place_text(workbook, place);
    try {
        throw;
    } catch (const platform::ValueError& e) {
        throw platform::ValueError(e.what() + where);
    } catch (const platform::TypeError& e) {
        throw platform::TypeError(e.what() + where);
    } catch (const platform::KeyError& e) {
        throw platform::KeyError(e.what() + where);
    } catch (const platform::IndexError& e) {
        throw platform::IndexError(e.what() + where);
    }
}

}  // namespace morvex
