/*
 * Runs the constraints checkers on small organism models whose workbooks lie in a folder of the
 * test's own. A table pairs each arrangement of two workbooks and the settings with the exception
 * and exact message it must give, and a second test follows the debug lines of a successful run.
 * The models carry only a workbook's file name; the checker finds the file through the environment
 * that OrganismFolder sets, so the folder has to exist before a check runs. The last test covers
 * the JSON checker, which accepts a model even without its workbook.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/model_setup/constraints/constraints_checker_excel.h"
#include "morvex/model_setup/constraints/constraints_checker_json.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/error_of.h"

using morvex::ConstraintsCheckerExcel;
using morvex::ModelDFBA;
using platform::Cell;
using platform::Table;
using test_support::captured_output;
using test_support::ConstraintsWorkbook;
using test_support::OrganismFolder;

namespace {

// Builds a toy organism that names the given workbook. The file need not exist: construction
// succeeds without it, and its absence shows only when a checker runs.
ModelDFBA organism_with_workbook(const std::string& name, const std::string& workbook) {
    morvex::OrganismParameters parameters{name, 0.1, 0.5, 0.01, 1.0, 1.0, true, "toy.xml", workbook};
    ModelDFBA model = [&] {
        // The model is made inside the callback so that its output is captured too; the pointer
        // carries it out, and it is then moved into the result.
        std::unique_ptr<ModelDFBA> built;
        captured_output([&] { built = std::make_unique<ModelDFBA>(test_support::toy_organism(), parameters); });
        return std::move(*built);
    }();
    return model;
}

// Selects the exception type that the switch in the test expects; None means the run must not
// throw.
enum class Kind { None, FileNotFound, Value };

struct Case {
    std::string name;
    std::function<void(OrganismFolder&)> prepare;
    Kind kind;
    // May contain {dir}, which the test replaces with the constraints folder, known only once the
    // case runs.
    std::string message;
};

}  // namespace

TEST(ConstraintsCheckerExcel, TableOfFailuresWithTheirMessages) {
    // Writes the four default sheets with their header rows and no data, which is enough to pass
    // the check.
    const auto valid = [](OrganismFolder& f, const std::string& file) {
        f.constraints_workbook(file, ConstraintsWorkbook{});
    };
    // The preparing functions hold valid by reference, so the table must not outlive this test
    // body. Where both files are missing, the sheet list is set to text that is no list; getting
    // the missing-files message shows that the files are checked before that setting is read.
    const std::vector<Case> cases = {
        {"both workbooks present", [&](OrganismFolder& f) { valid(f, "a.xlsx"), valid(f, "b.xlsx"); }, Kind::None, ""},
        {"both missing, listed in model order",
         [](OrganismFolder& f) { f.env().set("CONSTRAINTS_FILES_SHEET_NAMES", "not read"); }, Kind::FileNotFound,
         "The following constraints files are missing : \n- {dir}/a.xlsx\n- {dir}/b.xlsx\n"},
        {"the second missing", [&](OrganismFolder& f) { valid(f, "a.xlsx"); }, Kind::FileNotFound,
         "The following constraints files are missing : \n- {dir}/b.xlsx\n"},
        {"sheet list empty",
         [&](OrganismFolder& f) {
             valid(f, "a.xlsx"), valid(f, "b.xlsx");
             // Both workbooks are good here, so the failure comes from the setting alone: an empty
             // value counts as not defined.
             f.env().set("CONSTRAINTS_FILES_SHEET_NAMES", "");
         },
         Kind::Value, "CONSTRAINTS_FILES_SHEET_NAMES env parameter not defined in .env file"},
        {"a sheet missing, an extra one not reported",
         [&](OrganismFolder& f) {
             valid(f, "a.xlsx");
             // Genes is removed and Notes added, yet the message names only Genes; an extra sheet
             // is no error.
             f.constraints_workbook("b.xlsx", ConstraintsWorkbook{}.remove("Genes").add_sheet("Notes", Table()));
         },
         Kind::Value, "Missing sheets in 'b.xlsx': Genes"},
        {"a sheet named in another letter case",
         [&](OrganismFolder& f) {
             valid(f, "b.xlsx");
             // The columns of "genes" are right, but sheet names are compared with their letter
             // case, so Genes still counts as missing.
             f.constraints_workbook("a.xlsx", ConstraintsWorkbook{}.remove("Genes").add_sheet(
                                                  "genes", Table::with_columns({"Name", "Value"})));
         },
         Kind::Value, "Missing sheets in 'a.xlsx': Genes"},
        {"a column missing",
         [&](OrganismFolder& f) {
             valid(f, "b.xlsx");
             f.constraints_workbook("a.xlsx",
                                    ConstraintsWorkbook{}.replace("R_EX", Table::with_columns({"Lower_bound", "Name"})));
         },
         Kind::Value, "Missing columns in R_EX sheet of 'a.xlsx': Upper_bound"},
        {"an empty sheet lacks every column",
         [&](OrganismFolder& f) {
             valid(f, "a.xlsx");
             // A table made without columns has no header row to find "Equation string" in.
             f.constraints_workbook("b.xlsx", ConstraintsWorkbook{}.replace("Equations", Table()));
         },
         Kind::Value, "Missing columns in Equations sheet of 'b.xlsx': Equation string"},
        {"a number in the header row is no name",
         [&](OrganismFolder& f) {
             valid(f, "b.xlsx");
             // The setting asks for a column named by the text "5", while the sheet's header holds
             // the integer 5. The number must not be converted to match.
             f.env().set("CONSTRAINTS_GENES_SHEET_COLUMNS", R"(["Name", "5"])");
             f.constraints_workbook("a.xlsx", ConstraintsWorkbook{}.replace(
                                                  "Genes", Table({Cell::text("Name"), Cell::integer(5)})));
         },
         Kind::Value, "Missing columns in Genes sheet of 'a.xlsx': 5"},
        {"the genes sheet's name not defined",
         [&](OrganismFolder& f) {
             valid(f, "a.xlsx"), valid(f, "b.xlsx");
             // The list of sheets is untouched and both files pass it; what fails is the separate
             // key that holds this one sheet's name.
             f.env().unset("CONSTRAINTS_GENES_SHEET_NAME");
         },
         Kind::Value, "CONSTRAINTS_GENES_SHEET_NAME env parameter not defined in .env file"},
        {"a column list not defined",
         [&](OrganismFolder& f) {
             valid(f, "a.xlsx"), valid(f, "b.xlsx");
             f.env().set("CONSTRAINTS_EQUATIONS_SHEET_COLUMNS", "");
         },
         Kind::Value, "CONSTRAINTS_EQUATIONS_SHEET_COLUMNS env parameter not defined in .env file"},
        {"columns in another order, extra sheets and columns",
         [&](OrganismFolder& f) {
             valid(f, "a.xlsx");
             f.constraints_workbook("b.xlsx", ConstraintsWorkbook{}
                                                  .replace("R_EX", Table::with_columns({"Upper_bound", "Comment",
                                                                                        "Name", "Lower_bound"}))
                                                  .add_sheet("Notes", Table()));
         },
         Kind::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps its workbooks and changed settings away from the next
        // one.
        OrganismFolder folder;
        c.prepare(folder);
        const std::vector<ModelDFBA> models = {organism_with_workbook("A", "a.xlsx"),
                                               organism_with_workbook("B", "b.xlsx")};
        std::string message = c.message;
        const std::string dir = folder.constraints().string();
        // Replaces the five characters of {dir} until none are left, since the message for two
        // missing files contains it twice.
        for (std::size_t at; (at = message.find("{dir}")) != std::string::npos;) message.replace(at, 5, dir);
        ConstraintsCheckerExcel checker;
        // The log text is captured, while an exception must still pass through captured_output for
        // the checks below to see it.
        const auto run = [&] { captured_output([&] { checker.check_all_constraints(models); }); };
        switch (c.kind) {
            case Kind::None: EXPECT_NO_THROW(run()); break;
            case Kind::FileNotFound: EXPECT_EQ(test_support::error_of<platform::FileNotFoundError>(run), message); break;
            case Kind::Value: EXPECT_EQ(test_support::error_of<platform::ValueError>(run), message); break;
        }
    }
}

TEST(ConstraintsCheckerExcel, ASuccessfulRunLogsEachStepAndWhatIsExtra) {
    OrganismFolder folder;
    // Genes has its two columns swapped and one added: the order must go unnoticed, and Comment
    // must be logged as extra.
    folder.constraints_workbook("a.xlsx", ConstraintsWorkbook{}.add_sheet("Notes", Table()).replace(
                                              "Genes", Table::with_columns({"Value", "Name", "Comment"})));
    const std::vector<ModelDFBA> models = {organism_with_workbook("A", "a.xlsx")};
    ConstraintsCheckerExcel checker;
    const std::string log = captured_output([&] { checker.check_all_constraints(models); });
    // The line about extra columns takes the place of the "All expected" line for Genes; the other
    // three sheets keep theirs.
    const std::vector<std::string> lines = {
        "DEBUG : Checking existing constraints files ...",
        "DEBUG : Checking constraints files structure ...",
        "DEBUG : Extra sheets in 'a.xlsx': Notes",
        "DEBUG : Checking constraints files columns ...",
        "DEBUG : All expected R_EX sheet column names are present in 'a.xlsx'",
        "DEBUG : All expected Reactions sheet column names are present in 'a.xlsx'",
        "DEBUG : Extra columns in Genes sheet of 'a.xlsx': Comment",
        "DEBUG : All expected Equations sheet column names are present in 'a.xlsx'",
    };
    // The search resumes behind each line found, so the lines must come in this order, with others
    // allowed between them. A line that is not found leaves the position alone, and the rest are
    // still checked.
    std::size_t from = 0;
    for (const auto& line : lines) {
        const auto at = log.find(line, from);
        EXPECT_NE(at, std::string::npos) << line << "\n" << log;
        if (at != std::string::npos) from = at + line.size();
    }
    // Notes was reported as extra, so the line saying that all sheets are present must not appear
    // as well.
    EXPECT_EQ(log.find("All expected sheet names are present"), std::string::npos);
}

TEST(ConstraintsCheckerJson, AcceptsEveryList) {
    OrganismFolder folder;
    // No workbook is written, so absent.xlsx would count as missing for the Excel checker.
    const std::vector<ModelDFBA> models = {organism_with_workbook("A", "absent.xlsx")};
    morvex::ConstraintsCheckerJson checker;
    EXPECT_TRUE(checker.check_constraints_files(models).empty());
    EXPECT_NO_THROW(checker.check_all_constraints(models));
}
