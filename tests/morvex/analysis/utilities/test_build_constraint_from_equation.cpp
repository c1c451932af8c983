/*
 * Tests the path from the text of a flux equation to a `LinearConstraint`, and from there to a
 * solved optimum. Each test builds a fresh model from one small network, passes equations to
 * `build_flux_constraint_from_equation`, and compares either the terms and bounds or the exact
 * text of the exception. Accepted equations end with the reaction terms on the left and the
 * constants folded into the bounds. Most checks run over tables of cases, so a new equation
 * usually needs just a new row.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/utilities/build_constraint_from_equation.h"
#include "morvex/custom_exceptions/custom_exceptions.h"
#include "platform/core/errors.h"

using morvex::build_flux_constraint_from_equation;
using morvex::WrongEquationFormatError;
using platform::cbm::LinearConstraint;
using platform::cbm::Model;

namespace {

// Stands for the open side of an inequality: `<=` leaves the lower bound at `-kInf`, `>=` leaves
// the upper one at `kInf`.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The gap between 1 and the next double. A strict comparison is expected as a bound moved inwards
// by this much, so `R1 < R2` has the upper bound `-kEps` where `R1 <= R2` has 0.
constexpr double kEps = 2.220446049250313e-16;

// S -> R1 -> A; A -> R2 -> B; A -> R3 -> C; B -> R4 (objective); C -> R5.
// R10 exists so that names inside names can be tried.
Model flux_model() {
    Model m;
    m.set_name("equations");
    for (const char* id : {"A", "B", "C"}) {
        platform::cbm::Metabolite met;
        met.id = id;
        m.add_metabolite(met);
    }
    // The upper bound of 10 on the supply is the limit that sets the unconstrained optimum; the
    // other open reactions allow 1000.
    m.add_reaction("R1", "supply", {{"A", 1}}, 0, 10);
    m.add_reaction("R2", "", {{"A", -1}, {"B", 1}}, 0, 1000);
    m.add_reaction("R3", "", {{"A", -1}, {"C", 1}}, 0, 1000);
    m.add_reaction("R4", "", {{"B", -1}}, 0, 1000);
    m.add_reaction("R5", "", {{"C", -1}}, 0, 1000);
    // Both bounds are 0, so this reaction carries no flux and cannot alter an optimum, while its
    // id still contains `R1`.
    m.add_reaction("R10", "", {{"C", -1}}, 0, 0);
    m.set_objective("R4");
    return m;
}

enum class Outcome { Constraint, WrongFormat, Value };

// One row of the table. `terms`, `lower` and `upper` are read only when a constraint is returned,
// `message` only when an exception is caught, so a row fills in the half that its outcome uses.
struct EquationCase {
    std::string equation;
    Outcome outcome;
    // Compared as a sequence, so order counts: terms stand in the order in which the equation
    // names them, and those from the right side have their sign turned.
    std::vector<std::pair<std::string, double>> terms;
    double lower = 0;
    double upper = 0;
    std::string message;
};

}  // namespace

// The shared tail of the refusal message; a row puts the quoted equation, already without spaces,
// in front of it.
const std::string kNotASum =
    "is not a sum of terms: each side should be reaction names, numbers or numbers joined to a reaction name by '*', "
    "one '+' or '-' between two of them.";

TEST(FluxConstraintEquation, TableOfCases) {
    const Model model = flux_model();
    // Constants move to the right and terms to the left: `R1 + 2 >= R2 - 3` becomes `R1 - R2 >= -3
    // - 2`, a lower bound of -5. A comma counts as a decimal point, which is why `1,000.5` turns
    // into `1.000.5` and fails as a number. Whitespace goes before names are read, so `R 1` is
    // `R1`.
    const std::vector<EquationCase> cases = {
        {"R1 + 2*R2 <= R3", Outcome::Constraint, {{"R1", 1}, {"R2", 2}, {"R3", -1}}, -kInf, 0, ""},
        {"R1 = -R2", Outcome::Constraint, {{"R1", 1}, {"R2", 1}}, 0, 0, ""},
        {"2,5*R1 > R2", Outcome::Constraint, {{"R1", 2.5}, {"R2", -1}}, kEps, kInf, ""},
        {"-R1 >= -0.5*R2", Outcome::Constraint, {{"R1", -1}, {"R2", 0.5}}, 0, kInf, ""},
        {"R1 < R2", Outcome::Constraint, {{"R1", 1}, {"R2", -1}}, -kInf, -kEps, ""},
        {"R 1 <= R2", Outcome::Constraint, {{"R1", 1}, {"R2", -1}}, -kInf, 0, ""},
        {"R1\t<= R2", Outcome::Constraint, {{"R1", 1}, {"R2", -1}}, -kInf, 0, ""},
        // Constants on either side are honoured, not dropped.
        {"R1 <= 5", Outcome::Constraint, {{"R1", 1}}, -kInf, 5, ""},
        {"R1 + 2 >= R2 - 3", Outcome::Constraint, {{"R1", 1}, {"R2", -1}}, -5, kInf, ""},
        {"3,5 = R1", Outcome::Constraint, {{"R1", -1}}, -3.5, -3.5, ""},
        {"R2 <= 4 - R1", Outcome::Constraint, {{"R2", 1}, {"R1", 1}}, -kInf, 4, ""},
        {"R1 <= 1,000.5", Outcome::Value, {}, 0, 0, "could not convert string to float: '1.000.5'"},
        {"R1 + ,5.5 >= R2", Outcome::Value, {}, 0, 0, "could not convert string to float: '.5.5'"},
        {"R1 + R10 <= 0", Outcome::WrongFormat, {}, 0, 0,
         "The reaction name 'R1' is present more than once in the following equation: 'R1+R10<=0'"},
        {"R1 == R2", Outcome::WrongFormat, {}, 0, 0,
         "There is more than one comparison operator in the following equation: R1==R2"},
        {"R1 => R2", Outcome::WrongFormat, {}, 0, 0,
         "There is more than one comparison operator in the following equation: R1=>R2"},
        {"R1 + R2", Outcome::WrongFormat, {}, 0, 0, "There is no comparison operator in the following equation: R1+R2"},
        {"R1 <=", Outcome::WrongFormat, {}, 0, 0, "The equation R1<= has an empty side."},
        {"2 <= 3", Outcome::WrongFormat, {}, 0, 0, "No reaction names were detected in the following equation: 2<=3"},
        {"R1(e) <= R2", Outcome::WrongFormat, {}, 0, 0,
         "The equation 'R1(e)<=R2' contains illegal characters: ['(', ')']"},
        {"R1' <= R2\\", Outcome::WrongFormat, {}, 0, 0,
         "The equation 'R1'<=R2\\' contains illegal characters: [\"'\", '\\\\']"},
        {"2R1 <= R2", Outcome::Value, {}, 0, 0, "could not convert string to float: '2R1'"},
        {"*R1 <= R2", Outcome::Value, {}, 0, 0, "could not convert string to float: ''"},
        {"1e5*R1 <= R2", Outcome::Value, {}, 0, 0, "The reaction name 'e5' is not a reaction in the model"},
        {"R1 <= X9", Outcome::Value, {}, 0, 0, "The reaction name 'X9' is not a reaction in the model"},
        // Texts that are not sums of terms are refused, not read as something else.
        {"R1 * 2 <= 1", Outcome::WrongFormat, {}, 0, 0, "The equation 'R1*2<=1' " + kNotASum},
        {"R1 - - R2 <= 0", Outcome::WrongFormat, {}, 0, 0, "The equation 'R1--R2<=0' " + kNotASum},
        {"R1 <= + - 2*R2", Outcome::WrongFormat, {}, 0, 0, "The equation 'R1<=+-2*R2' " + kNotASum},
        {"2*3*R1 <= R2", Outcome::WrongFormat, {}, 0, 0, "The equation '2*3*R1<=R2' " + kNotASum},
        {"R1 + <= R2", Outcome::WrongFormat, {}, 0, 0, "The equation 'R1+<=R2' " + kNotASum},
        {"R1 . <= R2", Outcome::WrongFormat, {}, 0, 0, "The equation 'R1.<=R2' " + kNotASum},
        {"2* <= R1", Outcome::WrongFormat, {}, 0, 0, "The equation '2*<=R1' " + kNotASum},
        {"-2*R1 + 3 - R2 >= -4", Outcome::Constraint, {{"R1", -2}, {"R2", -1}}, -7, kInf, ""},
    };
    for (const EquationCase& c : cases) {
        SCOPED_TRACE(c.equation);
        try {
            const LinearConstraint constraint = build_flux_constraint_from_equation(c.equation, model);
            // Also catches an equation that should have been refused but was accepted. A failed
            // ASSERT leaves the whole test, so the later rows are then not run.
            ASSERT_EQ(c.outcome, Outcome::Constraint);
            std::vector<std::pair<std::string, double>> terms;
            for (const auto& term : constraint.expression.terms) {
                // The term holds both an index and an id; the two must point to the same reaction
                // in the model.
                EXPECT_EQ(model.reaction(static_cast<std::size_t>(term.reaction)).id, term.reaction_id);
                terms.emplace_back(term.reaction_id, term.coefficient);
            }
            EXPECT_EQ(terms, c.terms);
            // Exact comparison is intended, since a tolerance would hide the `kEps` shift that
            // tells `<` from `<=`.
            EXPECT_EQ(constraint.lower, c.lower);
            EXPECT_EQ(constraint.upper, c.upper);
        } catch (const WrongEquationFormatError& error) {
            EXPECT_EQ(c.outcome, Outcome::WrongFormat);
            EXPECT_EQ(std::string(error.what()), c.message);
        } catch (const platform::ValueError& error) {
            EXPECT_EQ(c.outcome, Outcome::Value);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(FluxConstraintEquation, ErrorsBelongToTheSystemHierarchyAndLeaveTheModel) {
    const Model model = flux_model();
    try {
        // The returned constraint is ignored because this text has no comparison operator and has
        // to throw.
        build_flux_constraint_from_equation("R1 + R2", model);
        FAIL();
    } catch (const platform::Error& error) {
        // Caught through the base class, the error must still report its own specific kind.
        EXPECT_STREQ(error.kind(), "WrongEquationFormatError");
    }
    EXPECT_TRUE(model.constraints().empty());
}

TEST(FluxConstraintEquation, AddedConstraintChangesTheOptimum) {
    // Worked optimum for `R2 = R3 + 1`: with R2 + R3 = 10, R3 is 4.5 and R2 is 5.5, and all of R2
    // leaves through the objective R4. `R4 > 2*R5` keeps 10, because sending everything through R4
    // leaves R5 at 0 and already satisfies it.
    struct Case {
        const char* equation;
        double optimum;
    };
    // Uptake 10 splits between R2 (growth) and R3.
    const Case cases[] = {
        {"R2 <= 2*R3", 20.0 / 3.0},  // R2 = 2 R3, R2 + R3 = 10
        {"R4 <= 4", 4.0},
        {"R2 = R3 + 1", 5.5},
        {"R4 > 2*R5", 10.0},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case, so that constraints do not pile up from one case to the next.
        Model model = flux_model();
        // Fixes the starting optimum, so a different value afterwards comes from the added
        // constraint.
        ASSERT_NEAR(model.optimize().objective_value(), 10.0, 1e-9);
        model.add_constraint(build_flux_constraint_from_equation(c.equation, model));
        EXPECT_NEAR(model.optimize().objective_value(), c.optimum, 1e-7) << c.equation;
    }
}

TEST(FluxConstraintEquation, ConstraintTextNamesTheTerms) {
    const Model model = flux_model();
    const LinearConstraint c = build_flux_constraint_from_equation("R1 + 2*R2 <= R3", model);
    // Coefficients of 1 are written out, and a negative one shows as a minus between terms rather
    // than as `+ -1.0`.
    EXPECT_EQ(c.expression.text(), "1.0*R1 + 2.0*R2 - 1.0*R3");
}

// Called on its own, the coefficient step still shows the text without spaces.
TEST(FluxConstraintEquation, EmptySideMessageShowsTheEquationWithoutSpaces) {
    const struct {
        const char* equation;
        const char* comparison_operator;
        const char* message;
    } cases[] = {
        {"R1 <= ", "<=", "The equation R1<= has an empty side."},
        {" = R1", "=", "The equation =R1 has an empty side."},
    };
    for (const auto& c : cases) {
        try {
            // The caller supplies the reaction names and the operator here, so no model is
            // involved.
            morvex::get_reaction_name_to_coefficient_dict(c.equation, {"R1"}, c.comparison_operator);
            ADD_FAILURE() << c.equation;
        } catch (const WrongEquationFormatError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// Numbers of any length are read without recursion; one that overflows a
// double would give an infinite or NaN bound and is refused naming the
// equation, shown cut to its first 200 characters.
TEST(FluxConstraintEquation, LongNumbersAndOverflow) {
    const Model model = flux_model();
    // Leading zeros leave a value unchanged, so `R1<=` with these zeros and a 3 must give 3.
    // Behind a decimal comma they push the 5 below the smallest double, and the expected bound is
    // 0, not a refusal.
    const std::string zeros(100'000, '0');
    const std::string huge = "1" + std::string(400, '0');      // 1e400
    // Finite alone, but two of them add up to 2e308, above the largest double of about 1.8e308.
    // This row therefore tests overflow in the sum rather than in reading one number.
    const std::string largest = "1" + std::string(308, '0');   // 1e308, finite
    // Appends the ellipsis unconditionally, so it fits only equations longer than 200 characters.
    const auto shown = [](const std::string& equation) { return equation.substr(0, 200) + "…"; };
    struct Case {
        std::string equation;
        bool refused;
        std::vector<std::pair<std::string, double>> terms;
        double upper;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"R1<=" + zeros + "3", false, {{"R1", 1}}, 3, ""},
        {zeros + "2*R1<=R2", false, {{"R1", 2}, {"R2", -1}}, 0, ""},
        {"R1<=0," + zeros + "5", false, {{"R1", 1}}, 0, ""},
        {"R1<=" + huge, true, {}, 0, "The constant of the equation '" + shown("R1<=" + huge) + "' is too large to be a number"},
        {"R1+" + largest + "+" + largest + "<=R2", true, {}, 0,
         "The constant of the equation '" + shown("R1+" + largest + "+" + largest + "<=R2") +
             "' is too large to be a number"},
        {"R1+" + huge + "<=R2+" + huge, true, {}, 0,  // inf - inf
         "The constant of the equation '" + shown("R1+" + huge + "<=R2+" + huge) + "' is too large to be a number"},
        {huge + "*R1<=R2", true, {}, 0,
         "The coefficient of 'R1' in the equation '" + shown(huge + "*R1<=R2") + "' is too large to be a number"},
    };
    for (const Case& c : cases) {
        // Cut short because some of these equations run to more than 100,000 characters.
        SCOPED_TRACE(c.equation.substr(0, 40));
        try {
            const LinearConstraint constraint = build_flux_constraint_from_equation(c.equation, model);
            ASSERT_FALSE(c.refused);
            std::vector<std::pair<std::string, double>> terms;
            for (const auto& term : constraint.expression.terms) terms.emplace_back(term.reaction_id, term.coefficient);
            EXPECT_EQ(terms, c.terms);
            // Holds for every accepted row because they all use `<=`.
            EXPECT_EQ(constraint.lower, -kInf);
            EXPECT_NEAR(constraint.upper, c.upper, 1e-12);
        } catch (const platform::ValueError& error) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// A long equation is echoed by its first 200 characters (never cutting a
// character in two), and a long list of illegal characters by its first 20.
TEST(FluxConstraintEquation, MessagesShowTheStartOfALongEquation) {
    const Model model = flux_model();
    // 60,000 characters of `R1+`. With `R2` appended the text lacks an operator; with `R2<=0` it
    // gets past that check and fails on the repeated name.
    const std::string terms = [] {
        std::string text;
        for (int i = 0; i < 20'000; ++i) text += "R1+";
        return text;
    }();
    // The accented letter takes bytes 200 and 201, so a plain cut after 200 bytes would keep half
    // of it. The expected text stops after the 199 `R`s, and the list of illegal characters shows
    // both bytes as one character.
    const std::string accented = std::string(199, 'R') + "\xC3\xA9" + std::string(1000, 'R');  // é across the cut
    struct Case {
        std::string equation;
        std::string message;
    };
    const std::vector<Case> cases = {
        {terms + "R2", "There is no comparison operator in the following equation: " + terms.substr(0, 200) + "…"},
        {terms + "R2<=0", "The reaction name 'R1' is present more than once in the following equation: '" +
                              terms.substr(0, 200) + "…'"},
        {std::string(5'000, '(') + "R1<=0",
         "The equation '" + std::string(200, '(') + "…' contains illegal characters: [" + [] {
             std::string list;
             // Repeats are listed individually: 5,000 equal brackets still fill all 20 places.
             // Each entry ends in a comma and a space, so the ellipsis follows directly.
             for (int i = 0; i < 20; ++i) list += "'(', ";
             return list;
         }() + "…]"},
        {accented + "<=R1",
         "The equation '" + std::string(199, 'R') + "…' contains illegal characters: ['\xC3\xA9']"},
        {std::string(300, 'X') + "<=R1", "The reaction name '" + std::string(200, 'X') + "…' is not a reaction in the model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        try {
            build_flux_constraint_from_equation(c.equation, model);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            // The base class covers both kinds of refusal in this table; only the text is
            // compared, not the exception type.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}
