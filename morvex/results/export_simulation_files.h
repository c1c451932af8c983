#pragma once
// Export of a run's inputs as one zip archive: the parameters workbook at
// the top, and the files it names in the sub-folders "sbml_models",
// "model_constraints" and "regulatory_networks" (each present, also when
// empty).
//
// The workbook is loaded and checked first, from the very file that is
// then copied. File names it names must be plain names (no folder part,
// no "..", not absolute), so that a workbook cannot pull an arbitrary file
// into an archive; then every named file must exist. Until both hold,
// nothing is written, and an archive named by the caller replaces a file
// only when asked. The archive is assembled under a temporary name in its
// destination folder and renamed into place at the end; on any failure the
// temporary folder and the unfinished archive are removed.

#include <string>
#include <vector>

#include "platform/core/files.h"

namespace morvex {

class ParametersLoaderExcel;

inline const std::vector<std::string> SUBFOLDERS = {"sbml_models", "model_constraints", "regulatory_networks"};

// Writes "{workbook name without .xlsx}_{%Y-%m-%d_%H-%M-%S}.zip" into the
// folder `export_path` ("_2", "_3", ... added when that name is taken), or,
// when `export_path` names no existing folder, to that path with ".zip"
// added when it lacks it. An existing file there is refused
// (FileExistsError naming it) unless `replace`, and the replaced archive
// is kept as "{name}.bak"; anything else there, or a missing folder to
// write into, is refused naming it, before anything is written. A
// parameters workbook that does not exist is a FileNotFoundError naming
// it, logged once. FileNotFoundError "The following files are missing: "
// with one name per line; ValueError naming the cell of a name that is not
// a plain file name.
void export_simulation_files(const std::string& parameters_file_path, const std::string& export_path,
                             bool replace = false);

// The named files that do not exist, as the workbook writes them: per
// organism its model then its constraints file, then the regulatory
// network and the initial values file.
std::vector<std::string> check_missing_files(const ParametersLoaderExcel& parameters_file_loader);

// ValueError, with the workbook, sheet and cell, for the first model,
// constraints, network or initial-values file name that is not a plain
// file name.
void check_plain_file_names(const ParametersLoaderExcel& parameters_file_loader);

// Whether `name` is a bare file name: not empty, no folder separator, not
// "." or "..", no root or drive.
using platform::is_plain_file_name;

// "{temp folder}/{name without .xlsx}_{stamp}" with its sub-folders; a
// folder of that name already there gets "_2", "_3", ... instead.
std::string create_temp_folder_with_subfolders(const std::string& parameters_file_name,
                                               const std::vector<std::string>& subfolders);

void copy_files_to_temp_folder(const ParametersLoaderExcel& parameters_file_loader,
                               const std::string& parameters_file_path, const std::string& temp_folder);

// The archive of a folder's contents, entries relative to it: its files,
// then each sub-folder (listed as an entry of its own) with its files.
void write_folder_archive(const std::string& folder, const std::string& archive_path);

}  // namespace morvex
