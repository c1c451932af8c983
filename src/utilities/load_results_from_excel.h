#pragma once
// A plant results workbook (export_results_to_excel.h) read back into a
// results record, for comparison with the current run.
//
// "One Dimensional Arrays" and "Microorganism Biomass" are required;
// "Metadata" is optional (24 steps per day and no timing without it).
// The kept pathogen, EPS, hormone and soil-water series and the microbial
// start day are read when the workbook has them and stay absent (empty,
// none) when it has not. The per-metamer maps are empty and the
// development results carry only the four timing values.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/workbook/table.h"
#include "src/utilities/extract_results.h"

namespace sylvara {

// Raises FileNotFoundError for a missing file, the workbook reader's
// ValueError for one that is no workbook, a ValueError naming a missing
// required sheet and a KeyError naming the first missing required column.
SylvaraResults load_from_excel(const std::filesystem::path& file_path);

// The steps per day "Metadata" gives, else 24; 0 or less is a ValueError.
std::int64_t _load_steps_per_day(const std::filesystem::path& file_path);
// The timing values "Metadata" gives, by name; empty when any present one
// cannot be read.
std::map<std::string, std::int64_t> _load_development_timing(const std::filesystem::path& file_path);
DevelopmentResults _create_development_results(std::int64_t simulation_length, std::int64_t emergence_timestep = 0,
                                               std::int64_t emergence_day = 0, std::int64_t flowering_timestep = 0,
                                               std::int64_t flowering_day = 0);
MicroorganismBiomass _parse_microorganism_biomass_sheet(const platform::Table& df);
// The reading side of _build_topology_wide_sheet: the columns headed
// "{id_prefix}_" give each identifier's (step, value) pairs, a 0 cell
// standing for no value; identifiers without any are left out.
OrganPairs _parse_topology_sheet(const platform::Table& df, const std::string& id_prefix);

}  // namespace sylvara
