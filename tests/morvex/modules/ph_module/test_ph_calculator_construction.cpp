/*
 * Checks what the PHCalculator constructor makes of a medium's records and a list of acids. It
 * settles the starting [H+] from the "h_e" record, splits each acid's recorded total into acid and
 * base form at that [H+], and lays the results out as a state vector and as histories with an
 * entry at time 0. Records are in mmol/L while state and histories are in mol/L, hence the factor
 * 1000. The constructor also changes the records it is given, so the tests look at them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "morvex/modules/ph_module/ph_calculator.h"
#include "platform/core/errors.h"
#include "tests/morvex/modules/ph_module/ph_test_media.h"
#include "tests/support/error_of.h"

using morvex::AcidicMetabolite;
using morvex::ExternalMetaboliteParameters;
using morvex::PHCalculator;
using test_support::error_of;

namespace {

// 10^-6.8 to eight significant digits.
constexpr double kDefaultHydrogen = 1.5848932e-07;

// Allows a relative error of 0.5 * 10^(1 - digits), which is 5e-8 for eight digits: 9.0376837e-05
// may be off by about 4.5e-12. An expected value of 0 would allow no deviation at all.
void expect_digits(double value, double expected, int digits = 8) {
    EXPECT_NEAR(value, expected, std::abs(expected) * 0.5 * std::pow(10.0, 1 - digits)) << value;
}

}  // namespace

TEST(PHCalculatorConstruction, TheStartingHydrogenIonFollowsTheHERecordRules) {
    struct Case {
        std::string what;
        std::vector<ExternalMetaboliteParameters> records;
        double hydrogen;  // mol/L at time 0
        double ph;
        // The records afterwards.
        std::vector<ExternalMetaboliteParameters> after;
    };
    const ExternalMetaboliteParameters glucose("glc__D_e", 20.0, "variable", 2);
    // Computed in full precision because the records are compared exactly below; the eight digits
    // of kDefaultHydrogen would not match.
    const double default_mmol = std::pow(10.0, -6.8) * 1000.0;
    // Both limits are excluded: 0 has no logarithm, and 1000 mmol/L is 1 mol/L, or pH 0. A value
    // between them is divided by 1000, so 0.0001 mmol/L gives 1e-7 mol/L and pH 7. A reset
    // replaces concentration and type but leaves the last field as it was, as the 2 beside 5000.0
    // shows.
    const std::vector<Case> cases = {
        {"no record: one is appended", {glucose}, kDefaultHydrogen, 6.8,
         {glucose, {"h_e", default_mmol, "variable", 0}}},
        {"inside (0, 1000): kept, made variable", {{"h_e", 0.0001, "constant", 1}, glucose}, 1e-7, 7.0,
         {{"h_e", 0.0001, "variable", 1}, glucose}},
        {"just below 1000", {{"h_e", 999.0, "variable", 0}}, 0.999, -std::log10(0.999),
         {{"h_e", 999.0, "variable", 0}}},
        {"exactly 0: reset", {{"h_e", 0.0, "constant", 0}}, kDefaultHydrogen, 6.8,
         {{"h_e", default_mmol, "variable", 0}}},
        {"exactly 1000: reset", {{"h_e", 1000.0, "constant", 0}}, kDefaultHydrogen, 6.8,
         {{"h_e", default_mmol, "variable", 0}}},
        {"above 1000: reset", {{"h_e", 5000.0, "variable", 2}}, kDefaultHydrogen, 6.8,
         {{"h_e", default_mmol, "variable", 2}}},
        {"repeated: the last record counts and alone changes",
         {{"h_e", 0.001, "constant", 0}, {"h_e", 0.0001, "constant", 0}}, 1e-7, 7.0,
         {{"h_e", 0.001, "constant", 0}, {"h_e", 0.0001, "variable", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor writes into the vector it receives, so each case hands it a copy and the
        // table stays as written.
        auto records = c.records;
        const PHCalculator calculator(records, {});
        EXPECT_EQ(records, c.after);
        ASSERT_EQ(calculator.hydrogen_concentration().size(), 1u);
        ASSERT_EQ(calculator.pH_values().size(), 1u);
        expect_digits(calculator.hydrogen_concentration().at(0.0), c.hydrogen);
        EXPECT_NEAR(calculator.pH_values().at(0.0), c.ph, 1e-12);
        // No acids: the state is [H+] alone.
        ASSERT_EQ(calculator.initial_vector().size(), 1);
        EXPECT_EQ(calculator.initial_vector()(0), calculator.hydrogen_concentration().at(0.0));
        EXPECT_EQ(calculator.identifier2index().size(), 1u);
        EXPECT_EQ(calculator.identifier2index().at("h_e"), 0u);
    }
    // The appended record's concentration, as the Part's figure gives it.
    std::vector<ExternalMetaboliteParameters> records;
    const PHCalculator calculator(records, {});
    ASSERT_EQ(records.size(), 1u);
    expect_digits(records[0].initial_concentration(), 1.5848932e-04);
}

// Without an "h_e" record the pH is 6.8, so A / HA = 10^(6.8 - 4.76) = 109.65. Of 10 mmol/L, 10 /
// 110.65 = 0.0904 stays acid and 9.9096 is base.
TEST(PHCalculatorConstruction, TenMillimolarAcetateSplitsIntoItsEquilibriumForms) {
    std::vector<ExternalMetaboliteParameters> records = {{"ac_e", 10.0, "variable", 1}};
    const PHCalculator calculator(records, {AcidicMetabolite("ac_e", 4.76, 10.0, false)});
    const double acid = calculator.acidic_metabolites_concentration().at("ac_e").at(0.0);
    const double base = calculator.base_metabolites_concentration().at("ac_e-").at(0.0);
    expect_digits(acid, 9.0376837e-05);
    expect_digits(base, 9.9096232e-03);
    ASSERT_EQ(records.size(), 2u);
    // The record started as the total of 10.0 and now holds the base form alone, in mmol/L.
    expect_digits(records[0].initial_concentration(), 9.9096232);
    EXPECT_EQ(records[0].type(), "variable");
    EXPECT_EQ(records[1].identifier(), "h_e");

    ASSERT_EQ(calculator.initial_vector().size(), 3);
    expect_digits(calculator.initial_vector()(0), kDefaultHydrogen);
    EXPECT_EQ(calculator.initial_vector()(1), acid);
    EXPECT_EQ(calculator.initial_vector()(2), base);
    // The split is the equilibrium: A H / HA = ka.
    EXPECT_NEAR(base * calculator.initial_vector()(0) / acid / std::pow(10.0, -4.76), 1.0, 1e-14);
    // Doubles near 0.01 lie about 1.7e-18 apart, so the tolerance leaves room for a few rounding
    // steps only.
    EXPECT_NEAR(acid + base, 10e-3, 1e-17);
}

// Acids and buffers are given alternately, so the grouping in the state has to come from the
// buffer flag, while within a group the given order is kept.
TEST(PHCalculatorConstruction, TheStateListsHydrogenThenAcidsThenTheirBasesThenBuffersThenTheirBases) {
    std::vector<ExternalMetaboliteParameters> records = {{"glc__D_e", 20.0, "variable", 2}, {"h_e", 1e-4, "variable", 0},
                                                         {"ac_e", 10.0, "variable", 0},     {"mes_e", 30.0, "variable", 0},
                                                         {"lac__D_e", 5.0, "variable", 0},  {"hepes_e", 20.0, "variable", 0}};
    // The third value is 0.0 for all four, yet the totals found below are those of the records:
    // the split takes its amount from the record.
    const PHCalculator calculator(records, {{"ac_e", 4.76, 0.0, false},
                                            {"mes_e", 6.15, 0.0, true},
                                            {"lac__D_e", 3.86, 0.0, false},
                                            {"hepes_e", 7.5, 0.0, true}});
    const std::vector<std::string> order = {"h_e",   "ac_e",  "lac__D_e", "ac_e-",   "lac__D_e-",
                                            "mes_e", "hepes_e", "mes_e-", "hepes_e-"};
    std::vector<std::string> keys;
    // Iterating the index must also yield ascending positions, so code that walks it can pair each
    // identifier with its component directly.
    for (const auto& [id, position] : calculator.identifier2index()) {
        EXPECT_EQ(position, keys.size()) << id;
        keys.push_back(id);
    }
    EXPECT_EQ(keys, order);

    std::vector<std::string> acids, buffers;
    for (const auto& [id, a] : calculator.acidic_metabolites()) acids.push_back(id);
    for (const auto& [id, a] : calculator.buffer_metabolites()) buffers.push_back(id);
    EXPECT_EQ(acids, (std::vector<std::string>{"ac_e", "lac__D_e"}));
    EXPECT_EQ(buffers, (std::vector<std::string>{"mes_e", "hepes_e"}));
    EXPECT_EQ(calculator.acidic_metabolites_concentration().size(), 2u);
    EXPECT_EQ(calculator.base_metabolites_concentration().size(), 2u);
    EXPECT_EQ(calculator.acidic_buffer_metabolites_concentration().size(), 2u);
    EXPECT_EQ(calculator.base_buffer_metabolites_concentration().size(), 2u);

    // Each position holds its history's time-0 value; each total is the record's.
    const auto& y = calculator.initial_vector();
    // One proton, plus two forms for each of two acids and two buffers, makes nine.
    ASSERT_EQ(y.size(), 9);
    const std::vector<std::pair<std::string, double>> totals = {
        {"ac_e", 10.0}, {"lac__D_e", 5.0}, {"mes_e", 30.0}, {"hepes_e", 20.0}};
    for (const auto& [id, total] : totals) {
        SCOPED_TRACE(id);
        // Acids and buffers keep their histories in separate maps, so the flag decides where to
        // look; the state index covers both.
        const bool buffer = calculator.buffer_metabolites().contains(id);
        const auto& acid_history = buffer ? calculator.acidic_buffer_metabolites_concentration().at(id)
                                          : calculator.acidic_metabolites_concentration().at(id);
        const auto& base_history = buffer ? calculator.base_buffer_metabolites_concentration().at(id + "-")
                                          : calculator.base_metabolites_concentration().at(id + "-");
        const double acid = y(static_cast<Eigen::Index>(calculator.identifier2index().at(id)));
        const double base = y(static_cast<Eigen::Index>(calculator.identifier2index().at(id + "-")));
        EXPECT_EQ(acid_history.at(0.0), acid);
        EXPECT_EQ(base_history.at(0.0), base);
        EXPECT_NEAR((acid + base) * 1000.0, total, total * 1e-14);
        const double ka = buffer ? calculator.buffer_metabolites().at(id).ka : calculator.acidic_metabolites().at(id).ka;
        // The "h_e" record of 1e-4 mmol/L is the 1e-7 mol/L used here. For acetate it gives A / HA
        // = 10^(7 - 4.76), about 174.
        EXPECT_NEAR(base * 1e-7 / acid / ka, 1.0, 1e-14);
    }
    // The records now hold the base forms; glucose is left alone.
    EXPECT_EQ(records[0], ExternalMetaboliteParameters("glc__D_e", 20.0, "variable", 2));
    for (const auto& r : records) {
        if (r.identifier() == "glc__D_e" || r.identifier() == "h_e") continue;
        const double base = y(static_cast<Eigen::Index>(calculator.identifier2index().at(r.identifier() + "-")));
        EXPECT_EQ(r.initial_concentration(), base * 1000.0) << r.identifier();
    }
}

TEST(PHCalculatorConstruction, AcidsWithoutARecordOrNamedLikeTheProtonAreRefused) {
    std::vector<ExternalMetaboliteParameters> records = {{"ac_e", 10.0, "variable", 0}};
    // The error must name the acid that lacks a record, not merely the first in the list: "ac_e"
    // has one and "but_e" does not.
    const std::string missing = error_of<platform::KeyError>(
        [&] { PHCalculator(records, {{"ac_e", 4.76, 10.0, false}, {"but_e", 4.82, 0.0, true}}); });
    EXPECT_NE(missing.find("'but_e'"), std::string::npos) << missing;

    // The medium has an "h_e" record, so the refusal cannot come from a missing record; it is the
    // name itself that is reserved.
    std::vector<ExternalMetaboliteParameters> with_proton = {{"h_e", 1e-4, "variable", 0}};
    EXPECT_EQ(error_of<platform::ValueError>([&] { PHCalculator(with_proton, {{"h_e", 7.0, 0.0, true}}); }),
              "'h_e' is the hydrogen ion and cannot be an acidic metabolite of the pH simulation.");

    // One acid with two pKa values, whether acid or buffer: the second would replace the first.
    for (bool second_is_buffer : {false, true}) {
        SCOPED_TRACE(second_is_buffer);
        EXPECT_EQ(error_of<platform::ValueError>([&] {
                      // With the flag set, the second entry would belong among the buffers and not
                      // the acids, so looking for duplicates within one group would miss it.
                      PHCalculator(records, {{"ac_e", 4.76, 10.0, false}, {"ac_e", 4.7, 10.0, second_is_buffer}});
                  }),
                  "The acidic metabolite 'ac_e' is given twice to the pH simulation: each acid takes one pKa.");
    }
}

TEST(PHCalculatorConstruction, WhereAnAcidHasSeveralRecordsTheLastCounts) {
    std::vector<ExternalMetaboliteParameters> records = {{"ac_e", 99.0, "variable", 0}, {"ac_e", 10.0, "variable", 0}};
    const PHCalculator calculator(records, {{"ac_e", 4.76, 0.0, false}});
    const double base = calculator.base_metabolites_concentration().at("ac_e-").at(0.0);
    // A sum of 10e-3 mol/L shows that the last record supplied the total; the first would give
    // 99e-3, and both together 109e-3.
    EXPECT_NEAR(base + calculator.acidic_metabolites_concentration().at("ac_e").at(0.0), 10e-3, 1e-17);
    // The earlier record is left at its value, and only the one that counted is overwritten with
    // the base form.
    EXPECT_EQ(records[0].initial_concentration(), 99.0);
    EXPECT_EQ(records[1].initial_concentration(), base * 1000.0);
}
