/*
 * Turns CSV text into a Table and back. For reading, parse_csv settles the delimiter, then pulls
 * records from a Reader, which removes the quoting but remembers which fields had it; field_cell
 * uses that flag to choose between empty, number and text cells, and TableBuilder assembles the
 * rows. For writing, format_csv sends the header and rows through append_row, which quotes only
 * the cells that need it. read_csv and write_csv add the file access around these two.
 */
#include "platform/workbook/csv.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/files.h"

namespace platform {

namespace {

struct Record {
    std::vector<std::string> fields;
    // Parallel to `fields`: it tells "" from an empty field and keeps quoted digits as text.
    std::vector<bool> quoted;
    std::size_t line = 0;  // 1-based line where the record starts
};

// Cuts the text into records, one for each call of next(), with pos_ and line_ carrying the
// position between calls. It refers to the text and the name without copying them, so both must
// outlive it.
class Reader {
public:
    Reader(std::string_view text, char delimiter, const std::string& name)
        : text_(text), delimiter_(delimiter), name_(name) {}

    // False at the end of the text.
    bool next(Record& record) {
        record.fields.clear();
        record.quoted.clear();
        if (pos_ >= text_.size()) return false;
        record.line = line_;
        std::string field;
        bool quoted = false;
        for (;;) {
            // A last record without a line end still counts, and a delimiter at the very end
            // leaves one more empty field: "a,b," has three.
            if (pos_ >= text_.size()) {
                finish(record, field, quoted);
                return true;
            }
            const char c = text_[pos_];
            // Only a quote at the start of a field opens quoting; in ab"c it is an ordinary
            // character. Whatever follows the closing quote is appended to the same field.
            if (c == '"' && field.empty() && !quoted) {
                quoted = true;
                ++pos_;
                read_quoted(field, record.line);
                continue;
            }
            if (c == delimiter_) {
                finish(record, field, quoted);
                // finish has moved the string away; clear() puts it back into a known state.
                field.clear();
                quoted = false;
                ++pos_;
                continue;
            }
            if (c == '\n' || c == '\r') {
                ++pos_;
                if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
                ++line_;
                finish(record, field, quoted);
                return true;
            }
            field += c;
            ++pos_;
        }
    }

private:
    void finish(Record& record, std::string& field, bool quoted) {
        record.fields.push_back(std::move(field));
        record.quoted.push_back(quoted);
    }

    void read_quoted(std::string& field, std::size_t start_line) {
        for (;;) {
            if (pos_ >= text_.size())
                throw ValueError("Cannot read CSV file '" + name_ + "': the quoted field that starts on line " +
                                 std::to_string(start_line) + " is never closed");
            const char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    field += '"';
                    ++pos_;
                } else {
                    return;
                }
            } else {
                // A CRLF inside quotes counts as one line, at its LF, though both characters stay
                // in the field.
                if (c == '\n') ++line_;
                else if (c == '\r' && !(pos_ < text_.size() && text_[pos_] == '\n')) ++line_;
                field += c;
            }
        }
    }

    std::string_view text_;
    char delimiter_;
    const std::string& name_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

// Counts both candidates outside quotes up to the first line end. In a;b;"x,y" there are two
// semicolons and no counted comma, so ';' wins; a tie, or neither, gives ','. A doubled quote
// flips the flag twice and so leaves it unchanged.
char sniff(std::string_view text) {
    std::size_t commas = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r')) break;
        else if (!quoted && c == ',') ++commas;
        else if (!quoted && c == ';') ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

Cell field_cell(std::string& field, bool quoted, bool numbers) {
    if (field.empty()) return quoted ? Cell::text("") : Cell();
    if (numbers && !quoted) {
        // from_chars would also read "inf" and "nan", so the first character after a sign must be
        // a digit or a point.
        const char first = field[0] == '-' || field[0] == '+' ? (field.size() > 1 ? field[1] : '\0') : field[0];
        if ((first >= '0' && first <= '9') || first == '.') {
            const char* begin = field.data() + (field[0] == '+' ? 1 : 0);
            const char* end = field.data() + field.size();
            double value = 0;
            auto [p, ec] = std::from_chars(begin, end, value);
            // Text read only in part, such as "12 kg", or out of range, such as "1e999", falls
            // through and stays text.
            if (ec == std::errc() && p == end)
                return Cell::number(value, field.find_first_of(".eE") == std::string::npos);
        }
    }
    return Cell::text(std::move(field));
}

bool needs_quotes(const std::string& text, char delimiter) {
    for (const char c : text)
        if (c == delimiter || c == '"' || c == '\n' || c == '\r') return true;
    return false;
}

void append_row(std::string& out, const std::vector<Cell>& row, char delimiter) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += delimiter;
        const Cell& cell = row[i];
        // The delimiter is already written, so a NaN still holds its column: 1, NaN, 3 gives
        // "1,,3".
        if (cell.is_number() && std::isnan(cell.as_number())) continue;
        const std::string text = cell.str();
        if (needs_quotes(text, delimiter)) {
            out += '"';
            for (const char c : text) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += text;
        }
    }
    out += '\n';
}

}  // namespace

Table parse_csv(std::string_view text, const CsvOptions& options, const std::string& name) {
    // Left in place, the mark would become part of the first field and keep a quote there from
    // opening it.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const char delimiter = options.delimiter ? options.delimiter : sniff(text);
    Reader reader(text, delimiter, name);
    Record record;
    std::vector<std::vector<Cell>> rows;
    std::size_t width = 0;
    // With Header::None this starts true, so the first record is read as data and may hold
    // numbers.
    bool have_header = options.header == Header::None;
    std::size_t header_width = 0;
    while (reader.next(record)) {
        // A line holding just "" carries the quoted flag, so it is kept as a record.
        if (record.fields.size() == 1 && record.fields[0].empty() && !record.quoted[0]) continue;  // blank line
        std::vector<Cell> cells;
        cells.reserve(record.fields.size());
        if (!have_header) {
            // Header cells stay text even when they spell a number, such as 2024.
            for (std::size_t i = 0; i < record.fields.size(); ++i)
                cells.push_back(record.fields[i].empty() ? Cell() : Cell::text(std::move(record.fields[i])));
            header_width = cells.size();
            have_header = true;
        } else {
            // Only longer records are refused: under a header of three fields, two are accepted
            // and four raise the error.
            if (options.header == Header::FirstRow && record.fields.size() > header_width)
                throw ValueError("Cannot read CSV file '" + name + "': line " + std::to_string(record.line) +
                                 " has " + std::to_string(record.fields.size()) + " fields, the header has " +
                                 std::to_string(header_width));
            for (std::size_t i = 0; i < record.fields.size(); ++i)
                cells.push_back(field_cell(record.fields[i], record.quoted[i], options.numbers));
        }
        // Rows may differ in length; the builder receives the largest one as the table's width.
        width = std::max(width, cells.size());
        rows.push_back(std::move(cells));
    }
    return TableBuilder::build(std::move(rows), width, options.header == Header::FirstRow, name);
}

Table read_csv(const std::filesystem::path& path, const CsvOptions& options) {
    return parse_csv(read_file(path), options, path.string());
}

std::string format_csv(const Table& table, char delimiter, Header header) {
    std::string out;
    if (header == Header::FirstRow) append_row(out, table.header(), delimiter);
    for (const auto& row : table.rows()) append_row(out, row, delimiter);
    return out;
}

void write_csv(const std::filesystem::path& path, const Table& table, char delimiter, Header header) {
    write_file_atomically(path, format_csv(table, delimiter, header));
}

}  // namespace platform
