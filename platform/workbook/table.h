#pragma once
// The one table form of workbooks and CSV files: typed cells, a header row
// of column names and the data rows below it.
//
// A Cell is one of: empty, a number, a text, a boolean or an error code.
// A number remembers whether the file wrote it without fraction or exponent
// ("2" rather than "2.0"), so that its text form is the file's own, and
// whether its cell was formatted as a date (the number is then the
// spreadsheet's serial day count).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How the first row of a sheet or CSV file is taken: as the column names, or
// as data (the columns then have empty names).
enum class Header { FirstRow, None };

class Cell {
public:
    enum class Kind : std::uint8_t { Empty, Number, Text, Bool, Error };

    // An empty cell: the absent value.
    Cell() = default;

    // A number with a fraction part in its text ("2.0", "0.5", "1e-06").
    static Cell real(double value) { return number(value, false); }
    // A number written without fraction or exponent ("2", "-17").
    static Cell integer(std::int64_t value) { return number(static_cast<double>(value), true); }
    // A number as a file wrote it: `integral_text` when the text had no
    // '.', 'e' or 'E'. Inline, as a sheet of a long run makes millions.
    static Cell number(double value, bool integral_text) {
        Cell c;
        c.kind_ = Kind::Number;
        c.number_ = value;
        c.integral_ = integral_text;
        return c;
    }
    // A number of days since the workbook's epoch, formatted as a date.
    static Cell date(double serial, bool date1904 = false);
    static Cell text(std::string value);
    static Cell boolean(bool value);
    // An error value such as "#DIV/0!" or "#N/A".
    static Cell error(std::string code);

    Kind kind() const noexcept { return kind_; }
    bool is_empty() const noexcept { return kind_ == Kind::Empty; }
    bool is_number() const noexcept { return kind_ == Kind::Number; }
    bool is_text() const noexcept { return kind_ == Kind::Text; }
    bool is_bool() const noexcept { return kind_ == Kind::Bool; }
    bool is_error() const noexcept { return kind_ == Kind::Error; }
    // A number whose text had no fraction or exponent.
    bool is_integral() const noexcept { return kind_ == Kind::Number && integral_; }
    // A number formatted as a date.
    bool is_date() const noexcept { return kind_ == Kind::Number && date_; }
    // For a date: whether its serial counts from 1904-01-01.
    bool is_date1904() const noexcept { return date1904_; }

    // Typed access; the wrong kind raises a TypeError naming the kind found.
    double as_number() const {
        if (kind_ != Kind::Number) [[unlikely]]
            wrong_kind("number");
        return number_;
    }
    const std::string& as_text() const;
    bool as_bool() const;
    const std::string& error_code() const;

    // The number, or NaN for an empty cell; anything else raises a
    // TypeError (a text is not read as a number here).
    double number_or_nan() const;

    // The cell's usual text form: "" for empty; an integral number as its
    // digits ("5"), any other number as the shortest text that reads back
    // to it with a fraction part ("2.0", "0.1", "1e-06"); "True" / "False";
    // a text as itself; an error as its code; a date as
    // "YYYY-MM-DD HH:MM:SS" (a time of day alone, for serials below 1, as
    // "HH:MM:SS"), with ".ffffff" when it has a fraction of a second.
    std::string str() const;

    // Name of the kind for messages: "empty", "number", "text", "bool",
    // "error".
    const char* kind_name() const noexcept;

    friend bool operator==(const Cell& a, const Cell& b);

private:
    [[noreturn]] void wrong_kind(const char* wanted) const;

    std::string text_;
    double number_ = 0.0;
    Kind kind_ = Kind::Empty;
    bool integral_ = false;
    bool date_ = false;
    bool date1904_ = false;
    bool bool_ = false;
};

// Spreadsheet column letters of a zero-based column ("A", "Z", "AA").
std::string column_letters(std::size_t column);
// "B3" for row 2, column 1 (both zero-based).
std::string cell_reference(std::size_t row, std::size_t column);

class Table {
public:
    Table() = default;
    // `header` gives the columns; rows are added with add_row.
    explicit Table(std::vector<Cell> header);
    // Column names given as texts.
    static Table with_columns(const std::vector<std::string>& names);

    std::size_t column_count() const noexcept { return header_.size(); }
    std::size_t row_count() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }

    // The header cells (a header cell may be a number, or empty).
    const std::vector<Cell>& header() const noexcept { return header_; }
    // The header cells' text forms.
    std::vector<std::string> column_names() const;

    // Position of the first column whose header is the text `name`
    // (exact, case-sensitive), or none.
    std::optional<std::size_t> find_column(std::string_view name) const;
    // Position of the first column whose header equals `header` (a number
    // header matches a number of the same value), or none.
    std::optional<std::size_t> find_column(const Cell& header) const;
    bool has_column(std::string_view name) const { return find_column(name).has_value(); }
    // Like find_column, but a missing column raises a KeyError naming it.
    std::size_t column(std::string_view name) const;

    // Every row has exactly column_count() cells.
    const std::vector<Cell>& row(std::size_t index) const;
    const std::vector<std::vector<Cell>>& rows() const noexcept { return rows_; }
    // A position outside the table raises an IndexError.
    const Cell& at(std::size_t row, std::size_t column) const;
    Cell& at(std::size_t row, std::size_t column);

    // Appends a row; a shorter row is padded with empty cells, a longer one
    // raises a ValueError.
    void add_row(std::vector<Cell> cells);

    // One column's cells, top to bottom.
    std::vector<Cell> column_cells(std::size_t column) const;

    // Where the table came from, for messages ("weather.xlsx, sheet 'Hourly'");
    // empty for a table built in memory.
    const std::string& source() const noexcept { return source_; }
    void set_source(std::string source) { source_ = std::move(source); }

    friend bool operator==(const Table& a, const Table& b) { return a.header_ == b.header_ && a.rows_ == b.rows_; }

private:
    friend class TableBuilder;
    std::vector<Cell> header_;
    std::vector<std::vector<Cell>> rows_;
    std::string source_;
};

// Builds a table from the rows of a grid without copying cells: the readers
// hand over whole padded rows.
class TableBuilder {
public:
    // `rows` must all have the same width. With `header_row`, the first row
    // becomes the header; without it the header is `width` empty cells.
    static Table build(std::vector<std::vector<Cell>> rows, std::size_t width, bool header_row, std::string source);
};

}  // namespace platform
