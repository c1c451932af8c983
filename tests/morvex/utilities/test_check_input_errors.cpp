/*
 * Checks that an input record collects its complaints while it is built, and that
 * check_input_errors turns them into one exception or none. The constructor writes a line per bad
 * field into two texts, for missing and for unconvertible values. The gate reports missing lines
 * first, conversion lines only when nothing is missing, and range errors only when both texts are
 * empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/mvc/view/inputs/batch_analysis_inputs.h"
#include "morvex/mvc/view/inputs/multi_strain_analysis_inputs.h"
#include "morvex/utilities/check_input_errors.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::check_input_errors;
using morvex::mvc::BasicInputs;
using morvex::mvc::BatchAnalysisInputs;
using morvex::mvc::MultiStrainAnalysisInputs;
using platform::Value;
using test_support::error_of;

namespace {

struct Case {
    const char* what;
    // The kind of value matters, not just its amount: the number 0 counts as missing, while the
    // text "0" is present, converts, and then fails the range check.
    Value selected_file, duration, time_step;
    const char* missing;
    const char* conversion;
    const char* message;  // "" when the record passes
};

// The record's collected lines, and what the gate makes of them.
const Case kCases[] = {
    {"the coupled plant record", "e_coli_glucose_batch.xlsx", 24.0, 24, "", "", ""},
    {"a time step equal to the duration", "w.xlsx", 24.0, 24.0, "", "", ""},
    {"a time step above the duration", "w.xlsx", 24.0, 24.5, "", "", "The time step must be smaller than the duration."},
    {"the number 0 as duration", "w.xlsx", 0, 1.0, " - duration\n", "", "Missing inputs:\n - duration\n"},
    {"0.0 as duration", "w.xlsx", 0.0, 1.0, " - duration\n", "", "Missing inputs:\n - duration\n"},
    {"the text 0 as duration", "w.xlsx", "0", 1.0, "", "", "The duration must be greater than 0."},
    {"an empty text as duration", "w.xlsx", "", 1.0, " - duration\n", " - duration\n", "Missing inputs:\n - duration\n"},
    {"a number between blanks", "w.xlsx", " 24 ", "0.5e1", "", "", ""},
    {"a text that is no number", "w.xlsx", "two days", 1.0, "", " - duration\n", "Conversion errors:\n - duration\n"},
    {"inf is not a number here", "w.xlsx", "inf", 1.0, "", " - duration\n", "Conversion errors:\n - duration\n"},
    {"negative step and duration", "w.xlsx", -5.0, -1.0, "", "", "The time step must be greater than 0."},
    {"a negative duration", "w.xlsx", -5.0, 1.0, "", "", "The duration must be greater than 0."},
    {"lines in declaration order", "", 24.0, "", " - selected file\n - time step\n", " - time step\n",
     "Missing inputs:\n - selected file\n - time step\n"},
};

class InputsTable : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(InputsTable, CollectedLinesAndTheGatesMessage) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    // The other arguments stay fixed and pass, so a complaint can only come from the three fields
    // a row varies.
    const BasicInputs inputs(c.selected_file, c.duration, c.time_step, 0.0001, 0.0001, false, false);
    // Read before the gate runs, so both texts must be complete once the constructor returns. An
    // empty duration lands in both, yet the gate names it only as missing.
    EXPECT_EQ(inputs.missing_values_errors, c.missing);
    EXPECT_EQ(inputs.conversion_errors, c.conversion);
    // When several ranges are broken, the first check decides: step -1 with duration -5 is
    // reported for the step's sign, step 1 with duration -5 for the duration's sign, not for the
    // step being larger.
    if (std::string(c.message).empty()) EXPECT_NO_THROW(check_input_errors(inputs));
    else EXPECT_EQ(error_of<platform::ValueError>([&] { check_input_errors(inputs); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(CheckInputErrors, InputsTable, testing::ValuesIn(kCases));

TEST(CheckInputErrors, TheCoupledRecordHoldsRealsAndPasses) {
    const BasicInputs inputs("e_coli_glucose_batch.xlsx", 24.0, 24, 0.0001, 0.0001, false, false);
    // The step went in as the integer 24 and must be stored as a real; ASSERT, because the next
    // line reads it as one.
    ASSERT_TRUE(inputs.time_step.is_real());
    EXPECT_EQ(inputs.time_step.as_real(), 24.0);
    const morvex::BasicInputs loop = inputs.analysis_inputs();
    EXPECT_EQ(loop.duration, 24.0);
    EXPECT_EQ(loop.time_step, 24.0);
    EXPECT_FALSE(loop.simulate_ph);
}

// None does not become a collected line: the constructor itself throws a TypeError, so no record
// is left for the gate to check.
TEST(CheckInputErrors, NoneIsNotMissingButARealFieldRefusesIt) {
    EXPECT_EQ(error_of<platform::TypeError>([] { BasicInputs("w.xlsx", Value(), 1.0, 1.0, 1.0, false, false); }),
              "The input duration should be a number or a text holding one, not NoneType.");
    EXPECT_NE(error_of<platform::TypeError>(
                  [] { BasicInputs("w.xlsx", Value(Value::List{}), 1.0, 1.0, 1.0, false, false); }),
              "");
}

TEST(CheckInputErrors, BatchWithoutASelectedFileChecksItsFolderInstead) {
    const BatchAnalysisInputs passes("", 24.0, 1.0, 0.0001, 0.0001, false, false, "batch");
    EXPECT_EQ(passes.missing_values_errors, "");
    EXPECT_NO_THROW(check_input_errors(passes));
    // The message names the folder alone, although the selected file is empty here too.
    const BatchAnalysisInputs no_folder("", 24.0, 1.0, 0.0001, 0.0001, false, false, "");
    EXPECT_EQ(error_of<platform::ValueError>([&] { check_input_errors(no_folder); }),
              "Missing inputs:\n - batch folder\n");
}

TEST(CheckInputErrors, MultiStrainWithoutStrainsOrGenotypeFile) {
    const MultiStrainAnalysisInputs inputs("w.xlsx", 24.0, 1.0, 0.0001, 0.0001, false, false, Value(Value::List{}),
                                           "");
    EXPECT_EQ(error_of<platform::ValueError>([&] { check_input_errors(inputs); }),
              "Missing inputs:\n - selected strains\n - strains file name\n");
    const MultiStrainAnalysisInputs strains("w.xlsx", 24.0, 1.0, 0.0001, 0.0001, false, false,
                                            Value(Value::List{"A1", "B2"}), "genotypes.xlsx");
    EXPECT_NO_THROW(check_input_errors(strains));
    EXPECT_EQ(strains.strain_names(), (std::vector<std::string>{"A1", "B2"}));
}
