/*
 * Copies the sheet names and tables out of the parameters workbook, closes it, and stacks the
 * copies into one table with a title per sheet.
 */
#include "morvex/results/save/add_parameters_to_results.h"

#include "morvex/parameter_setup/loader/parameters_loader.h"
#include "morvex/results/save/stacked_table.h"
#include "platform/workbook/workbook.h"

namespace morvex {

platform::Table add_parameters_to_results_as_dataframe(const ParametersLoader& parameters_loader) {
    std::vector<std::string> names;
    std::vector<platform::Table> sheets;
    {
        // The file is held only while it is read.
        const platform::Workbook workbook = platform::Workbook::open(parameters_loader.parameters_file_path);
        names = workbook.sheet_names();
        sheets = workbook.tables();
    }
    StackedTable stacked;
    // Names and tables were taken from the same workbook, so index i means the same sheet in both.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        stacked.add_block("##### '" + names[i] + "' sheet of parameters file #####", sheets[i]);
    return std::move(stacked).build();
}

}  // namespace morvex
