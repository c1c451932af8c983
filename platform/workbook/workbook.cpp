/*
 * Reads xlsx workbooks held in memory and turns their sheets into tables. Opening one indexes the
 * zip archive, follows its relationships to the workbook, shared string and style parts, and
 * parses those with pugixml; the sheets themselves are left alone. A request for a table then
 * inflates its sheet afresh and scans it token by token, using the strings, date styles and limits
 * kept in State. All reads share one zip handle, one record of the open part and one running byte
 * total, so parts must be read one after another, even through a const Workbook.
 */
#include "platform/workbook/workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <pugixml.hpp>
#include <unzip.h>

#include "platform/core/errors.h"
#include "platform/core/files.h"

namespace platform {

namespace {

// ---------------------------------------------------------------- zip in memory

struct MemoryStream {
    // Not owned: it points at the archive's bytes in State, which must neither move nor change
    // while the archive is open.
    const std::string* bytes;
    std::uint64_t pos = 0;
};

// The opaque pointer is the archive's byte string itself, so the file name and mode are ignored.
// The stream allocated here is freed by mem_close.
voidpf ZCALLBACK mem_open(voidpf opaque, const void*, int) {
    return new MemoryStream{static_cast<const std::string*>(opaque)};
}

uLong ZCALLBACK mem_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<MemoryStream*>(stream);
    // A position at or past the end leaves 0 bytes, which keeps the unsigned subtraction from
    // wrapping. Near the end the read is short, and the returned count says so.
    const std::uint64_t left = s->pos < s->bytes->size() ? s->bytes->size() - s->pos : 0;
    const auto n = static_cast<uLong>(std::min<std::uint64_t>(left, size));
    if (n > 0) std::memcpy(buf, s->bytes->data() + s->pos, n);
    s->pos += n;
    return n;
}

// Reports that nothing was written, since the archive is read only.
uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }

// Offsets are unsigned, so a seek moves forward from its origin. A target past the end returns -1
// and leaves the position as it was; the end itself is allowed.
long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
        case ZLIB_FILEFUNC_SEEK_END: base = s->bytes->size(); break;
        default: return -1;
    }
    // Testing the offset alone first bounds both terms by the archive's size, so their sum cannot
    // wrap around and pass the second test.
    if (offset > s->bytes->size() || base + offset > s->bytes->size()) return -1;
    s->pos = base + offset;
    return 0;
}

int ZCALLBACK mem_close(voidpf, voidpf stream) {
    delete static_cast<MemoryStream*>(stream);
    return 0;
}

// Memory reads have no error state of their own; a shortfall shows in the count that mem_read
// returns.
int ZCALLBACK mem_error(voidpf, voidpf) { return 0; }

// Folds ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass through unchanged.
// The keys of State::entries and the lookups in it must both go through this.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---------------------------------------------------------------- XML helpers

