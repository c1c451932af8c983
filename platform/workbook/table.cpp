/*
 * Implements typed cells and the table that holds them. A cell carries its kind and a payload, and
 * the typed accessors throw a TypeError when the kind does not match; number cells also carry
 * flags that decide how they print and compare. A table keeps its header apart from the data rows,
 * and both add_row and TableBuilder::build bring rows to the header's width, which column_cells
 * then relies on. Positions out of range throw, while a missing column name is reported as none by
 * find_column and thrown by column.
 */
#include "platform/workbook/table.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace platform {

// A date stays a Number cell, so as_number() returns its serial; the date flag changes how it
// prints and how it compares.
Cell Cell::date(double serial, bool date1904) {
    Cell c = number(serial, false);
    c.date_ = true;
    c.date1904_ = date1904;
    return c;
}

Cell Cell::text(std::string value) {
    Cell c;
    c.kind_ = Kind::Text;
    c.text_ = std::move(value);
    return c;
}

Cell Cell::boolean(bool value) {
    Cell c;
    c.kind_ = Kind::Bool;
    c.bool_ = value;
    return c;
}

Cell Cell::error(std::string code) {
    Cell c;
    c.kind_ = Kind::Error;
    c.text_ = std::move(code);
    return c;
}

const char* Cell::kind_name() const noexcept {
    switch (kind_) {
        case Kind::Empty: return "empty";
        case Kind::Number: return "number";
        case Kind::Text: return "text";
        case Kind::Bool: return "bool";
        case Kind::Error: return "error";
    }
    return "empty";
}

void Cell::wrong_kind(const char* wanted) const {
    throw TypeError(std::string("Expected a ") + wanted + " cell, got " + kind_name() + " (" + str() + ")");
}

namespace {

// Days from 0000-03-01 to a civil date and back (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // The input counts days from 1970-01-01, and 719468 shifts it to count from 0000-03-01. For 0
    // this gives era 4, day 135080 of that era, year 369 in it and day 306 of a year starting in
    // March, which ends as 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Years start in March in this arithmetic so that the leap day falls last; January and
    // February therefore belong to the next civil year.
    if (m <= 2) ++y;
}

std::string clock_text(std::int64_t ms_of_day) {
    char buf[32];
    const auto h = static_cast<int>(ms_of_day / 3600000);
    const auto mi = static_cast<int>(ms_of_day / 60000 % 60);
    const auto s = static_cast<int>(ms_of_day / 1000 % 60);
    const auto ms = static_cast<int>(ms_of_day % 1000);
    if (ms != 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%06d", h, mi, s, ms * 1000);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
    return buf;
}

// The serial day count read as a date the way spreadsheet readers do:
// rounded to the millisecond, the 1900 system's phantom 29 February
// skipped for serials below 60.
std::string date_text(double serial, bool date1904) {
    // NaN, infinities and huge serials print as plain numbers; the bound also keeps the day count
    // well inside the integer cast below.
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6) return float_text(serial);
    // Rounding down keeps the fraction non-negative: -0.25 gives day -1 and 0.75 of a day,
    // 18:00:00.
    double day = std::floor(serial);
    const double fraction = serial - day;
    auto ms = static_cast<std::int64_t>(std::llround(fraction * 86400000.0));
    // Rounding can reach a full day: 1.999999999 gives 86400000 ms, which becomes midnight of the
    // next day instead of hour 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
    // The test of day fails when rounding has just carried a serial such as 0.9999999999 into the
    // next day, so that one prints with a date.
    if (serial >= 0 && serial < 1 && day == 0 && !date1904) return clock_text(ms);
    // Serial 1 becomes day 2 after 1899-12-30, which is 1900-01-01. Serial 59 gives 28 February,
    // and serial 61, left alone, gives 1 March.
    if (!date1904 && serial > 0 && serial < 60) day += 1;
    // Epoch 1899-12-30 (or 1904-01-01) as days since 1970-01-01.
    const std::int64_t epoch = date1904 ? -24107 : -25569;
    std::int64_t y;
    unsigned m, d;
    civil_from_days(epoch + static_cast<std::int64_t>(day), y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u ", static_cast<long long>(y), m, d);
    return buf + clock_text(ms);
}

}  // namespace

const std::string& Cell::as_text() const {
    if (kind_ != Kind::Text) wrong_kind("text");
    return text_;
}

bool Cell::as_bool() const {
    if (kind_ != Kind::Bool) wrong_kind("bool");
    return bool_;
}

const std::string& Cell::error_code() const {
    if (kind_ != Kind::Error) wrong_kind("error");
    return text_;
}

double Cell::number_or_nan() const {
    if (kind_ == Kind::Empty) return std::nan("");
    return as_number();
}

