#pragma once
// The plant results workbook: the sheets "One Dimensional Arrays",
// "Microorganism Biomass" and "Metadata", in this order, each with its
// headers in row 1 and no index column; an absent value is an empty cell.
//
// Beside the series a comparison run needs, the first sheet keeps the
// pathogen, EPS, hormone and soil-water series and "Metadata" the microbial
// start day, so that a loaded run shows its real values and its microbes
// where they started; a workbook without them still loads
// (load_results_from_excel.h).

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/workbook/table.h"
#include "src/utilities/extract_results.h"

namespace sylvara {

inline constexpr const char* SHEET_1D_ARRAYS = "One Dimensional Arrays";
inline constexpr const char* SHEET_MICROORGANISM_BIOMASS = "Microorganism Biomass";
inline constexpr const char* SHEET_METADATA = "Metadata";
// Hours per day of the microbial clock.
inline constexpr double MORVEX_HOURS_PER_DAY = 24.0;

// The kept series beyond the comparison set: column header and the
// record's field, in column order after "below_ground_biomass_g".
struct KeptSeries {
    const char* header;
    std::vector<double> SylvaraResults::*field;
};
const std::vector<KeptSeries>& kept_series_columns();
inline constexpr const char* MORVEX_START_DAY_COLUMN = "morvex_start_day";

// Writes the workbook at `output_path` (replacing a file there) after
// removing the temporaries that killed exports to it left, printing
// "Writing: <path>" before and "Done." after on `out`. A series whose
// length differs from total_leaf_area's fails before the file is opened.
void export_to_excel(const SylvaraResults& results, const std::filesystem::path& output_path,
                     std::ostream& out);

platform::Table _build_1d_arrays_sheet(const SylvaraResults& results);
platform::Table _build_microorganism_biomass_sheet(const MicroorganismBiomass& biomass_dict);
platform::Table _build_metadata_sheet(const SylvaraResults& results);
// The development timing alone, one row; no sheet of the workbook uses it.
platform::Table _build_development_results_sheet(const SylvaraResults& results);
// A per-metamer map as a wide table: "time_steps", "time_days" (step /
// steps_per_day) and one column "{id_prefix}_{id}" per identifier with
// values, one row per distinct step, absent values 0. No sheet of the
// workbook uses it; load_results_from_excel.h reads it back.
platform::Table _build_topology_wide_sheet(const OrganPairs& topology_dict, const std::string& id_prefix,
                                           std::int64_t steps_per_day);

}  // namespace sylvara
