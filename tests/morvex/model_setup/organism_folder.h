#pragma once
// Shared by the organism set-up tests: a data folder of the test's own
// (models, constraints and a parameters workbook) found through MORVEX_ROOT,
// with the shipped sheet and column settings; constraints workbooks built
// sheet by sheet; small in-memory organism models.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/parameter_setup/loader/parameters_loader_excel.h"
#include "platform/cbm/model.h"
#include "platform/workbook/table.h"
#include "platform/workbook/workbook_writer.h"
#include "tests/support/sheet_list_workbook.h"
#include "tests/morvex/parameter_setup/loader/parameters_workbook.h"
#include "tests/support/captured_output.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace test_support {

inline const std::filesystem::path kBundledModels =
    std::filesystem::path(TORVALIN_SOURCE_DIR) / "data" / "morvex" / "models";

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The four sheets of a constraints workbook, as the shipped settings name them.
class ConstraintsWorkbook : public SheetListWorkbook<ConstraintsWorkbook> {
public:
    ConstraintsWorkbook() {
        sheets_.emplace_back("R_EX", platform::Table::with_columns({"Name", "Lower_bound", "Upper_bound"}));
        sheets_.emplace_back("Reactions", platform::Table::with_columns({"Name", "Lower_bound", "Upper_bound"}));
        sheets_.emplace_back("Genes", platform::Table::with_columns({"Name", "Value"}));
        sheets_.emplace_back("Equations", platform::Table::with_columns({"Equation string"}));
    }

    ConstraintsWorkbook& row(const std::string& sheet_name, std::vector<platform::Cell> cells) {
        sheet(sheet_name).add_row(std::move(cells));
        return *this;
    }
    ConstraintsWorkbook& bounds(const std::string& sheet_name, const std::string& reaction, double lower, double upper) {
        return row(sheet_name, {platform::Cell::text(reaction), platform::Cell::real(lower), platform::Cell::real(upper)});
    }
    ConstraintsWorkbook& gene(const std::string& gene, int value) {
        return row("Genes", {platform::Cell::text(gene), platform::Cell::integer(value)});
    }
    ConstraintsWorkbook& equation(const std::string& text) { return row("Equations", {platform::Cell::text(text)}); }

};

// MORVEX_ROOT/data/{models,constraints} of the running test, and its
// parameters workbook. The bundled e_coli_core.xml is copied in on demand.
class OrganismFolder {
public:
    OrganismFolder() : root_(fresh_test_folder("morvex_organisms_")) {
        morvex::paths::load_settings();
        env_.set("MORVEX_ROOT", root_.string())
            .set("DATA_FOLDER", "data")
            .set("MODELS_FOLDER", "models")
            .set("CONSTRAINTS_FOLDER", "constraints");
        std::filesystem::create_directories(models());
        std::filesystem::create_directories(constraints());
        parameters_.clear_rows("organisms");
    }

    std::filesystem::path root() const { return root_; }
    std::filesystem::path models() const { return root_ / "data" / "models"; }
    std::filesystem::path constraints() const { return root_ / "data" / "constraints"; }
    ScopedEnv& env() { return env_; }
    ParametersWorkbook& parameters() { return parameters_; }

    // The bundled E. coli core model under `file`, with `edit` applied to its text.
    OrganismFolder& e_coli_model(const std::string& file = "e_coli_core.xml",
                                 const std::function<std::string(std::string)>& edit = {}) {
        std::string text = read_text(kBundledModels / "e_coli_core.xml");
        if (edit) text = edit(std::move(text));
        write_text(models() / file, text);
        return *this;
    }
    OrganismFolder& constraints_workbook(const std::string& file, const ConstraintsWorkbook& book) {
        book.write(constraints() / file);
        return *this;
    }
    // An organisms-sheet row; its growth rate is above E. coli core's optimum.
    OrganismFolder& organism(const std::string& name, const std::string& model_file,
                             const std::string& constraints_file, bool used = true, double max_growth_rate = 1.0,
                             double ngam = 8.39) {
        parameters_.add_row("organisms", {platform::Cell::text(name), platform::Cell::real(0.01),
                                          platform::Cell::real(max_growth_rate), platform::Cell::real(0.01),
                                          platform::Cell::real(ngam), platform::Cell::integer(1),
                                          platform::Cell::boolean(used), platform::Cell::text(model_file),
                                          platform::Cell::text(constraints_file)});
        return *this;
    }

