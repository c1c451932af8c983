#pragma once
// CSV files in the same table form as workbooks.
//
// Reading: fields may be quoted ("a;b", with "" for a quote inside, line
// breaks allowed); the delimiter is given or sniffed between ";" and ","
// from the first record; a UTF-8 byte-order mark is dropped; LF, CRLF and
// CR line ends are accepted; blank lines are skipped. With `numbers`, a
// field that spells a decimal number becomes a number cell ("2" integral,
// "2.0" not); every other field is text, and an empty field is an empty
// cell. A record with more fields than the header raises a ValueError
// naming the file and the line.
//
// Writing: each cell's text form (an empty cell and a NaN number as an
// empty field), quoted when it holds the delimiter, a quote or a line
// break; LF line ends; the file is replaced atomically.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/workbook/table.h"

namespace platform {

struct CsvOptions {
    // '\0' sniffs ';' or ','.
    char delimiter = '\0';
    Header header = Header::FirstRow;
    bool numbers = true;
};

Table read_csv(const std::filesystem::path& path, const CsvOptions& options = {});
// The same from text; `name` stands for the file in messages.
Table parse_csv(std::string_view text, const CsvOptions& options = {}, const std::string& name = "<text>");

std::string format_csv(const Table& table, char delimiter = ',', Header header = Header::FirstRow);
void write_csv(const std::filesystem::path& path, const Table& table, char delimiter = ',',
               Header header = Header::FirstRow);

}  // namespace platform
