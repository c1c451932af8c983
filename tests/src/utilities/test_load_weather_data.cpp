/*
 * Checks the loading of a weather workbook: an hourly sheet read by column position, and a daily
 * sheet read by column name when the water balance is on. Tests build tables in memory, alter
 * single cells or headings, write them to a temporary folder and load them. Failures come back as
 * one plain error whose text starts with the file's path and whose cause is kept nested, and a
 * shared helper verifies this for each failing load. Accepted and refused values are tested on
 * both sides of the physical ranges. The last tests cover the number parser and the bundled
 * workbooks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <exception>
#include <string>

#include "platform/core/errors.h"
#include "src/utilities/load_weather_data.h"
#include "utilities_test_support.h"

namespace {

using namespace utilities_test;
using sylvara::load_weather_data;
using sylvara::WeatherData;

// Owns a temporary folder for the workbooks and the helpers for writing them and for collecting
// the text of a failed load. The parameterised suites below build on it.
class WeatherLoader : public ::testing::Test {
protected:
    void SetUp() override { dir = fresh_dir("weather"); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Returns the bare name and not the full path, because the loader takes the folder and the
    // file name as separate arguments and its messages are compared with the joined path.
    std::string write(const std::vector<platform::SheetToWrite>& sheets, const std::string& name = "w.xlsx") {
        platform::write_workbook(dir / name, sheets);
        return name;
    }
    // The message of the error the load raises; fails the test when it
    // raises none or one that is not the plain base kind.
    std::string load_error(const std::string& file, bool water_balance, std::int64_t input_size = 0) {
        // The ValueError handler has to come before the one for platform::Error. Handlers are
        // tried in order, so the base kind placed first would also catch a ValueError and hide
        // that it was not wrapped.
        try {
            load_weather_data(dir, file, water_balance, input_size);
        } catch (const platform::ValueError& e) {
            ADD_FAILURE() << "a ValueError escaped unwrapped: " << e.what();
            return "";
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.kind(), "Error");
            // The original error is kept as the cause.
            try {
                // rethrow_if_nested throws the cause if one is attached and otherwise simply
                // returns, so reaching the next statement means that the original error was lost.
                // The inner handler just ends the check; the kind of the cause does not matter.
                std::rethrow_if_nested(e);
                ADD_FAILURE() << "no cause kept";
            } catch (const std::exception&) {
            }
            return e.what();
        }
        // Reached when the load succeeded. The failure is recorded and an empty text returned, so
        // the caller's own comparison fails as well.
        ADD_FAILURE() << "no error";
        return "";
    }
    std::string prefix(const std::string& file) const {
        return "Error loading weather data from " + (dir / file).string() + ": ";
    }

    std::filesystem::path dir;
};

// The headings are deliberately meaningless and out of order, which shows that position decides.
// Numbers may be stored as integers, reals or text with spaces around it, and a seventh column is
// ignored even if it holds text. CO2 is given in kPa and stored in Pa, so 0.04 becomes 40.
TEST_F(WeatherLoader, ReadsTheSixSeriesByPositionAndConvertsCo2ToPascal) {
    Table hourly = table({"b", "a", "c", "d", "e", "f", "extra"},
                         {{Cell::integer(0), Cell::real(12.5), Cell::real(5.7), Cell::real(20.9), Cell::real(0.04),
                           Cell::integer(0), Cell::text("ignored")},
                          {Cell::real(1.0), Cell::text(" 13.25 "), Cell::integer(6), Cell::integer(20),
                           Cell::real(0.0425), Cell::text("250")}});
    const auto file = write({{"anything", hourly}});
    const WeatherData w = load_weather_data(dir, file);
    EXPECT_EQ(w.hour, (std::vector<std::int64_t>{0, 1}));
    // The text " 13.25 " in the second row has to arrive as the number 13.25.
    EXPECT_EQ(w.T, (std::vector<double>{12.5, 13.25}));
    // Whole hours are truncated toward zero.
    EXPECT_EQ(w.sunrise, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(w.sunset, (std::vector<std::int64_t>{20, 20}));
    EXPECT_DOUBLE_EQ(w.CO2[0], 40.0);
    EXPECT_DOUBLE_EQ(w.CO2[1], 42.5);
    EXPECT_EQ(w.PAR[0], 0.0);
    EXPECT_EQ(w.PAR[1], 250.0);
    EXPECT_FALSE(w.water_balance_df.has_value());
}

// Joining a folder with an absolute path yields the absolute path, so the folder, which does not
// exist here, plays no part.
TEST_F(WeatherLoader, AnAbsoluteFileNameStandsByItself) {
    const auto file = write({{"weather", hourly_table(1)}});
    const WeatherData w = load_weather_data("/nonexistent/folder", dir / file);
    EXPECT_EQ(w.T.size(), 24u);
}

// With the water balance off, the daily sheet may be absent or hold anything. Its columns are not
// checked, and an input size of 49, which would need three daily rows, is not held against it
// either.
TEST_F(WeatherLoader, TheDailySheetIsReadOnlyWithTheWaterBalanceOn) {
    Table odd_daily = table({"something"}, {{Cell::text("not read")}});
    const auto with_sheet = write({{"weather", hourly_table(2)}, {"water_balance", odd_daily}});
    EXPECT_FALSE(load_weather_data(dir, with_sheet).water_balance_df.has_value());
    const auto without = write({{"weather", hourly_table(2)}}, "plain.xlsx");
    EXPECT_FALSE(load_weather_data(dir, without, false, 49).water_balance_df.has_value());

    // The required daily columns are found by name, so they may stand in any order and behind an
    // unrelated one. There is no irrigation column here, and the load still succeeds: it is
    // optional.
    Table daily = table({"note", "rain_mm", "windsp_km_d", "tdew_C"},
                  {{Cell::text("a"), Cell::real(1.0), Cell::real(2.0), Cell::real(3.0)}});
    const auto file = write({{"weather", hourly_table(1)}, {"water_balance", daily}}, "daily.xlsx");
    const WeatherData w = load_weather_data(dir, file, true, 24);
    ASSERT_TRUE(w.water_balance_df.has_value());
    // Every column is kept, extra ones too.
    EXPECT_EQ(w.water_balance_df->column_names(),
              (std::vector<std::string>{"note", "rain_mm", "windsp_km_d", "tdew_C"}));
}

// The sheet name must match exactly. Neither a capital letter nor a trailing space is forgiven,
// and the quotes in the list of sheets make that space visible to the user.
TEST_F(WeatherLoader, AMissingDailySheetNamesThePathAndTheSheets) {
    const auto file = write({{"weather", hourly_table(1)}, {"Water_balance", daily_table(1)},
                             {"water_balance ", daily_table(1)}});
    const std::string path = (dir / file).string();
    EXPECT_EQ(load_error(file, true),
              prefix(file) + "Water balance is enabled but sheet 'water_balance' not found in " + path +
                  ". Available sheets: ['weather', 'Water_balance', 'water_balance ']");
}

// Daily column names are compared with their case, so "TDEW_C" does not stand in for 'tdew_C'. The
// hourly headings, by contrast, are recognised in any case.
TEST_F(WeatherLoader, MissingDailyColumnsAreNamed) {
    Table daily = table({"rain_mm", "windsp_km_d", "TDEW_C"}, {{Cell::real(1.0), Cell::real(2.0), Cell::real(3.0)}});
    const auto file = write({{"weather", hourly_table(1)}, {"water_balance", daily}});
    EXPECT_EQ(load_error(file, true), prefix(file) + "Sheet 'water_balance' is missing required columns: {'tdew_C'}");
}

// A number of daily rows, the number of hourly steps to cover, and whether the rows suffice.
struct RowCountCase {
    int rows;
    std::int64_t input_size;
    bool ok;
};

class DailyRowCount : public WeatherLoader, public ::testing::WithParamInterface<RowCountCase> {};

// A started day counts as a whole one: 721 steps need (721 + 23) / 24 = 31 rows, while 720 steps
// need 743 / 24 = 30 after integer division. An input size of zero or less needs none, so an empty
// daily sheet passes.
TEST_P(DailyRowCount, NeedsOneRowPerStartedDayOfTheRun) {
    const auto [rows, input_size, ok] = GetParam();
    // The hourly sheet keeps its 24 rows even where 721 steps are asked for and the load succeeds.
    // The loader compares the input size with the daily rows, not with the hourly ones, so a
    // caller cannot rely on it for the hourly length.
    const auto file = write({{"weather", hourly_table(1)}, {"water_balance", daily_table(rows)}});
    if (ok) {
        EXPECT_EQ(load_weather_data(dir, file, true, input_size).water_balance_df->row_count(),
                  static_cast<std::size_t>(rows));
    } else {
        const std::int64_t needed = (input_size + 23) / 24;
        EXPECT_EQ(load_error(file, true, input_size),
                  prefix(file) + "Sheet 'water_balance' has " + std::to_string(rows) +
                      " rows but the simulation needs at least " + std::to_string(needed) +
                      " days (input_size=" + std::to_string(input_size) + ").");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DailyRowCount,
                         ::testing::Values(RowCountCase{30, 721, false}, RowCountCase{31, 721, true},
                                           RowCountCase{30, 720, true}, RowCountCase{29, 720, false},
                                           RowCountCase{0, 0, true}, RowCountCase{0, -5, true},
                                           RowCountCase{0, 1, false}));

// One cell value put into an otherwise valid workbook, with the place it goes to and the part of
// the message that must name it.
struct BadCellCase {
    const char* label;
    bool daily;          // the bad cell is in the daily sheet
    std::size_t column;  // zero-based
    Cell cell;
    const char* expected;  // part of the message
};

class BadCell : public WeatherLoader, public ::testing::WithParamInterface<BadCellCase> {};

TEST_P(BadCell, StopsTheLoadNamingTheSheetColumnAndCell) {
    const BadCellCase& c = GetParam();
    Table hourly = hourly_table(1);
    // The second argument adds the optional irrigation column, which the cases with column 3 of
    // the daily sheet need.
    Table daily = daily_table(2, true);
    (c.daily ? daily : hourly).at(1, c.column) = c.cell;
    const auto file = write({{"weather", hourly}, {"water_balance", daily}});
    // An input size of 24 needs one daily row, yet the altered cell is in the second. Rows beyond
    // the length of the run are therefore checked too, and a fault there stops the load.
    const std::string message = load_error(file, true, 24);
    // Searching backwards from position 0 can match at the very start only, so this tests that the
    // message begins with the prefix.
    EXPECT_EQ(message.rfind(prefix(file), 0), 0u) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
}

// The altered cell is in data row 1 counted from zero, below the heading, hence row 3 in every
// message. A value must first be a number, which a boolean or a date is not, then finite, then
// within its range, and the message tells which step failed. Negative CO2 is reported as "0 or
// more" and not with the range up to 110 kPa. The limits catch slips of unit such as 400 ppm
// entered as kPa. A sunset is also compared with the sunrise of its own row, 6 here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCell,
    ::testing::Values(
        BadCellCase{"TextTemperature", false, 1, Cell::text("warm"),
                    "sheet 'weather', column B ('Temperature'), cell B3: expected a number, found text 'warm'"},
        BadCellCase{"EmptyHour", false, 0, Cell(),
                    "sheet 'weather', column A ('Hour'), cell A3: expected a whole "
                    "number, found empty"},
        BadCellCase{"TextSunset", false, 3, Cell::text("dusk"), "column D ('Sunset'), cell D3"},
        BadCellCase{"BoolPar", false, 5, Cell::boolean(true), "column F ('Light'), cell F3"},
        BadCellCase{"TextRain", true, 0, Cell::text("heavy"),
                    "sheet 'water_balance', column A ('rain_mm'), cell A3: expected a number, found text 'heavy'"},
        BadCellCase{"TextIrrigation", true, 3, Cell::text("some"), "column D ('irrigation_mm'), cell D3"},
        BadCellCase{"HexTemperature", false, 1, Cell::text("0x10"),
                    "column B ('Temperature'), cell B3: expected a number, found text '0x10'"},
        // A time of day is no hour number: 06:00 would otherwise truncate to hour 0.
        BadCellCase{"TimeOfDayHour", false, 0, Cell::date(0.25),
                    "column A ('Hour'), cell A3: expected a whole number, found date '06:00:00'"},
        BadCellCase{"DateRain", true, 0, Cell::date(45000.0),
                    "column A ('rain_mm'), cell A3: expected a number, "
                    "found date '2023-03-15 00:00:00'"},
        // A blank cell would reach the models as NaN and poison every later step.
        BadCellCase{"EmptyTemperature", false, 1, Cell(),
                    "sheet 'weather', column B ('Temperature'), cell B3: expected a number, found empty"},
        BadCellCase{"EmptyCo2", false, 4, Cell(), "column E ('CO2'), cell E3: expected a number, found empty"},
        BadCellCase{"EmptyPar", false, 5, Cell(), "column F ('Light'), cell F3: expected a number, found empty"},
        BadCellCase{"EmptyDewPoint", true, 1, Cell(),
                    "sheet 'water_balance', column B ('tdew_C'), cell B3: expected a number, found empty"},
        BadCellCase{"EmptyIrrigation", true, 3, Cell(), "column D ('irrigation_mm'), cell D3: expected a number"},
        BadCellCase{"NanTemperature", false, 1, Cell::text("nan"),
                    "column B ('Temperature'), cell B3: expected a finite number, found text 'nan'"},
        BadCellCase{"InfinitePar", false, 5, Cell::text("inf"), "cell F3: expected a finite number, found text 'inf'"},
        BadCellCase{"InfiniteSunrise", false, 2, Cell::text("-inf"), "cell C3: expected a finite number"},
        BadCellCase{"NegativeCo2", false, 4, Cell::real(-0.04),
                    "column E ('CO2'), cell E3: expected a number of 0 or more, found number '-0.04'"},
        BadCellCase{"NegativePar", false, 5, Cell::real(-1.0), "cell F3: expected a number of 0 or more"},
        BadCellCase{"NegativeRain", true, 0, Cell::real(-2.0),
                    "column A ('rain_mm'), cell A3: expected a number of 0 or more"},
        BadCellCase{"NegativeWind", true, 2, Cell::text("-5"),
                    "column C ('windsp_km_d'), cell C3: expected a number of "
                    "0 or more"},
        BadCellCase{"NegativeIrrigation", true, 3, Cell::real(-1.0), "cell D3: expected a number of 0 or more"},
        // Values outside their physical range are typing or unit errors.
        BadCellCase{"HourTwentyFour", false, 0, Cell::integer(24),
                    "column A ('Hour'), cell A3: expected an hour of day from 0 to 23, found number '24'"},
        BadCellCase{"ColderThanEverMeasured", false, 1, Cell::real(-1e6),
                    "column B ('Temperature'), cell B3: expected an air temperature from -90 to 60 °C, found number"},
        BadCellCase{"HotterThanEverMeasured", false, 1, Cell::real(60.5),
                    "cell B3: expected an air temperature from -90 to 60 °C, found number '60.5'"},
        BadCellCase{"SunriseBeforeMidnight", false, 2, Cell::integer(-1),
                    "column C ('Sunrise'), cell C3: expected a sunrise hour from 0 to 24, found number '-1'"},
        BadCellCase{"SunsetNinetyNine", false, 3, Cell::integer(99),
                    "column D ('Sunset'), cell D3: expected a sunset hour from 0 to 24, found number '99'"},
        BadCellCase{"SunsetBeforeSunrise", false, 3, Cell::integer(5),
                    "column D ('Sunset'), cell D3: expected a sunset hour not before the row's sunrise hour 6, found "
                    "number '5'"},
        BadCellCase{"Co2InPpm", false, 4, Cell::integer(400),
                    "column E ('CO2'), cell E3: expected a CO2 partial pressure from 0 to 110 kPa, found number '400'"},
        BadCellCase{"ParAboveTheSun", false, 5, Cell::real(5000.0),
                    "column F ('Light'), cell F3: expected a PAR from 0 to 3000 µmol m⁻² s⁻¹, found number"},
        BadCellCase{"RainOfTheLargestDouble", true, 0, Cell::real(1e308),
                    "sheet 'water_balance', column A ('rain_mm'), cell A3: expected a day's rain from 0 to 2000 mm, "
                    "found number"},
        BadCellCase{"DewPointHotterThanAir", true, 1, Cell::real(1e6),
                    "column B ('tdew_C'), cell B3: expected a dew point from -90 to 60 °C, found number"},
        BadCellCase{"DewPointColderThanAir", true, 1, Cell::real(-1e6), "cell B3: expected a dew point from -90"},
        BadCellCase{"WindInMetresPerDay", true, 2, Cell::real(20000.0),
                    "column C ('windsp_km_d'), cell C3: expected a day's wind run from 0 to 10000 km, found number "
                    "'20000.0'"},
        BadCellCase{"IrrigationOfTheLargestDouble", true, 3, Cell::real(1e308),
                    "column D ('irrigation_mm'), cell D3: expected a day's irrigation from 0 to 2000 mm"}),
    [](const auto& info) { return std::string(info.param.label); });

// Six columns are the minimum, since the series are read by position and a shorter sheet would
// have no PAR. A missing file is wrapped in the same way as bad content, so callers deal with a
// single kind of error.
TEST_F(WeatherLoader, AShortFirstSheetAndAMissingFileAreWrapped) {
    Table five = table({"a", "b", "c", "d", "e"}, {{Cell::integer(0), Cell::real(1), Cell::integer(2),
                                                    Cell::integer(3), Cell::real(4)}});
    const auto file = write({{"weather", five}});
    EXPECT_NE(load_error(file, false).find("sheet 'weather' has 5 columns, but the hourly series needs 6"),
              std::string::npos);
    const std::string missing = load_error("absent.xlsx", false);
    EXPECT_EQ(missing.rfind(prefix("absent.xlsx"), 0), 0u) << missing;
}

// Frost is ordinary weather: an air temperature and a dew point may be negative, while rain, wind,
// irrigation, CO2 and PAR may not. The daily value is read back from the kept table, where column
// 1 is the dew point.
TEST_F(WeatherLoader, BelowZeroOnlyWhereTheQuantityCanBe) {
    Table hourly = hourly_table(1);
    hourly.at(3, 1) = Cell::real(-12.5);
    Table daily = daily_table(2, true);
    daily.at(1, 1) = Cell::real(-8.0);
    const auto file = write({{"weather", hourly}, {"water_balance", daily}});
    const WeatherData w = load_weather_data(dir, file, true, 24);
    EXPECT_EQ(w.T[3], -12.5);
    EXPECT_EQ(sylvara::float_column(*w.water_balance_df, 1)[1], -8.0);
}

// Every limit is inclusive. The range is checked in the unit of the sheet, before the conversion:
// 110 kPa is accepted and then stored as 110000 Pa.
TEST_F(WeatherLoader, TheEndsOfThePhysicalRangesLoad) {
    Table hourly = hourly_table(1);
    hourly.at(0, 1) = Cell::real(-90.0);
    hourly.at(1, 1) = Cell::real(60.0);
    // A polar night: the sun rises and sets in the same hour; a midnight sun sets at 24.
    hourly.at(2, 2) = hourly.at(2, 3) = Cell::integer(12);
    hourly.at(3, 2) = Cell::integer(0);
    hourly.at(3, 3) = Cell::integer(24);
    hourly.at(4, 4) = Cell::real(110.0);
    hourly.at(5, 5) = Cell::real(3000.0);
    const WeatherData w = load_weather_data(dir, write({{"weather", hourly}}), false);
    EXPECT_EQ(w.T[0], -90.0);
    EXPECT_EQ(w.T[1], 60.0);
    EXPECT_EQ(w.sunset[2], 12);
    EXPECT_EQ(w.sunset[3], 24);
    EXPECT_EQ(w.CO2[4], 110000.0);
    EXPECT_EQ(w.PAR[5], 3000.0);
}

// A set of headings for the hourly sheet and the outcome, in which an empty text stands for a load
// that succeeds.
struct HeaderCase {
    const char* label;
    std::vector<std::string> header;
    const char* expected;  // part of the message; empty when the load succeeds
};

class HourlyHeaders : public WeatherLoader, public ::testing::WithParamInterface<HeaderCase> {};

// The columns stay read by position; a header that names one series in
// another series' place is refused, naming both columns.
TEST_P(HourlyHeaders, NameTheSeriesInItsOwnPlaceOrNone) {
    const HeaderCase& c = GetParam();
    Table hourly = hourly_table(1);
    // The valid rows are copied under the new headings with the cells left in their places, so the
    // headings are the one thing that can cause a refusal. The resize fills a seventh column with
    // 1.0 where a case has one, because a row must be as wide as the header.
    Table renamed = Table::with_columns(c.header);
    for (const auto& row : hourly.rows()) {
        std::vector<Cell> cells = row;
        cells.resize(c.header.size(), Cell::real(1.0));
        renamed.add_row(cells);
    }
    const auto file = write({{"weather", renamed}});
    if (*c.expected == '\0') {
        EXPECT_EQ(load_weather_data(dir, file).T.size(), 24u);
        return;
    }
    const std::string message = load_error(file, false);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
}

// Unknown headings are accepted, and known ones are trimmed and compared without regard to case. A
// known name is refused wherever it heads a column other than its own, even past the six that are
// read. With several misplaced names the leftmost is reported: in the swap of temperature and CO2,
// column B is named and not column E.
INSTANTIATE_TEST_SUITE_P(
    Cases, HourlyHeaders,
    ::testing::Values(
        HeaderCase{"TheKnownNames", {"Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"}, ""},
        HeaderCase{"OtherTexts", {"h", "T_air (C)", "rise", "set", "co2_kpa", "PAR", "comment"}, ""},
        HeaderCase{"KnownNamesInAnyCase", {" hour", "TEMPERATURE", "sunrise", "SunSet", "co2", "light "}, ""},
        HeaderCase{"TemperatureAndCo2Swapped",
                   {"Hour", "CO2", "Sunrise", "Sunset", "Temperature", "Light"},
                   "sheet 'weather': column B is headed 'CO2', but the CO2 series is read from column E"},
        HeaderCase{"HourAndTemperatureSwapped",
                   {"Temperature", "Hour", "Sunrise", "Sunset", "CO2", "Light"},
                   "column A is headed 'Temperature', but the Temperature series is read from column B"},
        HeaderCase{"ShiftedByADateColumn",
                   {"Date", "Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"},
                   "column B is headed 'Hour', but the Hour series is read from column A"},
        HeaderCase{"AKnownNameAfterTheSixth",
                   {"a", "b", "c", "d", "e", "f", "light"},
                   "column G is headed 'light', but the Light series is read from column F"}),
    [](const auto& info) { return std::string(info.param.label); });

// A text, whether it counts as a decimal number, and the value it must then give. The value of a
// refused text is a filler and is not compared.
struct DecimalCase {
    const char* text;
    bool ok;
    double value;
};

// Texts as Python's float() reads them; forms only the C library takes are refused.
TEST(DecimalText, ReadsDecimalNumbersOnly) {
    for (const DecimalCase c : {DecimalCase{" 5e-2 ", true, 0.05}, DecimalCase{"+.5", true, 0.5},
                                DecimalCase{"5.", true, 5.0}, DecimalCase{"-1E+3", true, -1000.0},
                                DecimalCase{"-Infinity", true, -INFINITY}, DecimalCase{"0x10", false, 0},
                                DecimalCase{"0X1P-2", false, 0}, DecimalCase{"nan(1)", false, 0},
                                DecimalCase{"1,5", false, 0}, DecimalCase{".", false, 0}, DecimalCase{"1e", false, 0},
                                DecimalCase{"+-1", false, 0}, DecimalCase{"", false, 0}}) {
        double out = 0.0;
        EXPECT_EQ(sylvara::parse_decimal(c.text, out), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            // Exact equality is intended: parsing must give the same double as the literal, and
            // infinities compare equal to themselves.
            EXPECT_EQ(out, c.value) << "'" << c.text << "'";
        }
    }
    // NaN gets its own check because it is not equal even to itself, so the comparison in the loop
    // would fail for a correct result.
    double out = 0.0;
    EXPECT_TRUE(sylvara::parse_decimal(" nan ", out));
    EXPECT_TRUE(std::isnan(out));
}

// The bundled workbooks carry a 120-day run on both grids with the water
// balance on.
TEST(BundledWeather, LoadsForA120DayRun) {
    const std::filesystem::path shared = std::filesystem::path(TORVALIN_SOURCE_DIR) / "data/Zazed_Ezez/shared";
    for (const char* name : {"weather_field.xlsx", "weather_greenhouse.xlsx"}) {
        SCOPED_TRACE(name);
        // A run of 120 days has 120 * 24 + 1 = 2881 hourly steps. The extra step starts day 121,
        // so the loader asks for (2881 + 23) / 24 = 121 daily rows.
        const WeatherData w = load_weather_data(shared, name, true, 120 * 24 + 1);
        // These are assertions that end the test, since sheets that are too short would make the
        // checks that follow meaningless.
        ASSERT_GE(w.T.size(), 120u * 24 + 1);
        ASSERT_GE(w.water_balance_df->row_count(), 121u);
        for (std::size_t t = 0; t < w.T.size(); ++t) {
            // The series must start at midnight and have no gap or repeated hour, since the row
            // number alone gives the hour of the day.
            EXPECT_EQ(w.hour[t], static_cast<std::int64_t>(t % 24));
            // Stricter than the loader, which also accepts a sunrise equal to the sunset as a day
            // without light.
            ASSERT_LT(w.sunrise[t], w.sunset[t]);
            // Subtracting t % 24 leads to the first hour of the same day: for t = 50 that is 48.
            // One differing hour within a day would fail here.
            EXPECT_EQ(w.sunrise[t], w.sunrise[t - t % 24]);  // one sunrise per day
            // Dividing the partial pressure by the standard air pressure of 101325 Pa gives the
            // mole fraction, and the factor 1e6 turns it into ppm. At 425 ppm the series holds
            // about 43.06 Pa.
            EXPECT_NEAR(w.CO2[t] / 101325.0 * 1e6, 425.0, 1e-6);
            EXPECT_GE(w.PAR[t], 0.0);
            const auto hour = w.hour[t];
            // Light may begin in the hour before sunrise and last through the hour of sunset. With
            // a sunrise at 6 and a sunset at 20, the hours 0 to 4 and 21 to 23 must be dark.
            if (hour < w.sunrise[t] - 1 || hour > w.sunset[t]) {
                EXPECT_EQ(w.PAR[t], 0.0) << t;
            }
            EXPECT_GT(w.T[t], -10.0);
            EXPECT_LT(w.T[t], 45.0);
        }
    }
    // The olive tree's five years stay within the physical ranges too.
    EXPECT_GE(load_weather_data(shared, "weather_field_five_years.xlsx").T.size(), 5u * 365 * 24);
}

}  // namespace
