/*
 * Packs a parameters workbook and the model, constraints and regulatory files it names into one
 * zip archive. export_simulation_files drives the steps: it loads the workbook, checks that the
 * names are plain and the files exist, settles the destination, copies everything into a new
 * temporary folder and zips that folder. The archive is written under a provisional name next to
 * its destination and renamed at the end. The name check must precede the steps that join those
 * names to the data folders. A failure while copying or archiving removes the temporary folder and
 * the provisional file, then passes the error on.
 */
#include "morvex/results/export_simulation_files.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/loader/parameters_loader_excel.h"
#include "morvex/parameter_setup/loader/sheet_row.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace fs = std::filesystem;

namespace {

// Removes each ".xlsx" wherever it stands, not just at the end, and searches again from the start
// after each cut: "a.xlsx.xlsx" becomes "a". Case counts, so "A.XLSX" stays whole.
std::string without_xlsx(std::string name) {
    for (std::size_t at; (at = name.find(".xlsx")) != std::string::npos;) name.erase(at, 5);
    return name;
}

// Local time to the second, with no colon or slash, so it can be part of a file name. The result
// has 19 characters and fits the buffer with its terminator.
std::string time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return stamp;
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as a taken name. An error while looking, such as a denied folder, gives false.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Raises a ValueError for `name` with its place in the workbook.
[[noreturn]] void refuse_name(const ParametersLoaderExcel& loader, const std::string& sheet_key,
                              const std::string& column, std::int64_t row_number, const std::string& name) {
    CellPlace place;
    place.sheet = paths::env(sheet_key);
    place.row_number = row_number;
    place.column = column;
    // The sheet is read again only to find the column's position for the error's place; a heading
    // that is not found falls back to position 0.
    const platform::Table table = platform::read_sheet(loader.parameters_file_path, place.sheet);
    place.column_position = table.find_column(column).value_or(0);
    // Thrown and caught on the spot so that rethrow_with_place runs inside a handler, with this
    // error as the current exception.
    try {
        throw platform::ValueError("The file name '" + name + "' in column '" + column +
                                   "' should be a plain file name, without a folder part.");
    } catch (const platform::Error&) {
        rethrow_with_place(loader.parameters_file_path, place);
    }
}

void copy_into(const fs::path& file, const fs::path& folder) {
    // The file keeps its own name in the folder. Overwriting matters when two organisms name the
    // same model: the second copy replaces the first instead of raising.
    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
}

// Adds one entry to an open archive; a null `file` means a folder entry, stored without data. Any
// failure to open, read, write or close raises an IOError naming the archive and the entry.
void write_entry(zipFile zip, const std::string& name, const fs::path* file, const std::string& archive) {
    const auto fail = [&] { throw platform::IOError("Cannot write archive '" + archive + "': entry '" + name + "'"); };
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<unsigned>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<unsigned>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<unsigned>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<unsigned>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<unsigned>(local.tm_mon);
    // std::tm counts years from 1900, while the archive library takes the full year here. Months
    // count from 0 in both, so tm_mon passes unchanged.
    info.tmz_date.tm_year = static_cast<unsigned>(local.tm_year + 1900);
    // A folder entry: the trailing slash and the MS-DOS folder attribute.
    if (!file) info.external_fa = 0x10;
    // The last argument, 1, turns on the zip64 form, which an entry of 4 GiB or more needs.
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, file ? Z_DEFLATED : 0,
                              file ? Z_DEFAULT_COMPRESSION : 0, 1) != ZIP_OK)
        fail();
    bool ok = true;
    if (file) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) ok = false;
        std::vector<char> buffer(1 << 16);
        // The last read usually comes up short and sets eof and fail, but its bytes are still
        // written because gcount is used. A file of 70,000 bytes goes out as 65,536 and then
        // 4,464.
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto n = static_cast<unsigned>(in.gcount());
            if (n > 0 && zipWriteInFileInZip(zip, buffer.data(), n) != ZIP_OK) ok = false;
        }
        // End of file also sets the fail bit, so only bad() tells a real read error from a normal
        // end.
        if (in.bad()) ok = false;
    }
    // Closed even after a failed read or write, so the entry is not left open when the error is
    // raised.
    if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
    if (!ok) fail();
}

// Lists one level of a folder: its subfolders when `folders` is true, else everything that is not
// a folder. Directory iteration has no fixed order, so sorting gives the archive a repeatable one.
std::vector<fs::path> sorted_entries(const fs::path& folder, bool folders) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory() == folders) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

