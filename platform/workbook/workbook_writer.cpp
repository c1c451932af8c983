#include "platform/workbook/workbook_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <unzip.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/text/number_text.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// More cells than this and the sheets stream through constant-memory mode.
constexpr std::size_t kConstantMemoryCells = 200'000;

// A failed write of minizip, with the system's reason when it has one (a
// full disk, a file size limit).
std::string write_problem(int rc) {
    std::string problem = "cannot write the file";
    if (rc == ZIP_ERRNO && errno != 0) problem += std::string(": ") + std::strerror(errno);
    return problem;
}

// Removes the temporary files on every way out that does not keep them.
struct TempFile {
    fs::path path;
    ~TempFile() {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
};

std::size_t width(const SheetToWrite& sheet) {
    return sheet.table ? sheet.table->column_count() : sheet.rows->header().size();
}

std::size_t data_rows(const SheetToWrite& sheet) {
    return sheet.table ? sheet.table->row_count() : sheet.rows->row_count();
}

// The rows a sheet writes, its header first when it has one, one at a
// time: a table's own, or a source's made in one row that is reused.
class SheetRows {
public:
    SheetRows(const SheetToWrite& sheet, const std::string& where)
        : sheet_(sheet), where_(where), count_(data_rows(sheet)), header_left_(sheet.header) {}

