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

constexpr double kInf = std::numeric_limits<double>::infinity();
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
    m.add_reaction("R1", "supply", {{"A", 1}}, 0, 10);
    m.add_reaction("R2", "", {{"A", -1}, {"B", 1}}, 0, 1000);
    m.add_reaction("R3", "", {{"A", -1}, {"C", 1}}, 0, 1000);
    m.add_reaction("R4", "", {{"B", -1}}, 0, 1000);
    m.add_reaction("R5", "", {{"C", -1}}, 0, 1000);
    m.add_reaction("R10", "", {{"C", -1}}, 0, 0);
    m.set_objective("R4");
    return m;
}

enum class Outcome { Constraint, WrongFormat, Value };

struct EquationCase {
    std::string equation;
    Outcome outcome;
    std::vector<std::pair<std::string, double>> terms;
    double lower = 0;
    double upper = 0;
    std::string message;
};

}  // namespace

TEST(FluxConstraintEquation, TableOfCases) {
    const Model model = flux_model();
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
    };
    for (const EquationCase& c : cases) {
        SCOPED_TRACE(c.equation);
        try {
            const LinearConstraint constraint = build_flux_constraint_from_equation(c.equation, model);
            ASSERT_EQ(c.outcome, Outcome::Constraint);
            std::vector<std::pair<std::string, double>> terms;
            for (const auto& term : constraint.expression.terms) {
                EXPECT_EQ(model.reaction(static_cast<std::size_t>(term.reaction)).id, term.reaction_id);
                terms.emplace_back(term.reaction_id, term.coefficient);
            }
            EXPECT_EQ(terms, c.terms);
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
        build_flux_constraint_from_equation("R1 + R2", model);
        FAIL();
    } catch (const platform::Error& error) {
        EXPECT_STREQ(error.kind(), "WrongEquationFormatError");
    }
    EXPECT_TRUE(model.constraints().empty());
}

TEST(FluxConstraintEquation, AddedConstraintChangesTheOptimum) {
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
        Model model = flux_model();
        ASSERT_NEAR(model.optimize().objective_value(), 10.0, 1e-9);
        model.add_constraint(build_flux_constraint_from_equation(c.equation, model));
        EXPECT_NEAR(model.optimize().objective_value(), c.optimum, 1e-7) << c.equation;
    }
}

TEST(FluxConstraintEquation, ConstraintTextNamesTheTerms) {
    const Model model = flux_model();
    const LinearConstraint c = build_flux_constraint_from_equation("R1 + 2*R2 <= R3", model);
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
            morvex::get_reaction_name_to_coefficient_dict(c.equation, {"R1"}, c.comparison_operator);
            ADD_FAILURE() << c.equation;
        } catch (const WrongEquationFormatError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}
