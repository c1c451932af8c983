#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "platform/core/errors.h"
#include "platform/numeric/radau5.h"
#include "tests/platform/numeric/cvode_reference.h"
#include "tests/platform/numeric/stiff_problems.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using platform::OdeRhs;
using platform::radau5;
using platform::RadauOptions;
using platform::RadauResult;

VectorXd vec(std::initializer_list<double> values) {
    VectorXd v(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (double x : values) v(i++) = x;
    return v;
}

// A finished run: the end of the span, a finite state, counts that add up.
void expect_success(const RadauResult& r, double t1) {
    EXPECT_TRUE(r.success) << r.message;
    EXPECT_EQ(r.t, t1);
    EXPECT_TRUE(r.y.allFinite());
    EXPECT_EQ(r.stats.steps, r.stats.accepted + r.stats.rejected);
}

// --- Agreement with CVODE (BDF) at tight tolerances on stiff problems ---

struct ReferenceCase {
    std::string name;
    OdeRhs f;
    VectorXd y0;
    double t1;
    double rtol;
    VectorXd atol;
    // Each component within agreement * |reference| + atol of CVODE's.
    double agreement;
};

std::vector<ReferenceCase> reference_cases() {
    const VectorXd robertson_atol = vec({1e-14, 1e-18, 1e-14});
    const auto medium = stiff_problems::fermentation_medium();
    const VectorXd medium_start = medium.equilibrium(std::pow(10.0, -6.8), stiff_problems::fermentation_totals());
    const auto n = medium_start.size();
    VectorXd medium_atol = VectorXd::Constant(n, 1e-16);
    return {
        {"Robertson_1e5", stiff_problems::robertson, vec({1, 0, 0}), 1e5, 1e-10, robertson_atol, 1e-8},
        {"Robertson_1e11", stiff_problems::robertson, vec({1, 0, 0}), 1e11, 1e-10, robertson_atol, 1e-6},
        {"VanDerPol_mu1e6", stiff_problems::van_der_pol(1e6), vec({2, -0.66}), 2.0, 1e-10, VectorXd::Constant(2, 1e-10),
         1e-8},
        {"FermentationMedium_tight", medium, medium_start, 1.0, 1e-10, medium_atol, 1e-9},
        // The settings of a pH step: rtol 1e-3 and 1e-12 mol/L on every
        // component; the end state is within the relative tolerance.
        {"FermentationMedium_pH_step", medium, medium_start, 1.0, 1e-3, VectorXd::Constant(n, 1e-12), 1e-3},
    };
}

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class AgreesWithCvode : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(AgreesWithCvode, AtTheEndOfTheSpan) {
    const ReferenceCase& c = GetParam();
    RadauOptions options;
    options.rtol = c.rtol;
    options.atol_per_component = c.atol;
    const RadauResult r = radau5(c.f, 0.0, c.t1, c.y0, options);
    expect_success(r, c.t1);
    // CVODE a hundredfold tighter, so that the difference is the
    // integrator's own error.
    const auto ref = cvode_reference::bdf(c.f, 0.0, c.t1, c.y0, c.rtol * 1e-2, c.atol * 1e-2);
    ASSERT_TRUE(ref.success);
    ASSERT_EQ(ref.t, c.t1);
    for (Eigen::Index i = 0; i < c.y0.size(); ++i)
        EXPECT_NEAR(r.y(i), ref.y(i), c.agreement * std::abs(ref.y(i)) + c.atol(i)) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Stiff, AgreesWithCvode, ::testing::ValuesIn(reference_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Radau5, RobertsonKeepsTheTotalMass) {
    RadauOptions options;
    options.rtol = 1e-8;
    options.atol_per_component = vec({1e-12, 1e-16, 1e-12});
    const RadauResult r = radau5(stiff_problems::robertson, 0.0, 1e5, vec({1, 0, 0}), options);
    expect_success(r, 1e5);
    EXPECT_NEAR(r.y.sum(), 1.0, 1e-10);
    EXPECT_GT(r.y(1), 0.0);
}

TEST(Radau5, AnalyticJacobianGivesTheSameSolutionWithFewerEvaluations) {
    RadauOptions options;
    options.rtol = 1e-8;
    options.atol_per_component = vec({1e-12, 1e-16, 1e-12});
    const RadauResult differenced = radau5(stiff_problems::robertson, 0.0, 40.0, vec({1, 0, 0}), options);
    options.jacobian = stiff_problems::robertson_jacobian;
    const RadauResult analytic = radau5(stiff_problems::robertson, 0.0, 40.0, vec({1, 0, 0}), options);
    expect_success(differenced, 40.0);
    expect_success(analytic, 40.0);
    for (Eigen::Index i = 0; i < 3; ++i)
        EXPECT_NEAR(analytic.y(i), differenced.y(i), 1e-6 * std::abs(differenced.y(i)));
    EXPECT_GT(analytic.stats.jacobian_evaluations, 0u);
    // Differences cost n evaluations per Jacobian; the analytic one none.
    EXPECT_LE(analytic.stats.rhs_evaluations + 3 * analytic.stats.jacobian_evaluations,
              differenced.stats.rhs_evaluations + 3 * differenced.stats.jacobian_evaluations);
    EXPECT_LT(analytic.stats.rhs_evaluations, differenced.stats.rhs_evaluations);
}

// No production: the medium starts at its equilibrium and must stay there,
// though f is only rounding noise and the first step comes from nothing.
TEST(Radau5, AnEquilibriumStaysPut) {
    auto medium = stiff_problems::fermentation_medium();
    medium.proton_rate = 0;
    for (double& r : medium.base_rate) r = 0;
    const VectorXd start = medium.equilibrium(std::pow(10.0, -6.8), stiff_problems::fermentation_totals());
    RadauOptions options;
    options.atol = 1e-12;
    const RadauResult r = radau5(medium, 0.0, 1.0, start, options);
    expect_success(r, 1.0);
    for (Eigen::Index i = 0; i < start.size(); ++i) EXPECT_NEAR(r.y(i), start(i), 1e-9 * start(i)) << "component " << i;
}

// --- Closed forms ---

struct ClosedFormCase {
    std::string name;
    OdeRhs f;
    std::function<VectorXd(double)> exact;
    double t1;
    double tol;  // rtol = atol
    // Largest error as a multiple of tol * max(1, |exact|).
    double error_bound;
};

std::vector<ClosedFormCase> closed_form_cases() {
    // A linear system with eigenvalues -1, -1e3, -1e6 in a non-orthogonal
    // basis, so that the stiff modes couple into every component.
    MatrixXd P(3, 3);
    P << 1, 1, 0, 1, -1, 1, 1, 0, -1;
    const VectorXd d = vec({-1, -1e3, -1e6});
    const MatrixXd M = P * d.asDiagonal() * P.inverse();
    const MatrixXd Pinv = P.inverse();
    const VectorXd y0 = vec({1, 2, 3});
    const OdeRhs linear = [M](double, const VectorXd& y, VectorXd& dy) { dy = M * y; };
    const auto linear_exact = [P, Pinv, d, y0](double t) {
        const VectorXd e = (d * t).array().exp();
        return VectorXd(P * e.asDiagonal() * Pinv * y0);
    };
    // Prothero and Robinson: y' = lambda (y - sin t) + cos t, solution sin t.
    const OdeRhs prothero_robinson = [](double t, const VectorXd& y, VectorXd& dy) {
        dy(0) = -1e6 * (y(0) - std::sin(t)) + std::cos(t);
    };
    const auto sine = [](double t) { return vec({std::sin(t)}); };
    std::vector<ClosedFormCase> cases;
    for (double tol : {1e-6, 1e-8, 1e-10}) {
        const std::string suffix = "_tol1em" + std::to_string(-static_cast<int>(std::lround(std::log10(tol))));
        cases.push_back({"LinearStiff" + suffix, linear, linear_exact, 2.0, tol, 10.0});
        // Stage order 3 shows on this problem: a looser bound.
        cases.push_back({"ProtheroRobinson" + suffix, prothero_robinson, sine, 10.0, tol, 30.0});
    }
    return cases;
}

void PrintTo(const ClosedFormCase& c, std::ostream* os) { *os << c.name; }

class MatchesTheClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};

TEST_P(MatchesTheClosedForm, AtTheEndOfTheSpan) {
    const ClosedFormCase& c = GetParam();
    RadauOptions options;
    options.rtol = c.tol;
    options.atol = c.tol;
    const VectorXd y0 = c.exact(0.0);
    const RadauResult r = radau5(c.f, 0.0, c.t1, y0, options);
    expect_success(r, c.t1);
    const VectorXd exact = c.exact(c.t1);
    for (Eigen::Index i = 0; i < y0.size(); ++i)
        EXPECT_NEAR(r.y(i), exact(i), c.error_bound * c.tol * std::max(1.0, std::abs(exact(i)))) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Stiff, MatchesTheClosedForm, ::testing::ValuesIn(closed_form_cases()),
                         [](const auto& info) { return info.param.name; });

// --- Order ---

// Least-squares slope of log y against log x.
double log_slope(const std::vector<double>& x, const std::vector<double>& y) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double lx = std::log(x[i]), ly = std::log(y[i]);
        sx += lx;
        sy += ly;
        sxx += lx * lx;
        sxy += lx * ly;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(Radau5, ConvergesWithOrderFiveOnANonStiffProblem) {
    const OdeRhs oscillator = [](double, const VectorXd& y, VectorXd& dy) {
        dy(0) = y(1);
        dy(1) = -y(0);
    };
    std::vector<double> tols, errors, steps;
    for (double tol = 1e-4; tol >= 1e-9; tol /= 10) {
        RadauOptions options;
        options.rtol = tol;
        options.atol = tol;
        const RadauResult r = radau5(oscillator, 0.0, 10.0, vec({1, 0}), options);
        expect_success(r, 10.0);
        tols.push_back(tol);
        errors.push_back(std::hypot(r.y(0) - std::cos(10.0), r.y(1) + std::sin(10.0)));
        steps.push_back(static_cast<double>(r.stats.accepted));
    }
    // The global error falls like h^5; the step-size control, driven by an
    // order-3 estimate, makes h grow like tol^(1/4), so error ~ tol^(5/4).
    EXPECT_NEAR(log_slope(steps, errors), -5.0, 1.0);
    EXPECT_NEAR(log_slope(tols, errors), 1.25, 0.3);
    for (std::size_t i = 0; i < tols.size(); ++i) EXPECT_LT(errors[i], 2 * tols[i]) << "tol " << tols[i];
}

TEST(Radau5, AContinuationFromTheNextStepSpansItsStretchInFewerSteps) {
    // A medium secreting acids, integrated over one hour and then one more,
    // the second hour once from scratch and once from the first's next step.
    const auto medium = stiff_problems::fermentation_medium();
    const OdeRhs f = medium;
    const VectorXd start = medium.equilibrium(std::pow(10.0, -6.8), stiff_problems::fermentation_totals());
    RadauOptions options;
    options.atol = 1e-12;
    const RadauResult first_hour = radau5(f, 0.0, 1.0, start, options);
    expect_success(first_hour, 1.0);
    EXPECT_GT(first_hour.next_step, 0.0);
    EXPECT_LE(first_hour.next_step, 1.0);  // the span bounds every step

    const RadauResult cold = radau5(f, 1.0, 2.0, first_hour.y, options);
    RadauOptions warm_options = options;
    warm_options.first_step = first_hour.next_step;
    const RadauResult warm = radau5(f, 1.0, 2.0, first_hour.y, warm_options);
    expect_success(cold, 2.0);
    expect_success(warm, 2.0);
    EXPECT_LT(warm.stats.steps, cold.stats.steps);
    for (Eigen::Index i = 0; i < start.size(); ++i)
        EXPECT_NEAR(warm.y(i), cold.y(i), 1e-3 * std::abs(cold.y(i)) + 1e-12) << "component " << i;

    // Nothing accepted, nothing to continue from.
    const OdeRhs not_finite = [](double, const VectorXd&, VectorXd& dy) {
        dy.setConstant(std::numeric_limits<double>::quiet_NaN());
    };
    EXPECT_EQ(radau5(not_finite, 0.0, 1.0, start, options).next_step, 0.0);
}

// A step cut short to land on the end of the span: the next integration
// goes on with the step the error control asked for before the cut, not
// with a few times the cut step.
TEST(Radau5, AStepCutToReachTheEndLeavesTheStepAskedForBeforeTheCut) {
    const OdeRhs decay = [](double, const VectorXd& y, VectorXd& dy) { dy(0) = -y(0); };
    RadauOptions options;
    options.rtol = 1e-6;
    options.atol = 1e-10;
    // Where the tenth step ends and the step asked for after it.
    options.max_steps = 10;
    const RadauResult ten = radau5(decay, 0.0, 100.0, vec({1}), options);
    ASSERT_FALSE(ten.success);
    ASSERT_EQ(ten.stats.accepted, 10u);
    const double asked = ten.next_step;
    ASSERT_GT(asked, 0.0);

    // The same ten steps, then one of a hundredth of the step asked for.
    options.max_steps = 0;
    const double end = ten.t + 0.01 * asked;
    const RadauResult cut = radau5(decay, 0.0, end, vec({1}), options);
    expect_success(cut, end);
    EXPECT_EQ(cut.stats.accepted, 11u);
    // (The step taken after the tenth may keep the last one's size, and its
    // factorisation, within a fifth of the one asked for.)
    EXPECT_GE(cut.next_step, asked / 1.2);
    EXPECT_NEAR(cut.y(0), std::exp(-end), 1e-5 * std::exp(-end));

    // Continued from there, the next stretch takes the steps it would have.
    options.first_step = cut.next_step;
    const RadauResult continued = radau5(decay, end, end + 4 * asked, cut.y, options);
    expect_success(continued, end + 4 * asked);
    EXPECT_LE(continued.stats.steps, 5u);
    EXPECT_NEAR(continued.y(0), std::exp(-end - 4 * asked), 1e-5 * std::exp(-end - 4 * asked));
}

// --- A carry from one integration of a system to the next ---

// A stiff linear system in spans of unequal length, the source of its slow
// component changing from span to span: the Jacobian stays exact, so one
// evaluation serves every span, and each span's end agrees with CVODE as
// closely with the carry as without it.
TEST(Radau5, ACarryServesSpanAfterSpanWithOneJacobian) {
    const std::vector<double> spans{1.0, 1.0, 1.0, 0.5, 0.5, 2.0, 1.0, 1.0};
    const std::vector<double> source{1.0, 1.5, 2.0, 2.0, 0.5, 0.0, 1.0, 1.0};
    MatrixXd m(3, 3);
    m << -1e6, 0.0, 0.0, 1e3, -1e3, 0.0, 0.0, 1.0, -1e-2;
    RadauOptions options;
    options.rtol = 1e-4;
    options.atol = 1e-10;
    options.jacobian = [m](double, const VectorXd&, MatrixXd& j) { j = m; };
    platform::RadauCarry carry;
    EXPECT_FALSE(carry.holds_jacobian());
    VectorXd warm_state = vec({1, 1, 1}), cold_state = warm_state;
    double warm_next = 0, cold_next = 0, t = 0;
    platform::RadauStats warm_total, cold_total;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const VectorXd b = vec({1e6, 0.0, source[k]});
        const OdeRhs f = [m, b](double, const VectorXd& y, VectorXd& dy) { dy = m * y + b; };
        const auto reference = cvode_reference::bdf(f, t, t + spans[k], warm_state, 1e-10, VectorXd::Constant(3, 1e-14));
        ASSERT_TRUE(reference.success);

        RadauOptions warm_options = options, cold_options = options;
        warm_options.first_step = warm_next;
        cold_options.first_step = cold_next;
        const RadauResult warm = radau5(f, t, t + spans[k], warm_state, warm_options, carry);
        const RadauResult cold = radau5(f, t, t + spans[k], cold_state, cold_options);
        expect_success(warm, t + spans[k]);
        expect_success(cold, t + spans[k]);
        EXPECT_TRUE(carry.holds_jacobian());
        for (Eigen::Index i = 0; i < 3; ++i) {
            EXPECT_NEAR(warm.y(i), reference.y(i), 1e-4 * std::abs(reference.y(i)) + 1e-10) << "span " << k << ", " << i;
            EXPECT_NEAR(warm.y(i), cold.y(i), 1e-4 * std::abs(cold.y(i)) + 1e-10) << "span " << k << ", " << i;
        }
        for (const auto& [total, stats] : {std::pair{&warm_total, &warm.stats}, std::pair{&cold_total, &cold.stats}}) {
            total->jacobian_evaluations += stats->jacobian_evaluations;
            total->lu_decompositions += stats->lu_decompositions;
        }
        warm_state = warm.y;
        cold_state = cold.y;
        warm_next = warm.next_step;
        cold_next = cold.next_step;
        t += spans[k];
    }
    EXPECT_EQ(warm_total.jacobian_evaluations, 1u);
    EXPECT_GE(cold_total.jacobian_evaluations, spans.size());
    EXPECT_LT(warm_total.lu_decompositions, cold_total.lu_decompositions);
}

