/*
 * Turns a map of part names to contents into a deflated archive on disk. A test wraps its row
 * markup with sheet_xml, passes that to package, changes the returned map if it wants an odd file,
 * and writes it with write_zip to a path such as one under scratch_dir.
 */
#pragma once
// Builds small xlsx packages part by part, for files no spreadsheet program
// would write.

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include <zip.h>

#include "tests/support/test_folder.h"

namespace platform::test {

// One folder for the process, kept through a test and removed once it passed.
inline std::filesystem::path scratch_dir() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("torvalin_workbook_" + std::to_string(::getpid()));
    // An existing folder is no error here, so repeated calls give the same path.
    std::filesystem::create_directories(dir);
    test_support::detail::FolderSweeper::installed().add(dir);
    return dir;
}

inline void write_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& parts) {
    // Mode 0 creates the archive anew, replacing a file already at this path.
    zipFile zf = zipOpen64(path.string().c_str(), 0);
    // Entries go in by sorted part name, not in the order they were added to the map.
    for (const auto& [name, data] : parts) {
        zip_fileinfo zi{};
        zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0);
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

// A one-sheet package ("Sheet1") around `sheet_xml`; `extra` adds or
// replaces parts.
inline std::map<std::string, std::string> package(const std::string& sheet_xml, bool with_shared_strings_rel = false) {
    const std::string ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::map<std::string, std::string> parts;
    parts["_rels/.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" + ns + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                           "</Relationships>";
    // The r:id here must match a relationship Id in xl/_rels/workbook.xml.rels, which leads to the
    // sheet part.
    parts["xl/workbook.xml"] =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + ns +
        "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // Targets are relative to xl/, so this one names xl/worksheets/sheet1.xml.
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // Adds only the relationship; a caller that wants the part itself puts xl/sharedStrings.xml in
    // the returned map.
    if (with_shared_strings_rel)
        rels += "<Relationship Id=\"rId2\" Type=\"" + ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    parts["xl/worksheets/sheet1.xml"] = sheet_xml;
    return parts;
}

// The rows go in unescaped, so a test can pass any markup; an empty string gives an empty
// sheetData.
inline std::string sheet_xml(const std::string& rows) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

}  // namespace platform::test