    // The next row, or null after the last; valid until the next call.
    const std::vector<Cell>* next() {
        if (header_left_) {
            header_left_ = false;
            return sheet_.table ? &sheet_.table->header() : &sheet_.rows->header();
        }
        if (next_ >= count_) return nullptr;
        const std::size_t i = next_++;
        if (sheet_.table) return &sheet_.table->rows()[i];
        const std::size_t columns = width(sheet_);
        row_.resize(columns);
        sheet_.rows->fill_row(i, row_);
        if (row_.size() != columns)
            throw ValueError("Cannot write workbook '" + where_ + "': sheet '" + sheet_.name + "': data row " +
                             std::to_string(i + 1) + " has " + std::to_string(row_.size()) + " cells, not " +
                             std::to_string(columns));
        return &row_;
    }

private:
    const SheetToWrite& sheet_;
    const std::string& where_;
    std::size_t count_;
    std::size_t next_ = 0;
    bool header_left_;
    std::vector<Cell> row_;
};

// The text the workbook should hold for a number cell, written at `out`
// (room for kNumberTextRoom characters); returns its end.
constexpr std::size_t kNumberTextRoom = kFloatTextRoom;

char* write_number_text(char* out, const Cell& cell) {
    const double v = cell.as_number();
    if (cell.is_integral() && std::fabs(v) < 9.2e18)
        return std::to_chars(out, out + kNumberTextRoom, static_cast<std::int64_t>(v)).ptr;
    return write_float_text(out, v);
}

std::string number_text(const Cell& cell) {
    char text[kNumberTextRoom];
    return std::string(text, write_number_text(text, cell));
}

// Whether libxlsxwriter's own text ("%.16G") would lose the number's value
// or its fraction part, so that the sheet must be corrected afterwards.
bool needs_correction(const Cell& cell) {
    const double v = cell.as_number();
    if (cell.is_integral()) return !(std::fabs(v) < 1e15 && v == std::trunc(v));
    if (v == std::trunc(v)) return true;  // "2" would lose the fraction part "2.0"
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    (void)ec;
    std::size_t digits = 0;
    for (const char* p = buf.data(); p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') ++digits;
    return digits > 16;
}

bool written_as_number(const Cell& cell) {
    return (cell.is_number() && std::isfinite(cell.as_number())) || cell.is_error();
}

// Rewrites the values of a sheet's number cells, in order, with their exact
// texts; error values were written as placeholder numbers and get their
// type back here.
std::string correct_sheet(const std::string& xml, const SheetToWrite& sheet, const std::string& where) {
    // The sheet's number cells in order, one row at hand at a time.
    SheetRows rows(sheet, where);
    const std::vector<Cell>* row = rows.next();
    std::size_t column = 0;
    auto next_number = [&]() -> const Cell* {
        while (row) {
            while (column < row->size()) {
                const Cell& c = (*row)[column++];
                if (written_as_number(c)) return &c;
            }
            row = rows.next();
            column = 0;
        }
        return nullptr;
    };
    const Cell* cell = next_number();

    std::string out;
    out.reserve(xml.size() + xml.size() / 8);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = xml.find("<c r=", pos);
        if (start == std::string::npos) break;
        const std::size_t tag_end = xml.find('>', start);
        if (tag_end == std::string::npos) break;
        const std::string_view tag(xml.data() + start, tag_end - start);
        if (tag.find(" t=") != std::string_view::npos || tag.back() == '/' ||
            xml.compare(tag_end + 1, 3, "<v>") != 0) {
            out.append(xml, pos, tag_end + 1 - pos);
            pos = tag_end + 1;
            continue;
        }
        const std::size_t value_end = xml.find("</v>", tag_end);
        if (value_end == std::string::npos || !cell)
            throw IOError("Cannot write workbook '" + where + "': the written sheet does not match its table");
        out.append(xml, pos, start - pos);
        out.append(tag);
        if (cell->is_error()) out += " t=\"e\"";
        out += "><v>";
        out += cell->is_error() ? cell->error_code() : number_text(*cell);
        out += "</v>";
        pos = value_end + 4;
        cell = next_number();
    }
    out.append(xml, pos, std::string::npos);
    if (cell)
        throw IOError("Cannot write workbook '" + where + "': the written sheet does not match its table");
    return out;
}

// A sheet to correct skips libxlsxwriter's cells altogether and has its
// cell XML written here, which saves formatting, compressing and reading
// back every cell once more, when it holds no dates (their style index is
// libxlsxwriter's) and only texts that need no more than the XML escapes.
// Returns an upper bound of that XML's size, or -1 when the sheet does not
// qualify.
double direct_xml_bound(const SheetToWrite& sheet, const std::string& where) {
    double bound = 0.0;
    auto plain = [&](const std::vector<Cell>& row) {
        // A cell's frame, reference and number text take under 80 bytes
        // (an inline string's frame with xml:space alone takes 73).
        bound += 80.0 * static_cast<double>(row.size()) + 32.0;
        for (const auto& c : row) {
            if (c.is_date()) return false;
            if (!c.is_text()) continue;
            const std::string& t = c.as_text();
            if (t.size() > 32767) return false;
            for (const unsigned char ch : t)
                if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') return false;
            bound += 5.0 * static_cast<double>(t.size());  // every character escaped
        }
        return true;
    };
    SheetRows rows(sheet, where);
    while (const auto* row = rows.next())
        if (!plain(*row)) return -1.0;
    return bound;
}

// Whether text[i] starts "_xHHHH_", which a spreadsheet reads as the
// character HHHH: a literal one has its "_" written as "_x005F_".
bool starts_escape(const std::string& text, std::size_t i) {
    if (i + 6 >= text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
    return true;
}

// The text with every literal "_xHHHH_" kept literal.
std::string escape_literal_escapes(const std::string& text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 14);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_escape(text, i)) out += "_x005F";
        out += text[i];
    }
    return out;
}

void append_escaped(std::string& out, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // A raw carriage return would be read back as a line feed.
            case '\r': out += "&#13;"; break;
            case '_':
                if (starts_escape(text, i)) out += "_x005F";
                out += ch;
                break;
            default: out += ch;
        }
    }
}

// XML written through a pointer into a buffer that `flush` empties once it
// holds about a megabyte; a piece larger than the room left grows it.
template <class Flush>
class XmlChunk {
public:
    static constexpr std::size_t kFlushAt = 1u << 20;

    explicit XmlChunk(Flush& flush) : flush_(flush), buffer_(kFlushAt + (1u << 16)) {}