// A kept Jacobian of a slow system handed to a stiff one: the Newton
// iteration fails with it, and a fresh one is evaluated at once instead of
// the step shrinking to nothing.
TEST(Radau5, AKeptJacobianThatNoLongerServesIsEvaluatedAgain) {
    const OdeRhs slow = [](double, const VectorXd& y, VectorXd& dy) { dy(0) = -1e-3 * y(0); };
    const OdeRhs stiff = [](double t, const VectorXd& y, VectorXd& dy) {
        dy(0) = -1e6 * (y(0) - std::sin(t)) + std::cos(t);
    };
    RadauOptions options;
    options.rtol = 1e-6;
    options.atol = 1e-6;
    platform::RadauCarry carry;
    expect_success(radau5(slow, 0.0, 1.0, vec({0.5}), options, carry), 1.0);
    ASSERT_TRUE(carry.holds_jacobian());

    const RadauResult cold = radau5(stiff, 1.0, 2.0, vec({std::sin(1.0)}), options);
    const RadauResult warm = radau5(stiff, 1.0, 2.0, vec({std::sin(1.0)}), options, carry);
    expect_success(cold, 2.0);
    expect_success(warm, 2.0);
    EXPECT_NEAR(warm.y(0), std::sin(2.0), 1e-6);
    EXPECT_GE(warm.stats.jacobian_evaluations, 1u);
    EXPECT_LE(warm.stats.steps, cold.stats.steps + 2);
}

