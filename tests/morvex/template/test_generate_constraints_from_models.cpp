/*
 * Checks the constraints templates made from metabolic models: a workbook with sheets for exchange
 * reactions, other reactions, genes and an equations table without rows. The fixture supplies an
 * organism folder with an output and a temporary folder, and its tests run the generator from
 * model file to workbook; the plain tests call the table and name functions directly. The E. coli
 * test also closes the loop: it writes a template into the constraints folder, lets ModelsLoader
 * apply it to the model and runs ConstraintsCheckerExcel on the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "morvex/model_setup/constraints/constraints_checker_excel.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/template/generate_constraints_from_models.h"
#include "platform/workbook/workbook.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/log_capture.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using platform::Cell;
using platform::Table;
using test_support::OrganismFolder;

// Installed by a system package, so the tests that read it skip themselves where it is absent.
const char* const kDebianEcoli = "/usr/share/python-cobra/data/e_coli_core.xml";

// TEMP_FOLDER is set to a relative name, and temp() expects it to resolve below the folder's root;
// the logged path of core.xml is checked against the same place. SetUp itself creates the output
// folder alone.
class ConstraintsTemplates : public testing::Test {
protected:
    void SetUp() override {
        folder.env().set("TEMP_FOLDER", "temp");
        fs::create_directories(out());
    }
    fs::path out() const { return folder.root() / "templates"; }
    fs::path temp() const { return folder.root() / "temp"; }
    // Sorted because directory_iterator gives entries in no specified order. It throws for a
    // folder that does not exist, so a check that temp() is empty also shows that it is there.
    std::vector<std::string> files_in(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    OrganismFolder folder;
};

// E. coli core: 20 exchange reactions, 75 others, 137 genes, identifiers
// as the set-up reads them, regular bounds only; and the organism set-up
// takes the template as it is.
TEST_F(ConstraintsTemplates, EColiCoreTemplatePassesTheOrganismSetUp) {
    if (!fs::exists(kDebianEcoli)) GTEST_SKIP() << kDebianEcoli << " (python3-cobra-data) is not installed";
    test_support::captured_output([&] { generate_constraints_files_from_models({kDebianEcoli}, out().string()); });
    const fs::path book = out() / "e_coli_core model constraints.xlsx";
    EXPECT_EQ(files_in(out()), std::vector<std::string>{book.filename().string()});
    // The working copy of the model must be gone once the workbook is written.
    EXPECT_TRUE(files_in(temp()).empty());
    EXPECT_EQ(platform::read_sheet_names(book), (std::vector<std::string>{"R_EX", "Reactions", "Genes", "Equations"}));

    const Table exchange = platform::read_sheet(book, "R_EX");
    const Table reactions = platform::read_sheet(book, "Reactions");
    const Table genes = platform::read_sheet(book, "Genes");
    const Table equations = platform::read_sheet(book, "Equations");
    EXPECT_EQ(exchange.row_count(), 20u);
    EXPECT_EQ(reactions.row_count(), 75u);
    EXPECT_EQ(genes.row_count(), 137u);
    EXPECT_EQ(equations.column_names(), std::vector<std::string>{"Equation string"});
    EXPECT_EQ(equations.row_count(), 0u);
    EXPECT_EQ(exchange.column_names(), (std::vector<std::string>{"Name", "Lower_bound", "Upper_bound"}));
    EXPECT_EQ(genes.column_names(), (std::vector<std::string>{"Name", "Value"}));
    for (const Table* t : {&exchange, &reactions}) {
        for (const auto& row : t->rows()) {
            const std::string& id = row[0].as_text();
            SCOPED_TRACE(id);
            // rfind from position 0 can match only at the start, so these are prefix tests. The
            // next one works both ways: an "EX_" identifier must be in the exchange table, and any
            // other must not.
            EXPECT_NE(id.rfind("R_", 0), 0u);
            EXPECT_EQ(id.rfind("EX_", 0) == 0, t == &exchange);
            EXPECT_TRUE(row[1].is_integral());
            // Whatever limits the model sets, the lower bound is either -1000 or 0 and the upper
            // one 1000, held as whole numbers.
            EXPECT_TRUE(row[1].as_number() == -1000.0 || row[1].as_number() == 0.0);
            EXPECT_EQ(row[2].as_number(), 1000.0);
        }
    }
    for (const auto& row : genes.rows()) {
        EXPECT_NE(row[0].as_text().rfind("G_", 0), 0u) << row[0].as_text();
        EXPECT_EQ(row[1].str(), "1");
    }
    // Reversibility as the model has it: PGI is reversible, PFK is not.
    const auto bounds_of = [&](const std::string& id) {
        for (const auto& row : reactions.rows())
            if (row[0].as_text() == id) return row[1].as_number();
        // No row can hold 1.0 as its lower bound after the checks above, so a missing reaction
        // fails the comparisons below.
        return 1.0;
    };
    EXPECT_EQ(bounds_of("PGI"), -1000.0);
    EXPECT_EQ(bounds_of("PFK"), 0.0);

    // The constraints checks and the set-up's application of every row, on
    // the bundled copy of the model (its ATPM renamed ATPM_c, as the set-up
    // needs), with the template written straight into the constraints folder.
    folder.e_coli_model();
    test_support::captured_output([&] {
        // The file has the same stem as the packaged one, so this workbook gets the same name as
        // "book", by which the organism below refers to it.
        generate_constraints_files_from_models({(folder.models() / "e_coli_core.xml").string()},
                                               folder.constraints().string());
    });
    folder.organism("E. coli", "e_coli_core.xml", book.filename().string());
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    test_support::captured_output([&] { loader.load_models_and_set_constraints(); });
    // Stops the test here on failure, since element 0 is read below.
    ASSERT_EQ(loader.dfba_models().size(), 1u);
    ConstraintsCheckerExcel checker;
    EXPECT_NO_THROW(checker.check_all_constraints(loader.dfba_models()));
    EXPECT_EQ(loader.dfba_models()[0].reaction("PFK").lower_bound, 0.0);
}

// Exchange by prefix in any case; sinks and demands with the others;
// -1000 only for a reaction open both ways.
TEST(ConstraintsTemplateTables, ReactionsSplitByPrefixWithRegularBounds) {
    platform::cbm::Model m = test_support::toy_organism();
    // The bounds -10 and 5 lie on both sides of zero and become -1000 and 1000: the direction is
    // kept, the size is not.
    m.add_reaction("ex_co2_e", "lower-case exchange", {{"co2_e", -1}}, -10, 5);
    // Bounds of -10 to 0 here and 0 to 0 for SHUT are not open both ways, so both rows read "0
    // 1000" below.
    m.add_reaction("OUT", "secretion only", {{"co2_c", -1}}, -10, 0);
    m.add_reaction("SHUT", "closed", {{"co2_c", -1}}, 0, 0);
    const auto [exchange, others] = get_reactions_dataframes_for_model(m);
    std::vector<std::string> ex_rows, other_rows;
    for (const auto& r : exchange.rows()) ex_rows.push_back(r[0].str() + " " + r[1].str() + " " + r[2].str());
    for (const auto& r : others.rows()) other_rows.push_back(r[0].str() + " " + r[1].str() + " " + r[2].str());
    // The added reactions come last in their tables, after those of the toy model.
    EXPECT_EQ(ex_rows, (std::vector<std::string>{"EX_glc_e -1000 1000", "EX_co2_e -1000 1000", "ex_co2_e -1000 1000"}));
    EXPECT_EQ(other_rows, (std::vector<std::string>{"GLCt 0 1000", "BIOMASS 0 1000", "ATPS 0 1000", "ATPM_c 0 1000",
                                                    "CO2t -1000 1000", "SK_glc_c -1000 1000", "DM_atp_c 0 1000",
                                                    "OUT 0 1000", "SHUT 0 1000"}));
    const Table genes = get_genes_dataframe(m);
    EXPECT_EQ(genes.row_count(), m.gene_count());
    EXPECT_EQ(genes.at(0, 1).str(), "1");
    EXPECT_EQ(get_equations_dataframe().row_count(), 0u);
}

TEST(ConstraintsTemplateNames, ExtensionsAreRemovedCaseSensitively) {
    // Both extensions go, not just the last one.
    EXPECT_EQ(model_name_of("/a/b/model.sbml.xml"), "model");
    // A backslash ends a folder name too, whatever platform the test runs on.
    EXPECT_EQ(model_name_of("C:\\models\\m.sbml"), "m");
    EXPECT_EQ(model_name_of("M.XML"), "M.XML");
}

// Two files of one name from different folders: one copy, one workbook,
// and the second removal finds nothing.
TEST_F(ConstraintsTemplates, SameFileNameTwiceAndAnEmptyList) {
    if (!fs::exists(kDebianEcoli)) GTEST_SKIP() << kDebianEcoli << " (python3-cobra-data) is not installed";
    // An empty list is not an error: the temporary folder is there afterwards and no workbook is
    // written.
    test_support::captured_output([&] { generate_constraints_files_from_models({}, out().string()); });
    EXPECT_TRUE(fs::is_directory(temp()));
    EXPECT_TRUE(files_in(out()).empty());

    fs::create_directories(folder.root() / "one");
    fs::create_directories(folder.root() / "two");
    // Both copies lead to the same temporary file and to the same model name, "core".
    fs::copy_file(kDebianEcoli, folder.root() / "one" / "core.xml");
    fs::copy_file(kDebianEcoli, folder.root() / "two" / "core.xml");
    test_support::LogCapture log;
    test_support::captured_output([&] {
        generate_constraints_files_from_models(
            {(folder.root() / "one" / "core.xml").string(), (folder.root() / "two" / "core.xml").string()},
            out().string());
    });
    EXPECT_EQ(files_in(out()), std::vector<std::string>{"core model constraints.xlsx"});
    // The second removal is reported in the log and does not throw, so the run still reaches its
    // end with the workbook in place.
    EXPECT_NE(log.text().find("ERROR : " + (temp() / "core.xml").string() + " is not a valid filename."),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("DEBUG : Writing constraints to " + out().string() + "/core model constraints.xlsx ..."),
              std::string::npos);
}

}  // namespace
}  // namespace morvex
