#pragma once
// The water-balance parameters of a run: plant values and a layered soil
// profile, from a YAML file or from a workbook with the sheets "plant" and
// "soil", as one mapping:
//
//   pltpop, rwumx, initial_sw_fraction,
//   soil: {nlayr, dlayr, ds, ll, dul, sat, swcn, swcon, cn, msalb, shf}
//
// The YAML form is returned as written (no default filled in, no value
// converted). The workbook form always supplies pltpop, rwumx and
// initial_sw_fraction; "plant" is a two-column list of names and values
// (names trimmed, "#" rows are comments, the last of repeated names counts),
// "soil" one row per layer under a header of column names.
//
// Either form is refused, naming the file and the key, when it is empty or
// no mapping, lacks `soil` or one of its keys, or holds a number (a blank
// workbook cell or null too) that is not finite, a negative amount, or a
// layer thickness of 0 or less.

#include <filesystem>

#include "platform/core/value.h"

namespace sylvara {

// Chooses the form by the file name's suffix (".yml", ".yaml" or ".xlsx",
// in any letter case); any other suffix raises the ValueError
// "Unsupported water balance params format: '{ext}'. Use .yml or .xlsx."
// before the file is touched.
platform::Value load_water_balance_params(const std::filesystem::path& file_path);

// The YAML document of the file, plain data only.
platform::Value _load_yaml(const std::filesystem::path& file_path);
// The mapping built from the workbook's "plant" and "soil" sheets.
platform::Value _load_excel(const std::filesystem::path& file_path);

}  // namespace sylvara
