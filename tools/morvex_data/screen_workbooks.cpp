#include "tools/morvex_data/screen_workbooks.h"

#include <string>

namespace torvalin_tools {

namespace {

using platform::Cell;
using platform::Table;

Table table(const std::vector<std::string>& columns, const std::vector<std::vector<Cell>>& rows) {
    Table t = Table::with_columns(columns);
    for (const auto& row : rows) t.add_row(row);
    return t;
}

std::vector<Cell> metabolite(const std::string& id, double concentration, const std::string& type, int interest) {
    return {Cell::text(id), Cell::real(concentration), Cell::text(type), Cell::integer(interest)};
}

// The three strains: PFK's two isozymes deleted (pfkA b3916, pfkB b1723),
// which leaves glycolysis to the pentose phosphate pathway; isocitrate
// lyase (aceA b4015) carried under a promoter at a locus, its flux raised
// to at least 1 mmol/gDW/h (a sixth of the 6.0 mmol/gDW/h that isocitrate
// dehydrogenase carries in E. coli core's own optimum on glucose, so the
// strain still grows); and a strain whose flux constraint asks more growth
// (2 h-1 as the biomass reaction's lower bound) than the organism's
// maximum growth rate allows, which the model refuses. A "0" in a
// surexpression row means the strain does not carry the gene: the
// glyoxylate shunt is idle on glucose, so lacking aceA changes nothing
// there. The overexpression's own bound is minus the expression value, on
// a reaction that makes the protein; E. coli core has none for ICL, and
// ICL is irreversible: the flux constraint, applied after it, sets ICL's
// lower bound to the raised flux instead of opening the reverse reaction.
BundledWorkbook strains_workbook() {
    const std::vector<std::string> strains = {"pfkA_pfkB", "aceA_up", "biomass_forced"};
    std::vector<std::string> translation = {"gene id", "ref gene id", "type", "production reac"};
    std::vector<std::string> constraints = {"Reaction Name"};
    for (const auto& s : strains) {
        translation.push_back(s);
        constraints.push_back(s);
    }
    return {"genotypes/e_coli_core_strains.xlsx",
            {
                {"Genotypes translation",
                 table(translation,
                       {
                           {Cell::text("b3916"), Cell::text("pfkA"), Cell::text("deletion"), Cell(), Cell::integer(0),
                            Cell::integer(1), Cell::integer(1)},
                           {Cell::text("b1723"), Cell::text("pfkB"), Cell::text("deletion"), Cell(), Cell::integer(0),
                            Cell::integer(1), Cell::integer(1)},
                           {Cell::text("b4015"), Cell::text("aceA"), Cell::text("surexpression"), Cell::text("ICL"),
                            Cell::text("0"), Cell::text("1(J23100*L2)"), Cell::text("0")},
                       })},
                {"Strains", table({"Numéro de souche"}, {{Cell::text(strains[0])},
                                                         {Cell::text(strains[1])},
                                                         {Cell::text(strains[2])}})},
                {"Promoter to locus burden",
                 table({"Promoter", "L1", "L2"}, {{Cell::text("J23100"), Cell::real(5.0), Cell::real(10.0)},
                                                  {Cell::text("J23106"), Cell::real(2.0), Cell::real(4.0)}})},
                {"Reaction flux constraints",
                 table(constraints, {{Cell::text("BIOMASS_Ecoli_core_w_GAM"), Cell::real(0.0), Cell::real(0.0),
                                      Cell::real(2.0)},
                                     {Cell::text("ICL"), Cell::real(0.0), Cell::real(1.0), Cell::real(0.0)}})},
            }};
}

// The glucose batch fed with glucose for its whole course (10 ml/l/h of a
// 100 mmol/L solution from 0 to 1000 h): the culture keeps growing on the
// feed, so every step solves its flux balance anew, as a screen's runs do.
BundledWorkbook ko_screen_workbook() {
    std::vector<std::vector<Cell>> medium = {
        metabolite("glc__D_e", 2.0, "variable", 2), metabolite("ac_e", 0.0, "variable", 1),
        metabolite("o2_e", 0.25, "constant", 0),    metabolite("h2o_e", 55500.0, "constant", 0),
        metabolite("h_e", 0.0001, "variable", 0),   metabolite("nh4_e", 18.7, "constant", 0),
        metabolite("pi_e", 70.0, "constant", 0),
    };
    const std::vector<std::string> organism_columns = {
        "Organism Name", "Biomass_concentration (gDW/L)", "Growth_rate_max", "Death_rate", "NGAM (ATPM)",
        "Efflux factor", "Used", "Model file name", "Model constraints file name"};
    const std::vector<Cell> e_coli = {Cell::text("Escherichia coli"), Cell::real(0.01), Cell::real(0.87),
                                      Cell::real(0.01), Cell::real(8.39), Cell::real(1.0), Cell::boolean(true),
                                      Cell::text("e_coli_core.xml"), Cell::text("e_coli_core model constraints.xlsx")};
    const std::vector<std::string> feed_columns = {"Feed",          "t_start (h)",        "t_end (h)",
                                                   "rate (ml/l/h)", "starting / current", "Exudate concentration (mmol/L)",
                                                   "Exudate name"};
    return {"e_coli_core_ko_screen.xlsx",
            {
                {"Simulation", table({"solver"}, {{Cell::text("glpk")}})},
                {"environment", table({"Metabolite", "Initial concentration (mmol/L)", "Type", "Target / Source"}, medium)},
                {"organisms", table(organism_columns, {e_coli})},
                {"Initial volume", table({"Initial volume (L)"}, {{Cell::real(1.0)}})},
                {"Feeds", table(feed_columns, {{Cell(), Cell::real(0.0), Cell::real(1000.0), Cell::real(10.0),
                                                Cell::text("starting"), Cell::real(100.0), Cell::text("glc__D_e")}})},
                {"Effluxes", table({"Efflux", "t_start (h)", "t_end (h)", "rate (ml/l/h)", "starting / current"}, {})},
                {"Regulatory network", table({"Regulatory network file", "Initial values file"}, {})},
            }};
}

}  // namespace

std::vector<BundledWorkbook> screen_workbooks() { return {strains_workbook(), ko_screen_workbook()}; }

}  // namespace torvalin_tools
