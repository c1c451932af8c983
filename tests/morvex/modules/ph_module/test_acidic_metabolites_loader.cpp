/*
 * Runs the loader on small workbooks written to a test folder and compares the acid records, or
 * the error message, with what the sheets should give. A default workbook and two hand-built
 * models form the good case, and each test alters only what it is about. Every ph row needs a
 * concentration from the environment sheet, while the models decide whether the acid counts as a
 * buffer. Identifiers are checked for presence as written but looked up without surrounding
 * blanks, and several cases turn on that difference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvex/modules/ph_module/acidic_metabolites_loader.h"
#include "platform/cbm/model.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook_writer.h"
#include "tests/support/error_of.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_folder.h"

using morvex::AcidicMetabolite;
using morvex::AcidicMetabolitesLoader;
using platform::Cell;
using platform::Table;
using test_support::error_of;

namespace {

// Cells are placed by position, so each row has to follow the order of the given columns.
Table table(const std::vector<std::string>& columns, const std::vector<std::vector<Cell>>& rows) {
    Table t = Table::with_columns(columns);
    for (const auto& row : rows) t.add_row(row);
    return t;
}

// Follows the four columns of the default environment table. The concentration sits in column 1,
// which is the cell the error tests overwrite; type and target stay fixed.
std::vector<Cell> environment_row(const std::string& id, double concentration) {
    return {Cell::text(id), Cell::real(concentration), Cell::text("variable"), Cell::integer(0)};
}

// The pKa comes as a cell, not a number, so that a test can also put text there.
std::vector<Cell> ph_row(const std::string& id, Cell pka) { return {Cell::text(id), std::move(pka)}; }

// A parameters workbook cut down to what the loader reads: the environment
// and, unless it is left out, the ph sheet.
struct Workbook {
    // Acetate stands here twice, with 10.0 and later 99.0, so a lookup that took the last match
    // would show up in the results. Counting from 0 below the header, acetate is row 1 and
    // D-lactate row 2, which the tests that change a cell in place rely on.
    Table environment = table({"Metabolite", "Initial concentration (mmol/L)", "Type", "Target / Source"},
                              {environment_row("glc__D_e", 20.0), environment_row("ac_e", 10.0),
                               environment_row("lac__D_e", 5.0), environment_row("pyr_c", 1.0),
                               environment_row("hepes_e", 25.0), environment_row("ac_e", 99.0),
                               environment_row("h_e", 1e-4), environment_row("zero_e", 0.0)});
    // An empty optional leaves the sheet out of the file, which is a different case from a sheet
    // without cells.
    std::optional<Table> ph = table({"Metabolite", "pka"}, {ph_row("ac_e", Cell::real(4.76)),
                                                            ph_row("lac__D_e", Cell::real(3.86)),
                                                            ph_row("pyr_c", Cell::real(2.5)),
                                                            ph_row("hepes_e", Cell::real(7.5))});

    // The file name is fixed, so writing again to the same folder replaces the workbook at the
    // path a loader already holds. The return value is that path.
    std::string write(const std::filesystem::path& folder) const {
        const auto path = folder / "parameters.xlsx";
        const Table simulation = Table::with_columns({"solver"});
        std::vector<platform::SheetToWrite> sheets = {{"Simulation", simulation}, {"environment", environment}};
        if (ph) sheets.push_back({"ph", *ph});
        platform::write_workbook(path, sheets);
        return path.string();
    }
};

// Each pair is a metabolite id and its compartment, "e" or "c"; nothing else of a metabolite is
// filled in.
platform::cbm::Model model_with(const std::vector<std::pair<std::string, std::string>>& metabolites) {
    platform::cbm::Model model;
    model.add_compartment({"e", "extracellular"});
    model.add_compartment({"c", "cytosol"});
    for (const auto& [id, compartment] : metabolites) {
        platform::cbm::Metabolite m;
        m.id = id;
        m.compartment = compartment;
        model.add_metabolite(m);
    }
    return model;
}

// Gives each test its own models and folder. The loader gets pointers to the models, which as
// fixture members outlive every loader built in a test.
class AcidicMetabolitesLoaderTest : public testing::Test {
protected:
    // Acetate is in the first organism, lactate in the second, pyruvate only
    // in a cytosol; HEPES in none.
    platform::cbm::Model first = model_with({{"glc__D_e", "e"}, {"ac_e", "e"}, {"pyr_c", "c"}});
    // The second model has ac_c, but the environment does not, so a ph row for ac_c still counts
    // as unknown.
    platform::cbm::Model second = model_with({{"lac__D_e", "e"}, {"ac_c", "c"}});
    std::filesystem::path folder = test_support::fresh_test_folder("ph_loader_");

    // Writes the workbook before loading, so a test that needs the same file again finds it in the
    // folder afterwards.
    std::vector<AcidicMetabolite> load(const Workbook& workbook) {
        AcidicMetabolitesLoader loader(workbook.write(folder), {&first, &second});
        return loader.load_acidic_metabolites();
    }
    // Returns the message of the ValueError that the load is expected to raise.
    std::string value_error(const Workbook& workbook) {
        return error_of<platform::ValueError>([&] { load(workbook); });
    }
};

}  // namespace

// The path points to a file that does not exist, so a constructor that opened it would fail here,
// before load is ever called.
TEST_F(AcidicMetabolitesLoaderTest, ConstructionStoresItsInputsAndReadsNothing) {
    bool called = false;
    const auto callback = [&](const std::string&) { called = true; };
    const AcidicMetabolitesLoader loader((folder / "absent.xlsx").string(), {&first}, callback, callback);
    EXPECT_EQ(loader.parameters_file_path, (folder / "absent.xlsx").string());
    ASSERT_EQ(loader.dfba_models.size(), 1u);
    EXPECT_EQ(loader.dfba_models[0], &first);
    EXPECT_EQ(loader.ph_sheet_name, "ph");
    EXPECT_EQ(loader.metabolite_column, "Metabolite");
    EXPECT_EQ(loader.pka_column, "pka");
    EXPECT_EQ(loader.expected_ph_columns, (std::vector<std::string>{"Metabolite", "pka"}));
    EXPECT_TRUE(loader.warning_callback && loader.error_callback);
    // Both callbacks may be left out; the warning callback is then empty.
    EXPECT_FALSE(AcidicMetabolitesLoader("x.xlsx", {}).warning_callback);
    EXPECT_THROW(loader.load_acidic_metabolites(), platform::FileNotFoundError);
    // Neither construction nor the failed load called a callback: the absent file is reported by
    // the exception alone.
    EXPECT_FALSE(called);
}

TEST_F(AcidicMetabolitesLoaderTest, EachRowBecomesARecordWithItsEnvironmentConcentrationAndBufferFlag) {
    // The capture has to exist before the load, because the messages are logged while loading.
    test_support::LogCapture log;
    const auto acids = load(Workbook{});
    // Acetate takes its first environment row; pyruvate is no buffer though
    // only a cytosol has it; HEPES is in no model.
    EXPECT_EQ(acids, (std::vector<AcidicMetabolite>{{"ac_e", 4.76, 10.0, false},
                                                    {"lac__D_e", 3.86, 5.0, false},
                                                    {"pyr_c", 2.5, 1.0, false},
                                                    {"hepes_e", 7.5, 25.0, true}}));
    EXPECT_NE(log.text().find("INFO : The ph sheet is present in the parameters file. pH simulation will be performed."),
              std::string::npos);
    EXPECT_NE(log.text().find("DEBUG : All expected columns are present in the ph sheet."), std::string::npos);

    // Without models every acid is a buffer.
    AcidicMetabolitesLoader no_models((folder / "parameters.xlsx").string(), {});
    // Reads the workbook that the load above left in the folder. Even acetate and pyruvate, which
    // the fixture's models contain, now become buffers.
    for (const auto& acid : no_models.load_acidic_metabolites()) EXPECT_TRUE(acid.is_buffer) << acid.identifier;
}

TEST_F(AcidicMetabolitesLoaderTest, CellsConvertAsTheirTextWithBlanksTrimmed) {
    Workbook workbook;
    // The columns are in another order and one is extra, so they must be found by name. The
    // integer 4 loads as 4.0 and the text " 3.86 " as 3.86, and a pKa of zero is a valid value,
    // not a missing one.
    workbook.ph = table({"pka", "note", "Metabolite"},
                        {{Cell::integer(4), Cell::text("whole number"), Cell::text("ac_e")},
                         {Cell::text(" 3.86 "), Cell::text("text"), Cell::text("lac__D_e")},
                         {Cell::real(0.0), Cell::text("zero"), Cell::text("zero_e")}});
    EXPECT_EQ(load(workbook), (std::vector<AcidicMetabolite>{{"ac_e", 4.0, 10.0, false},
                                                             {"lac__D_e", 3.86, 5.0, false},
                                                             {"zero_e", 0.0, 0.0, true}}));
}

TEST_F(AcidicMetabolitesLoaderTest, EveryLoadReadsTheWorkbookAnew) {
    Workbook workbook;
    AcidicMetabolitesLoader loader(workbook.write(folder), {&first, &second});
    ASSERT_EQ(loader.load_acidic_metabolites().size(), 4u);
    workbook.ph = table({"Metabolite", "pka"}, {ph_row("ac_e", Cell::real(4.76))});
    // Replaces the file behind the existing loader. One record instead of four shows that neither
    // the sheets nor the earlier records are kept between loads.
    workbook.write(folder);
    EXPECT_EQ(loader.load_acidic_metabolites(), (std::vector<AcidicMetabolite>{{"ac_e", 4.76, 10.0, false}}));
}

// The same sentence has to reach both the exception and the log at error level.
TEST_F(AcidicMetabolitesLoaderTest, AMissingPhSheetIsLoggedAndRefused) {
    Workbook workbook;
    workbook.ph.reset();
    test_support::LogCapture log;
    EXPECT_EQ(value_error(workbook), "The ph sheet is not present in the parameters file.");
    EXPECT_NE(log.text().find("ERROR : The ph sheet is not present in the parameters file."), std::string::npos);
}

// The checks run in a fixed order and the first that fails gives the message.
TEST_F(AcidicMetabolitesLoaderTest, BadSheetsFailWithTheMessageOfTheFirstFailingCheck) {
    struct Case {
        std::string what;
        // Edits the default workbook before it is written, so a case states only its own fault.
        std::function<void(Workbook&)> change;
        std::string message;
    };
    // The identifiers are joined by commas between this head and the tail, in the order of the
    // sheet.
    const std::string unknown_head =
        "The following identifiers are not present in the environment and cannot be used for the pH simulation:\n- ";
    const std::string unknown_tail =
        "\nPlease check the 'ph' sheet in the parameters file and make sure that the identifiers are correct.";
    const std::vector<Case> cases = {
        {"no cells at all", [](Workbook& w) { w.ph = Table(); }, "Missing columns in the ph sheet: ['Metabolite', 'pka']"},
        {"no pka column", [](Workbook& w) { w.ph = table({"Metabolite", "pKa"}, {ph_row("ac_e", Cell::real(4.76))}); },
         "Missing columns in the ph sheet: ['pka']"},
        {"header only", [](Workbook& w) { w.ph = table({"Metabolite", "pka"}, {}); },
         "The ph sheet is empty. Please add some metabolites and their pKa values."},
        {"empty cells, one in a column never read, before unknown identifiers",
         [](Workbook& w) {
             // Rows are numbered as in the sheet, with the header as row 1, so the second and
             // fourth data rows are reported as 3 and 5. The unknown xyz_e in between is not
             // mentioned, because missing values are checked first.
             w.ph = table({"Metabolite", "pka", "note"},
                          {{Cell::text("ac_e"), Cell::real(4.76), Cell::text("ok")},
                           {Cell::text("lac__D_e"), Cell(), Cell::text("ok")},
                           {Cell::text("xyz_e"), Cell::real(4.0), Cell::text("ok")},
                           {Cell::text("pyr_c"), Cell::real(2.5), Cell()}});
         },
         "Rows with missing values in the ph sheet: [3, 5]"},
        {"unknown identifiers before duplicates, listed as often as they stand",
         [](Workbook& w) {
             // The repeated acetate would fail the duplicate check, but the unknown identifiers
             // stop the load before it. The name xyz_e appears twice since the list is not reduced
             // to distinct names.
             w.ph = table({"Metabolite", "pka"}, {ph_row("xyz_e", Cell::real(4.0)), ph_row("ac_e", Cell::real(4.76)),
                                                  ph_row("ac_e", Cell::real(4.76)), ph_row("xyz_e", Cell::real(4.0)),
                                                  ph_row("ac_c", Cell::real(4.76))});
         },
         unknown_head + "xyz_e, xyz_e, ac_c" + unknown_tail},
        {"an identifier compared as it stands",
         [](Workbook& w) { w.ph = table({"Metabolite", "pka"}, {ph_row("ac_e ", Cell::real(4.76))}); },
         unknown_head + "ac_e " + unknown_tail},
        {"duplicates after their first occurrence",
         [](Workbook& w) {
             // Acetate stands at data rows 1, 3 and 4 and D-lactate at 2 and 5. Leaving out the
             // first of each gives rows 3, 4 and 5, hence ac_e, ac_e, lac__D_e. The differing pKa
             // of 4.7 plays no part.
             w.ph = table({"Metabolite", "pka"},
                          {ph_row("ac_e", Cell::real(4.76)), ph_row("lac__D_e", Cell::real(3.86)),
                           ph_row("ac_e", Cell::real(4.76)), ph_row("ac_e", Cell::real(4.7)),
                           ph_row("lac__D_e", Cell::real(3.86))});
         },
         "Duplicate identifiers in the ph sheet:\n- ac_e, ac_e, lac__D_e"},
        {"one acid written with and without blanks around it",
         [](Workbook& w) {
             // The environment needs the spelling with the blank too, or the presence check would
             // refuse the row first. Duplicates are then compared without blanks, while the
             // message shows the cell as written, trailing blank included.
             w.environment.add_row(environment_row("ac_e ", 3.0));
             w.ph = table({"Metabolite", "pka"}, {ph_row("ac_e", Cell::real(4.76)), ph_row("ac_e ", Cell::real(4.7))});
         },
         "Duplicate identifiers in the ph sheet:\n- ac_e "},
        {"a decimal comma",
         [](Workbook& w) {
             // The acetate row converts, so the error names row 3, the second data row below the
             // header.
             w.ph = table({"Metabolite", "pka"}, {ph_row("ac_e", Cell::real(4.76)), ph_row("lac__D_e", Cell::text("3,86"))});
         },
         "Error converting 'pka' in row 3 on sheet 'ph': could not convert string to float: '3,86'"},
        {"a negative environment concentration",
         [](Workbook& w) { w.environment.at(2, 1) = Cell::real(-1.0); },
         "initial_concentration attribute cannot be negative for lac__D_e."},
        {"a pKa whose ka underflows, named with its acid",
         [](Workbook& w) { w.ph = table({"Metabolite", "pka"}, {ph_row("ac_e", Cell::real(400.0))}); },
         "The pka 400.0 of 'ac_e' is out of range: its ka, 10 to the power of minus pka, is 0.0 in floating-point "
         "arithmetic."},
        {"blanks on both sides that pass the presence check but match no trimmed row",
         [](Workbook& w) {
             // The presence check compares " but_e" with " but_e" and passes. The lookup then
             // searches for the trimmed "but_e", which the environment cell with its leading blank
             // does not equal, so no concentration is found.
             w.environment.add_row(environment_row(" but_e", 3.0));
             w.ph = table({"Metabolite", "pka"}, {ph_row(" but_e", Cell::real(4.82))});
         },
         "The identifier 'but_e' in row 2 of the ph sheet, without its surrounding blanks, is in no 'Metabolite' "
         "cell of the environment sheet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh workbook for each case keeps one case's change out of the next; the file on disk
        // is simply overwritten.
        Workbook workbook;
        c.change(workbook);
        EXPECT_EQ(value_error(workbook), c.message);
    }
}

TEST_F(AcidicMetabolitesLoaderTest, AnEmptyEnvironmentConcentrationIsAConversionErrorNamingItsCell) {
    Workbook workbook;
    // This is acetate's first row, row 3 of the sheet with the header counted. The later acetate
    // row with 99.0 does not stand in for it: the first match is used even when its cell is empty,
    // and the empty cell converts as an empty text.
    workbook.environment.at(1, 1) = Cell();
    EXPECT_EQ(value_error(workbook),
              "Error converting 'Initial concentration (mmol/L)' in row 3 on sheet 'environment': could not convert "
              "string to float: ''");
}