std::string Cell::str() const {
    switch (kind_) {
        case Kind::Empty: return "";
        case Kind::Text:
        case Kind::Error: return text_;
        case Kind::Bool: return bool_text(bool_);
        case Kind::Number:
            if (date_) return date_text(number_, date1904_);
            // The bound keeps the cast inside the int64 range, which ends near 9.22e18; larger
            // integral values print through float_text.
            if (integral_ && std::isfinite(number_) && std::fabs(number_) < 9.2e18)
                return int_text(static_cast<std::int64_t>(number_));
            return float_text(number_);
    }
    return "";
}

// Integral 2 and real 2.0 are unequal although their values match, and the date system counts for
// dates alone. Two NaN numbers compare equal, so a table holding NaN equals its own copy.
bool operator==(const Cell& a, const Cell& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Cell::Kind::Empty: return true;
        case Cell::Kind::Text:
        case Cell::Kind::Error: return a.text_ == b.text_;
        case Cell::Kind::Bool: return a.bool_ == b.bool_;
        case Cell::Kind::Number:
            if (a.integral_ != b.integral_ || a.date_ != b.date_ || (a.date_ && a.date1904_ != b.date1904_))
                return false;
            return a.number_ == b.number_ || (std::isnan(a.number_) && std::isnan(b.number_));
    }
    return false;
}

std::string column_letters(std::size_t column) {
    std::string out;
    // The letters form a base-26 count without a zero digit, hence the n - 1 in both steps. Column
    // 27 starts as 28, yields 'B' and leaves 1, which yields 'A', so the result is "AB".
    std::size_t n = column + 1;
    while (n > 0) {
        out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return out;
}

std::string cell_reference(std::size_t row, std::size_t column) {
    return column_letters(column) + std::to_string(row + 1);
}

Table::Table(std::vector<Cell> header) : header_(std::move(header)) {}

Table Table::with_columns(const std::vector<std::string>& names) {
    std::vector<Cell> header;
    header.reserve(names.size());
    for (const auto& name : names) header.push_back(Cell::text(name));
    return Table(std::move(header));
}

std::vector<std::string> Table::column_names() const {
    std::vector<std::string> out;
    out.reserve(header_.size());
    for (const auto& cell : header_) out.push_back(cell.str());
    return out;
}

std::optional<std::size_t> Table::find_column(std::string_view name) const {
    for (std::size_t i = 0; i < header_.size(); ++i)
        if (header_[i].is_text() && header_[i].as_text() == name) return i;
    return std::nullopt;
}

std::optional<std::size_t> Table::find_column(const Cell& header) const {
    for (std::size_t i = 0; i < header_.size(); ++i) {
        const Cell& h = header_[i];
        if (h.kind() != header.kind()) continue;
        // Number headers match by value alone, so 2 finds 2.0, where operator== would also compare
        // the flags.
        if (h.is_number() ? h.as_number() == header.as_number() : h == header) return i;
    }
    return std::nullopt;
}

std::size_t Table::column(std::string_view name) const {
    if (auto pos = find_column(name)) return *pos;
    std::string message = "'" + std::string(name) + "'";
    if (!source_.empty()) message += " (no such column in " + source_ + ")";
    throw KeyError(message);
}

const std::vector<Cell>& Table::row(std::size_t index) const {
    if (index >= rows_.size())
        throw IndexError("Row " + std::to_string(index) + " is outside the table of " + std::to_string(rows_.size()) +
                         " rows");
    return rows_[index];
}

const Cell& Table::at(std::size_t r, std::size_t c) const {
    const auto& cells = row(r);
    if (c >= cells.size())
        throw IndexError("Column " + std::to_string(c) + " is outside the table of " + std::to_string(cells.size()) +
                         " columns");
    return cells[c];
}

Cell& Table::at(std::size_t r, std::size_t c) { return const_cast<Cell&>(std::as_const(*this).at(r, c)); }

void Table::add_row(std::vector<Cell> cells) {
    if (cells.size() > header_.size())
        throw ValueError("A row of " + std::to_string(cells.size()) + " cells does not fit a table of " +
                         std::to_string(header_.size()) + " columns");
    cells.resize(header_.size());
    rows_.push_back(std::move(cells));
}

std::vector<Cell> Table::column_cells(std::size_t column) const {
    if (column >= header_.size())
        throw IndexError("Column " + std::to_string(column) + " is outside the table of " +
                         std::to_string(header_.size()) + " columns");
    std::vector<Cell> out;
    out.reserve(rows_.size());
    // The index is not checked per row: rows are brought to the header's width when they enter the
    // table.
    for (const auto& r : rows_) out.push_back(r[column]);
    return out;
}

Table TableBuilder::build(std::vector<std::vector<Cell>> rows, std::size_t width, bool header_row,
                          std::string source) {
    Table table;
    table.source_ = std::move(source);
    if (header_row && !rows.empty()) {
        table.header_ = std::move(rows.front());
        rows.erase(rows.begin());
    } else {
        table.header_.assign(width, Cell());
    }
    // Short rows are padded with empty cells up to the width, and longer ones are cut to it.
    table.header_.resize(width);
    for (auto& r : rows) r.resize(width);
    table.rows_ = std::move(rows);
    return table;
}

}  // namespace platform