// Raises for the first name that carries a folder part, giving its place in the workbook. It has
// to run before the names are joined to the data folders, since joining an absolute path with `/`
// discards the folder on the left. The two regulatory names are optional, and an empty one is
// skipped.
void check_plain_file_names(const ParametersLoaderExcel& parameters_file_loader) {
    const auto& organisms = parameters_file_loader.organism_simulation_parameters();
    // One record per data row, in row order: the first is worksheet row 2.
    for (std::size_t i = 0; i < organisms.size(); ++i) {
        const auto row = static_cast<std::int64_t>(i) + 2;
        if (!is_plain_file_name(organisms[i].model_file_name()))
            refuse_name(parameters_file_loader, "ORGANISMS_SHEET_NAME", "Model file name", row,
                        organisms[i].model_file_name());
        if (!is_plain_file_name(organisms[i].model_constraints_file_name()))
            refuse_name(parameters_file_loader, "ORGANISMS_SHEET_NAME", "Model constraints file name", row,
                        organisms[i].model_constraints_file_name());
    }
    const std::string& network = parameters_file_loader.regulatory_network_file_name();
    if (!network.empty() && !is_plain_file_name(network))
        refuse_name(parameters_file_loader, "REGULATORY_SHEET_NAME", "Regulatory network file", 2, network);
    const std::string& values = parameters_file_loader.initial_values_file_name();
    if (!values.empty() && !is_plain_file_name(values))
        refuse_name(parameters_file_loader, "REGULATORY_SHEET_NAME", "Initial values file", 2, values);
}

// Collects the missing names instead of stopping at the first, so the caller can report them
// together. A file named by two organisms and missing is listed twice.
std::vector<std::string> check_missing_files(const ParametersLoaderExcel& parameters_file_loader) {
    std::vector<std::string> not_found_files;
    for (const auto& organism : parameters_file_loader.organism_simulation_parameters()) {
        if (!path_exists(fs::path(paths::models_dir()) / organism.model_file_name()))
            not_found_files.push_back(organism.model_file_name());
        if (!path_exists(fs::path(paths::constraints_dir()) / organism.model_constraints_file_name()))
            not_found_files.push_back(organism.model_constraints_file_name());
    }
    for (const std::string* name : {&parameters_file_loader.regulatory_network_file_name(),
                                    &parameters_file_loader.initial_values_file_name()})
        if (!name->empty() && !path_exists(fs::path(paths::regnets_dir()) / *name)) not_found_files.push_back(*name);
    return not_found_files;
}

std::string create_temp_folder_with_subfolders(const std::string& parameters_file_name,
                                               const std::vector<std::string>& subfolders) {
    const std::string stem = without_xlsx(parameters_file_name) + "_" + time_stamp();
    const fs::path temp_dir = paths::temp_dir();
    fs::create_directories(temp_dir);
    fs::path temp_folder = temp_dir / stem;
    // Two exports of one workbook in one second: the later gets its own folder.
    for (int n = 2; !fs::create_directory(temp_folder); ++n) temp_folder = temp_dir / (stem + "_" + std::to_string(n));
    for (const auto& subfolder : subfolders) fs::create_directory(temp_folder.string() + "/" + subfolder);
    return temp_folder.string();
}

// The subfolder names written here must be among those the temporary folder was created with,
// because copying a file does not create its folder.
void copy_files_to_temp_folder(const ParametersLoaderExcel& parameters_file_loader,
                               const std::string& parameters_file_path, const std::string& temp_folder) {
    const fs::path folder(temp_folder);
    copy_into(parameters_file_path, folder);
    for (const auto& organism : parameters_file_loader.organism_simulation_parameters()) {
        copy_into(fs::path(paths::models_dir()) / organism.model_file_name(), folder / "sbml_models");
        copy_into(fs::path(paths::constraints_dir()) / organism.model_constraints_file_name(),
                  folder / "model_constraints");
    }
    for (const std::string* name : {&parameters_file_loader.regulatory_network_file_name(),
                                    &parameters_file_loader.initial_values_file_name()})
        if (!name->empty()) copy_into(fs::path(paths::regnets_dir()) / *name, folder / "regulatory_networks");
}

// Writes the folder's own files first, then for each subfolder an entry ending in "/" followed by
// its files. It goes one level deep: folders inside a subfolder are not added.
void write_folder_archive(const std::string& folder, const std::string& archive_path) {
    zipFile zip = zipOpen64(archive_path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) throw platform::IOError("Cannot write archive '" + archive_path + "': cannot create the file");
    try {
        for (const auto& file : sorted_entries(folder, false))
            write_entry(zip, file.filename().string(), &file, archive_path);
        for (const auto& sub : sorted_entries(folder, true)) {
            const std::string prefix = sub.filename().string() + "/";
            write_entry(zip, prefix, nullptr, archive_path);
            for (const auto& file : sorted_entries(sub, false))
                write_entry(zip, prefix + file.filename().string(), &file, archive_path);
        }
    } catch (...) {
        // Releases the handle and the file before the error goes on. The result is ignored, since
        // the first error is the one to report.
        zipClose(zip, nullptr);
        throw;
    }
    // Closing writes the archive's central directory, without which the file cannot be opened as a
    // zip, so a failure here counts as a failed export.
    if (zipClose(zip, nullptr) != ZIP_OK)
        throw platform::IOError("Cannot write archive '" + archive_path + "': cannot finish the file");
}

