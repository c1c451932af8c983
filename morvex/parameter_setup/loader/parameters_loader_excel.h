#pragma once
// The parameters workbook (xlsx) loader: the Simulation, environment,
// organisms, Initial volume, Feeds (with each regular feed's metabolite
// sheet), Effluxes and Regulatory network sheets into the loader's records.
// Sheet names and column lists are settings, read at each load; each load
// opens the workbook anew.
//
// Every error met on a data row keeps the message of its check and gains a
// line naming the workbook, the sheet and the cell (or the row, when a
// record's own check fails).

#include <cstdint>
#include <memory>
#include <string>

#include "morvex/parameter_setup/loader/parameters_loader.h"
#include "morvex/parameter_setup/loader/sheet_row.h"
#include "morvex/parameter_setup/parameters/solver.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"
#include "platform/workbook/workbook.h"

namespace morvex {

class ParametersLoaderExcel : public ParametersLoader {
public:
    // Resolves the path, then checks the workbook's sheets and columns.
    explicit ParametersLoaderExcel(const std::string& parameters_file_name);

    std::unique_ptr<ParametersChecker> create_parameters_checker() override;

    void load_simulation_parameters() override;
    // The member whose value is the text exactly; GLPK for any other text.
    static Solver get_solver(const std::string& solver_str);
    // TypeError "The solver name passed as argument should be of type str."
    // for a cell that holds no text.
    static Solver get_solver(const platform::Cell& solver);

    void load_external_environment_parameters() override;
    void load_organism_simulation_parameters() override;
    void load_initial_volume() override;

    void load_feeds() override;
    // Whether both exudate columns are on the sheet; otherwise a warning
    // naming the missing ones, and every row is a regular feed.
    static bool are_exudate_columns_available(const platform::Table& feeds_sheet_dataframe,
                                              const std::string& exudate_concentration_column,
                                              const std::string& exudate_name_column,
                                              const std::string& feeds_sheet_name);
    static FeedParameters create_feed_parameters(const SheetRow& row, std::int64_t row_number,
                                                 const std::string& feeds_sheet_name);
    static FeedParameters create_exudate_feed_parameters(const SheetRow& row, std::int64_t row_number,
                                                         const std::string& feeds_sheet_name,
                                                         const std::string& exudate_concentration_column,
                                                         const std::string& exudate_name_column);
    // Fills a regular feed's concentrations from the sheet named like it.
    void load_feed_metabolites(FeedParameters& feed);

    void load_effluxes() override;
    static EffluxParameters create_efflux_parameters(const SheetRow& row, std::int64_t row_number,
                                                     const std::string& effluxes_sheet_name);

    void load_regulatory_network() override;
    void load_initial_values() override;

private:
    using MetaboliteSheets = platform::OrderedMap<std::string, platform::OrderedMap<std::string, double>>;

    void set_simulation_parameters(const platform::OrderedMap<std::string, platform::Cell>& simulation_parameters_dict);
    // One load_feeds reads each metabolite sheet once, from one open workbook.
    void load_feed_metabolites(FeedParameters& feed, const platform::Workbook& workbook, MetaboliteSheets& read);
    platform::OrderedMap<std::string, double> read_feed_metabolites(const std::string& feed_name,
                                                                    const platform::Workbook& workbook);
    // The first data row's cell of a column of the Regulatory network sheet;
    // `place`, when given, is set to that cell.
    platform::Cell regulatory_cell(const std::string& column, CellPlace* place = nullptr);
    // ValueError with its cell for a name that is not a plain file name.
    void check_plain_name(const std::string& name, const std::string& column, const CellPlace& place) const;
};

}  // namespace morvex