    // Room for `n` more characters at at().
    char* room(std::size_t n) {
        if (used_ + n > buffer_.size()) buffer_.resize(std::max(2 * buffer_.size(), used_ + n));
        return at();
    }
    char* at() { return buffer_.data() + used_; }
    // Ends a write made at at().
    void advance_to(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    void put(std::string_view text) {
        room(text.size());
        std::memcpy(at(), text.data(), text.size());
        used_ += text.size();
    }
    // At a row's end, hands the buffer on when full enough.
    void maybe_flush() {
        if (used_ >= kFlushAt) flush();
    }
    void flush() {
        flush_(std::string_view(buffer_.data(), used_));
        used_ = 0;
    }

private:
    Flush& flush_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Copies a literal's characters without its terminator.
template <std::size_t N>
char* put_literal(char* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// A column's last number and its text: a series often holds a value for
// many rows (a starved organism's fluxes, a metabolite held constant), and
// the same number has the same text.
struct LastNumber {
    std::uint64_t bits = 0;
    bool integral = false;
    bool known = false;
    unsigned char length = 0;
    char text[kNumberTextRoom];
};

char* write_number_text(char* out, const Cell& cell, LastNumber& last) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(cell.as_number());
    if (last.known && last.bits == bits && last.integral == cell.is_integral()) return put_text(out, {last.text, last.length});
    char* end = write_number_text(out, cell);
    last.bits = bits;
    last.integral = cell.is_integral();
    last.known = true;
    last.length = static_cast<unsigned char>(end - out);
    std::memcpy(last.text, out, last.length);
    return end;
}

// The <sheetData> of a sheet, cell by cell as libxlsxwriter would lay it
// out, with the exact number texts and inline strings; handed to `flush`
// in pieces of about a megabyte.
template <class Flush>
void write_sheet_data(const SheetToWrite& sheet, const std::string& where, Flush&& flush) {
    std::vector<std::string> letters(width(sheet));
    for (std::size_t c = 0; c < letters.size(); ++c) letters[c] = column_letters(c);
    std::vector<LastNumber> last(letters.size());
    XmlChunk<std::remove_reference_t<Flush>> out(flush);
    out.put("<sheetData>");
    std::string escaped;
    std::size_t r = 0;
    SheetRows rows(sheet, where);
    while (const auto* row_cells = rows.next()) {
        const std::vector<Cell>& row = *row_cells;
        ++r;
        char number_buffer[24];
        const std::string_view number(number_buffer,
                                      static_cast<std::size_t>(std::to_chars(number_buffer, number_buffer + 24, r).ptr -
                                                               number_buffer));
        bool opened = false;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const Cell& cell = row[c];
            std::string_view type;
            switch (cell.kind()) {
                case Cell::Kind::Empty: continue;
                case Cell::Kind::Number:
                    if (std::isnan(cell.as_number())) continue;
                    if (std::isinf(cell.as_number())) type = "inlineStr";
                    break;
                case Cell::Kind::Text:
                    if (cell.as_text().empty()) continue;
                    type = "inlineStr";
                    break;
                case Cell::Kind::Bool: type = "b"; break;
                case Cell::Kind::Error: type = "e"; break;
            }
            // The frame around a value: "<row r=..>", the reference, the
            // type and the tags, under 64 characters beside the row number
            // and letters.
            char* p = out.room(64 + 2 * number.size() + letters[c].size() + kNumberTextRoom);
            if (!opened) {
                p = put_literal(p, "<row r=\"");
                p = put_text(p, number);
                p = put_literal(p, "\">");
                opened = true;
            }
            p = put_literal(p, "<c r=\"");
            p = put_text(p, letters[c]);
            p = put_text(p, number);
            *p++ = '"';
            if (!type.empty()) {
                p = put_literal(p, " t=\"");
                p = put_text(p, type);
                *p++ = '"';
            }
            *p++ = '>';
            if (cell.is_text() || (cell.is_number() && std::isinf(cell.as_number()))) {
                const std::string& text =
                    cell.is_text() ? cell.as_text() : (cell.as_number() > 0 ? std::string("inf") : std::string("-inf"));
                const bool spaces = std::isspace(static_cast<unsigned char>(text.front())) ||
                                    std::isspace(static_cast<unsigned char>(text.back()));
                p = spaces ? put_literal(p, "<is><t xml:space=\"preserve\">") : put_literal(p, "<is><t>");
                out.advance_to(p);
                escaped.clear();
                append_escaped(escaped, text);
                out.put(escaped);
                out.put("</t></is></c>");
                continue;
            }
            p = put_literal(p, "<v>");
            if (cell.is_bool()) {
                *p++ = cell.as_bool() ? '1' : '0';
            } else if (cell.is_error()) {
                out.advance_to(p);
                escaped.clear();
                append_escaped(escaped, cell.error_code());
                out.put(escaped);
                p = out.room(16);
            } else {
                p = write_number_text(p, cell, last[c]);
            }
            p = put_literal(p, "</v></c>");
            out.advance_to(p);
        }
        if (opened) out.put("</row>");
        out.maybe_flush();
    }
    out.put("</sheetData>");
    out.flush();
}

// libxlsxwriter writes every part to a temporary file before packing it and
// does not check those writes: on a full disk (or past a file size limit)
// a part is cut short and the workbook still closes without an error. A
// whole XML part ends with the end of its root element; returns the name
// of the first part that does not, or an empty text.
std::string cut_short_part(const fs::path& file) {
    unzFile in = unzOpen64(file.string().c_str());
    if (!in) return "the written file";
    std::string found;
    std::vector<char> buffer(1 << 16);
    for (int rc = unzGoToFirstFile(in); rc == UNZ_OK && found.empty(); rc = unzGoToNextFile(in)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(in) != UNZ_OK) {
            found = "the written file";
            break;
        }
        const std::string part = name;
        const bool xml = part.size() > 4 && (part.ends_with(".xml") || part.ends_with(".rels"));
        std::string head, tail;
        int n;
        while ((n = unzReadCurrentFile(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            if (!xml) continue;
            if (head.size() < 4096) head.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4096));
            tail.append(buffer.data(), static_cast<std::size_t>(n));
            if (tail.size() > 512) tail.erase(0, tail.size() - 512);
        }
        unzCloseCurrentFile(in);
        if (n < 0) found = part;
        if (!xml || !found.empty()) continue;
        // The root element: the first one after the declaration.
        std::size_t at = head.find('<');
        while (at != std::string::npos && at + 1 < head.size() && (head[at + 1] == '?' || head[at + 1] == '!'))
            at = head.find('<', at + 1);
        const std::size_t end = at == std::string::npos ? at : head.find_first_of(" \t\r\n/>", at + 1);
        while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
        if (end == std::string::npos) {
            found = part;
            continue;
        }
        const std::string closing = "</" + head.substr(at + 1, end - at - 1) + ">";
        // A root without content ("<a/>") ends where it starts.
        const std::size_t start_end = head.find('>', at);
        const bool empty_root = start_end != std::string::npos && head[start_end - 1] == '/' &&
                                head.find_first_not_of(" \t\r\n", start_end + 1) == std::string::npos;
        if (!tail.ends_with(closing) && !empty_root) found = part;
    }
    unzClose(in);
    return found;
}

