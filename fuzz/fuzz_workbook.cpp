// Feeds arbitrary bytes to the xlsx reader: every outcome must be a table
// or a platform error, within the limits.
//
// An input that starts with "PK" is taken as a whole file. Any other input
// is one part of an otherwise valid package, so that the mutations reach
// the XML readers instead of dying in the zip layer: its first byte picks
// the part (0 the sheet, 1 the shared strings, 2 the styles, 3 the workbook
// part), the rest is the part's content.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <zlib.h>

#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"

namespace {

const char* const kRelsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Appends the low 16 bits of v, low byte first, the byte order zip records use. Higher bits are
// dropped: 0x12345 goes out as 45 23.
void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so the whole value is little-endian: 0x04034b50 goes out as 50 4B 03 04, which
// begins with the "PK" of a zip file.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip archive with every part stored uncompressed.
std::string stored_zip(const std::map<std::string, std::string>& parts) {
    // out takes each part's local header and data, while central gathers the matching directory
    // entries. The directory has to follow all the parts, so it is appended after the loop.
    std::string out, central;
    for (const auto& [name, data] : parts) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // Taken before the local header is written, because the directory entry must point at the
        // header's first byte. The first part gets 0.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, static_cast<std::uint32_t>(data.size()));
        // The same size twice, compressed and uncompressed: a stored part has no compression to
        // tell them apart.
        put32(out, static_cast<std::uint32_t>(data.size()));
        put16(out, static_cast<unsigned>(name.size())), put16(out, 0);
        out += name;
        out += data;
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0), put16(central, 0);
        put16(central, 0);
        put32(central, crc), put32(central, static_cast<std::uint32_t>(data.size()));
        put32(central, static_cast<std::uint32_t>(data.size()));
        put16(central, static_cast<unsigned>(name.size())), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central += name;
    }
    // Read before central is appended, so that it marks where the directory starts.
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<unsigned>(parts.size())), put16(out, static_cast<unsigned>(parts.size()));
    put32(out, static_cast<std::uint32_t>(central.size())), put32(out, central_offset);
    put16(out, 0);
    return out;
}

// Builds the valid package and then replaces one part, so the rest still leads the reader to the
// mutated content.
std::string package_with(unsigned which, const std::string& content) {
    const std::string ns = kRelsNs;
    std::map<std::string, std::string> parts;
    parts["_rels/.rels"] = "<Relationships><Relationship Id=\"rId1\" Type=\"" + ns +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"" + ns +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + ns +
        "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + ns +
        "/styles\" Target=\"styles.xml\"/></Relationships>";
    parts["xl/workbook.xml"] = "<workbook xmlns:r=\"" + ns +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    parts["xl/sharedStrings.xml"] = "<sst><si><t>a</t></si><si><r><t>b</t></r></si></sst>";
    parts["xl/styles.xml"] =
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
    // The cells lean on the other parts: A1 and D1 use shared strings 0 and 1, the plain "a" and
    // the run "b"; B1 and C1 use styles 1 and 2, date formats 14 and 164. Mutated strings or
    // styles therefore have cells that refer to them.
    parts["xl/worksheets/sheet1.xml"] =
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000.5</v></c>"
        "<c r=\"C1\" s=\"2\"><v>1</v></c><c r=\"D1\" t=\"s\"><v>1</v></c></row></sheetData></worksheet>";
    // The order is part of the input format: changing it gives saved inputs another meaning.
    static const char* const names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                        "xl/workbook.xml"};
    // Only the low two bits choose, so every byte is a valid selector: 6 picks entry 2, the
    // styles.
    parts[names[which & 3]] = content;
    return stored_zip(parts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::WorkbookLimits limits;
    limits.max_entry_size = 32u << 20;
    limits.max_total_size = 64u << 20;
    limits.ratio_threshold = 1u << 20;
    limits.max_cells = 2'000'000;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The size test comes first, so neither byte is read past the end. A lone "P" is a selector:
    // 0x50 & 3 is 0, a sheet with empty content.
    if (!(size >= 2 && data[0] == 'P' && data[1] == 'K')) {
        if (size == 0) return 0;
        bytes = package_with(data[0], bytes.substr(1));
    }
    try {
        auto workbook = platform::Workbook::from_bytes(std::move(bytes), "fuzz", limits);
        for (std::size_t i = 0; i < workbook.sheet_names().size(); ++i) {
            // Caught per sheet, so a sheet that is refused does not keep the later ones from being
            // read.
            try {
                const auto table = workbook.table(i);
                for (const auto& row : table.rows())
                    for (const auto& cell : row) (void)cell.str();
                for (const auto& cell : table.header()) (void)cell.str();
            } catch (const platform::Error&) {
            }
        }
    } catch (const platform::Error&) {
    }
    return 0;
}
