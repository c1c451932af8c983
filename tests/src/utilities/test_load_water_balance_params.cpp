/*
 * Checks how water balance parameters are loaded from a YAML file or a workbook, and which inputs
 * are refused with what message. The tests write a small file into a folder of their own, load it
 * and compare the resulting value tree or the error text. The two forms follow different rules:
 * YAML comes back as written with no defaults, while a workbook's plant rows are converted to
 * floats, completed with defaults and merged with the soil sheet into the same tree. Range checks
 * apply to both forms and name a value by its key, such as 'soil.cn', whereas conversion errors in
 * a workbook name the sheet and cell.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "platform/core/errors.h"
#include "src/utilities/load_water_balance_params.h"
#include "utilities_test_support.h"

namespace {

using namespace utilities_test;
using platform::Value;
using sylvara::load_water_balance_params;

// Gives each test a folder that is emptied from disk afterwards, with helpers that build input
// files in it. The parameterised suites below derive from it to use the same helpers.
class WaterParams : public ::testing::Test {
protected:
    void SetUp() override { dir = fresh_dir("wbparams"); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The stream is a temporary, so the file is flushed and closed at the end of that statement,
    // before the path is handed to the loader.
    std::filesystem::path text_file(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    // A "plant" sheet of name/value rows (no header) and a "soil" sheet.
    std::filesystem::path workbook(const std::vector<std::vector<Cell>>& plant_rows, const Table& soil,
                                   const std::string& name = "wb.xlsx") {
        // The table type needs headings, so two empty ones are supplied, and the false passed for
        // this sheet keeps them out of the file. The first name/value row therefore lands in row
        // 1, which is why messages about it say cell B1.
        Table plant = table({"", ""}, plant_rows);
        platform::write_workbook(dir / name, {{"plant", plant, false}, {"soil", soil}});
        return dir / name;
    }
    static Table two_layer_soil() {
        // Some cells are whole numbers and there is a surplus "comment" column, so a successful
        // load also shows that integers are accepted and unknown columns ignored. The column ds is
        // the running depth of dlayr: 20, then 20 + 30 = 50.
        return table({"dlayr", "ds", "ll", "dul", "sat", "swcn", "shf", "comment"},
                     {{Cell::integer(20), Cell::integer(20), Cell::real(0.1), Cell::real(0.3), Cell::real(0.4),
                       Cell::real(1.3), Cell::integer(1), Cell::text("top")},
                      {Cell::integer(30), Cell::integer(50), Cell::real(0.15), Cell::real(0.32), Cell::real(0.42),
                       Cell::real(0.2), Cell::real(0.5), Cell()}});
    }

    std::filesystem::path dir;
};

// A YAML soil profile with every key the water module set-up reads.
const char* const kSoilYaml =
    "soil:\n  nlayr: 1\n  dlayr: [10]\n  ds: [10]\n  ll: [0.1]\n  dul: [0.3]\n  sat: [0.4]\n  swcn: [1.0]\n"
    "  swcon: 0.5\n  cn: 75\n  msalb: 0.1\n  shf: [1.0]\n";

// One file name and the outcome of loading it. A refused case holds the suffix as the message
// prints it, in lower case and with its dot, or empty if the name has none.
struct SuffixCase {
    const char* name;
    const char* ext;  // nullptr: accepted
};

class Suffix : public WaterParams, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(Suffix, ChoosesTheFormByTheLowerCasedSuffix) {
    const SuffixCase& c = GetParam();
    if (c.ext == nullptr) {
        // A workbook has to have real workbook content because the reader opens it, so that case
        // cannot use the text file the YAML names get.
        const auto path = std::string(c.name).ends_with(".Xlsx")
                              ? workbook({}, two_layer_soil(), c.name)
                              : text_file(c.name, std::string("pltpop: 4.0\n") + kSoilYaml);
        EXPECT_TRUE(load_water_balance_params(path).is_map());
        return;
    }
    // Refused before the file is touched: none of these exist.
    try {
        // The ValueError is caught specifically: a loader that opened the file before looking at
        // the suffix would fail with a missing-file error instead.
        load_water_balance_params(dir / c.name);
        FAIL() << "accepted " << c.name;
    } catch (const platform::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("Unsupported water balance params format: '") + c.ext + "'. Use .yml or .xlsx.");
    }
}

// Just the last suffix counts, so "p.yml.TXT" is refused as ".txt". The name ".yml" is a file name
// starting with a dot and has no suffix at all, hence the empty text in its message. The older
// ".xls" and the macro form ".xlsm" are not taken as workbooks.
INSTANTIATE_TEST_SUITE_P(Cases, Suffix,
                         ::testing::Values(SuffixCase{"p.yml", nullptr}, SuffixCase{"p.YAML", nullptr},
                                           SuffixCase{"p.Xlsx", nullptr}, SuffixCase{"p.xls", ".xls"},
                                           SuffixCase{"p.xlsm", ".xlsm"}, SuffixCase{"params", ""},
                                           SuffixCase{".yml", ""}, SuffixCase{"p.yml.TXT", ".txt"}));

TEST_F(WaterParams, TheYamlFormIsReturnedAsWritten) {
    const auto path = text_file("p.yml", std::string("pltpop: 4\nother: text\n") + kSoilYaml);
    const Value v = load_water_balance_params(path);
    // The integer 4 stays an integer here, whereas the workbook form turns whole numbers into
    // floats. Code using the result has to accept both.
    EXPECT_EQ(v.at("pltpop"), Value(4));  // no conversion
    EXPECT_EQ(v.find("rwumx"), nullptr);  // no default
    EXPECT_EQ(v.at("other").as_text(), "text");
    EXPECT_EQ(v.at("soil").at("dlayr"), Value(Value::List{Value(10)}));
    // A suffix that is accepted leads on to opening the file, so a missing file has its own error
    // kind, distinct from the ValueError of a bad suffix.
    EXPECT_THROW(load_water_balance_params(dir / "absent.yml"), platform::FileNotFoundError);
}

// One faulty YAML text and the message it must cause. The label becomes part of the test name, so
// it may contain letters, digits and underscores only.
struct YamlCheckCase {
    const char* label;
    std::string text;
    const char* expected;  // part of the message, after the file's name
};

class YamlChecks : public WaterParams, public ::testing::WithParamInterface<YamlCheckCase> {};

// What the water module could not use is refused while the file can still
// be named, with the key at fault.
TEST_P(YamlChecks, NameTheFileAndTheKey) {
    const YamlCheckCase& c = GetParam();
    const auto path = text_file("wb.yml", c.text);
    try {
        load_water_balance_params(path);
        FAIL() << "accepted " << c.text;
    } catch (const platform::Error& e) {
        const std::string message = e.what();
        // The path must appear in quotes in the message of every case, next to the reason, so that
        // a user with several parameter files can tell which one to correct.
        EXPECT_NE(message.find("'" + path.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Returns the valid profile with the line of one key replaced, so that a case has exactly one
// fault. The two leading spaces belong to the search text: they keep "cn" from matching inside
// "swcn". The key must be in the profile, because a failed search gives npos and replace would
// throw std::out_of_range.
std::string soil_with(const std::string& key, const std::string& value) {
    std::string text = kSoilYaml;
    const auto at = text.find("  " + key + ": ");
    const auto end = text.find('\n', at);
    return text.replace(at, end - at, "  " + key + ": " + value);
}

// The cases run from the shape of the file, through missing soil keys, to single values. A layer
// thickness must be greater than 0, while the other amounts tested merely must not be negative.
// List entries are checked one by one with a zero-based index, also past nlayr: the null at
// 'soil.ll[1]' is reported although the profile has one layer. The text 'nan' is refused like the
// YAML number .nan.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlChecks,
    ::testing::Values(
        YamlCheckCase{"Empty", "# nothing yet\n", "is empty"},
        YamlCheckCase{"NotAMapping", "- 1\n", "must hold a mapping, not list"},
        YamlCheckCase{"SoilNotAMapping", "soil: sandy\n", "'soil' must be a mapping, not str"},
        YamlCheckCase{"NoLayerCount", "soil: {dlayr: [1]}\n", "'soil.nlayr': missing from"},
        YamlCheckCase{"NoDrainage", "soil: {nlayr: 1, dlayr: [1], ds: [1], ll: [0], dul: [0], sat: [0], swcn: [0]}\n",
                      "'soil.swcon': missing from"},
        YamlCheckCase{"NanPopulation", std::string("pltpop: .nan\n") + kSoilYaml, "'pltpop' must be a finite number"},
        YamlCheckCase{"NegativeUptake", std::string("rwumx: -0.03\n") + kSoilYaml, "'rwumx' must not be negative"},
        YamlCheckCase{"InfiniteStressSlope", std::string("sw_stress_k: .inf\n") + kSoilYaml,
                      "'sw_stress_k' must be a finite number, got inf"},
        YamlCheckCase{"ZeroThickness", soil_with("dlayr", "[0]"), "'soil.dlayr[0]' must be greater than 0, got 0"},
        YamlCheckCase{"NullLayerValue", soil_with("ll", "[0.1, ~]"), "'soil.ll[1]' must be a finite number, got None"},
        YamlCheckCase{"NanTextLayerValue", soil_with("dul", "['nan']"), "'soil.dul[0]' must be a finite number"},
        YamlCheckCase{"NegativeConductivity", soil_with("swcn", "[-1.0]"), "'soil.swcn[0]' must not be negative"},
        YamlCheckCase{"NegativeCurveNumber", soil_with("cn", "-75"), "'soil.cn' must not be negative, got -75"},
        YamlCheckCase{"NanAlbedo", soil_with("msalb", ".nan"), "'soil.msalb' must be a finite number"}),
    [](const auto& info) { return std::string(info.param.label); });

// The master file's water_balance section may hold the soil profile itself,
// its keys winning over the file's: a file of plant values alone is whole.
TEST_F(WaterParams, AYamlFileWithoutASoilProfileIsTakenAsWritten) {
    const auto path = text_file("plant.yml", "pltpop: 3\nrwumx: 0.05\n");
    const Value v = load_water_balance_params(path);
    EXPECT_EQ(v.at("rwumx"), Value(0.05));
    // An absent soil section is accepted, but one that is present must be complete: the cases
    // above refuse a section lacking nlayr or swcon.
    EXPECT_EQ(v.find("soil"), nullptr);
}

// Marks the accepted side of the range checks: zero passes for a population and for a layer's shf,
// and the stress threshold is exempt from the rule against negative values that rwumx follows.
TEST_F(WaterParams, ZeroAmountsAndANegativeStressThresholdAreAccepted) {
    const auto path = text_file("ok.yml", std::string("pltpop: 0\nsw_stress_threshold: -1\n") +
                                              soil_with("shf", "[0.0]"));
    EXPECT_EQ(load_water_balance_params(path).at("soil").at("shf"), Value(Value::List{Value(0.0)}));
}

TEST_F(WaterParams, TheWorkbookFormReadsNamesValuesAndLayers) {
    // Rows whose name is unknown, blank or starts with "#" are skipped without converting the
    // value, or the text "value" in the first row would stop the load. Names are trimmed but
    // compared with their case, so the 99 beside "PLTPOP" does not replace the 25. A value given
    // as text, such as " 5e-2 ", is read as a number.
    const auto path = workbook({{Cell::text("parameter"), Cell::text("value")},
                                {Cell::text("  pltpop "), Cell::real(25.0)},
                                {Cell::text("PLTPOP"), Cell::real(99.0)},
                                {Cell::text("rwumx"), Cell::real(0.04)},
                                {Cell::text("rwumx"), Cell::text(" 5e-2 ")},
                                {Cell::text("# cn"), Cell::real(10.0)},
                                {Cell::text(" #x"), Cell::real(1.0)},
                                {Cell::text("   "), Cell::real(1.0)},
                                {Cell::text("cn"), Cell::integer(81)}},
                               two_layer_soil());
    const Value v = load_water_balance_params(path);
    const auto& top = v.as_map();
    std::vector<std::string> keys;
    for (const auto& [key, value] : top) keys.push_back(key);
    // The keys are compared in order and as a complete list, so a stray entry like "parameter" or
    // "PLTPOP" would show. The cn row does not appear here because it is filed under "soil".
    EXPECT_EQ(keys, (std::vector<std::string>{"pltpop", "rwumx", "initial_sw_fraction", "soil"}));
    EXPECT_EQ(v.at("pltpop"), Value(25.0));
    EXPECT_EQ(v.at("rwumx"), Value(0.05));  // the last of two rows
    EXPECT_EQ(v.at("initial_sw_fraction"), Value(0.7));
    const Value& soil = v.at("soil");
    std::vector<std::string> soil_keys;
    for (const auto& [key, value] : soil.as_map()) soil_keys.push_back(key);
    EXPECT_EQ(soil_keys, (std::vector<std::string>{"nlayr", "dlayr", "ds", "ll", "dul", "sat", "swcn", "swcon",
                                                    "cn", "msalb", "shf"}));
    // The layer count is not a column of the sheet. It is the number of data rows and stays an
    // integer, unlike the layer values.
    EXPECT_EQ(soil.at("nlayr"), Value(2));
    EXPECT_EQ(soil.at("dlayr"), Value(Value::List{Value(20.0), Value(30.0)}));  // whole numbers as floats
    EXPECT_EQ(soil.at("shf"), Value(Value::List{Value(1.0), Value(0.5)}));
    EXPECT_EQ(soil.at("swcon"), Value(0.75));
    EXPECT_EQ(soil.at("cn"), Value(81.0));
}

// A plant sheet without rows is valid, and the defaults it falls back on are pinned here. They
// belong to the workbook form; a YAML file with the same gaps would come back without these keys.
TEST_F(WaterParams, AnEmptyPlantSheetGivesEveryDefault) {
    const Value v = load_water_balance_params(workbook({}, two_layer_soil()));
    EXPECT_EQ(v.at("pltpop"), Value(3.0));
    EXPECT_EQ(v.at("rwumx"), Value(0.09));
    EXPECT_EQ(v.at("initial_sw_fraction"), Value(0.7));
    EXPECT_EQ(v.at("soil").at("swcon"), Value(0.75));
    EXPECT_EQ(v.at("soil").at("cn"), Value(75.0));
    EXPECT_EQ(v.at("soil").at("msalb"), Value(0.09));
}

TEST_F(WaterParams, SoilHeadersAreTrimmedButMatchedCaseSensitively) {
    Table soil = two_layer_soil();
    Table trimmed = table({" dlayr", "ds ", "ll", "dul", "sat", "swcn", "shf"}, {});
    // The sheet has headings but no layers. That loads as a count of 0 with empty lists, so code
    // using the profile has to cope with zero layers.
    EXPECT_EQ(load_water_balance_params(workbook({}, trimmed)).at("soil").at("nlayr"), Value(0));
    EXPECT_EQ(load_water_balance_params(workbook({}, trimmed, "t.xlsx")).at("soil").at("dlayr"), Value(Value::List{}));

    // Trimming does not extend to letter case: "DLAYR" counts as a missing 'dlayr' column, and the
    // KeyError names both the column and the sheet.
    Table capital = table({"DLAYR", "ds", "ll", "dul", "sat", "swcn", "shf"}, {});
    try {
        load_water_balance_params(workbook({}, capital, "c.xlsx"));
        FAIL();
    } catch (const platform::KeyError& e) {
        EXPECT_NE(std::string(e.what()).find("'dlayr'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("sheet 'soil'"), std::string::npos) << e.what();
    }
}

// One faulty workbook: its plant rows, whether a soil sheet is written at all, whether that sheet
// gets a text where a number belongs, and the part of the message expected.
struct BadWorkbookCase {
    const char* label;
    std::vector<std::vector<Cell>> plant;
    bool soil_sheet;
    bool bad_soil_cell;
    const char* expected;
};

class BadWorkbook : public WaterParams, public ::testing::WithParamInterface<BadWorkbookCase> {};

TEST_P(BadWorkbook, FailsWithAMessageNamingTheSheetAndCell) {
    const BadWorkbookCase& c = GetParam();
    Table soil = two_layer_soil();
    // Table indices start at 0 and leave out the heading row, so row 1, column 2 is the second
    // layer's ll. In the sheet that is cell C3, as the message must say.
    if (c.bad_soil_cell) soil.at(1, 2) = Cell::text("dry");
    Table plant = table({"", ""}, c.plant);
    std::vector<platform::SheetToWrite> sheets = {{"plant", plant, false}};
    if (c.soil_sheet) sheets.push_back({"soil", soil});
    platform::write_workbook(dir / "bad.xlsx", sheets);
    try {
        load_water_balance_params(dir / "bad.xlsx");
        FAIL() << "accepted";
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
}

// Plant cells are counted from row 1 since that sheet has no heading, so a fault in the second row
// is at B2. The date case stores serial number 75, which Excel's calendar shows as 1900-03-15: it
// is refused for being a date even though its number would fit. The last two cases convert well
// and fail in the range checks, so their messages name the key and not the cell.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadWorkbook,
    ::testing::Values(
        // A bad plant value is found before the missing soil sheet.
        BadWorkbookCase{"DecimalComma", {{Cell::text("initial_sw_fraction"), Cell::text("0,7")}}, false, false,
                        "sheet 'plant', cell B1 (initial_sw_fraction): could not convert text '0,7' to a number"},
        BadWorkbookCase{"MissingSoilSheet", {}, false, false, "Worksheet named 'soil' not found"},
        BadWorkbookCase{"TextInSoil", {}, true, true, "sheet 'soil', cell C3 (ll): could not convert text 'dry'"},
        BadWorkbookCase{"HexPlantValue", {{Cell::text("pltpop"), Cell::text("0x10")}}, true, false,
                        "sheet 'plant', cell B1 (pltpop): could not convert text '0x10' to a number"},
        BadWorkbookCase{"DatePlantValue", {{Cell::text("cn"), Cell::date(75.0)}}, true, false,
                        "sheet 'plant', cell B1 (cn): could not convert date '1900-03-15 00:00:00' to a number"},
        // A row with an empty value is not a missing row: it is refused, not
        // given the default nor NaN.
        BadWorkbookCase{"EmptyPlantValue", {{Cell::text("pltpop"), Cell::real(3)}, {Cell::text("msalb"), Cell()}},
                        true, false, "sheet 'plant', cell B2 (msalb): the cell is empty, a number is needed"},
        BadWorkbookCase{"NegativePlantValue", {{Cell::text("rwumx"), Cell::real(-0.1)}}, true, false,
                        "'rwumx' must not be negative, got -0.1"},
        BadWorkbookCase{"NanPlantValue", {{Cell::text("cn"), Cell::text("nan")}}, true, false,
                        "'soil.cn' must be a finite number, got nan"}),
    [](const auto& info) { return std::string(info.param.label); });

// A heading must be text. A number in its place and a workbook without a "plant" sheet both end in
// a ValueError, unlike the KeyError for a missing layer column.
TEST_F(WaterParams, ANumberAsASoilHeaderIsRefused) {
    Table soil(std::vector<Cell>{Cell::text("dlayr"), Cell::integer(7)});
    platform::write_workbook(dir / "n.xlsx", {{"plant", table({"", ""}, {}), false}, {"soil", soil}});
    EXPECT_THROW(load_water_balance_params(dir / "n.xlsx"), platform::ValueError);
    platform::write_workbook(dir / "p.xlsx", {{"soil", two_layer_soil()}});
    EXPECT_THROW(load_water_balance_params(dir / "p.xlsx"), platform::ValueError);  // no "plant" sheet
}

}  // namespace