namespace {

bool ends_with_zip(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ending = name.substr(name.size() - 4);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".zip";
}

// Where an export to a path that names no folder goes: that path, with
// ".zip" added when it lacks it. Its folder must exist; a file there is
// refused unless `replace`, anything else there always.
fs::path archive_target(const std::string& export_path, bool replace) {
    fs::path target(export_path);
    // Appended, not substituted: "out.v2" becomes "out.v2.zip", and "out.ZIP" stays as it is.
    if (!ends_with_zip(target.filename().string())) target += ".zip";
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw platform::FileNotFoundError("The folder to write '" + target.filename().string() +
                                          "' into does not exist: " + folder.string());
    // Does not follow links, so a link at the target is not a regular file and is refused below
    // even when `replace` is set.
    const fs::file_status status = fs::symlink_status(target, ec);
    if (!fs::exists(status)) return target;
    if (!fs::is_regular_file(status))
        throw platform::FileExistsError("'" + target.string() + "' already exists and is not a file: it cannot be "
                                        "replaced by the archive.");
    if (!replace)
        throw platform::FileExistsError("A file with the same name '" + target.filename().string() +
                                        "' already exists: " + target.string() +
                                        ". Please rename the file or delete the existing file first.");
    return target;
}

}  // namespace

void export_simulation_files(const std::string& parameters_file_path, const std::string& export_path, bool replace) {
    // Left to run on, an empty path would become a file named ".zip" in the current folder.
    if (export_path.empty()) throw platform::ValueError("The export folder of the simulation files is not given.");
    const std::string parameters_file_name = fs::path(parameters_file_path).filename().string();
    // Where the loader will look for it; missing, it is said once, not by
    // every check of the loader's.
    const fs::path workbook = fs::path(parameters_file_path).is_absolute()
                                  ? fs::path(parameters_file_path)
                                  : fs::path(paths::data_dir()) / parameters_file_path;
    std::error_code missing;
    if (!fs::is_regular_file(workbook, missing)) {
        logger().error("File not found: " + workbook.string());
        throw platform::FileNotFoundError("The parameters workbook to export does not exist: '" + workbook.string() +
                                          "'");
    }
    // The loader resolves the path as given; the file it checks is the one copied.
    ParametersLoaderExcel loader(parameters_file_path);
    loader.load_all_parameters();
    check_plain_file_names(loader);
    const std::vector<std::string> not_found_files = check_missing_files(loader);
    if (!not_found_files.empty()) {
        std::string message = "The following files are missing: ";
        for (std::size_t i = 0; i < not_found_files.size(); ++i) message += (i ? "\n" : "") + not_found_files[i];
        throw platform::FileNotFoundError(message);
    }
    // Into a folder under a name of its own, or to a file of the caller's:
    // either is settled before anything is written.
    const bool into_folder = fs::is_directory(export_path);
    // The target stays empty for a folder export, because the archive's name comes from the
    // temporary folder, which does not exist yet.
    const fs::path target = into_folder ? fs::path() : archive_target(export_path, replace);

    const fs::path temp_folder = create_temp_folder_with_subfolders(parameters_file_name, SUBFOLDERS);
    fs::path partial;
    try {
        copy_files_to_temp_folder(loader, loader.parameters_file_path, temp_folder.string());
        fs::path destination = target;
        if (into_folder) {
            const std::string stem = temp_folder.filename().string();
            destination = fs::path(export_path) / (stem + ".zip");
            // Takes the first free name, so an export into a folder does not consult `replace`.
            for (int n = 2; path_exists(destination); ++n)
                destination = fs::path(export_path) / (stem + "_" + std::to_string(n) + ".zip");
        }
        // Assembled beside its destination, then renamed: no half archive
        // under the final name, and no move across file systems.
        partial = destination.parent_path() / ("." + destination.filename().string() + ".part");
        write_folder_archive(temp_folder.string(), partial.string());
        // Must come before the rename, which replaces a file already at the destination. A folder
        // export needs no backup, having chosen a free name.
        if (!into_folder) platform::keep_backup_copy(destination);
        fs::rename(partial, destination);
        // From here the provisional name no longer exists, and the handler below has nothing of it
        // to remove.
        partial.clear();
        fs::remove_all(temp_folder);
    } catch (...) {
        // The error_code overloads report failure without throwing, so trouble in the clean-up
        // cannot replace the error being passed on.
        std::error_code ec;
        if (!partial.empty()) fs::remove(partial, ec);
        fs::remove_all(temp_folder, ec);
        throw;
    }
    logger().info("Simulation files exported to " + export_path);
}

}  // namespace morvex
