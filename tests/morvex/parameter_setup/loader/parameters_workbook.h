/*
 * Fills eight sheets in memory through add, in the order in which they are listed, and lets a test
 * alter them by sheet name before use. The changing methods return the workbook itself, so several
 * changes can be chained in one expression. Sheet lookup, removal and the list of sheets come from
 * the base class.
 */
#pragma once
// Shared by the loader tests: a small valid parameters workbook, laid out as
// the shipped settings expect, that a test changes cell by cell and writes.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"
#include "platform/workbook/workbook_writer.h"
#include "tests/support/sheet_list_workbook.h"

namespace test_support {

using platform::Cell;

// The class passes itself to its base as the template argument, so the inherited remove can return
// a ParametersWorkbook& and chaining goes on with this class's methods.
class ParametersWorkbook : public SheetListWorkbook<ParametersWorkbook> {
public:
    ParametersWorkbook() {
        add("Simulation", {"solver"}, {{Cell::text("glpk")}});
        add("environment", {"Metabolite", "Initial concentration (mmol/L)", "Type", "Target / Source"},
            {{Cell::text("glc__D_e"), Cell::real(10.0), Cell::text("variable"), Cell::integer(2)},
             {Cell::text("o2_e"), Cell::real(0.25), Cell::text("constant"), Cell::integer(0)}});
        add("organisms",
            {"Organism Name", "Biomass_concentration (gDW/L)", "Growth_rate_max", "Death_rate", "NGAM (ATPM)",
             "Efflux factor", "Used", "Model file name", "Model constraints file name"},
            {{Cell::text("E. coli"), Cell::real(0.01), Cell::real(0.8), Cell::real(0.02), Cell::real(8.39),
              Cell::integer(1), Cell::boolean(true), Cell::text("e_coli_core.xml"),
              Cell::text("e_coli_core model constraints.xlsx")}});
        add("Initial volume", {"Initial volume (L)"}, {{Cell::real(1.5)}});
        // The two rows cover both ways to describe a feed: the first names a sheet of its own and
        // leaves the exudate cells empty, the second has no name and gives the exudate in the row,
        // with spaces around its name.
        add("Feeds",
            {"Feed", "t_start (h)", "t_end (h)", "rate (ml/l/h)", "starting / current",
             "Exudate concentration (mmol/L)", "Exudate name"},
            {{Cell::text("glucose feed"), Cell::integer(0), Cell::integer(24), Cell::real(1.0),
              Cell::text("starting"), Cell(), Cell()},
             {Cell(), Cell::integer(24), Cell::integer(48), Cell::real(0.5), Cell::text("absolute"),
              Cell::real(3.0), Cell::text(" root_exudate_e ")}});
        // The sheet name repeats the Feed cell above; a test that renames one has to rename the
        // other to keep the workbook consistent.
        add("glucose feed", {"Metabolite", "Metabolite concentration (mmol/L)"},
            {{Cell::text("glc__D_e"), Cell::real(20.0)}, {Cell::text("nh4_e"), Cell::integer(5)}});
        add("Effluxes", {"Efflux", "t_start (h)", "t_end (h)", "rate (ml/l/h)", "starting / current"},
            {{Cell::text("outflow"), Cell::integer(0), Cell::integer(48), Cell::real(0.5), Cell::text("current")}});
        add("Regulatory network", {"Regulatory network file", "Initial values file"}, {});
    }

    // Appends without looking for an existing sheet of that name, so changes to a sheet already
    // present belong in set or add_row.
    void add(const std::string& sheet, const std::vector<std::string>& columns,
             const std::vector<std::vector<Cell>>& rows) {
        platform::Table table = platform::Table::with_columns(columns);
        for (const auto& row : rows) table.add_row(row);
        sheets_.emplace_back(sheet, std::move(table));
    }


    // Sets a cell of a data row (0 = the first row under the header),
    // adding rows as needed.
    ParametersWorkbook& set(const std::string& sheet_name, std::size_t row, const std::string& column, Cell cell) {
        platform::Table& table = sheet(sheet_name);
        while (table.row_count() <= row) table.add_row({});
        // The loop above has made the row exist: setting row 3 of a sheet with one row first adds
        // three empty rows. The column is found by its header text.
        table.at(row, table.column(column)) = std::move(cell);
        return *this;
    }

    ParametersWorkbook& add_row(const std::string& sheet_name, std::vector<Cell> cells) {
        sheet(sheet_name).add_row(std::move(cells));
        return *this;
    }

    ParametersWorkbook& clear_rows(const std::string& sheet_name) {
        platform::Table& table = sheet(sheet_name);
        // The new table is built from the old header, so the columns stay and only the data rows
        // go.
        table = platform::Table(table.header());
        return *this;
    }

    ParametersWorkbook& remove_sheet(const std::string& name) { return remove(name); }

};

}  // namespace test_support
