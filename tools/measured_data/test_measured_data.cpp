/*
 * Pins down three things about the measured data: what write_measured_data puts in a workbook,
 * which data data_problems turns down, and where measured_data_difference finds a mismatch. The
 * tests that touch files work in a folder of their own and start from one small made-up data set,
 * which the cases alter in at most one spot so that a single complaint can follow. The last test
 * leaves the made-up data and holds the bundled rows against the same rules and against the data
 * README, so adding a source means editing both.
 */
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tools/measured_data/measured_data.h"

namespace fs = std::filesystem;
using namespace torvalin_tools;

namespace {

// Two made-up sources and rows, out of order, on two sheets.
MeasuredData fixture() {
    // Each source backs two rows: Gamma the first and second, Alpha the third and fourth. A case
    // can therefore take one row away from a source and still leave it backing the other, so the
    // change brings up no second problem.
    MeasuredData data;
    data.sources = {{"Alpha et al. 2001", "Alpha A, Beta B (2001) A title. Some Journal 1: 1-2.", "Table 1", "5 %"},
                    {"Gamma 1999", "Gamma C (1999) Another title. Other Journal 2: 3-4.", "read from Fig. 2", "10 %"}};
    data.rows = {{"tree_height", 2.0, 120.0, "Gamma 1999"},
                 {"tree_height", 1.0, 80.0, "Gamma 1999"},
                 {"total_leaf_area", 1.5, 2500.0, "Alpha et al. 2001"},
                 {"tree_height", 1.0, 75.0, "Alpha et al. 2001"}};
    return data;
}

// Gives a test an empty folder named after the test itself, so that tests of this class running
// side by side do not delete each other's files.
class WorkbookFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("torvalin_measured_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed skips TearDown, so leftovers are cleared here too; an old exp.xlsx
        // would otherwise fail the test that expects no file.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

TEST_F(WorkbookFile, EachQuantityWithRowsGetsItsSheetOfAgeValueAndReferenceByPosition) {
    const auto path = dir_ / "exp.xlsx";
    write_measured_data(path, fixture());

    const auto workbook = platform::Workbook::open(path);
    // The rows name tree_height first, yet total_leaf_area comes first in the book: sheets follow
    // the figure order, not the order of the rows.
    EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"total_leaf_area", "tree_height", "sources"}));

    const auto height = workbook.table("tree_height");
    ASSERT_EQ(height.column_count(), 3u);
    EXPECT_EQ(height.column_names(), (std::vector<std::string>{"age [years]", "height [cm]", "reference"}));
    // By age, then by reference.
    const std::vector<std::tuple<double, double, std::string>> expected = {
        {1.0, 75.0, "Alpha et al. 2001"}, {1.0, 80.0, "Gamma 1999"}, {2.0, 120.0, "Gamma 1999"}};
    ASSERT_EQ(height.row_count(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        EXPECT_EQ(height.at(r, 0).as_number(), std::get<0>(expected[r]));
        EXPECT_EQ(height.at(r, 1).as_number(), std::get<1>(expected[r]));
        EXPECT_EQ(height.at(r, 2).as_text(), std::get<2>(expected[r]));
    }

    const auto sources = workbook.table("sources");
    ASSERT_EQ(sources.row_count(), 2u);
    // Table rows count from 0 below the header, so row 1 is the second source, and column 2 is its
    // read_from text.
    EXPECT_EQ(sources.at(1, 0).as_text(), "Gamma 1999");
    EXPECT_EQ(sources.at(1, 2).as_text(), "read from Fig. 2");
    EXPECT_EQ(measured_data_difference(path, fixture()), "");
}

// The figures draw column 2 as it stands, so each sheet's unit must be the
// unit of its figure's axis.
TEST(MeasuredQuantities, AreTheSheetsTheFiguresReadInTheirAxisUnits) {
    const std::map<std::string, std::string> unit = {
        {"total_leaf_area", "[cm2]"},         {"tree_height", "[cm]"},
        {"above_ground_biomass", "[g]"},      {"below_ground_biomass", "[g]"},
        {"BGB_to_AGB_ratio", "[g/g]"},        {"total_vegetative_biomass", "[g]"},
        {"stem_biomass", "[g]"},              {"trunk_biomass", "[g]"},
        {"internode_length", "[cm]"},         {"individual_leaf_area", "[cm2]"},
        {"stem_diameter", "[cm]"},            {"branches_gt5_biomass", "[g]"},
        {"branches_lt5_biomass", "[g]"},      {"twigs_and_leaves_biomass", "[g]"},
        {"primary_branches_biomass", "[g]"},  {"np_branches_gt2_biomass", "[g]"},
        {"np_branches_lt2_biomass", "[g]"},   {"total_leaf_biomass", "[g]"},
        {"max_root_diameter", "[cm]"},
    };
    std::map<std::string, std::string> found;
    for (const auto& q : figure_quantities()) {
        // The unit is whatever starts at the last '[', so "height [cm]" gives "[cm]" even if the
        // header has an earlier bracket.
        const auto open = q.value_header.rfind('[');
        ASSERT_NE(open, std::string::npos) << q.sheet;
        found[q.sheet] = q.value_header.substr(open);
    }
    EXPECT_EQ(found, unit);
    // A sheet listed twice would just overwrite its entry in the map and could pass the comparison
    // above; the length of the list itself shows it.
    EXPECT_EQ(figure_quantities().size(), unit.size()) << "a sheet listed twice";
}