    // The parameters workbook written and loaded, quietly.
    std::unique_ptr<morvex::ParametersLoaderExcel> load_parameters() {
        const std::string path = parameters_.write(root_ / "parameters.xlsx");
        testing::internal::CaptureStdout();
        try {
            auto loader = std::make_unique<morvex::ParametersLoaderExcel>(path);
            loader->load_all_parameters();
            testing::internal::GetCapturedStdout();
            return loader;
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
    }

private:
    std::filesystem::path root_;
    ScopedEnv env_;
    ParametersWorkbook parameters_;
};

// A small organism: glucose in, burnt to CO2 for ATP or built into biomass.
//
//   EX_glc_e: glc_e <->                         (release form: uptake is a negative flux)
//   GLCt:     glc_e -> glc_c                     gene g1
//   BIOMASS:  glc_c + 10 atp_c -> 10 adp_c       SBO:0000629
//   ATPS:     glc_c + 2 adp_c -> 2 atp_c + co2_c genes g2 or g3
//   ATPM_c:   atp_c -> adp_c
//   CO2t:     co2_c <-> co2_e
//   EX_co2_e: co2_e <->
//   SK_glc_c: glc_c <->                          (sink)
//   DM_atp_c: atp_c ->                           (demand)
inline platform::cbm::Model toy_organism() {
    platform::cbm::Model m;
    m.set_name("toy");
    for (const char* id : {"glc_e", "glc_c", "atp_c", "adp_c", "co2_c", "co2_e"}) {
        platform::cbm::Metabolite met;
        met.id = id;
        met.compartment = std::string(id).substr(std::string(id).size() - 1);
        m.add_metabolite(met);
    }
    m.add_reaction("EX_glc_e", "glucose exchange", {{"glc_e", -1}}, -10, 1000, "", "SBO:0000627");
    m.add_reaction("GLCt", "glucose transport", {{"glc_e", -1}, {"glc_c", 1}}, 0, 1000, "g1");
    m.add_reaction("BIOMASS", "biomass", {{"glc_c", -1}, {"atp_c", -10}, {"adp_c", 10}}, 0, 1000, "", "SBO:0000629");
    m.add_reaction("ATPS", "ATP synthesis", {{"glc_c", -1}, {"adp_c", -2}, {"atp_c", 2}, {"co2_c", 1}}, 0, 1000,
                   "g2 or g3");
    m.add_reaction("ATPM_c", "maintenance", {{"atp_c", -1}, {"adp_c", 1}}, 1, 1000);
    m.add_reaction("CO2t", "CO2 transport", {{"co2_c", -1}, {"co2_e", 1}}, -1000, 1000);
    m.add_reaction("EX_co2_e", "CO2 exchange", {{"co2_e", -1}}, -1000, 1000, "", "SBO:0000627");
    m.add_reaction("SK_glc_c", "glucose sink", {{"glc_c", -1}}, -1000, 1000);
    m.add_reaction("DM_atp_c", "ATP demand", {{"atp_c", -1}}, 0, 1000);
    m.set_objective("BIOMASS");
    return m;
}

inline morvex::OrganismParameters toy_parameters(const std::string& name = "Toy organism", double max_growth_rate = 0.5,
                                                 double ngam = 1.0) {
    return {name, 0.1, max_growth_rate, 0.01, ngam, 1.0, true, "toy.xml", "toy model constraints.xlsx"};
}

}  // namespace test_support
