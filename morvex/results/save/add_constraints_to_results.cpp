/*
 * Collects the constraints workbooks of the organisms into one table. The organism rows are
 * reduced to distinct file names, each file is loaded into a cache, and the cached sheets are then
 * stacked in cache order. The model file names ride along as map values; the loading uses the keys
 * alone.
 */
#include "morvex/results/save/add_constraints_to_results.h"

#include <filesystem>

#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/parameters_loader.h"
#include "morvex/results/save/stacked_table.h"
#include "platform/workbook/workbook.h"

namespace morvex {

ConstraintsFileNames get_constraints_file_names_to_model_file_names(const ParametersLoader& parameters_loader) {
    ConstraintsFileNames names;
    // Two organisms with the same constraints file share one entry, which is why the file is
    // opened a single time later on.
    for (const auto& organism : parameters_loader.organism_simulation_parameters())
        names.insert_or_assign(organism.model_constraints_file_name(), organism.model_file_name());
    return names;
}

ConstraintsDataCache preload_constraints_data(const ConstraintsFileNames& constraints_file_names_to_model_file_names) {
    ConstraintsDataCache cache;
    for (const auto& entry : constraints_file_names_to_model_file_names) {
        const std::filesystem::path path = std::filesystem::path(paths::constraints_dir()) / entry.first;
        const platform::Workbook workbook = platform::Workbook::open(path);
        std::vector<platform::Table> tables = workbook.tables();
        std::vector<std::pair<std::string, platform::Table>> sheets;
        sheets.reserve(tables.size());
        // Names and tables are paired by position, so both must come in workbook order. Each table
        // is moved out, which leaves `tables` spent after the loop.
        for (std::size_t i = 0; i < tables.size(); ++i)
            sheets.emplace_back(workbook.sheet_names()[i], std::move(tables[i]));
        cache.insert_or_assign(entry.first, std::move(sheets));
    }
    return cache;
}

platform::Table add_constraints_to_results_as_dataframe(const ParametersLoader& parameters_loader) {
    const ConstraintsDataCache cache =
        preload_constraints_data(get_constraints_file_names_to_model_file_names(parameters_loader));
    StackedTable stacked;
    for (const auto& [file_name, sheets] : cache)
        for (const auto& [sheet_name, table] : sheets)
            stacked.add_block("##### '" + sheet_name + "' sheet of '" + file_name + "' file #####", table);
    return std::move(stacked).build();
}

}  // namespace morvex