// Local name of an element or attribute, without its namespace prefix.
std::string_view local(const char* name) {
    std::string_view s(name);
    const auto colon = s.find(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// Whether a node or attribute name is `want`, with or without a prefix;
// the unprefixed case is checked first, it is the common one.
inline bool name_is(const char* name, const char* want) {
    if (name[0] == want[0] && std::strcmp(name, want) == 0) return true;
    // A name of one character has no room for a prefix, so it is settled here. Testing name[0]
    // first also keeps name[1] inside the string.
    if (name[0] == '\0' || name[1] == '\0') return false;
    const char* colon = std::strchr(name, ':');
    return colon && std::strcmp(colon + 1, want) == 0;
}

bool is(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && local(node.name()) == name;
}

// String literals choose this overload, while child() passes a string_view and reaches the one
// above.
bool is(const pugi::xml_node& node, const char* name) {
    return node.type() == pugi::node_element && name_is(node.name(), name);
}

// Searches direct children only. When none matches it returns a null node, on which pugixml calls
// such as first_child() give null again, so callers can chain without a check.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (is(c, name)) return c;
    return {};
}

// Returns nullptr for a missing attribute and "" for an empty one. The pointer leads into the
// parsed document and is valid only as long as that lives. Prefixes are dropped, so "id" also
// finds "r:id".
const char* attr(const pugi::xml_node& node, std::string_view name) {
    for (auto a = node.first_attribute(); a; a = a.next_attribute())
        if (local(a.name()) == name) return a.value();
    return nullptr;
}

// Text content of an element: its character data children joined.
void append_text(const pugi::xml_node& node, std::string& out) {
    out += node.value();  // character data the parser embedded in the element
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
}

// Covers code points up to 0xFFFF in one to three bytes; decode_text encodes larger ones itself.
// U+00E9 becomes C3 A9. Surrogate halves have no UTF-8 form and turn into U+FFFD.
void append_utf8(std::string& out, unsigned cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Spreadsheet strings escape control characters as "_xHHHH_".
std::string unescape_ooxml(std::string text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test guarantees that all seven characters of an escape exist before they are
        // read.
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
            is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_') {
            append_utf8(out, static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
            // Skipping the whole escape means its result is not scanned again: "_x005F_x000D_"
            // yields "_" followed by the plain text "x000D_", which is how a literal "_x000D_" is
            // written.
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Text of a shared or inline string item: plain <t>, or the <t> of its rich
// text runs; phonetic runs are not part of the text.
std::string string_item(const pugi::xml_node& si) {
    std::string out;
    for (auto c = si.first_child(); c; c = c.next_sibling()) {
        if (is(c, "t")) {
            append_text(c, out);
        } else if (is(c, "r")) {
            if (auto t = child(c, "t")) append_text(t, out);
        }
    }
    // Unescaping comes after the runs are joined, so it sees the item's complete text.
    return unescape_ooxml(std::move(out));
}

// ---------------------------------------------------------------- numbers and dates

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Accepts a number that fills the whole text apart from surrounding blanks. `integral` is set only
// on success, and tells "2" from "2.0" or "2e0".
bool parse_number(std::string_view text, double& value, bool& integral) {
    text = trim(text);
    if (text.empty()) return false;
    // Looks past one sign for a digit or a point. This turns away "inf" and "nan", which
    // from_chars would accept, and doubled signs such as "+-5".
    const char first = text.front() == '+' || text.front() == '-' ? (text.size() > 1 ? text[1] : '\0') : text.front();
    if (!((first >= '0' && first <= '9') || first == '.')) return false;
    // from_chars does not take a leading '+', so it is removed first.
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched when it is out of range, so strtod supplies it:
        // "1e999" becomes infinity instead of an error.
        value = std::strtod(std::string(digits).c_str(), nullptr);
    } else if (ec != std::errc()) {
        return false;
    }
    if (end != digits.data() + digits.size()) return false;
    integral = digits.find_first_of(".eE") == std::string_view::npos;
    return true;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, so the leap day comes last. For
    // 1970-01-01 the year is 1969, the era 4 and the day of the era 135080, and 584388 + 135080 -
    // 719468 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// An ISO 8601 date or date-time ("2024-03-01", "2024-03-01T12:30:00.5") as
// a serial day count of the workbook's epoch.
bool parse_iso_date(std::string_view text, bool date1904, double& serial) {
    text = trim(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    // Reads a field that must fill exactly `len` characters; a text that ends early or a leftover
    // character makes it fail.
    auto num = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > text.size()) return false;
        auto [e, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, out);
        return ec == std::errc() && e == text.data() + pos + len;
    };
    // The length test stands before text[4] and text[7] are read, so the order of these conditions
    // matters.
    if (!num(0, 4, y) || text.size() < 10 || text[4] != '-' || !num(5, 2, mo) || text[7] != '-' || !num(8, 2, d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    if (text.size() > 10) {
        if (text[10] != 'T' && text[10] != ' ') return false;
        if (!num(11, 2, h) || text.size() < 16 || text[13] != ':' || !num(14, 2, mi)) return false;
        if (text.size() > 16) {
            if (text[16] != ':') return false;
            std::string_view rest = text.substr(17);
            // A trailing 'Z' is dropped and the time is kept as written. Other zone suffixes leave
            // characters behind the seconds and fail below.
            if (!rest.empty() && rest.back() == 'Z') rest.remove_suffix(1);
            auto [e, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), s);
            if (ec != std::errc() || e != rest.data() + rest.size()) return false;
        }
    }
    const std::int64_t epoch = date1904 ? -24107 : -25569;
    double days = static_cast<double>(days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - epoch);
    // Serials there are one lower: 1900-02-28 lies 60 days after 1899-12-30 but has serial 59,
    // while 1900-03-01 keeps 61. date_text applies the opposite step for serials below 60.
    if (!date1904 && days < 61) days -= 1;  // before the 1900 system's phantom 29 February
    // For 2024-03-01T12:30:00 in the 1900 system the days are 45352 and the time adds 45000 /
    // 86400, about 0.5208.
    serial = days + (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    return true;
}

// Number formats that show a date or time: built-in ids, or a format code
// with date or time letters outside quoted text, escapes and brackets.
bool builtin_date_format(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

bool date_format_code(std::string_view code) {
    // A format code has sections split by ';', and the first one decides. The search does not look
    // at quotes, so a quoted ';' ends the section too.
    const auto semicolon = code.find(';');
    if (semicolon != std::string_view::npos) code = code.substr(0, semicolon);
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            // The character after a backslash, '_' or '*' is a literal, a width or a fill, so it
            // must not count as a date letter.
            ++i;
        } else if (c == '[') {
            const auto close = code.find(']', i);
            if (close == std::string_view::npos) return false;
            // Elapsed-time brackets ([h], [mm], [ss]) are time formats.
            const std::string inner = lower(code.substr(i + 1, close - i - 1));
            // "[h]:mm" is a time because its bracket holds only h, m or s; "[Red]0.00" has other
            // letters in it, so the bracket is skipped and the rest decides.
            if (!inner.empty() && inner.find_first_not_of("hms") == std::string::npos) return true;
            i = close;
        } else {
            // Setting this bit folds ASCII upper case to lower, so "YYYY" and "yyyy" count alike.
            const char l = static_cast<char>(c | 0x20);
            if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- cell references

// Column of an "A1" reference; false when it is not one.
bool reference_column(const char* ref, std::size_t& column) {
    std::size_t col = 0;
    const char* p = ref;
    while (*p >= 'A' && *p <= 'Z') {
        // "AB12" gives 1 for 'A', then 1 * 26 + 2 = 28, and returns column 27 after the shift to
        // zero-based.
        col = col * 26 + static_cast<std::size_t>(*p - 'A' + 1);
        // Stops long runs of letters before the multiplication could overflow.
        if (col > 1'000'000) return false;
        ++p;
    }
    if (p == ref) return false;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    // At least one digit must follow the letters and end the text. The row number itself is not
    // returned, and lower-case or '$' forms are refused. `column` is written only on success.
    if (*p != '\0' || p == digits) return false;
    column = col - 1;
    return true;
}

// Surrounding blanks are allowed; a sign, an empty text, trailing characters or a value too large
// for size_t make it return false.
bool parse_index(const char* text, std::size_t& out) {
    const std::string_view s = trim(text);
    auto [e, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && e == s.data() + s.size() && !s.empty();
}

// Resolves a relationship target against the folder of its source part.
std::string resolve_part(const std::string& source_dir, std::string_view target) {
    std::string path = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                 : source_dir + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string piece = path.substr(start, slash - start);
        if (piece == "..") {
            // A ".." at the root has nothing to remove and is ignored.
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Keeps the trailing slash so that a target can be appended directly; a part at the root gives an
// empty text.
std::string folder_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- workbook state

struct Workbook::State {
    std::string bytes;
    std::string name;
    WorkbookLimits limits;
    unzFile zip = nullptr;
    std::unordered_map<std::string, unz64_file_pos> entries;  // lower-case part name
    // Inflated bytes over the workbook's whole life. It is not reset between reads, so reading a
    // sheet twice counts it twice against max_total_size.
    std::uint64_t total_read = 0;

    // Runs in step with sheet_parts: the same index names a sheet and tells where it is stored.
    std::vector<std::string> sheet_names;
    std::vector<std::string> sheet_parts;  // empty when the relationship is missing
    // In file order, with escapes already decoded; cells refer to these by position.
    std::vector<std::string> shared_strings;
    std::vector<bool> date_styles;  // by cell style index
    bool date1904 = false;

    ~State() {
        // Runs before the members are destroyed, so the archive is closed while `bytes` still
        // exists. It also cleans up when load() throws halfway.
        if (zip) unzClose(zip);
    }

    [[noreturn]] void fail(const std::string& detail) const {
        throw ValueError("Cannot read workbook '" + name + "': " + detail);
    }

    bool has_part(const std::string& part) const { return entries.count(lower(part)) != 0; }

    // The uncompressed bytes of one part, within the limits.
    [[noreturn]] void fail_in(const std::string& sheet_context, const std::string& detail) const {
        if (sheet_context.empty()) fail(detail);
        throw ValueError("Cannot read sheet '" + sheet_context + "' of workbook '" + name + "': " + detail);
    }

    // Opens one part of the archive for reading in pieces; the limits are
    // checked as the bytes come, the checksum at the end.
    void open_part(const std::string& part, const std::string& sheet_context) {
        auto it = entries.find(lower(part));
        if (it == entries.end()) fail_in(sheet_context, "the archive has no part '" + part + "'");
        // A copy, because the zip call takes a pointer to non-const.
        unz64_file_pos pos = it->second;
        if (unzGoToFilePos64(zip, &pos) != UNZ_OK)
            fail_in(sheet_context, "the archive's entry '" + part + "' is damaged");
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            fail_in(sheet_context, "the archive's entry '" + part + "' is damaged");
        // Bit 0 of a zip entry's flags marks encryption.
        if (info.flag & 1) fail_in(sheet_context, "the part '" + part + "' is encrypted");
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            fail_in(sheet_context, "the part '" + part + "' uses an unsupported compression method");
        // Refuses an honest oversized entry before inflating it. The size is only declared, so
        // read_some also counts the bytes that really come out.
        if (info.uncompressed_size > limits.max_entry_size)
            fail_in(sheet_context, "the part '" + part + "' is larger than the limit of " +
                                       std::to_string(limits.max_entry_size) + " bytes");
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            fail_in(sheet_context, "the archive's entry '" + part + "' cannot be opened");
        // Starts the count for this part at zero; read_some depends on this record for its limits
        // and for its messages.
        current = {part, sheet_context, info.compressed_size, info.uncompressed_size, 0};
    }

    // Up to `size` more bytes of the open part; 0 at its end, after which
    // the part is closed.
    std::size_t read_some(char* out, std::size_t size) {
        const int n = unzReadCurrentFile(zip, out, static_cast<unsigned>(size));
        std::string problem;
        if (n < 0) {
            problem = "the part '" + current.part + "' is damaged (zip error " + std::to_string(n) + ")";
        } else if (n == 0) {
            // Closing after the last byte is what reports a checksum mismatch, so the end of a
            // part is not accepted until this succeeds.
            const int closed = unzCloseCurrentFile(zip);
            if (closed == UNZ_CRCERROR) problem = "the part '" + current.part + "' fails its checksum";
            else if (closed != UNZ_OK) problem = "the part '" + current.part + "' is damaged";
            if (problem.empty()) return 0;
        } else {
            current.used += static_cast<std::uint64_t>(n);
            total_read += static_cast<std::uint64_t>(n);
            // The limits are tested on inflated bytes, first for the part and then for the
            // workbook. The ratio counts only beyond ratio_threshold, so small, very regular parts
            // pass, and the max with 1 avoids a division by zero.
            if (current.used > limits.max_entry_size)
                problem = "the part '" + current.part + "' is larger than the limit of " +
                          std::to_string(limits.max_entry_size) + " bytes";
            else if (total_read > limits.max_total_size)
                problem = "the workbook's parts are larger than the limit of " +
                          std::to_string(limits.max_total_size) + " bytes";
            else if (current.used > limits.ratio_threshold &&
                     current.used / std::max<std::uint64_t>(current.compressed, 1) > limits.max_compression_ratio)
                problem = "the part '" + current.part + "' is compressed more than " +
                          std::to_string(limits.max_compression_ratio) + " to 1 (a zip bomb?)";
            if (problem.empty()) return static_cast<std::size_t>(n);
        }
        // At n == 0 the entry has already been closed above.
        if (n != 0) unzCloseCurrentFile(zip);
        fail_in(current.sheet, problem);
    }

    // The uncompressed bytes of one (small) part, within the limits.
    std::string read_part(const std::string& part, const std::string& sheet_context) {
        open_part(part, sheet_context);
        std::string out;
        std::size_t used = 0;
        // The declared size may lie, so it only sets the first allocation.
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(current.declared, 1u << 20)) + (1 << 16));
        for (;;) {
            // Keeps at least 64 KB free, the size asked of read_some below, and doubles the buffer
            // so that growth stays cheap.
            if (out.size() - used < (1 << 16)) out.resize(out.size() * 2);
            const std::size_t n = read_some(out.data() + used, 1 << 16);
            if (n == 0) break;
            used += n;
        }
        out.resize(used);
        return out;
    }

    // The single part being read. read_sheet also takes the declared size from here to decide
    // whether to use a second thread.
    struct OpenPart {
        std::string part, sheet;
        std::uint64_t compressed = 0, declared = 0, used = 0;
    } current;

    // Refuses DTDs and entity declarations and bounds element nesting
    // before the parser sees the text.
    void guard_xml(const std::string& xml, const std::string& part, const std::string& sheet_context) const {
        auto fail_here = [&](const std::string& detail) {
            const std::string what = "part '" + part + "': " + detail;
            if (sheet_context.empty()) fail(what);
            throw ValueError("Cannot read sheet '" + sheet_context + "' of workbook '" + name + "': " + what);
        };
        const char* p = xml.data();
        const char* end = p + xml.size();
        std::size_t depth = 0;
        auto skip_past = [&](const char* from, const char* marker) {
            // An unclosed construct yields `end`, which finishes the scan and leaves the error to
            // the parser.
            const std::size_t len = std::strlen(marker);
            const char* found = std::search(from, end, marker, marker + len);
            return found == end ? end : found + len;
        };
        while (p < end) {
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (!p) break;
            const std::size_t left = static_cast<std::size_t>(end - p);
            if (left >= 2 && p[1] == '?') {
                p = skip_past(p + 2, "?>");
            } else if (left >= 4 && std::memcmp(p, "<!--", 4) == 0) {
                p = skip_past(p + 4, "-->");
            } else if (left >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
                p = skip_past(p + 9, "]]>");
            } else if (left >= 2 && p[1] == '!') {
                fail_here("document type and entity declarations are not allowed");
            } else if (left >= 2 && p[1] == '/') {
                // Surplus end tags must not wrap the unsigned depth around.
                if (depth > 0) --depth;
                p = skip_past(p + 2, ">");
            } else {
                // An element start tag: its end is the first '>' outside
                // quoted attribute values.
                ++p;
                const char* q = p;
                char quote = 0;
                // Each '>' is only a candidate. The characters before it are checked for quotes,
                // and the quote state carries over to the next search, so in <a t="x>y"> the first
                // '>' is passed by.
                for (;;) {
                    const char* gt = static_cast<const char*>(std::memchr(q, '>', static_cast<std::size_t>(end - q)));
                    if (!gt) {
                        q = end;
                        break;
                    }
                    for (const char* x = q; x < gt; ++x) {
                        if (quote) {
                            if (*x == quote) quote = 0;
                        } else if (*x == '"' || *x == '\'') {
                            quote = *x;
                        }
                    }
                    q = gt;
                    if (!quote) break;
                    ++q;
                }
                if (q == end) break;  // the parser reports the broken tag
                // A tag ending in "/>" opens no level. q[-1] exists even for "<>", because q is at
                // least one past the '<'.
                if (q[-1] != '/' && ++depth > limits.max_xml_depth)
                    fail_here("elements are nested deeper than " + std::to_string(limits.max_xml_depth) + " levels");
                p = q + 1;
            }
        }
    }

    // The document is parsed in place and points into `xml`, so the caller's string must outlive
    // the result and stay unchanged. Callers therefore declare the text before the document.
    pugi::xml_document parse(std::string& xml, const std::string& part, const std::string& sheet_context) const {
        guard_xml(xml, part, sheet_context);
        pugi::xml_document doc;
        // parse_ws_pcdata_single keeps a text made only of blanks when it is the sole content, so
        // a string of one space survives. parse_embed_pcdata stores an element's first text in the
        // element itself, which append_text reads through node.value().
        const unsigned flags =
            pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
        const auto result = doc.load_buffer_inplace(xml.data(), xml.size(), flags, pugi::encoding_utf8);
        if (!result) {
            const std::string what = "part '" + part + "' is not valid XML (" + result.description() + " at byte " +
                                     std::to_string(result.offset) + ")";
            if (sheet_context.empty()) fail(what);
            throw ValueError("Cannot read sheet '" + sheet_context + "' of workbook '" + name + "': " + what);
        }
        return doc;
    }

    void open_archive() {
        zlib_filefunc64_def io{};
        io.zopen64_file = mem_open;
        io.zread_file = mem_read;
        io.zwrite_file = mem_write;
        io.ztell64_file = mem_tell;
        io.zseek64_file = mem_seek;
        io.zclose_file = mem_close;
        io.zerror_file = mem_error;
        // Ties the archive to the address of this member, from here until the destructor closes
        // it.
        io.opaque = &bytes;
        // The empty name is passed on to mem_open, which ignores it.
        zip = unzOpen2_64("", &io);
        if (!zip) fail("not an xlsx file (no readable zip archive)");
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) fail("not an xlsx file (damaged zip archive)");
        if (global.number_entry > limits.max_archive_entries)
            fail("the archive has more than " + std::to_string(limits.max_archive_entries) + " entries");
        int rc = unzGoToFirstFile(zip);
        std::size_t seen = 0;
        while (rc == UNZ_OK) {
            // The count in the archive's directory was checked above; this one counts the entries
            // actually met, in case the two differ.
            if (++seen > limits.max_archive_entries)
                fail("the archive has more than " + std::to_string(limits.max_archive_entries) + " entries");
            char entry_name[1024];
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(zip, &info, entry_name, sizeof entry_name, nullptr, 0, nullptr, 0) != UNZ_OK)
                fail("not an xlsx file (damaged zip archive)");
            unz64_file_pos pos{};
            if (unzGetFilePos64(zip, &pos) != UNZ_OK) fail("not an xlsx file (damaged zip archive)");
            // When two entry names differ only in case, emplace keeps the first. The stored
            // position lets open_part jump to an entry without searching.
            entries.emplace(lower(entry_name), pos);
            rc = unzGoToNextFile(zip);
        }
        // The walk must stop because the list ended; another code means the directory could not be
        // read to its end.
        if (rc != UNZ_END_OF_LIST_OF_FILE) fail("not an xlsx file (damaged zip archive)");
    }

    // Relationships of a part: id -> (type, resolved target).
    struct Relationship {
        std::string id, type, target;
    };
    std::vector<Relationship> relationships(const std::string& part) {
        const std::string dir = folder_of(part);
        // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
        const std::string rels = dir + "_rels/" + part.substr(dir.size()) + ".rels";
        std::vector<Relationship> out;
        // A part without a relationships file simply has none.
        if (!has_part(rels)) return out;
        std::string xml = read_part(rels, "");
        auto doc = parse(xml, rels, "");
        for (auto r = child(doc, "Relationships").first_child(); r; r = r.next_sibling()) {
            if (!is(r, "Relationship")) continue;
            const char* mode = attr(r, "TargetMode");
            // External targets point outside the archive and cannot be resolved to a part.
            if (mode && std::string_view(mode) == "External") continue;
            const char* id = attr(r, "Id");
            const char* target = attr(r, "Target");
            const char* type = attr(r, "Type");
            if (!id || !target) continue;
            // The target is resolved here against the source part's folder, so users of the list
            // can look it up directly. A missing type becomes an empty text, which matches no
            // kind.
            out.push_back({id, type ? type : "", resolve_part(dir, target)});
        }
        return out;
    }

    // Compares only the end of the type, since the namespace in front of it can differ. The slash
    // in `kind` makes the whole last segment count.
    static bool type_is(const std::string& type, std::string_view kind) {
        return type.size() >= kind.size() && type.compare(type.size() - kind.size(), kind.size(), kind) == 0;
    }

    // The order matters: the archive's index comes first, then the workbook part's location, then
    // its relationships, because the sheets refer to them by id. Missing string or style parts are
    // tolerated and leave their lists empty.
    void load() {
        open_archive();
        // Used when the package relationships are absent or name no office document.
        std::string workbook_part = "xl/workbook.xml";
        // The package relationships name the workbook part.
        if (has_part("_rels/.rels")) {
            std::string xml = read_part("_rels/.rels", "");
            auto doc = parse(xml, "_rels/.rels", "");
            for (auto r = child(doc, "Relationships").first_child(); r; r = r.next_sibling()) {
                const char* type = attr(r, "Type");
                const char* target = attr(r, "Target");
                if (is(r, "Relationship") && type && target && type_is(type, "/officeDocument"))
                    workbook_part = resolve_part("", target);
            }
        }
        if (!has_part(workbook_part)) fail("not an xlsx file (no workbook part)");

        std::string styles_part, strings_part;
        std::unordered_map<std::string, std::string> targets;
        for (const auto& r : relationships(workbook_part)) {
            // Sheets refer to their parts by this id, so the map has to be complete before the
            // sheets are listed.
            targets[r.id] = r.target;
            if (type_is(r.type, "/sharedStrings")) strings_part = r.target;
            if (type_is(r.type, "/styles")) styles_part = r.target;
        }

        {
            // The enclosing block frees the text and its document before the next part is loaded.
            std::string xml = read_part(workbook_part, "");
            auto doc = parse(xml, workbook_part, "");
            const auto root = child(doc, "workbook");
            if (!root) fail("the workbook part has no workbook element");
            if (const auto pr = child(root, "workbookPr")) {
                const char* d = attr(pr, "date1904");
                // Without the attribute the workbook uses the 1900 date system.
                date1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
            }
            for (auto s = child(root, "sheets").first_child(); s; s = s.next_sibling()) {
                if (!is(s, "sheet")) continue;
                const char* sheet_name = attr(s, "name");
                if (!sheet_name) fail("a sheet has no name");
                std::string part;
                // Finds the prefixed relationship id; "sheetId" is a different local name and does
                // not match.
                if (const char* id = attr(s, "id")) {
                    auto it = targets.find(id);
                    if (it != targets.end()) part = it->second;
                }
                sheet_names.emplace_back(sheet_name);
                // A sheet whose id leads nowhere is still listed, with an empty part, so the names
                // stay complete and the error comes only when that sheet is read.
                sheet_parts.push_back(part);
            }
        }

        if (!strings_part.empty() && has_part(strings_part)) {
            std::string xml = read_part(strings_part, "");
            auto doc = parse(xml, strings_part, "");
            // An item with no text is pushed as well, because leaving one out would shift the
            // index of those after it.
            for (auto si = child(doc, "sst").first_child(); si; si = si.next_sibling())
                if (is(si, "si")) shared_strings.push_back(string_item(si));
        }

        if (!styles_part.empty() && has_part(styles_part)) {
            std::string xml = read_part(styles_part, "");
            auto doc = parse(xml, styles_part, "");
            const auto root = child(doc, "styleSheet");
            std::unordered_map<int, bool> custom;
            for (auto f = child(root, "numFmts").first_child(); f; f = f.next_sibling()) {
                if (!is(f, "numFmt")) continue;
                const char* id = attr(f, "numFmtId");
                const char* code = attr(f, "formatCode");
                std::size_t n = 0;
                // The bound keeps the cast to int in range; entries with an id beyond it are
                // ignored.
                if (id && code && parse_index(id, n) && n < 100000)
                    custom[static_cast<int>(n)] = date_format_code(code);
            }
            for (auto xf = child(root, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
                if (!is(xf, "xf")) continue;
                std::size_t n = 0;
                bool date = false;
                if (const char* id = attr(xf, "numFmtId"); id && parse_index(id, n) && n < 100000) {
                    auto it = custom.find(static_cast<int>(n));
                    // A code defined in the file takes precedence over the built-in meaning of the
                    // same id.
                    date = it != custom.end() ? it->second : builtin_date_format(static_cast<int>(n));
                }
                // One flag is pushed for each xf, even without a usable id, because a cell's style
                // attribute is a position in this list.
                date_styles.push_back(date);
            }
        }
    }
};

Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These are defaulted here because destroying the unique_ptr needs the complete State. A Workbook
// that was moved from has no State, so its other methods must not be called.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open(const std::filesystem::path& path, const WorkbookLimits& limits) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The file's bytes are kept whole in memory, so the stricter of the two limits applies.
    const std::uint64_t max_size = std::min(limits.max_file_size, limits.max_total_size);
    // A failure to get the size is not reported here; the read below goes ahead with the same
    // limit.
    if (!ec && size > max_size)
        throw ValueError("Cannot read workbook '" + path.string() + "': the file is larger than the limit of " +
                         std::to_string(max_size) + " bytes");
    return from_bytes(read_file(path, max_size), path.string(), limits);
}

Workbook Workbook::from_bytes(std::string bytes, std::string name, const WorkbookLimits& limits) {
    auto state = std::make_unique<State>();
    // The bytes must be in their final place before load(), which hands their address to the zip
    // callbacks.
    state->bytes = std::move(bytes);
    state->name = std::move(name);
    state->limits = limits;
    state->load();
    return Workbook(std::move(state));
}

const std::vector<std::string>& Workbook::sheet_names() const noexcept { return state_->sheet_names; }

const std::string& Workbook::name() const noexcept { return state_->name; }

bool Workbook::has_sheet(std::string_view name) const {
    return std::find(state_->sheet_names.begin(), state_->sheet_names.end(), name) != state_->sheet_names.end();
}

// The name must match exactly, and the first of several equal names wins. The sheet is read anew
// on each call, as no table is cached.
Table Workbook::table(std::string_view sheet, Header header) const {
    const auto& names = state_->sheet_names;
    const auto it = std::find(names.begin(), names.end(), sheet);
    if (it == names.end())
        throw ValueError("Worksheet named '" + std::string(sheet) + "' not found in '" + state_->name + "'");
    return read_sheet(static_cast<std::size_t>(it - names.begin()), header);
}

Table Workbook::table(std::size_t position, Header header) const {
    if (position >= state_->sheet_names.size())
        throw IndexError("Worksheet index " + std::to_string(position) + " is out of range: '" + state_->name +
                         "' has " + std::to_string(state_->sheet_names.size()) + " sheets");
    return read_sheet(position, header);
}

// Reads the sheets in workbook order, one after another. An error in one sheet ends the whole
// call, and the tables already built are dropped.
std::vector<Table> Workbook::tables(Header header) const {
    std::vector<Table> out;
    for (std::size_t i = 0; i < state_->sheet_names.size(); ++i) out.push_back(read_sheet(i, header));
    return out;
}

namespace {

// Decodes the character data of an element: the five predefined entities,
// character references, and line ends normalised to "\n". Anything else
// after '&' is malformed (no DTD can define more entities here).
bool decode_text(const char* p, const char* end, std::string& out) {
    while (p < end) {
        const char c = *p;
        if (c == '&') {
            // Twelve bytes hold the longest form accepted here, such as "&#x10FFFF;", so a stray
            // '&' does not cause a search through a long text.
            const char* semi = static_cast<const char*>(std::memchr(p, ';', std::min<std::size_t>(12, end - p)));
            if (!semi) return false;
            const std::string_view name(p + 1, static_cast<std::size_t>(semi - p - 1));
            if (name == "lt") out += '<';
            else if (name == "gt") out += '>';
            else if (name == "amp") out += '&';
            else if (name == "quot") out += '"';
            else if (name == "apos") out += '\'';
            else if (name.size() >= 2 && name[0] == '#') {
                unsigned cp = 0;
                const bool hex = name[1] == 'x';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                auto [e, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                // Refuses empty or partly read digits, zero, values above the Unicode range and
                // surrogates, as none of these is a valid XML character.
                if (ec != std::errc() || e != digits.data() + digits.size() || digits.empty() || cp == 0 ||
                    cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    return false;
                // Beyond 0xFFFF four bytes are needed, which append_utf8 does not produce: U+1F600
                // becomes F0 9F 98 80.
                if (cp >= 0x10000) {
                    out += static_cast<char>(0xF0 | (cp >> 18));
                    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    append_utf8(out, cp);
                }
            } else {
                return false;
            }
            p = semi + 1;
        } else if (c == '\r') {
            // "\r\n" and a lone "\r" both become one "\n". A carriage return written as a
            // character reference goes through the branch above and is kept.
            out += '\n';
            ++p;
            if (p < end && *p == '\n') ++p;
        } else {
            const char* stop = p;
            while (stop < end && *stop != '&' && *stop != '\r') ++stop;
            out.append(p, static_cast<std::size_t>(stop - p));
            p = stop;
        }
    }
    return true;
}

// The elements of a sheet part that carry cells; everything else is walked
// over (and checked for well-formedness) but not read.
enum class Node : std::uint8_t { Other, Root, SheetData, Row, C, V, Is, IsRun, T };

// Works on a view, since names in the scanner's window are not null-terminated as those from
// pugixml are.
std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Cheap name tests for the hot loop (the short names are compared inline).
inline bool named(std::string_view name, char c) { return name.size() == 1 && name[0] == c; }
inline bool named(std::string_view name, std::string_view want) {
    return name.size() == want.size() && std::memcmp(name.data(), want.data(), want.size()) == 0;
}

// A short attribute value copied out of the moving window; values longer
// than any valid reference, type or style index are kept as invalid.
struct ShortText {
    // Holds up to 23 characters and the terminator, which reference_column and parse_index need.
    char text[24];
    std::uint8_t size = 0;
    bool too_long = false;
    void assign(std::string_view v) {
        too_long = v.size() >= sizeof text;
        // An overlong value is stored as empty with the flag set, so `text` is a valid string in
        // either case.
        size = too_long ? 0 : static_cast<std::uint8_t>(v.size());
        if (size > 0) std::memcpy(text, v.data(), size);
        text[size] = '\0';
    }
    std::string_view view() const { return {text, size}; }
    // An overlong value does not count as empty, so a cell with such a reference is refused
    // instead of being placed as if it had none.
    bool empty() const { return size == 0 && !too_long; }
};

}  // namespace

namespace {

// Pieces of the open part, inflated on this thread or, for a large part,
// on a second one a few pieces ahead. An error of the inflating thread is
// raised here, in order.
class Inflater {
public:
    template <class State>
    Inflater(State& state, bool threaded, std::size_t piece) : piece_(piece) {
        // Keeps a reference to the state, which must outlive this object and must not be used for
        // other reads meanwhile.
        read_ = [&state](char* out, std::size_t size) { return state.read_some(out, size); };
        // Started in the constructor's body, when the mutex, queue and flags declared after
        // worker_ already exist.
        if (threaded) worker_ = std::thread([this] { run(); });
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (worker_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Needed when the scan throws early: the worker may be waiting for room in a full
                // queue, and without this flag the join would never return.
                stop_ = true;
            }
            changed_.notify_all();
            worker_.join();
        }
    }

    // Appends the next piece to `out`; false at the end of the part.
    bool next(std::string& out) {
        // Without a worker the piece is inflated right here, on the caller's thread.
        if (!worker_.joinable()) return read_into(out);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pieces_.empty() || done_; });
        // Pieces already queued are handed out before the error is raised, so a fault in the
        // sheet's earlier text is reported first, as it would be on one thread.
        if (pieces_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return false;
        }
        out += pieces_.front();
        pieces_.pop_front();
        lock.unlock();
        // Wakes the worker, which may be waiting for the queue to shrink.
        changed_.notify_all();
        return true;
    }

private:
    bool read_into(std::string& out) {
        const std::size_t old = out.size();
        out.resize(old + piece_);
        const std::size_t n = read_(out.data() + old, piece_);
        // Cuts the text back to what was really read; at the end of the part this restores the old
        // size.
        out.resize(old + n);
        return n != 0;
    }

    void run() {
        try {
            for (;;) {
                std::string piece;
                // Inflating happens outside the lock, so the scanning thread can take pieces
                // meanwhile.
                if (!read_into(piece)) break;
                std::unique_lock<std::mutex> lock(mutex_);
                // At most eight pieces wait in the queue, which bounds the memory held when
                // scanning is slower than inflating.
                changed_.wait(lock, [this] { return pieces_.size() < 8 || stop_; });
                // Leaves without setting done_: stop_ comes from the destructor, when nobody is
                // waiting in next().
                if (stop_) return;
                pieces_.push_back(std::move(piece));
                lock.unlock();
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Exceptions must not leave the thread's function, which would end the program, so the
            // error is kept for next(). It is stored before done_ is set, so a reader that sees
            // the end also sees the error.
            error_ = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

    std::size_t piece_;
    std::function<std::size_t(char*, std::size_t)> read_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
    bool done_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
};

}  // namespace

Table Workbook::read_sheet(std::size_t position, Header header) const {
    // The unique_ptr does not pass constness on, so this const method gets a mutable State: the
    // zip position and the byte totals change during the read.
    State& st = *state_;
    const std::string& sheet = st.sheet_names[position];
    const std::string& part = st.sheet_parts[position];
    const std::string source = st.name + ", sheet '" + sheet + "'";
    auto fail = [&](const std::string& detail) -> void {
        throw ValueError("Cannot read sheet '" + sheet + "' of workbook '" + st.name + "': " + detail);
    };
    if (part.empty()) fail("the workbook does not say where the sheet is stored");

    // Sheets are the large parts: they are inflated piece by piece and
    // scanned as they come, token by token, instead of being parsed into a
    // document tree. A token cut by the end of the window waits for the
    // next piece.
    st.open_part(part, sheet);
    std::string window;
    // Together with p - begin this gives the byte position within the part for error messages.
    std::uint64_t window_offset = 0;  // offset of window[0] in the part
    bool final = false;
    // These point into `window` and are set again after each refill, since appending may move its
    // storage.
    const char* p = nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
    auto malformed = [&](const std::string& what) {
        fail("part '" + part + "' is not valid XML (" + what + " at byte " +
             std::to_string(window_offset + static_cast<std::uint64_t>(p - begin)) + ")");
    };

    std::vector<std::vector<Cell>> rows;
    // Counts the cells reserved in all rows, so that the limit applies before memory is taken.
    std::uint64_t allocated = 0;
    std::size_t widest = 1;  // widest row so far, to size the next ones at once
    // next_row and next_col are the places for a row or cell without a reference; r is the row
    // being filled.
    std::size_t next_row = 0, next_col = 0, r = 0;
    const auto& limits = st.limits;

    // Open elements: names kept in one text, since the window moves.
    struct Open {
        std::uint32_t offset, length;
        Node node;
    };
    std::vector<Open> stack;
    // The names of open elements lie end to end: after worksheet and sheetData it holds
    // "worksheetsheetData", and the second entry has offset 9 and length 9.
    std::string names;
    bool root_seen = false;

    // The cell being read.
    ShortText ref, type, style;
    std::string value, inline_text;
    bool has_value = false, has_inline = false;

    auto start_row = [&](std::string_view row_ref) {
        r = next_row;
        if (!row_ref.empty()) {
            std::size_t n = 0;
            auto [e, ec] = std::from_chars(row_ref.data(), row_ref.data() + row_ref.size(), n);
            // Row numbers in the file start at 1, so 0 is refused before the subtraction could
            // wrap.
            if (ec != std::errc() || e != row_ref.data() + row_ref.size() || n == 0)
                fail("row number '" + std::string(row_ref) + "' is not valid");
            r = n - 1;
        }
        if (r >= limits.max_rows)
            fail("row " + std::to_string(r + 1) + " is beyond the limit of " + std::to_string(limits.max_rows) +
                 " rows");
        // After a row numbered 5, r is 4 and a following row without a number becomes row 6. Rows
        // may also come out of order, since the cells are placed by r.
        next_row = r + 1;
        next_col = 0;
    };

    auto finish_cell = [&]() {
        std::size_t col = next_col;
        // A valid reference replaces the running column. Its row digits are only checked for form;
        // the cell goes into the row that contains it.
        if (!ref.empty() && (ref.too_long || !reference_column(ref.text, col)))
            fail("cell reference '" + std::string(ref.too_long ? "(too long)" : ref.text) + "' is not valid");
        if (col >= limits.max_columns)
            fail("cell " + cell_reference(r, col) + " is beyond the limit of " + std::to_string(limits.max_columns) +
                 " columns");
        // Moves on even when the cell turns out empty, so a blank still takes its place before
        // cells without a reference.
        next_col = col + 1;
        auto bad = [&](const std::string& what) { fail("cell " + cell_reference(r, col) + ": " + what); };

        if (type.too_long) fail("cell " + cell_reference(r, col) + ": unknown cell type");
        const std::string_view t = type.empty() ? std::string_view("n") : type.view();
        Cell cell;
        // A missing type means a number. A cell without a value also comes here, unless it is an
        // inline string, and stays empty whatever its type says.
        if (named(t, 'n') || (!has_value && !named(t, "inlineStr"))) {
            // Numbers first: they are most cells.
            if (has_value && !value.empty()) {
                double number = 0;
                bool integral = false;
                if (!parse_number(value, number, integral)) bad("'" + value + "' is not a number");
                std::size_t s = 0;
                // A style that is missing, unreadable or beyond the list gives a plain number.
                const bool date = !style.empty() && !style.too_long && parse_index(style.text, s) &&
                                  s < st.date_styles.size() && st.date_styles[s];
                cell = date ? Cell::date(number, st.date1904) : Cell::number(number, integral);
            }
        } else if (t == "inlineStr") {
            // The text of the <is> element wins; a value in <v> is used when there is none. Moving
            // is fine because both buffers are cleared at the next cell.
            if (has_inline) cell = Cell::text(unescape_ooxml(std::move(inline_text)));
            else if (has_value) cell = Cell::text(unescape_ooxml(std::move(value)));
        } else if (!has_value || value.empty()) {
            // No value (a styled blank, or a formula never calculated).
        } else if (t == "s") {
            std::size_t index = 0;
            if (!parse_index(value.c_str(), index) || index >= st.shared_strings.size())
                bad("shared string '" + value + "' does not exist (the workbook has " +
                    std::to_string(st.shared_strings.size()) + ")");
            // Copied, since several cells may refer to the same string. It was unescaped when the
            // list was loaded.
            cell = Cell::text(st.shared_strings[index]);
        } else if (t == "str") {
            cell = Cell::text(unescape_ooxml(std::move(value)));
        } else if (t == "b") {
            const std::string_view b = trim(value);
            if (b == "1" || b == "true") cell = Cell::boolean(true);
            else if (b == "0" || b == "false") cell = Cell::boolean(false);
            else bad("'" + value + "' is not a boolean");
        } else if (t == "e") {
            cell = Cell::error(std::string(trim(value)));
        } else if (t == "d") {
            double serial = 0;
            if (!parse_iso_date(value, st.date1904, serial)) bad("'" + value + "' is not a date");
            cell = Cell::date(serial, st.date1904);
        } else {
            bad("unknown cell type '" + std::string(t) + "'");
        }
        // Blank cells are not stored, so they cost no memory and do not widen the table.
        if (cell.is_empty()) return;

        // Skipped rows become empty vectors here, which keeps a row's index equal to its place in
        // the sheet.
        if (r >= rows.size()) rows.resize(r + 1);
        auto& cells = rows[r];
        if (col >= cells.size()) {
            // Count what is allocated, not what is used: rows are padded to
            // the widest in the end anyway.
            const std::size_t before = cells.capacity();
            if (col + 1 > before) {
                // A new row starts with the widest width so far, and a fuller one doubles. With a
                // capacity of 10, column 10 needs 11 cells; 20 are reserved and 10 more are
                // counted, unless max_columns is lower.
                const std::size_t wanted =
                    std::max(col + 1, std::min(before == 0 ? widest : 2 * before, limits.max_columns));
                allocated += wanted - before;
                // Checked before the reserve, so a sheet over the limit fails without taking the
                // memory.
                if (allocated > limits.max_cells)
                    fail("the sheet has more than " + std::to_string(limits.max_cells) + " cells");
                cells.reserve(wanted);
            }
            cells.resize(col + 1);
            widest = std::max(widest, cells.size());
        }
        cells[col] = std::move(cell);
    };

    // Moves p past `marker`; false when the window ends first.
    auto skip_past = [&](const char* marker) {
        const std::size_t len = std::strlen(marker);
        const char* found = std::search(p, end, marker, marker + len);
        if (found == end) return false;
        p = found + len;
        return true;
    };
    auto top = [&]() { return stack.empty() ? Node::Other : stack.back().node; };

    // One token from p: text, a comment, CDATA, an end tag or a start tag.
    // Returns false, with nothing consumed or changed, when the window ends
    // inside the token and more input may follow.
    auto token = [&]() -> bool {
        const char* const token_start = p;
        auto need_more = [&](const char* what) {
            if (!final) {
                // Takes back any progress, so the same token is scanned from its start once more
                // input has arrived.
                p = token_start;
                return false;
            }
            // At the end of the part nothing more can come, so the cut token is an error.
            // malformed throws, and the return after it only satisfies the compiler.
            malformed(std::string("unterminated ") + what);
            return false;
        };
        if (*p != '<') {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            // Text waits until the next '<' is in view. An entity or a "\r\n" pair is thus not
            // split, and no part of the text is appended twice.
            if (!lt && !final) return need_more("text");
            const char* stop = lt ? lt : end;
            if (!stack.empty()) {
                const Node n = stack.back().node;
                // Only text inside <v> and <t> is kept. It is appended rather than assigned,
                // because comments or CDATA can break it into several tokens.
                std::string* target = n == Node::V ? &value : n == Node::T ? &inline_text : nullptr;
                if (target && !decode_text(p, stop, *target)) malformed("undefined entity");
                // Text that is not kept is still checked for bad entities, but only when it
                // contains an '&'.
                if (!target && std::memchr(p, '&', static_cast<std::size_t>(stop - p))) {
                    std::string ignored;
                    if (!decode_text(p, stop, ignored)) malformed("undefined entity");
                }
            } else {
                for (const char* x = p; x < stop; ++x)
                    if (!is_space(*x)) malformed("text outside the root element");
            }
            p = stop;
            return true;
        }
        const std::size_t left = static_cast<std::size_t>(end - p);
        // Nine bytes is the length of "<![CDATA[", so the prefix tests below can tell the kinds of
        // markup apart. At the end of the part fewer may be left.
        if (left < 9 && !final) return need_more("tag");
        if (left >= 2 && p[1] == '?') {
            p += 2;
            return skip_past("?>") || need_more("processing instruction");
        }
        if (left >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            p += 4;
            return skip_past("-->") || need_more("comment");
        }
        if (left >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            p += 9;
            const char* from = p;
            if (!skip_past("]]>")) return need_more("CDATA section");
            if (stack.empty()) malformed("CDATA outside the root element");
            const Node n = top();
            if (n == Node::V || n == Node::T) {
                std::string& target = n == Node::V ? value : inline_text;
                // p stands after "]]>", so the content ends at p - 3. Entities have no meaning in
                // CDATA, and only line ends are normalised.
                for (const char* x = from; x < p - 3; ++x) {
                    if (*x == '\r') {
                        target += '\n';
                        if (x + 1 < p - 3 && x[1] == '\n') ++x;
                    } else {
                        target += *x;
                    }
                }
            }
            return true;
        }
        // Comments and CDATA were handled above, so what still starts with "<!" is a declaration.
        // guard_xml applies the same rule to the parts parsed as documents.
        if (left >= 2 && p[1] == '!')
            fail("part '" + part + "': document type and entity declarations are not allowed");
        if (left >= 2 && p[1] == '/') {
            const char* name_start = p + 2;
            const char* q = name_start;
            while (q < end && *q != '>' && !is_space(*q)) ++q;
            const std::string_view name(name_start, static_cast<std::size_t>(q - name_start));
            while (q < end && is_space(*q)) ++q;
            if (q >= end) return need_more("end tag");
            if (*q != '>') malformed("unterminated end tag");
            // The full name is compared, prefix included, as XML requires.
            if (stack.empty() || std::string_view(names).substr(stack.back().offset, stack.back().length) != name)
                malformed("mismatched end tag");
            const Node n = stack.back().node;
            // Cuts this element's name off the shared text; it is the last one there because
            // elements close in reverse order.
            names.resize(stack.back().offset);
            stack.pop_back();
            p = q + 1;
            // At the end tag the attributes and the value are all known, so the cell is evaluated
            // now.
            if (n == Node::C) finish_cell();
            return true;
        }

        // A start tag: name, attributes, then '>' or "/>". Nothing changes
        // until the whole tag is in the window.
        const char* name_start = p + 1;
        const char* q = name_start;
        while (q < end && *q != '>' && *q != '/' && !is_space(*q)) ++q;
        if (q >= end) return need_more("start tag");
        const std::string_view name(name_start, static_cast<std::size_t>(q - name_start));
        if (name.empty()) malformed("empty element name");
        // What an element means depends on its parent, so a <v> or <row> in another place stays
        // Other and its text is not kept.
        const Node parent = top();
        const std::string_view local = local_name(name);
        Node node = Node::Other;
        if (stack.empty()) {
            if (root_seen) malformed("a second root element");
            // Chart and dialog sheets are accepted as roots; without a sheetData element they give
            // a table with no cells.
            if (local != "worksheet" && local != "chartsheet" && local != "dialogsheet")
                fail("part '" + part + "' is not a worksheet");
            node = Node::Root;
        } else if (parent == Node::Row) {
            if (named(local, 'c')) node = Node::C;
        } else if (parent == Node::C) {
            if (named(local, 'v')) node = Node::V;
            else if (named(local, "is")) node = Node::Is;
        } else if (parent == Node::SheetData) {
            if (named(local, "row")) node = Node::Row;
        } else if (parent == Node::Is) {
            // Phonetic runs match neither name and become Other, so a <t> inside them is ignored,
            // as in string_item.
            if (named(local, 'r')) node = Node::IsRun;
            else if (named(local, 't')) node = Node::T;
        } else if (parent == Node::IsRun) {
            if (named(local, 't')) node = Node::T;
        } else if (parent == Node::Root && named(local, "sheetData")) {
            node = Node::SheetData;
        }
        // Views into the window, valid until it is refilled; those of a cell are copied below
        // because its end tag may arrive with a later piece.
        std::string_view row_ref, c_ref, c_type, c_style;
        bool self_closing = false;
        for (;;) {
            while (q < end && is_space(*q)) ++q;
            if (q >= end) return need_more("start tag");
            if (*q == '>') {
                ++q;
                break;
            }
            if (*q == '/') {
                if (q + 1 >= end) return need_more("start tag");
                if (q[1] != '>') malformed("stray '/' in a start tag");
                self_closing = true;
                q += 2;
                break;
            }
            const char* attr_start = q;
            while (q < end && *q != '=' && !is_space(*q) && *q != '>' && *q != '/') ++q;
            const std::string_view attr_name(attr_start, static_cast<std::size_t>(q - attr_start));
            while (q < end && is_space(*q)) ++q;
            if (q >= end) return need_more("start tag");
            if (attr_name.empty() || *q != '=') malformed("attribute without a value");
            ++q;
            while (q < end && is_space(*q)) ++q;
            if (q >= end) return need_more("start tag");
            if (*q != '"' && *q != '\'') malformed("unquoted attribute value");
            const char quote = *q++;
            const char* value_start = q;
            // Only the quote that opened the value can close it, so the other quote and '>' may
            // appear inside.
            q = static_cast<const char*>(std::memchr(q, quote, static_cast<std::size_t>(end - q)));
            if (!q) {
                q = end;
                return need_more("attribute value");
            }
            const std::string_view attr_value(value_start, static_cast<std::size_t>(q - value_start));
            ++q;
            if (attr_value.find('<') != std::string_view::npos) malformed("'<' in an attribute value");
            if (node == Node::C || node == Node::Row) {
                // The attributes read here never hold entities in practice;
                // one that does is not a valid reference or type.
                const std::string_view a = local_name(attr_name);
                if (node == Node::Row && named(a, 'r')) row_ref = attr_value;
                else if (node == Node::C && named(a, 'r')) c_ref = attr_value;
                else if (node == Node::C && named(a, 't')) c_type = attr_value;
                else if (node == Node::C && named(a, 's')) c_style = attr_value;
            }
        }
        // The whole tag has been read, so the changes of state below cannot be undone by a retry.
        p = q;
        if (node == Node::Root) root_seen = true;
        if (node == Node::Row) start_row(row_ref);
        if (node == Node::C) {
            // Resets what the previous cell left behind. Attributes that are absent give empty
            // texts, which finish_cell reads as "not given".
            ref.assign(c_ref);
            type.assign(c_type);
            style.assign(c_style);
            value.clear();
            inline_text.clear();
            has_value = has_inline = false;
        }
        // Set at the start tag, so an empty <v/> counts as a value with no text.
        if (node == Node::V) has_value = true;
        if (node == Node::Is) has_inline = true;
        if (self_closing) {
            // A self-closing cell has no end tag to trigger this, and it is never pushed on the
            // stack.
            if (node == Node::C) finish_cell();
        } else {
            if (stack.size() >= limits.max_xml_depth)
                fail("part '" + part + "': elements are nested deeper than " + std::to_string(limits.max_xml_depth) +
                     " levels");
            // The offset is the length of `names` before the append, so the entry must be pushed
            // first.
            stack.push_back({static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()), node});
            names.append(name);
        }
        return true;
    };

    // 256 KB per piece. A part that declares more than four of them, 1 MB, is inflated on a second
    // thread.
    constexpr std::size_t kPiece = 1 << 18;
    // A large part inflates on a second thread while this one scans.
    Inflater inflater(st, st.current.declared > 4 * kPiece, kPiece);
    bool first_piece = true;
    std::size_t piece = kPiece;
    for (;;) {
        // Takes a whole piece (more when a token outgrew the window, so
        // that a long token is not rescanned for every piece).
        for (std::size_t got = 0; !final && got < piece;) {
            const std::size_t old = window.size();
            // One call may bring less than a piece, so the loop gathers until enough has come or
            // the part ends.
            final = !inflater.next(window);
            got += window.size() - old;
        }
        begin = window.data();
        p = begin;
        end = begin + window.size();
        // Skips a UTF-8 byte order mark, which may stand only at the very start of the part.
        if (first_piece && window.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        first_piece = false;
        while (p < end && token()) {
        }
        // With the last input in place a token either completes or throws, so the whole window has
        // been consumed.
        if (final) break;
        // Keep the unfinished token for the next piece.
        const auto used = static_cast<std::size_t>(p - begin);
        // Nothing consumed means one token fills the window. The next read then adds as much as is
        // already there, so the window doubles from 256 KB to 512 KB to 1 MB until the token fits.
        piece = used == 0 ? std::max(kPiece, window.size()) : kPiece;
        window.erase(0, used);
        // Keeps byte positions in messages relative to the part, not to the shortened window.
        window_offset += used;
    }
    // An empty part or one cut off between tokens raises no error in token(), so both cases are
    // caught here.
    if (!root_seen) malformed("no root element");
    if (!stack.empty()) malformed("unexpected end of the document");

    // Trailing empty cells never reach a row, so a row's size is its width.
    std::size_t width = 0;
    for (const auto& cells : rows) width = std::max(width, cells.size());
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    // Counts the cells after padding, gaps included: one cell in row 1000000 and another in column
    // 100 would make 100 million, although few were stored so far.
    if (static_cast<std::uint64_t>(rows.size()) * width > limits.max_cells)
        fail("the sheet has more than " + std::to_string(limits.max_cells) + " cells");
    // The header is the sheet's first row even when that is blank, because gaps keep their rows. A
    // sheet without cells gives a table with no columns.
    return TableBuilder::build(std::move(rows), width, header == Header::FirstRow, source);
}

std::vector<std::string> read_sheet_names(const std::filesystem::path& path) {
    // The names are copied into the result before the temporary workbook is destroyed.
    return Workbook::open(path).sheet_names();
}

Table read_sheet(const std::filesystem::path& path, std::string_view sheet, Header header) {
    // Opens and indexes the file for this one sheet. To read several sheets, keeping one Workbook
    // avoids loading the shared strings and styles each time.
    return Workbook::open(path).table(sheet, header);
}

Table read_sheet(const std::filesystem::path& path, std::size_t position, Header header) {
    return Workbook::open(path).table(position, header);
}

}  // namespace platform