// What a carry must not pass on: a failed integration's matrices, or those
// of a system of another size.
TEST(Radau5, ACarryKeepsNothingFromAFailureOrAnotherSize) {
    const OdeRhs decay = [](double, const VectorXd& y, VectorXd& dy) { dy = -y; };
    const OdeRhs not_finite_later = [](double t, const VectorXd& y, VectorXd& dy) {
        dy = -y;
        if (t > 0.5) dy(0) = std::numeric_limits<double>::quiet_NaN();
    };
    platform::RadauCarry carry;
    expect_success(radau5(decay, 0.0, 1.0, vec({1, 2}), {}, carry), 1.0);
    ASSERT_TRUE(carry.holds_jacobian());
    EXPECT_GT(carry.factorised_step(), 0.0);
    EXPECT_FALSE(radau5(not_finite_later, 0.0, 1.0, vec({1, 2}), {}, carry).success);
    EXPECT_FALSE(carry.holds_jacobian());
    EXPECT_EQ(carry.factorised_step(), 0.0);

    // Kept for two components, used for three: each has its own rate.
    expect_success(radau5(decay, 0.0, 1.0, vec({1, 2}), {}, carry), 1.0);
    ASSERT_TRUE(carry.holds_jacobian());
    const OdeRhs three = [](double, const VectorXd& y, VectorXd& dy) {
        dy(0) = -y(0);
        dy(1) = -2 * y(1);
        dy(2) = -3 * y(2);
    };
    const RadauResult r = radau5(three, 0.0, 1.0, vec({1, 1, 1}), {}, carry);
    expect_success(r, 1.0);
    EXPECT_EQ(r.stats.jacobian_evaluations, 1u);
    for (Eigen::Index i = 0; i < 3; ++i)
        EXPECT_NEAR(r.y(i), std::exp(-static_cast<double>(i + 1)), 1e-3 * std::exp(-static_cast<double>(i + 1)));
}