// One archive entry deflated here rather than by minizip: ISA-L's fastest
// level is several times faster than zlib's and packs XML no worse. The
// entry is stored as raw deflate data, with the size and checksum of the
// text it holds. A failure leaves its reason in `problem`, and later
// writes do nothing.
class DeflatedEntry {
public:
    DeflatedEntry(zipFile out, const char* name, const zip_fileinfo& info, bool zip64, std::string& problem)
        : out_(out), problem_(problem), state_(std::make_unique<isal_zstream>()),
          level_buffer_(ISAL_DEF_LVL1_DEFAULT), compressed_(1u << 18) {
        // Level 1 in the entry's flags, as the entries written before.
        if (const int rc = zipOpenNewFileInZip2_64(out_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1,
                                                   1, zip64 ? 1 : 0);
            rc != ZIP_OK) {
            problem_ = write_problem(rc);
            return;
        }
        open_ = true;
        isal_deflate_init(state_.get());
        state_->level = 1;
        state_->level_buf = level_buffer_.data();
        state_->level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
        state_->flush = NO_FLUSH;
    }
    DeflatedEntry(const DeflatedEntry&) = delete;
    DeflatedEntry& operator=(const DeflatedEntry&) = delete;
    // An entry left without finish() is closed, incomplete, for the
    // archive's sake; the caller reports the failure.
    ~DeflatedEntry() {
        if (open_) zipCloseFileInZipRaw64(out_, size_, crc_);
    }

    void write(std::string_view text) {
        if (!problem_.empty() || !open_) return;
        crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        size_ += text.size();
        // ISA-L takes at most 4 GiB at a time.
        while (!text.empty() && problem_.empty()) {
            const std::size_t piece = std::min<std::size_t>(text.size(), 1u << 30);
            deflate(text.substr(0, piece), false);
            text.remove_prefix(piece);
        }
    }

