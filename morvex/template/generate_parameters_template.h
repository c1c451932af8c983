#pragma once
// An empty parameters workbook: the organisms, environment, simulation,
// initial volume, feeds, effluxes and regulatory network sheets, each with
// its header row only, named and laid out by the same settings the
// parameters workbook reader checks ({X}_SHEET_NAME, {X}_SHEET_COLUMNS).
//
// Every setting is read and decoded before the file is touched: an unset
// columns key (TypeError) or one that is not a JSON list of texts leaves an
// existing file at the path as it was.

#include <string>

namespace morvex {

void generate_parameters_excel_template(const std::string& file_path);

}  // namespace morvex
