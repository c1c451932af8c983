#pragma once
// The export of the last run to a results workbook, and its comparison with
// a workbook of the results folder: the view's side of the dialogue; the
// controller does the work and reports its own failures.
//
// GUI thread only: the bundled run's export and comparison take a few
// tens of milliseconds.

#include "src/config/config.h"
#include "src/mvc/view/view_hooks.h"

namespace sylvara::mvc {

inline constexpr const char* EXPORT_DIALOG_CAPTION = "Export Results";
// Not built from RESULTS_UPLOAD_DIR: the default setting names the same
// folder.
inline constexpr const char* EXPORT_PROPOSED_PATH = "Results/simulation_results.xlsx";
inline constexpr const char* EXPORT_DIALOG_FILTER = "Excel Files (*.xlsx)";
inline constexpr const char* EXPORT_DEFAULT_SUFFIX = "xlsx";
inline constexpr const char* NO_COMPARISON_FILE = "Please select a comparison file.";

// Makes the folder of the proposed path (a fresh checkout has none), asks
// where to write the last results, has the controller write them,
// rebuilds the comparison list and offers to open the workbook. Only a path
// ending in ".xlsx" is handed to the desktop: a workbook written as
// "x.bat" is never run.
void export_results(const ViewHooks& view);

// Has the controller draw the last results with the workbook chosen in the
// comparison list, taken from settings.RESULTS_UPLOAD_DIR.
void compare_results(const ViewHooks& view, const GuiFolderSettings& settings = gui_folder_settings());

}  // namespace sylvara::mvc
