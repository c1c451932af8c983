#include "tools/morvex_data/ph_sheets.h"

#include <stdexcept>
#include <string>

namespace torvalin_tools {

using platform::Cell;
using platform::Table;

std::vector<BundledAcid> bundled_acids(bool phosphate_buffer) {
    std::vector<BundledAcid> acids = {{"ac_e", 4.76, 0.0}, {"lac__D_e", 3.86, 0.0}, {"succ_e", 4.21, 0.0}};
    // The salts' phosphate (pi_e, 70 mmol/L) is in the organisms' models,
    // so as an acid of the sheet it is no buffer; the batch variant adds
    // the same phosphate as a species of its own that no model has, which
    // the pH module takes as a buffer.
    if (phosphate_buffer) acids.push_back({"phosphate_buffer_e", 7.20, 70.0});
    else acids.push_back({"pi_e", 7.20, 70.0});
    return acids;
}

namespace {

Table& sheet(BundledWorkbook& book, const std::string& name) {
    for (auto& [sheet_name, table] : book.sheets)
        if (sheet_name == name) return table;
    throw std::runtime_error(book.file_name + " has no sheet '" + name + "'");
}

void add_ph_sheet(BundledWorkbook& book, bool phosphate_buffer) {
    const std::vector<BundledAcid> acids = bundled_acids(phosphate_buffer);
    Table& environment = sheet(book, "environment");
    for (const auto& acid : acids) {
        bool present = false;
        for (std::size_t r = 0; r < environment.row_count(); ++r)
            present = present || environment.at(r, 0).str() == acid.metabolite;
        if (!present)
            environment.add_row({Cell::text(acid.metabolite), Cell::real(acid.concentration), Cell::text("variable"),
                                 Cell::integer(0)});
    }
    Table ph = Table::with_columns({"Metabolite", "pka"});
    for (const auto& acid : acids) ph.add_row({Cell::text(acid.metabolite), Cell::real(acid.pka)});
    book.sheets.emplace_back("ph", std::move(ph));
}

}  // namespace

std::vector<BundledWorkbook> with_ph_sheets(std::vector<BundledWorkbook> books) {
    std::vector<BundledWorkbook> out;
    bool community = false, batch = false;
    for (auto& book : books) {
        if (book.file_name == "rhizosphere_community.xlsx") {
            add_ph_sheet(book, false);
            community = true;
            out.push_back(std::move(book));
        } else if (book.file_name == "e_coli_glucose_batch.xlsx") {
            BundledWorkbook variant = book;
            variant.file_name = "e_coli_glucose_batch_ph.xlsx";
            add_ph_sheet(variant, true);
            batch = true;
            out.push_back(std::move(book));
            out.push_back(std::move(variant));
        } else {
            out.push_back(std::move(book));
        }
    }
    if (!community || !batch) throw std::runtime_error("the workbooks given the pH sheets are missing");
    return out;
}

}  // namespace torvalin_tools