TEST(Radau5, AnOversizedFirstStepCostsARejectionNotAccuracy) {
    const OdeRhs oscillator = [](double, const VectorXd& y, VectorXd& dy) {
        dy(0) = y(1);
        dy(1) = -y(0);
    };
    RadauOptions options;
    options.rtol = 1e-8;
    options.atol = 1e-8;
    const auto error = [](const RadauResult& r) { return std::hypot(r.y(0) - std::cos(10.0), r.y(1) + std::sin(10.0)); };
    const RadauResult chosen = radau5(oscillator, 0.0, 10.0, vec({1, 0}), options);
    // Five times the step the control would take here: its error estimate
    // is far above 1, though not by orders of magnitude.
    options.first_step = 0.2;
    const RadauResult oversized = radau5(oscillator, 0.0, 10.0, vec({1, 0}), options);
    expect_success(chosen, 10.0);
    expect_success(oversized, 10.0);
    EXPECT_GE(oversized.stats.rejected, 1u);
    EXPECT_LT(error(oversized), 2 * error(chosen));
}

// With a zero Jacobian on a stiff problem the simplified Newton iteration
// diverges unless the step is tiny: divergence must be caught and the step
// shrunk, never taken as convergence.
TEST(Radau5, NewtonDivergenceShrinksTheStep) {
    const OdeRhs prothero_robinson = [](double t, const VectorXd& y, VectorXd& dy) {
        dy(0) = -1e6 * (y(0) - std::sin(t)) + std::cos(t);
    };
    RadauOptions options;
    options.rtol = 1e-6;
    options.atol = 1e-6;
    options.jacobian = [](double, const VectorXd&, MatrixXd&) {};
    const RadauResult r = radau5(prothero_robinson, 0.0, 0.01, vec({0}), options);
    expect_success(r, 0.01);
    EXPECT_GT(r.stats.rejected, 0u);
    EXPECT_NEAR(r.y(0), std::sin(0.01), 1e-6);
}