TEST(MeasuredDataProblems, EveryRowNeedsAKnownSheetAFiniteAmountAndAListedSource) {
    struct Case {
        const char* what;
        void (*change)(MeasuredData&);
        std::string expected;  // a part of the one problem; empty for none
    };
    // Problem texts count rows from 1, so a change to rows[0] is reported as row 1.
    const Case cases[] = {
        {"as it is", [](MeasuredData&) {}, ""},
        {"unknown sheet", [](MeasuredData& d) { d.rows[0].sheet = "leaf_area"; },
         "row 1 (leaf_area): no figure reads the sheet 'leaf_area'"},
        {"negative age", [](MeasuredData& d) { d.rows[1].age = -1.0; }, "row 2 (tree_height): age -1.0"},
        {"age not a number", [](MeasuredData& d) { d.rows[1].age = std::numeric_limits<double>::quiet_NaN(); },
         "row 2 (tree_height): age nan"},
        {"negative value", [](MeasuredData& d) { d.rows[2].value = -3.0; }, "row 3 (total_leaf_area): value -3.0"},
        {"infinite value", [](MeasuredData& d) { d.rows[2].value = std::numeric_limits<double>::infinity(); },
         "value inf"},
        {"unlisted reference", [](MeasuredData& d) { d.rows[3].reference = "Delta 2005"; },
         "row 4 (tree_height): reference 'Delta 2005' is not among the sources"},
        {"source without citation", [](MeasuredData& d) { d.sources[0].citation.clear(); },
         "source 'Alpha et al. 2001' has no citation"},
        {"source without where read", [](MeasuredData& d) { d.sources[1].read_from.clear(); },
         "source 'Gamma 1999' does not say where"},
        {"source backing nothing", [](MeasuredData& d) { d.sources.push_back({"Unused 2010", "U (2010) T. J 1: 1.", "Table 3", ""}); },
         "source 'Unused 2010' backs no row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeasuredData data = fixture();
        c.change(data);
        const auto problems = data_problems(data);
        if (c.expected.empty()) {
            // GoogleTest evaluates the streamed message only on failure, so front() is not called
            // on an empty list.
            EXPECT_TRUE(problems.empty()) << problems.front();
            continue;
        }
        // A fatal assertion, since the next line reads problems[0].
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
    }

    MeasuredData twice = fixture();
    twice.sources.push_back(twice.sources[0]);
    const auto problems = data_problems(twice);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "source 'Alpha et al. 2001' is listed twice");
}

TEST_F(WorkbookFile, DataWithAProblemWriteNothing) {
    MeasuredData data = fixture();
    data.rows[0].reference = "nobody";
    const auto path = dir_ / "exp.xlsx";
    try {
        write_measured_data(path, data);
        FAIL() << "no error";
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("reference 'nobody' is not among the sources"), std::string::npos);
    }
    // The refusal has to come before any output, so that no workbook with unsourced rows is left
    // at the path.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(WorkbookFile, TheCheckNamesWhereACommittedWorkbookDiffers) {
    const auto path = dir_ / "exp.xlsx";
    write_measured_data(path, fixture());

    MeasuredData changed_value = fixture();
    changed_value.rows[0].value = 121.0;
    MeasuredData more_rows = fixture();
    more_rows.rows.push_back({"tree_height", 3.0, 150.0, "Gamma 1999"});
    MeasuredData other_sheet = fixture();
    other_sheet.rows[2].sheet = "individual_leaf_area";
    MeasuredData other_citation = fixture();
    other_citation.sources[0].uncertainty = "20 %";

    // The file holds the fixture, so "holds" quotes the file and "instead of" the changed data.
    // rows[0] has the greatest age on its sheet and is written third, in row 4 below the header:
    // cell B4. The uncertainty of the first source is the fourth column of the first row under the
    // header: D2.
    const std::pair<const char*, MeasuredData> cases[] = {
        {"sheet 'tree_height': cell B4 holds 120.0 instead of 121.0", changed_value},
        {"sheet 'tree_height': 3 rows instead of 4", more_rows},
        {"the sheets differ", other_sheet},
        {"sheet 'sources': cell D2 holds 5 % instead of 20 %", other_citation},
    };
    for (const auto& [expected, data] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_NE(measured_data_difference(path, data).find(expected), std::string::npos)
            << measured_data_difference(path, data);
    }
}

// Every source of the bundled rows is cited in the data README, and the
// bundled rows pass their own checks.
TEST(BundledMeasuredData, IsWritableAndCitedInTheDataReadme) {
    const auto& data = bundled_measured_data();
    for (const auto& p : data_problems(data)) ADD_FAILURE() << p;

    std::ifstream in(fs::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez" / "README.md");
    ASSERT_TRUE(in) << "no data README";
    std::stringstream text;
    text << in.rdbuf();
    // Line breaks of the README become blanks.
    std::string readme = text.str();
    // Lets a citation that wraps in the README still be found in one piece. A wrapped line that
    // starts with indentation leaves more than one blank and does not match.
    for (auto& ch : readme)
        if (ch == '\n') ch = ' ';
    EXPECT_NE(readme.find("validation/exp_data_zazed_ezez.xlsx"), std::string::npos);
    for (const auto& s : data.sources) {
        EXPECT_NE(readme.find(s.reference), std::string::npos) << s.reference;
        EXPECT_NE(readme.find(s.citation), std::string::npos) << s.citation;
    }
}
