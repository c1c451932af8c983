#include "tools/morvex_data/regulatory_network.h"

#include <stdexcept>

#include "tools/qual_network/qual_network.h"

namespace torvalin_tools {

using platform::Cell;
using platform::Table;

namespace {

// Every species has the levels 0 and 1; the states of a species' notes
// give the interval of each level. An output takes level 1 while its rule
// holds, 0 otherwise.
qual_network::QualNetwork switch_network() {
    qual_network::QualNetwork network;
    network.id = "e_coli_core_catabolite_switch";
    network.species = {
        // External glucose (mmol/L), set from the medium at every step.
        {"M_glc__D_e", 1, 1, {"0:[0,0.01[", "1:[0.01,inf]"}},
        // The cAMP-CRP activator: on when glucose is absent.
        {"Crp_cAMP", 0, 1},
        // Fructose uptake by the PTS: closed, or open up to the model's own 1000 mmol/gDW/h.
        {"R_FRUpts2", 0, 1, {"0:[0,0]", "1:[0,1000]"}},
        // manY, a subunit of the fructose PTS, expressed under cAMP-CRP.
        {"G_b1818", 0, 1},
    };
    network.transitions = {
        qual_network::level_rule("Crp_cAMP", {"M_glc__D_e"}, "M_glc__D_e == 0"),
        qual_network::level_rule("R_FRUpts2", {"Crp_cAMP"}, "Crp_cAMP == 1"),
        qual_network::level_rule("G_b1818", {"Crp_cAMP"}, "Crp_cAMP == 1"),
    };
    return network;
}

std::string in_folder(const char* name) { return std::string(kRegulatoryNetworksFolder) + "/" + name; }

Table& sheet(BundledWorkbook& book, const std::string& name) {
    for (auto& [sheet_name, table] : book.sheets)
        if (sheet_name == name) return table;
    throw std::runtime_error(book.file_name + " has no sheet '" + name + "'");
}

BundledWorkbook initial_values() {
    Table values = Table::with_columns({"Id", "Initial Level"});
    for (const qual_network::QualSpecies& spec : switch_network().species)
        values.add_row({Cell::text(spec.id), Cell::integer(spec.initial_level.value_or(0))});
    return {in_folder(kCataboliteSwitchValuesFile), {{"Sheet1", std::move(values)}}};
}

// The glucose batch with fructose for the uptake the switch holds closed
// while glucose lasts.
BundledWorkbook switch_batch(BundledWorkbook book) {
    book.file_name = kCataboliteSwitchBatchFile;
    Table& environment = sheet(book, "environment");
    environment.add_row({Cell::text("fru_e"), Cell::real(10.0), Cell::text("variable"), Cell::integer(0)});
    Table& regulatory = sheet(book, "Regulatory network");
    regulatory.add_row({Cell::text(kCataboliteSwitchFile), Cell::text(kCataboliteSwitchValuesFile)});
    return book;
}

}  // namespace

std::vector<BundledTextFile> bundled_regulatory_networks() {
    return {{in_folder(kCataboliteSwitchFile), qual_network::qual_network_text(switch_network())}};
}

std::vector<BundledWorkbook> with_regulatory_network(std::vector<BundledWorkbook> books) {
    std::vector<BundledWorkbook> out;
    bool batch = false;
    for (auto& book : books) {
        const bool is_batch = book.file_name == "e_coli_glucose_batch.xlsx";
        out.push_back(std::move(book));
        if (is_batch) {
            out.push_back(switch_batch(out.back()));
            batch = true;
        }
    }
    if (!batch) throw std::runtime_error("the glucose batch the catabolite switch is run in is missing");
    out.push_back(initial_values());
    return out;
}

}  // namespace torvalin_tools
