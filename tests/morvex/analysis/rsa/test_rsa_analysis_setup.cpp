/*
 * Builds an RSAAnalysis from a network file and a workbook of initial levels, and checks what is
 * taken from them and how unusable input is refused. A typical test writes both files into the
 * fixture's folder, calls setup_sbml_qual_model with their names, and then looks at the species
 * map and initial values or at the exact error text. What the map holds after an error is checked
 * too: a bad rule leaves the species before it, while the other refusals tested here leave the map
 * empty. The last test needs processes that have read nothing yet, so it runs its reads in child
 * processes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "morvex/analysis/rsa/rsa_analysis.h"
#include "morvex/config/paths.h"
#include "platform/cbm/sbml_reader.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "rsa_test_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/error_of.h"

using morvex::RSAAnalysis;
using morvex::RSASpeciesConstraint;
using morvex::UpdateRule;
using platform::Cell;
using rsa_test::LogCapture;
using rsa_test::QualNetwork;
using test_support::error_of;

namespace {

// A starts at 0 and B at 1, both with maximum 1, and B' = (A == 0). The workbook tests rely on
// these two start levels to tell a level left alone from one written by a row.
QualNetwork two_species() { return {"pair", {{"A", 0, 1}, {"B", 1, 1}}, {{"tB", {"A"}, {"B"}, {{1, "A == 0"}}, 0}}}; }

// Replaces what the file held. The stream is a temporary, so it is closed at the end of the
// statement and the text is on disk before the caller goes on.
void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

using RegulatorySetup = rsa_test::NetworkTest;

// Missing files are gathered into one message, network before values, so a caller sees both at
// once. The message ends in a newline after its last entry.
TEST_F(RegulatorySetup, MissingFilesAreListedNetworkFirst) {
    write(two_species());
    struct Case {
        std::string network;
        std::string values;
        std::vector<std::string> missing;
    };
    // write has put network.xml and values.xlsx in the folder, so the cases differ only in which
    // of the two names does not exist.
    const std::vector<Case> cases = {
        {"absent.xml", "absent.xlsx", {"absent.xml", "absent.xlsx"}},
        {"network.xml", "absent.xlsx", {"absent.xlsx"}},
        {"absent.xml", "values.xlsx", {"absent.xml"}},
        // Names are taken as given: no extension is added.
        {"network", "values", {"network", "values"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network + " " + c.values);
        RSAAnalysis analysis(folder_.string());
        std::string message = "The following regulatory network files are missing : \n";
        for (const std::string& name : c.missing) message += "- " + path(name) + "\n";
        EXPECT_EQ(error_of<platform::FileNotFoundError>([&] { analysis.setup_sbml_qual_model(c.network, c.values); }),
                  message);
        EXPECT_TRUE(analysis.species().empty());
    }
    // A final separator on the folder gives the same paths.
    RSAAnalysis with_separator(folder_.string() + "/");
    EXPECT_EQ(
        error_of<platform::FileNotFoundError>([&] { with_separator.setup_sbml_qual_model("x.xml", "values.xlsx"); }),
        "The following regulatory network files are missing : \n- " + path("x.xml") + "\n");
}

// Goes through the places the folder can come from: the constructor, the third argument of the
// set-up, the names themselves and the settings. Two species in the map show that both files were
// found.
TEST_F(RegulatorySetup, TheFilesAreLookedForInTheAnalysisFolderFirst) {
    write(two_species());
    RSAAnalysis in_folder(folder_.string());
    // The third argument names a folder that should not be used, since the analysis has its own.
    // Were it preferred, the files would be reported missing.
    in_folder.setup_sbml_qual_model("network.xml", "values.xlsx", "/nowhere");
    EXPECT_EQ(in_folder.species().size(), 2u);

    // Built without a folder: the regulatory-networks folder given for it.
    RSAAnalysis without(std::nullopt);
    without.setup_sbml_qual_model("network.xml", "values.xlsx", folder_.string());
    EXPECT_EQ(without.species().size(), 2u);

    // An empty folder takes the names as they are.
    RSAAnalysis empty_folder("");
    empty_folder.setup_sbml_qual_model(path("network.xml"), path("values.xlsx"));
    EXPECT_EQ(empty_folder.species().size(), 2u);

    // Built without a folder and given none: the settings' regulatory-networks folder.
    // The settings files are loaded first: loaded under the scoped values,
    // they would leave those keys unset for the tests that come after.
    morvex::paths::load_settings();
    test_support::ScopedEnv env;
    // Root, data folder and networks folder are joined in that order. The parent of folder_, its
    // own name and "." lead back to folder_, where the files are.
    env.set("MORVEX_ROOT", folder_.parent_path().string())
        .set("DATA_FOLDER", folder_.filename().string())
        .set("REGNETS_FOLDER", ".");
    RSAAnalysis from_settings;
    from_settings.setup_sbml_qual_model("network.xml", "values.xlsx");
    EXPECT_EQ(from_settings.species().size(), 2u);

    // The other two keys stay set, so the error can only be about this one, and it comes up at
    // set-up, not at construction.
    env.unset("REGNETS_FOLDER");
    RSAAnalysis unconfigured;
    EXPECT_EQ(error_of<platform::ValueError>([&] { unconfigured.setup_sbml_qual_model("network.xml", "values.xlsx"); }),
              "REGNETS_FOLDER env parameter not defined in .env file");
}

// The four species cover the sources of a species' data: A has translations but no transition, B
// has both and is an output of two transitions, C has rules only, and D has its translations in
// hand-written notes.
TEST_F(RegulatorySetup, BuildsOneCompleteSpeciesPerQualitativeSpecies) {
    const QualNetwork network{
        "full",
        {{"A", 1, 1, {"0:[0,0.5[", "1:[0.5,inf]"}},
         {"B", 0, 2, {"2:[0,1]", "0:[5,6]", "2:[1,2]"}},  // a state given twice keeps its later interval
         {.id = "C", .initial_level = 2, .max_level = 2, .notes_body = "<p>No translations here</p>"},
         {.id = "D",
          .initial_level = 0,
          .max_level = 1,
          .notes_body = "<p>STATE 1 : ]1e3,INF] </p>\n<p>STATE 0:[0,1e3]:ignored</p>"}},
        {{"t1", {"A"}, {"B", "C"}, {{1, "A == 1"}, {2, "!(A == 1)"}}, 0},
         {"t2", {"B"}, {"B"}, {{2, "(B != 1) && (A == 0) || (C >= 2)"}}, 1}}};
    LogCapture log;
    RSAAnalysis analysis = set_up(network);
    EXPECT_NE(log.text().find("DEBUG : setting up model\n"), std::string::npos);
    EXPECT_NE(analysis.regulatory_network_model_qual_plugin(), nullptr);
    ASSERT_EQ(analysis.species().keys(), (std::vector<std::string>{"A", "B", "C", "D"}));

    const morvex::RSASpecies& a = *analysis.species().find("A");
    EXPECT_EQ(a.translations().keys(), (std::vector<int>{0, 1}));
    // The bracket "[" after 0.5 opens outwards, so the upper end is excluded: the last argument is
    // false where the lower end has true.
    EXPECT_EQ(a.translations().at(0), RSASpeciesConstraint(0.0, 0.5, true, false));
    EXPECT_TRUE(a.update_rules().empty());
    EXPECT_EQ(a.default_value(), 1);  // no transition: its initial level

    const morvex::RSASpecies& b = *analysis.species().find("B");
    // The keys keep the order of first appearance. State 2 came first and stays first, although
    // its interval was replaced by the later [1,2].
    EXPECT_EQ(b.translations().keys(), (std::vector<int>{2, 0}));
    EXPECT_EQ(b.translations().at(2).str(), "[1.0,2.0]");
    // Rules of every transition that lists it, in file order; "!=" stays.
    EXPECT_EQ(b.update_rules(),
              (std::vector<UpdateRule>{{1, "A == 1"}, {2, "not(A == 1)"}, {2, "((B != 1) and (A == 0)) or (C >= 2)"}}));
    EXPECT_EQ(b.default_value(), 1);  // from the last transition that lists it

    const morvex::RSASpecies& c = *analysis.species().find("C");
    EXPECT_TRUE(c.translations().empty());
    // t1 lists both B and C as outputs, so C gets the same two rules as B, but none from t2.
    EXPECT_EQ(c.update_rules(), (std::vector<UpdateRule>{{1, "A == 1"}, {2, "not(A == 1)"}}));
    // The default comes from t1 and is separate from the initial level 2. Only a species that no
    // transition lists, such as A, takes its initial level as default.
    EXPECT_EQ(c.default_value(), 0);
    EXPECT_EQ(c.initial_value(), 2);

    const morvex::RSASpecies& d = *analysis.species().find("D");
    // The notes of D have spaces around the state's colon, an exponent, INF in capitals and, for
    // state 0, more text after a second colon. None of these may change the interval that is read.
    EXPECT_EQ(d.translations().at(1).str(), "]1000.0,inf]");
    EXPECT_EQ(d.translations().at(0).str(), "[0.0,1000.0]");

    // One level per species in the order of the map: A 1, B 0, C 2, D 0. Set-up alone makes no
    // step, so the list and the attractor are still empty.
    EXPECT_EQ(analysis.initial_values(), (morvex::StateMap{1, 0, 2, 0}));
    EXPECT_TRUE(analysis.result_states_list().empty());
    EXPECT_TRUE(analysis.attractor().empty());
}

// A is read before B, yet its condition refers to B, so names have to be checked against the whole
// network and not against the species read so far. From 01, B == 1 holds and A becomes 1, which
// gives 11.
TEST_F(RegulatorySetup, ConditionsMayNameSpeciesListedLater) {
    const QualNetwork network{"later", {{"A", 0, 1}, {"B", 1, 1}}, {{"tA", {"B"}, {"A"}, {{1, "B == 1"}}, 0}}};
    RSAAnalysis analysis = set_up(network);
    rsa_test::run(analysis);
    EXPECT_EQ(rsa_test::digits(analysis.attractor()), (std::vector<std::string>{"11"}));
}

// Rules are checked at set-up, so a bad condition is reported with its species, transition and
// file before a run can start.
TEST_F(RegulatorySetup, ARuleThatCannotBeEvaluatedIsRefusedNamingItsSpecies) {
    struct Case {
        std::string formula;
        std::string rule;
        std::string reason;
    };
    // The positions count from 0 in the rewritten rule, not in the formula as given. In "(A == 1)
    // and (Z == 0)" the Z is at 14, while in the form with && it would be at 13. "!A" becomes
    // "notA" with no space or bracket between, so it is read as one unknown name.
    const std::vector<Case> cases = {
        {"1 == A", "1 == A", "the name 'A' at position 5 is not a species reference"},
        {"B == A", "B == A", "the name 'A' at position 5 is not a species reference"},
        {"true", "true", "the name 'true' at position 0 is not a species reference"},
        {"!A", "notA", "the name 'notA' at position 0 is not a species reference"},
        {"xor(A == 1, A == 0)", "xor((A == 1), (A == 0))", "the name 'xor' at position 0 is not a species reference"},
        {"(A == 1) && (Z == 0)", "(A == 1) and (Z == 0)", "the name 'Z' at position 14 is not a species reference"},
        {"A + 1 == 2", "(A + 1) == 2", "unexpected character '+' at position 3"},
        {"", "", "the condition is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        write({"bad", {{"A", 0, 1}, {"B", 0, 1}}, {{"tB", {"A"}, {"B"}, {{1, c.formula}}, 0}}});
        RSAAnalysis analysis(folder_.string());
        EXPECT_EQ(error_of<platform::ValueError>([&] { analysis.setup_sbml_qual_model("network.xml", "values.xlsx"); }),
                  "The update rule '" + c.rule + "' of the species 'B' (transition 'tB') in '" + path("network.xml") +
                      "' cannot be evaluated: " + c.reason);
        // The species before it stands; it does not enter the map.
        EXPECT_EQ(analysis.species().keys(), (std::vector<std::string>{"A"}));
    }
}

// Covers files that cannot be read as SBML, a model without the qual package, and networks whose
// parts do not fit together. Here the map stays empty and no plugin is kept.
TEST_F(RegulatorySetup, ANetworkThatCannotBeUsedIsRefusedNamingThePlace) {
    const std::string file = "'" + path("network.xml") + "'";
    struct Case {
        std::string what;
        std::string text;  // the file as written; empty: `network` written by libSBML
        QualNetwork network;
        std::string message;
    };
    // Well-formed SBML with a model but no qual namespace, so it passes the reading and fails only
    // at the check for the package.
    const std::string core_sbml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
        "level=\"3\" version=\"1\"><model id=\"m\"/></sbml>\n";
    // A transition without an id is named by its number, counted from 1. In the case with two
    // outputs, level 2 is within the maximum of B but above that of A, so the check has to look at
    // each output and not just the first.
    const std::vector<Case> cases = {
        {"truncated",
         "<?xml version=\"1.0\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" level=\"3\" "
         "version=\"1\"><model id=\"m\"><listOfComp",
         {},
         "The regulatory network file " + file + " could not be read: XML content is not well-formed."},
        {"not xml",
         "plain words\n",
         {},
         "The regulatory network file " + file + " could not be read: Main XML content is empty."},
        {"no model",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
         "level=\"3\" version=\"1\"/>\n",
         {},
         "The regulatory network file " + file +
             " could not be read: An SBML document must contain a <model> element. "
             "The <model> element is optional in L3V2 and beyond.\nReference: L3V1 Section 4.1"},
        {"no qual package",
         core_sbml,
         {},
         "The regulatory network file " + file + " is not an SBML-qual network: its model has no qual package"},
        {"unknown output",
         "",
         {"n", {{"A", 0, 1}}, {{"tX", {"A"}, {"X"}, {{1, "A == 0"}}, 0}}},
         "The transition 'tX' in " + file +
             " names the qualitative species 'X' as an output, which the network does not hold"},
        {"unknown input",
         "",
         {"n", {{"A", 0, 1}}, {{"", {"Y"}, {"A"}, {{1, "A == 0"}}, 0}}},
         "The transition number 1 in " + file +
             " names the qualitative species 'Y' as an input, which the network does not hold"},
        {"no default term",
         "",
         {"n", {{"A", 0, 1}}, {{"tA", {"A"}, {"A"}, {{1, "A == 0"}}, std::nullopt}}},
         "The transition 'tA' in " + file + " has no default term"},
        {"initial level above the maximum",
         "",
         {"n", {{"A", 2, 1}}, {}},
         "The qualitative species 'A' in " + file + " has the initial level 2, above its maximum level 1"},
        {"result level above the maximum",
         "",
         {"n", {{"A", 0, 1}, {"B", 0, 2}}, {{"tAB", {"A"}, {"B", "A"}, {{2, "A == 0"}}, 0}}},
         "The transition 'tAB' in " + file +
             " sets the qualitative species 'A' to the level 2, above its maximum level 1"},
        {"default level above the maximum",
         "",
         {"n", {{"A", 0, 1}}, {{"tA", {"A"}, {"A"}, {{1, "A == 0"}}, 3}}},
         "The transition 'tA' in " + file +
             " sets the qualitative species 'A' to the level 3, above its maximum level 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // write also makes the workbook, which the cases with their own text need as well: without
        // it the error would be about a missing file. The text then replaces only the network.
        write(c.network);
        if (!c.text.empty()) write_text(folder_ / "network.xml", c.text);
        RSAAnalysis analysis(folder_.string());
        EXPECT_EQ(error_of<platform::ValueError>([&] { analysis.setup_sbml_qual_model("network.xml", "values.xlsx"); }),
                  c.message);
        EXPECT_TRUE(analysis.species().empty());
        EXPECT_EQ(analysis.regulatory_network_model_qual_plugin(), nullptr);
    }
}

// A translation is read in steps, and each has its own message: the colon, the integer state, the
// form of the interval and the order of its bounds. "1.5" is refused and not cut to 1, and [2,1]
// has the right form but a lower bound above the upper one.
TEST_F(RegulatorySetup, TranslationsThatCannotBeReadAreRefusedNamingTheSpecies) {
    const std::string where = " of the species 'A' in '" + path("network.xml") + "'";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 [0,1]", "The state translation 'STATE 1 [0,1]'" + where + " has no ':' after its state"},
        {"one:[0,1]", "The state 'one' of a translation" + where + " is not an integer"},
        {"1.5:[0,1]", "The state '1.5' of a translation" + where + " is not an integer"},
        {"1:(0,1)", "The translation of the state 1" + where +
                        ": Invalid species_constraint_string format. Format should be [n,m] but got (0,1)"},
        {"1:[2,1]",
         "The translation of the state 1" + where + ": lower_bound value cannot be bigger than upper_bound."},
    };
    for (const auto& [state, message] : cases) {
        SCOPED_TRACE(state);
        write({"n", {{"A", 0, 1, {state}}}, {}});
        RSAAnalysis analysis(folder_.string());
        EXPECT_EQ(error_of<platform::ValueError>([&] { analysis.setup_sbml_qual_model("network.xml", "values.xlsx"); }),
                  message);
    }
}

// Rows are applied one after another over the levels from the network file. A row that lacks an id
// or level, or names an unknown species, gives a warning and is skipped, and the rows around it
// still count.
TEST_F(RegulatorySetup, WorkbookLevelsAreWrittenRowByRow) {
    struct Case {
        std::string what;
        std::vector<std::vector<Cell>> rows;  // Id, Initial Level
        morvex::StateMap initial;             // A, B (the file gives 0, 1)
        std::vector<std::string> warnings;
    };
    // The file gives A = 0 and B = 1, so a level that differs must come from a row. In "empty
    // level" A keeps its 0 and row 1 sets B to 0. In "empty id" the blank id counts as missing, so
    // B keeps its 1. Row numbers in the warnings count data rows from 0.
    const std::vector<Case> cases = {
        {"both listed", {{Cell::text("A"), Cell::integer(1)}, {Cell::text("B"), Cell::integer(0)}}, {1, 0}, {}},
        {"listed twice: the later row",
         {{Cell::text("A"), Cell::integer(1)}, {Cell::text("A"), Cell::integer(0)}},
         {0, 1},
         {}},
        {"a whole real and digits as text",
         {{Cell::text("A"), Cell::real(1.0)}, {Cell::text("B"), Cell::text(" 0 ")}},
         {1, 0},
         {}},
        {"no rows", {}, {0, 1}, {}},
        {"empty level",
         {{Cell::text("A"), Cell()}, {Cell::text("B"), Cell::integer(0)}},
         {0, 0},
         {"WARNING : The following row is missing an id or an initial level value : 0"}},
        {"empty id",
         {{Cell::text("A"), Cell::integer(1)}, {Cell::text(" "), Cell::integer(0)}},
         {1, 1},
         {"WARNING : The following row is missing an id or an initial level value : 1"}},
        {"unknown id",
         {{Cell::text("Z"), Cell::integer(1)}, {Cell::text("A"), Cell::integer(1)}},
         {1, 1},
         {"WARNING : The xml file does not contain the qualitative species id mentioned in the initial values file : "
          "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two files are written separately here, because the workbook needs cells that a plain
        // list of ids and levels cannot express, such as empty ones or text.
        rsa_test::write_qual_network(folder_ / "network.xml", two_species());
        // The extra first column shows that Id and Initial Level are found by their headings and
        // not by their position.
        platform::Table table = platform::Table::with_columns({"Note", "Id", "Initial Level"});
        for (const auto& row : c.rows) table.add_row({Cell::text("x"), row[0], row[1]});
        rsa_test::write_table(folder_ / "values.xlsx", table);
        RSAAnalysis analysis(folder_.string());
        LogCapture log;
        analysis.setup_sbml_qual_model("network.xml", "values.xlsx");
        EXPECT_EQ(analysis.initial_values(), c.initial);
        std::vector<std::string> warnings;
        std::istringstream lines(log.text());
        for (std::string line; std::getline(lines, line);) {
            const std::size_t level = line.find(" - WARNING : ");
            // Moving on by 3 skips the " - " in front of the level name, so the kept text begins
            // with "WARNING" and is free of whatever the line has before it.
            if (level != std::string::npos) warnings.push_back(line.substr(level + 3));
        }
        // The whole list is compared, so a warning too many fails the case just as a missing one
        // does.
        EXPECT_EQ(warnings, c.warnings);
    }
}

// A wrong heading or a level that cannot be used stops the set-up, unlike the incomplete rows
// above, which only give a warning.
TEST_F(RegulatorySetup, AWorkbookThatCannotBeUsedIsRefusedNamingThePlace) {
    const std::string sheet = path("values.xlsx") + ", sheet 'Sheet1'";
    struct Case {
        std::string what;
        std::vector<std::string> columns;
        std::vector<Cell> row;
        std::string message;
    };
    // The messages name a place twice: row 0 is the first data row, and its cell is B2 because the
    // headings take up sheet row 1 and the level is in the second column. The level 2 for B is a
    // proper integer but is above the maximum of 1.
    const std::vector<Case> cases = {
        {"no Id column",
         {"Identifier", "Initial Level"},
         {Cell::text("A"), Cell::integer(1)},
         "The column \"Id\" is missing from the initial values file " + sheet},
        {"no Initial Level column",
         {"Id", "Level"},
         {Cell::text("A"), Cell::integer(1)},
         "The column \"Initial Level\" is missing from the initial values file " + sheet},
        {"a fraction",
         {"Id", "Initial Level"},
         {Cell::text("A"), Cell::real(0.5)},
         "The \"Initial Level\" of row 0 (cell B2) of the initial values file " + sheet + " is not an integer: '0.5'"},
        {"a word",
         {"Id", "Initial Level"},
         {Cell::text("A"), Cell::text("high")},
         "The \"Initial Level\" of row 0 (cell B2) of the initial values file " + sheet + " is not an integer: 'high'"},
        {"above the maximum",
         {"Id", "Initial Level"},
         {Cell::text("B"), Cell::integer(2)},
         "The \"Initial Level\" of row 0 (cell B2) of the initial values file " + sheet +
             ", 2, is above the maximum level 1 of the qualitative species 'B'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rsa_test::write_qual_network(folder_ / "network.xml", two_species());
        platform::Table table = platform::Table::with_columns(c.columns);
        table.add_row(c.row);
        rsa_test::write_table(folder_ / "values.xlsx", table);
        RSAAnalysis analysis(folder_.string());
        EXPECT_EQ(error_of<platform::ValueError>([&] { analysis.setup_sbml_qual_model("network.xml", "values.xlsx"); }),
                  c.message);
        // The workbook is refused as a whole: not even the species from the readable network file
        // are left in the map.
        EXPECT_TRUE(analysis.species().empty());
    }
    // Without data rows the columns are not needed.
    rsa_test::write_qual_network(folder_ / "network.xml", two_species());
    rsa_test::write_table(folder_ / "values.xlsx", platform::Table::with_columns({"Something"}));
    RSAAnalysis analysis(folder_.string());
    analysis.setup_sbml_qual_model("network.xml", "values.xlsx");
    // With nothing to apply, the levels of the network file stand.
    EXPECT_EQ(analysis.initial_values(), (morvex::StateMap{0, 1}));
}

// Species already in the map are left as they are, and new ones are added at the end, so the
// places of A and B in a state do not shift.
TEST_F(RegulatorySetup, ASecondSetUpAddsOnlyNewSpecies) {
    RSAAnalysis analysis = set_up(two_species(), {{"A", 1}});
    rsa_test::write_qual_network(folder_ / "second.xml",
                                 {"second", {{"A", 0, 1}, {"C", 0, 3}}, {{"tA", {"C"}, {"A"}, {{1, "C == 3"}}, 0}}});
    rsa_test::write_initial_values(folder_ / "second.xlsx", {{"A", 0}, {"C", 3}});
    // The second pair of files tries to change A in two ways: the workbook sets it to 0 and the
    // network gives it a rule. Neither may take effect, while C enters with its level 3.
    analysis.setup_sbml_qual_model("second.xml", "second.xlsx");
    ASSERT_EQ(analysis.species().keys(), (std::vector<std::string>{"A", "B", "C"}));
    // A keeps its first initial value and has no rules from the second file.
    EXPECT_EQ(analysis.species().find("A")->initial_value(), 1);
    // This has to be checked directly. With C at 3 the second file's rule would also set A to 1,
    // so the run below would look the same either way.
    EXPECT_TRUE(analysis.species().find("A")->update_rules().empty());
    EXPECT_EQ(analysis.initial_values(), (morvex::StateMap{1, 1, 3}));
    rsa_test::run(analysis);
    // B' = (A == 0): A is 1 and holds.
    EXPECT_EQ(rsa_test::digits(analysis.attractor()), (std::vector<std::string>{"103"}));
}

// A network file gets the checks a model file gets before libSBML reads it:
// a FIFO would hold the reader, a formula nested fifty thousand levels deep
// would overflow libSBML's stack, a file of gigabytes would be read whole.
TEST_F(RegulatorySetup, NetworkFilesThatAreNoNetworkTextAreRefusedBeforeLibSbmlReadsThem) {
    const std::string network = path("network.xml");
    struct Case {
        const char* label;
        std::function<void()> make;
        std::string message;
    };
    // Leaves the workbook in place and the network's name free. mkfifo fails on a name that
    // exists, so the removal has to come first.
    const auto fresh = [&] {
        write(two_species());
        std::filesystem::remove(network);
    };
    const std::vector<Case> cases = {
        {"a FIFO",
         [&] {
             fresh();
             ASSERT_EQ(::mkfifo(network.c_str(), 0600), 0);
         },
         "The regulatory network file '" + network + "' is not a regular file"},
        {"a sparse file past the size limit",
         [&] {
             fresh();
             write_text(network, "<?xml version=\"1.0\"?>");
             // Growing the file by its size alone writes no data, so the test needs little disk
             // space. One byte over the limit is the smallest size that is refused.
             std::filesystem::resize_file(network, platform::cbm::MAX_SBML_FILE_BYTES + 1);
         },
         "The regulatory network file '" + network + "' is larger than the limit of 536870912 bytes"},
        {"50000 nested applications",
         [&] {
             write(two_species());
             std::string xml = platform::read_file(network);
             std::string deep;
             for (int i = 0; i < 50'000; ++i) deep += "<apply><not/>";
             // The condition A == 0 is written as a single apply element, so the first closing tag
             // belongs to the first opening one. The 8 is the length of "</apply>" and takes that
             // tag into the cut.
             const std::size_t begin = xml.find("<apply>");
             const std::size_t end = xml.find("</apply>", begin) + 8;
             std::string inner = xml.substr(begin, end - begin);
             for (int i = 0; i < 50'000; ++i) inner += "</apply>";
             // The original element ends up inside 50,000 wrappers, each with its closing tag, so
             // the XML stays well-formed and only its depth can be the reason for the refusal.
             xml.replace(begin, end - begin, deep + inner);
             write_text(network, xml);
         },
         "elements are nested deeper than 1000 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        RSAAnalysis analysis(folder_.string());
        const std::string message =
            error_of<platform::Error>([&] { analysis.setup_sbml_qual_model("network.xml", "values.xlsx"); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(network), std::string::npos) << message;
        EXPECT_TRUE(analysis.species().empty());
    }
}

// A name in the networks folder is a file name there, nothing more: a
// folder part or an absolute path is refused before any file is opened.
TEST_F(RegulatorySetup, NamesWithAFolderPartAreRefusedBeforeAnyFileIsOpened) {
    // Both files exist, so a refusal below is about the form of the name. The entry with ".." and
    // the full path even lead to the real network file and must still be refused.
    write(two_species());
    // The list has parts before and after the file name, absolute paths, and "..", which has no
    // separator but is no file name either. Either argument can be the bad one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/etc/passwd", "values.xlsx"},
        {"../" + folder_.filename().string() + "/network.xml", "values.xlsx"},
        {path("network.xml"), "values.xlsx"},
        {"network.xml", "sub/values.xlsx"},
        {"network.xml", "/etc/passwd"},
        {"..", "values.xlsx"},
    };
    for (const auto& [network, values] : cases) {
        SCOPED_TRACE(network + " " + values);
        RSAAnalysis analysis(folder_.string());
        // Each case has one bad name. When the network name is the plain one, the message must be
        // about the values name.
        const std::string named = network == "network.xml" ? values : network;
        EXPECT_EQ(error_of<platform::ValueError>([&] { analysis.setup_sbml_qual_model(network, values); }),
                  "The regulatory network file name '" + named + "' should be a plain file name in the folder '" +
                      folder_.string() + "', without a folder part");
        EXPECT_TRUE(analysis.species().empty());
    }
}

namespace {

// Seven regulatory networks and a model read at once, the first reads of the
// process, each file naming a modelling framework on <sbml> as most models
// do: a race among the networks' reads shows in a few rounds out of a hundred.
// Ends the process with 0 when every read gave its network or model; a
// corrupted library table can hang the reads or the static destructors, so
// the process leaves without them and is stopped after twenty seconds.
[[noreturn]] void first_network_and_model_reads_side_by_side(const std::string& folder, const std::string& model) {
    ::alarm(20);
    // Has to equal the number of threads started below. With a larger number they would spin until
    // the alarm, and with a smaller one some would start before the rest are there.
    std::atomic<int> waiting{8};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread reports in and then spins until the last has done so. Starting a thread
            // takes time, and without this the first reads could be over before the later threads
            // begin.
            --waiting;
            while (waiting.load() > 0) {
            }
            try {
                // Thread 7 reads the model and threads 0 to 6 read the network. A model that reads
                // without an error but has no reactions also counts as wrong.
                if (i == 7) {
                    if (platform::cbm::read_sbml_model(model).reaction_count() == 0) ++wrong;
                } else {
                    // Each thread has its own analysis, so the threads share only the files, the
                    // counters and what the libraries keep for the whole process.
                    RSAAnalysis analysis(folder);
                    analysis.setup_sbml_qual_model("network.xml", "values.xlsx");
                }
            } catch (const std::exception&) {
                // An exception that leaves a thread's function ends the process through
                // std::terminate. Counting it here lets the other threads finish and the exit code
                // report the failure.
                ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    std::_Exit(wrong.load() == 0 ? 0 : 1);
}

// Returns the file's text with an sboTerm attribute on its sbml element, and the text as it was if
// there is one already. The file itself is not changed.
std::string with_framework(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text must contain "<sbml " with its space. If it is not found, tag is npos and the
    // substr below throws std::out_of_range.
    const std::size_t tag = text.find("<sbml ");
    // The search ends at the first ">" after the tag, so an sboTerm on an element further down
    // does not count. The 6 is the length of "<sbml ", which puts the new attribute in front of
    // the existing ones.
    if (text.substr(tag, text.find(">", tag) - tag).find("sboTerm") == std::string::npos)
        text.replace(tag + 6, 0, "sboTerm=\"SBO:0000624\" ");
    return text;
}

}  // namespace

// A race need not show in one try, so the same reads are repeated in a hundred child processes,
// and each has to exit with code 0.
TEST_F(RegulatorySetup, FirstReadsOfNetworksAndModelsSideBySideNeitherCrashNorFail) {
    // In this style GoogleTest starts the test program again for each child instead of only
    // forking it, so a child does not inherit the libraries' state from tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write(two_species());
    // The argument is evaluated before write_text opens the file, so the old text is read in full
    // before opening the file for writing empties it.
    write_text(folder_ / "network.xml", with_framework(folder_ / "network.xml"));
    const std::string model = path("model.xml");
    // The path is relative, so the test has to be started from the directory that holds tests/.
    // The changed copy goes to the fixture's folder and the data file stays as it is.
    write_text(model, with_framework("tests/platform/cbm/data/toy_fbc2.xml"));
    // Each round is a process of its own, whose first reads meet libSBML's
    // tables unused.
    for (int round = 0; round < 100; ++round)
        EXPECT_EXIT(first_network_and_model_reads_side_by_side(folder_.string(), model), ::testing::ExitedWithCode(0),
                    "")
            << "round " << round;
}