    void finish() {
        if (!problem_.empty() || !open_) return;
        deflate({}, true);
        open_ = false;
        if (const int rc = zipCloseFileInZipRaw64(out_, size_, crc_); rc != ZIP_OK && problem_.empty())
            problem_ = write_problem(rc);
    }

private:
    void deflate(std::string_view text, bool last) {
        isal_zstream& z = *state_;
        z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<std::uint32_t>(text.size());
        z.end_of_stream = last ? 1 : 0;
        do {
            z.next_out = compressed_.data();
            z.avail_out = static_cast<std::uint32_t>(compressed_.size());
            if (isal_deflate(&z) != COMP_OK) {
                problem_ = "cannot compress a sheet";
                return;
            }
            const auto produced = static_cast<unsigned>(compressed_.size() - z.avail_out);
            if (produced > 0)
                if (const int rc = zipWriteInFileInZip(out_, compressed_.data(), produced); rc != ZIP_OK) {
                    problem_ = write_problem(rc);
                    return;
                }
        } while (z.avail_in > 0 || z.avail_out == 0 || (last && z.internal_state.state != ZSTATE_END));
    }

    zipFile out_;
    std::string& problem_;
    std::unique_ptr<isal_zstream> state_;
    std::vector<std::uint8_t> level_buffer_;
    std::vector<std::uint8_t> compressed_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    bool open_ = false;
};