// --- Per-component absolute tolerance ---

// Acetic acid (10 mM) at pH 7 with protons secreted and taken up again
// within the hour: every component but the base form lies below 1e-6 mol/L.
TEST(Radau5, PerComponentAbsoluteToleranceControlsTheProtons) {
    stiff_problems::AcidBase acid;
    acid.ka = {std::pow(10.0, -4.76)};
    acid.base_rate = {0.0};
    const OdeRhs f = [acid](double t, const VectorXd& y, VectorXd& dy) {
        acid(t, y, dy);
        dy(0) += 5e-5 * std::sin(2 * std::numbers::pi * t);
    };
    const VectorXd y0 = acid.equilibrium(1e-7, {1e-2});
    const auto ref = cvode_reference::bdf(f, 0.0, 1.0, y0, 1e-12, VectorXd::Constant(3, 1e-20));
    ASSERT_TRUE(ref.success);

    RadauOptions options;
    options.rtol = 1e-3;
    options.atol_per_component = VectorXd::Constant(3, 1e-12);
    const RadauResult controlled = radau5(f, 0.0, 1.0, y0, options);
    expect_success(controlled, 1.0);
    for (Eigen::Index i = 0; i < 3; ++i) EXPECT_NEAR(controlled.y(i), ref.y(i), 1e-3 * ref.y(i)) << "component " << i;
    // At equilibrium: A H / HA = ka.
    EXPECT_NEAR(controlled.y(2) * controlled.y(0) / controlled.y(1) / acid.ka[0], 1.0, 1e-3);

    // The same run with 1e-6 on every component leaves [H+] unchecked.
    options.atol_per_component.resize(0);
    options.atol = 1e-6;
    const RadauResult loose = radau5(f, 0.0, 1.0, y0, options);
    expect_success(loose, 1.0);
    EXPECT_GT(std::abs(loose.y(0) - ref.y(0)), 2e-3 * ref.y(0));
}

