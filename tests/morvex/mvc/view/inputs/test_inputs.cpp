/*
 * Checks how the input records convert loosely typed values to the kinds their fields need while
 * they are constructed. Missing values and texts that do not convert are gathered by field in two
 * strings, one line each, whereas a value of an unsuitable kind throws a TypeError at once.
 * analysis_inputs then turns the converted fields into the typed inputs, and the batch and
 * multi-strain records add fields of their own to the same steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/mvc/view/inputs/batch_analysis_inputs.h"
#include "morvex/mvc/view/inputs/multi_strain_analysis_inputs.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::mvc::BasicInputs;
using morvex::mvc::BatchAnalysisInputs;
using morvex::mvc::MultiStrainAnalysisInputs;
using platform::Value;
using test_support::error_of;

TEST(BasicInputsConversion, RealsFromWholeNumbersAndTextsTextsFromNumbers) {
    const BasicInputs inputs(7, " 24 ", 24, "-1.5e-4", 0.0001, false, false);
    EXPECT_EQ(inputs.selected_file, Value("7"));
    // The spaces around the number are ignored, so " 24 " becomes the real 24.0, just as the whole
    // number 24 does for the time step.
    EXPECT_EQ(inputs.duration, Value(24.0));
    EXPECT_EQ(inputs.time_step, Value(24.0));
    EXPECT_EQ(inputs.fba_threshold, Value(-1.5e-4));
    EXPECT_EQ(inputs.biomass_threshold, Value(0.0001));
    EXPECT_EQ(inputs.missing_values_errors, "");
    EXPECT_EQ(inputs.conversion_errors, "");
}

TEST(BasicInputsConversion, AFailedConversionKeepsTheGivenText) {
    const BasicInputs inputs("w.xlsx", 24.0, 1.0, "fast", 0.0001, false, false);
    EXPECT_EQ(inputs.fba_threshold, Value("fast"));
    EXPECT_EQ(inputs.missing_values_errors, "");
    EXPECT_EQ(inputs.conversion_errors, " - fba threshold\n");
    // Construction succeeds with the text "fast" left in place; the error comes only when a real
    // is needed from that field.
    EXPECT_NE(error_of<platform::TypeError>([&] { inputs.analysis_inputs(); }), "");
}

TEST(BasicInputsConversion, FlagsTakePartInNeitherStep) {
    const BasicInputs inputs("w.xlsx", 24.0, 1.0, 0.0001, 0.0001, false, "yes");
    EXPECT_EQ(inputs.missing_values_errors, "");
    EXPECT_EQ(inputs.simulate_ph, Value(false));
    // The flag keeps its text as given and is read as true only by analysis_inputs.
    EXPECT_EQ(inputs.unblock_sink_dm, Value("yes"));
    EXPECT_FALSE(inputs.analysis_inputs().simulate_ph);
    EXPECT_TRUE(inputs.analysis_inputs().unblock_sink_dm);
}

TEST(BasicInputsConversion, ValuesOfNoFieldsKindEndConstruction) {
    EXPECT_EQ(error_of<platform::TypeError>([] { BasicInputs("w.xlsx", 24.0, true, 1.0, 1.0, false, false); }),
              "The input time_step should be a number or a text holding one, not bool.");
    EXPECT_EQ(error_of<platform::TypeError>([] { BasicInputs(Value(), 24.0, 1.0, 1.0, 1.0, false, false); }),
              "The input selected_file should be a text, not None.");
}

TEST(BasicInputsConversion, ByName) {
    Value::Map fields{{"selected_file", "w.xlsx"}, {"duration", "48"},     {"time_step", 2},
                      {"fba_threshold", 0.001},    {"biomass_threshold", 0.001}, {"simulate_ph", true},
                      {"unblock_sink_dm", false}};
    const BasicInputs inputs = BasicInputs::from_mapping(Value(fields));
    EXPECT_EQ(inputs.duration, Value(48.0));
    EXPECT_TRUE(inputs.analysis_inputs().simulate_ph);
    // With one key gone the error has to name it, so a caller can tell which field the mapping
    // lacks.
    fields.erase("time_step");
    EXPECT_NE(error_of<platform::TypeError>([&] { BasicInputs::from_mapping(Value(fields)); }).find("time_step"),
              std::string::npos);
}

TEST(ExtendedInputs, BatchDropsOnlyTheSelectedFileLine) {
    const BatchAnalysisInputs inputs("", 0, 1.0, 0.0001, 0.0001, false, false, "");
    // A duration of 0 counts as missing, like the empty batch folder. The empty selected file was
    // missing too, but leaves no line.
    EXPECT_EQ(inputs.missing_values_errors, " - duration\n - batch folder\n");
}

TEST(ExtendedInputs, MultiStrainKeepsItsListAndRefusesAnythingElse) {
    const MultiStrainAnalysisInputs inputs("w.xlsx", 24.0, 1.0, 0.0001, 0.0001, false, false,
                                           Value(Value::List{"A1"}), 3);
    EXPECT_EQ(inputs.selected_strains, Value(Value::List{"A1"}));
    // The strains file name is converted like any text field, so the number 3 becomes "3".
    EXPECT_EQ(inputs.strains_file_name, Value("3"));
    EXPECT_EQ(error_of<platform::TypeError>([] {
                  MultiStrainAnalysisInputs("w.xlsx", 24.0, 1.0, 0.0001, 0.0001, false, false, "A1", "g.xlsx");
              }),
              "The input selected_strains should be a list of texts, not str.");
}