// Copies the archive written by libxlsxwriter, correcting the sheets that
// need it and copying every other entry as it is.
void correct_archive(const fs::path& from, const fs::path& to, const std::vector<SheetToWrite>& sheets,
                     const std::vector<bool>& correct, const std::vector<double>& direct_bound, const std::string& where) {
    auto fail = [&](const std::string& detail) { throw IOError("Cannot write workbook '" + where + "': " + detail); };
    unzFile in = unzOpen64(from.string().c_str());
    if (!in) fail("cannot reopen the written file");
    errno = 0;
    zipFile out = zipOpen64(to.string().c_str(), 0);
    if (!out) {
        const int reason = errno;
        unzClose(in);
        fail(reason != 0 ? std::string("cannot create the file: ") + std::strerror(reason) : "cannot create the file");
    }
    // A sheet that fails half-way throws: the archives are closed all the same.
    struct Open {
        unzFile& in;
        zipFile& out;
        ~Open() {
            if (out) zipClose(out, nullptr);
            if (in) unzClose(in);
        }
    } open{in, out};
    std::string problem;
    std::vector<char> buffer(1 << 16);
    for (int rc = unzGoToFirstFile(in); rc == UNZ_OK && problem.empty(); rc = unzGoToNextFile(in)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            problem = "cannot reread the written file";
            break;
        }
        int sheet = -1;
        if (std::strncmp(name, "xl/worksheets/sheet", 19) == 0) {
            sheet = std::atoi(name + 19) - 1;
            if (sheet < 0 || sheet >= static_cast<int>(sheets.size()) || !correct[static_cast<std::size_t>(sheet)])
                sheet = -1;
        }
        zip_fileinfo zi{};
        zi.dosDate = info.dosDate;
        const int zip64 = info.uncompressed_size >= 0xffffffffu ? 1 : 0;
        if (sheet >= 0) {
            std::string xml;
            if (unzOpenCurrentFile(in) != UNZ_OK) {
                problem = "cannot reread the written file";
                break;
            }
            int n;
            while ((n = unzReadCurrentFile(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
                xml.append(buffer.data(), static_cast<std::size_t>(n));
            unzCloseCurrentFile(in);
            const auto& s = sheets[static_cast<std::size_t>(sheet)];
            if (direct_bound[static_cast<std::size_t>(sheet)] >= 0.0) {
                // libxlsxwriter wrote the sheet without cells: its frame
                // around the cells written here.
                const std::size_t data = xml.find("<sheetData/>");
                if (data == std::string::npos)
                    throw IOError("Cannot write workbook '" + where + "': the written sheet does not match its table");
                std::string head = xml.substr(0, data);
                const std::size_t rows = data_rows(s) + (s.header ? 1 : 0);
                const std::string empty_dimension = "<dimension ref=\"A1\"/>";
                const std::size_t dim = head.find(empty_dimension);
                if (dim != std::string::npos && rows > 0 && width(s) > 0)
                    head.replace(dim, empty_dimension.size(),
                                 "<dimension ref=\"A1:" + cell_reference(rows - 1, width(s) - 1) + "\"/>");
                const double bound = direct_bound[static_cast<std::size_t>(sheet)] + static_cast<double>(xml.size());
                DeflatedEntry entry(out, name, zi, bound >= 4294967295.0, problem);
                entry.write(head);
                write_sheet_data(s, where, [&](std::string_view piece) { entry.write(piece); });
                entry.write(std::string_view(xml).substr(data + 12));
                entry.finish();
                continue;
            }
            const std::string fixed = correct_sheet(xml, s, where);
            DeflatedEntry entry(out, name, zi, fixed.size() >= 0xffffffffu, problem);
            entry.write(fixed);
            entry.finish();
        } else {
            int method = 0, level = 0;
            if (unzOpenCurrentFile2(in, &method, &level, 1) != UNZ_OK) {
                problem = "cannot reread the written file";
                break;
            }
            if (const int rc = zipOpenNewFileInZip2_64(out, name, &zi, nullptr, 0, nullptr, 0, nullptr, method, level,
                                                       1, zip64);
                rc != ZIP_OK) {
                problem = write_problem(rc);
                unzCloseCurrentFile(in);
                break;
            }
            int n;
            while ((n = unzReadCurrentFile(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
                if (const int rc = zipWriteInFileInZip(out, buffer.data(), static_cast<unsigned>(n)); rc != ZIP_OK) {
                    problem = write_problem(rc);
                    break;
                }
            unzCloseCurrentFile(in);
            if (const int rc = zipCloseFileInZipRaw64(out, info.uncompressed_size, info.crc);
                rc != ZIP_OK && problem.empty())
                problem = write_problem(rc);
        }
    }
    unzClose(std::exchange(in, nullptr));
    if (const int rc = zipClose(std::exchange(out, nullptr), nullptr); rc != ZIP_OK && problem.empty())
        problem = write_problem(rc);
    if (!problem.empty()) fail(problem);
}

}  // namespace

Table RowSource::to_table() const {
    Table table(header());
    const std::size_t count = row_count();
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<Cell> row(table.column_count());
        fill_row(i, row);
        table.add_row(std::move(row));
    }
    return table;
}

void write_workbook(const fs::path& path, const std::vector<SheetToWrite>& sheets) {
    const std::string where = path.string();
    auto fail = [&](const std::string& sheet, const std::string& detail) -> void {
        throw ValueError("Cannot write workbook '" + where + "': sheet '" + sheet + "': " + detail);
    };
    if (sheets.empty()) throw ValueError("Cannot write workbook '" + where + "': a workbook needs at least one sheet");

    std::size_t total_cells = 0;
    for (const auto& s : sheets) {
        if (width(s) > 16384) fail(s.name, "more than 16384 columns");
        if (data_rows(s) + (s.header ? 1 : 0) > 1048576) fail(s.name, "more than 1048576 rows");
        total_cells += width(s) * (data_rows(s) + 1);
    }

    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code folder_ec;
    if (!fs::is_directory(folder, folder_ec))
        throw IOError("Cannot write workbook '" + where + "': the folder '" + folder.string() + "' does not exist");

    // Sheets whose numbers libxlsxwriter would write inexactly are
    // rewritten afterwards; their numbers go in as placeholders, which
    // saves formatting and compressing them twice.
    std::vector<bool> correct(sheets.size(), false);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        auto check = [&](const std::vector<Cell>& row) {
            for (const auto& cell : row)
                if (cell.is_error() || (cell.is_number() && std::isfinite(cell.as_number()) && needs_correction(cell)))
                    return true;
            return false;
        };
        SheetRows rows(sheets[i], where);
        while (!correct[i])
            if (const auto* row = rows.next()) correct[i] = check(*row);
            else break;
    }
    // Sheets to correct whose cells are written directly then: their XML
    // size bound, or -1.
    std::vector<double> direct(sheets.size(), -1.0);
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (correct[i]) direct[i] = direct_xml_bound(sheets[i], where);
    TempFile first{temporary_sibling(path)};
    lxw_workbook_options options{};
    options.constant_memory = total_cells > kConstantMemoryCells ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(first.path.string().c_str(), &options);
    if (!wb) throw IOError("Cannot write workbook '" + where + "': cannot create the file");
    try {
        lxw_format* date_format = workbook_add_format(wb);
        format_set_num_format(date_format, "yyyy-mm-dd hh:mm:ss");
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const auto& s = sheets[i];
            const lxw_error valid = workbook_validate_sheet_name(wb, s.name.c_str());
            if (valid != LXW_NO_ERROR) fail(s.name, std::string("invalid sheet name: ") + lxw_strerror(valid));
            lxw_worksheet* ws = workbook_add_worksheet(wb, s.name.c_str());
            if (!ws) fail(s.name, "the sheet cannot be added");
            auto write_row = [&](lxw_row_t r, const std::vector<Cell>& row) {
                for (std::size_t c = 0; c < row.size(); ++c) {
                    const Cell& cell = row[c];
                    const auto col = static_cast<lxw_col_t>(c);
                    lxw_error err = LXW_NO_ERROR;
                    switch (cell.kind()) {
                        case Cell::Kind::Empty: break;
                        case Cell::Kind::Number: {
                            const double v = cell.as_number();
                            if (std::isnan(v)) break;
                            if (std::isinf(v)) {
                                err = worksheet_write_string(ws, r, col, v > 0 ? "inf" : "-inf", nullptr);
                                break;
                            }
                            err = worksheet_write_number(ws, r, col, correct[i] ? 0.0 : v,
                                                         cell.is_date() ? date_format : nullptr);
                            break;
                        }
                        case Cell::Kind::Text:
                            if (!cell.as_text().empty())
                                err = worksheet_write_string(ws, r, col,
                                                             escape_literal_escapes(cell.as_text()).c_str(), nullptr);
                            break;
                        case Cell::Kind::Bool: err = worksheet_write_boolean(ws, r, col, cell.as_bool(), nullptr); break;
                        case Cell::Kind::Error: err = worksheet_write_number(ws, r, col, 0.0, nullptr); break;
                    }
                    if (err != LXW_NO_ERROR)
                        fail(s.name, "cell " + cell_reference(r, c) + ": " + lxw_strerror(err));
                }
            };
            // Its cells are written when the archive is corrected.
            if (direct[i] >= 0.0) continue;
            lxw_row_t r = 0;
            SheetRows rows(s, where);
            while (const auto* row = rows.next()) write_row(r++, *row);
        }
    } catch (...) {
        workbook_close(wb);
        throw;
    }
    // libxlsxwriter gives its own code only; the system's reason, when the
    // failure was the system's, is still in errno.
    errno = 0;
    const lxw_error closed = workbook_close(wb);
    if (closed != LXW_NO_ERROR) {
        const int reason = errno;
        std::string detail = lxw_strerror(closed);
        if (reason != 0) detail += std::string(": ") + std::strerror(reason);
        throw IOError("Cannot write workbook '" + where + "': " + detail);
    }
    const int reason = errno;
    if (const std::string part = cut_short_part(first.path); !part.empty())
        throw IOError("Cannot write workbook '" + where + "': cannot write the file: the part '" + part +
                      "' was cut short: " +
                      (reason != 0 ? std::string(std::strerror(reason))
                                   : std::string("its temporary file could not be written whole (a full disk or a "
                                                 "file size limit)")));

    fs::path final_file = first.path;
    TempFile second;
    if (std::find(correct.begin(), correct.end(), true) != correct.end()) {
        second.path = temporary_sibling(path);
        correct_archive(first.path, second.path, sheets, correct, direct, where);
        final_file = second.path;
    }
    std::error_code ec;
    fs::rename(final_file, path, ec);
    if (ec) throw IOError("Cannot write workbook '" + where + "': " + ec.message());
    if (final_file == first.path) first.path.clear();
    else second.path.clear();
}

void write_workbook(const fs::path& path, const std::string& sheet, const Table& table, bool header) {
    write_workbook(path, {SheetToWrite{sheet, table, header}});
}

}  // namespace platform