// --- Failures come back as results, never as success ---

struct FailureCase {
    std::string name;
    OdeRhs f;
    VectorXd y0;
    double t1;
    std::function<void(RadauOptions&)> configure;
    std::vector<std::string> message_parts;
    double t_min, t_max;  // where it stops
};

std::vector<FailureCase> failure_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"NotFiniteAtTheStart", [nan](double, const VectorXd&, VectorXd& dy) { dy(0) = nan; }, vec({1}), 1.0,
         [](RadauOptions&) {}, {"the right-hand side is not finite at t = 0.0"}, 0.0, 0.0},
        {"NotFiniteLater",
         [nan](double t, const VectorXd& y, VectorXd& dy) { dy(0) = t > 0.5 ? nan : -y(0); }, vec({1}), 1.0,
         [](RadauOptions&) {}, {"step size too small", "the right-hand side was not finite"}, 0.49, 0.5},
        // y' = y^2, y(0) = 1: y = 1 / (1 - t), a pole at t = 1.
        {"BlowUp", [](double, const VectorXd& y, VectorXd& dy) { dy(0) = y(0) * y(0); }, vec({1}), 2.0,
         [](RadauOptions&) {}, {"step size too small"}, 0.99, 1.001},
        {"TooManySteps", stiff_problems::robertson, vec({1, 0, 0}), 1e5,
         [](RadauOptions& o) { o.max_steps = 5; }, {"too many steps (5)"}, 0.0, 1e5},
        {"JacobianNotFinite", stiff_problems::robertson, vec({1, 0, 0}), 1.0,
         [nan](RadauOptions& o) { o.jacobian = [nan](double, const VectorXd&, MatrixXd& j) { j(0, 0) = nan; }; },
         {"the Jacobian is not finite at t = 0.0"}, 0.0, 0.0},
    };
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ReportsFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReportsFailure, WithTheLastStateReached) {
    const FailureCase& c = GetParam();
    RadauOptions options;
    c.configure(options);
    const RadauResult r = radau5(c.f, 0.0, c.t1, c.y0, options);
    EXPECT_FALSE(r.success);
    for (const auto& part : c.message_parts) EXPECT_NE(r.message.find(part), std::string::npos) << r.message;
    EXPECT_GE(r.t, c.t_min);
    EXPECT_LE(r.t, c.t_max);
    EXPECT_LT(r.t, c.t1);
    EXPECT_TRUE(r.y.allFinite());
    EXPECT_EQ(r.y.size(), c.y0.size());
}

INSTANTIATE_TEST_SUITE_P(Numeric, ReportsFailure, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return info.param.name; });

// The numerical solution's own pole lies within the global error of the
// true one, so a tight tolerance stops the run right at t = 1.
TEST(Radau5, BlowUpStopsAtThePole) {
    const OdeRhs f = [](double, const VectorXd& y, VectorXd& dy) { dy(0) = y(0) * y(0); };
    RadauOptions options;
    options.rtol = 1e-8;
    options.atol = 1e-8;
    const RadauResult r = radau5(f, 0.0, 2.0, vec({1}), options);
    ASSERT_FALSE(r.success);
    EXPECT_NEAR(r.t, 1.0, 1e-8);
    EXPECT_GT(r.y(0), 1e10);
    const RadauResult before = radau5(f, 0.0, 0.999, vec({1}), options);
    expect_success(before, 0.999);
    EXPECT_NEAR(before.y(0) * (1.0 - 0.999), 1.0, 1e-7);
}

TEST(Radau5, EmptySpanReturnsTheStart) {
    const RadauResult r = radau5(stiff_problems::robertson, 3.0, 3.0, vec({1, 0, 0}));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.t, 3.0);
    EXPECT_EQ(r.y, vec({1, 0, 0}));
    EXPECT_EQ(r.stats.steps, 0u);
}

TEST(Radau5, RefusesArgumentsThatDescribeNoProblem) {
    const VectorXd y0 = vec({1, 0, 0});
    const std::vector<std::function<void(RadauOptions&, double&, double&)>> bad{
        [](RadauOptions&, double& t0, double& t1) { t0 = 1, t1 = 0; },
        [](RadauOptions&, double&, double& t1) { t1 = std::numeric_limits<double>::infinity(); },
        [](RadauOptions& o, double&, double&) { o.rtol = 0; },
        [](RadauOptions& o, double&, double&) { o.atol = -1e-6; },
        [](RadauOptions& o, double&, double&) { o.atol_per_component = vec({1e-6, 1e-6}); },
        [](RadauOptions& o, double&, double&) { o.atol_per_component = vec({1e-6, 0, 1e-6}); },
        [](RadauOptions& o, double&, double&) { o.first_step = -1; },
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        RadauOptions options;
        double t0 = 0, t1 = 1;
        bad[i](options, t0, t1);
        EXPECT_THROW(radau5(stiff_problems::robertson, t0, t1, y0, options), platform::ValueError) << "case " << i;
    }
}

}  // namespace
