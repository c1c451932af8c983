/*
 * Exercises calculate_new_concentrations, which turns the difference between two community maps
 * into rates, integrates the acid-base state over the time step with them, and writes base forms
 * and "h_e" back into the new map. Maps are in mmol/L and the state in mol/L, so a factor of 1000
 * recurs. Results are held against mass balances, a titration formula and CVODE, and refused steps
 * against a snapshot taken before. The calculator keeps state and rates between calls, so runs of
 * steps pass the map filled by one step as the old map of the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "morvex/modules/ph_module/ph_calculator.h"
#include "platform/core/errors.h"
#include "platform/numeric/radau5.h"
#include "tests/morvex/modules/ph_module/ph_test_media.h"
#include "tests/platform/numeric/cvode_reference.h"
#include "tests/support/error_of.h"
#include "tests/support/log_capture.h"

using morvex::ConcentrationMap;
using morvex::ExternalMetaboliteParameters;
using morvex::PHCalculator;
using ph_test::changed;
using ph_test::concentrations_of;
using test_support::error_of;

namespace {

using Changes = std::vector<std::pair<std::string, double>>;

// A calculator built from a medium, and the community's map after it.
struct PhRun {
    // Members are initialised in the order of declaration, and this order matters. The
    // calculator's constructor needs finished records and rewrites them to base forms; start is
    // read from them only after that. Declared earlier, start would hold totals, and the
    // calculator would be handed a vector that does not exist yet.
    std::vector<ExternalMetaboliteParameters> records;
    PHCalculator calculator;
    ConcentrationMap start;

    explicit PhRun(ph_test::Medium medium)
        : records(std::move(medium.records)),
          calculator(records, std::move(medium.acids)),
          start(concentrations_of(records)) {}
};

// An hour of fermentation (mmol/L): the acids secreted with their protons.
const Changes kSecretion = {{"ac_e", 2.0}, {"lac__D_e", 1.0}, {"succ_e", 0.5}, {"for_e", 0.5},
                            {"glc__D_e", -3.0}, {"h_e", 4.0}};

// Dissociation only moves material between HA and A, so this sum, in mol/L, changes by the acid's
// own rate alone. The base form is found under the identifier with "-" appended; an identifier
// that is not in the index makes at() throw.
double total(const PHCalculator& c, const Eigen::VectorXd& y, const std::string& id) {
    return y(static_cast<Eigen::Index>(c.identifier2index().at(id))) +
           y(static_cast<Eigen::Index>(c.identifier2index().at(id + "-")));
}

// Everything a step may write, to check that a failed one wrote nothing.
struct Snapshot {
    // Histories are recorded by length, since a completed step adds an entry at its end time; the
    // state is recorded by value.
    std::size_t hydrogen, ph, acid_history, buffer_history, rates;
    Eigen::VectorXd state;

    // The first history stands for its group. An empty map has no first element to dereference, so
    // a calculator without acids or buffers gets 0 instead.
    explicit Snapshot(const PHCalculator& c)
        : hydrogen(c.hydrogen_concentration().size()),
          ph(c.pH_values().size()),
          acid_history(c.acidic_metabolites().empty() ? 0 : c.acidic_metabolites_concentration().begin()->second.size()),
          buffer_history(c.buffer_metabolites().empty() ? 0
                                                        : c.base_buffer_metabolites_concentration().begin()->second.size()),
          rates(c.metabolite_rates().size()),
          state(c.initial_vector()) {}

    void expect_same(const PHCalculator& c) const {
        const Snapshot now(c);
        EXPECT_EQ(now.hydrogen, hydrogen);
        EXPECT_EQ(now.ph, ph);
        EXPECT_EQ(now.acid_history, acid_history);
        EXPECT_EQ(now.buffer_history, buffer_history);
        EXPECT_EQ(now.rates, rates);
        EXPECT_EQ(now.state, state);
    }
};

}  // namespace

TEST(PHCalculatorStep, AStepWithoutChangeKeepsTheStartingEquilibrium) {
    PhRun run(ph_test::fermentation());
    // Taken as a copy, because the step replaces the calculator's vector and the old values are
    // needed afterwards.
    const Eigen::VectorXd start = run.calculator.initial_vector();
    ConcentrationMap map = run.start;
    test_support::LogCapture log;
    // Both maps hold the same values, so each rate is 0. The step updates the map it is given and
    // returns a reference to that same object, which the address comparison confirms.
    ConcentrationMap& returned = run.calculator.calculate_new_concentrations(run.start, map, 1.0, 1.0);
    EXPECT_EQ(&returned, &map);
    EXPECT_NE(log.text().find("DEBUG : Running pH calculations"), std::string::npos);
    for (const auto& [id, rate] : run.calculator.metabolite_rates()) EXPECT_EQ(rate, 0.0) << id;
    EXPECT_NEAR(run.calculator.pH_values().at(1.0), run.calculator.pH_values().at(0.0), 1e-13);
    const Eigen::VectorXd& end = run.calculator.initial_vector();
    // The tolerance is relative because the components lie orders of magnitude apart; a fixed one
    // fit for the acids would say nothing about [H+].
    for (Eigen::Index i = 0; i < end.size(); ++i) EXPECT_NEAR(end(i), start(i), 1e-12 * start(i)) << i;
    for (const auto& [id, value] : map) EXPECT_NEAR(value, run.start.at(id), 1e-12 * run.start.at(id)) << id;
}

// Mass balances hold exactly: each acid's HA + A moves by its rate, the
// protons free or bound (H + sum of HA) by the proton rate; and after an
// hour the acids are back at equilibrium.
TEST(PHCalculatorStep, AStepConservesEachAcidAndTheProtonsAndEndsAtEquilibrium) {
    // The same amounts are spread over one hour or a day, so the rates differ by a factor of 24
    // while the balances must come out equal.
    for (double hours : {1.0, 24.0}) {
        SCOPED_TRACE(hours);
        PhRun run(ph_test::fermentation());
        const Eigen::VectorXd y0 = run.calculator.initial_vector();
        ConcentrationMap map = changed(run.start, kSecretion);
        // The end time differs from the step's length, so the histories are seen to use the time
        // passed in and not delta_t.
        run.calculator.calculate_new_concentrations(run.start, map, hours, 10.0 + hours);
        const PHCalculator& c = run.calculator;
        const Eigen::VectorXd& y1 = c.initial_vector();

        for (const std::string id : {"ac_e", "lac__D_e", "succ_e", "for_e", "pi_buffer_e"}) {
            SCOPED_TRACE(id);
            // An identifier absent from kSecretion, such as "pi_buffer_e", keeps a change of 0:
            // its forms may shift, but its total may not.
            double change = 0;
            for (const auto& [changed_id, mmol] : kSecretion)
                if (changed_id == id) change = mmol / 1000.0;
            EXPECT_NEAR(total(c, y1, id) - total(c, y0, id), change, 1e-12);
            // For acetate over 24 hours this is 2e-3 / 24 = 8.33e-5 mol/L per hour.
            EXPECT_DOUBLE_EQ(c.metabolite_rates().at(id), change / hours);
            const auto& record = c.buffer_metabolites().contains(id) ? c.buffer_metabolites().at(id)
                                                                       : c.acidic_metabolites().at(id);
            const double acid = y1(static_cast<Eigen::Index>(c.identifier2index().at(id)));
            const double base = y1(static_cast<Eigen::Index>(c.identifier2index().at(id + "-")));
            EXPECT_NEAR(base * y1(0) / acid / record.ka, 1.0, 1e-3);
            // The community's concentration of an acid is its base form.
            EXPECT_EQ(map.at(id), base * 1000.0);
        }
        // Sums free protons and those bound in HA, buffers included. "h_e" is skipped in the loop
        // since y(0) has already counted it, and the base forms are skipped since they carry no
        // proton.
        const auto bound_and_free = [&](const Eigen::VectorXd& y) {
            double sum = y(0);
            for (const auto& [id, position] : c.identifier2index())
                if (id != "h_e" && id.back() != '-') sum += y(static_cast<Eigen::Index>(position));
            return sum;
        };
        // The 4e-3 is the proton rate alone. Secreted acids must therefore enter as base forms:
        // entering as HA, their 2 + 1 + 0.5 + 0.5 mmol/L would bring another 4e-3.
        EXPECT_NEAR(bound_and_free(y1) - bound_and_free(y0), 4e-3, 1e-12);
        EXPECT_EQ(map.at("h_e"), y1(0) * 1000.0);
        // Glucose takes no part in the acid-base system, so its entry stays at 20 - 3 as the
        // caller set it.
        EXPECT_EQ(map.at("glc__D_e"), 17.0);
        EXPECT_EQ(c.pH_values().at(10.0 + hours), -std::log10(y1(0)));
        EXPECT_EQ(c.hydrogen_concentration().at(10.0 + hours), y1(0));
        EXPECT_LT(c.pH_values().at(10.0 + hours), 6.8);
    }
}

// The step against CVODE (BDF) on the system written anew from its
// definition: at the step's own tolerances (relative 1e-3) within 1e-3 of
// each component; the calculator's system at tight tolerances within 1e-6.
TEST(PHCalculatorStep, TheStepAgreesWithCvodeOnTheSameSystem) {
    struct Case {
        std::string what;
        ph_test::Medium medium;
        Changes changes;
        double hours;
    };
    auto empty_acids = ph_test::fermentation();
    for (auto& r : empty_acids.records)
        if (r.identifier() != "glc__D_e" && r.identifier() != "pi_buffer_e") r.set_initial_concentration(0.0);
    ph_test::Medium acetate;
    // Here [H+] equals ka, so acetate starts half as acid and half as base, 5 mmol/L each.
    acetate.records = {{"ac_e", 10.0, "variable", 0}, {"h_e", std::pow(10.0, -4.76) * 1000.0, "variable", 0}};
    acetate.acids = {{"ac_e", 4.76, 10.0, false}};
    ph_test::Medium acid_acetate = acetate;
    // Starting at 1 mmol/L, or pH 3, the medium holds 1 + 9.83 = 10.83 mmol/L of protons, free and
    // bound. Taking up 10.75 leaves about 0.08, nearly all of it bound, which puts [H+] near
    // 1.4e-7 mol/L. The end value is so small against the start that the error allowed for it
    // matters greatly.
    acid_acetate.records[1].set_initial_concentration(1.0);
    const std::vector<Case> cases = {
        {"an hour of fermentation", ph_test::fermentation(), kSecretion, 1.0},
        {"a day of fermentation", ph_test::fermentation(), kSecretion, 24.0},
        {"acids secreted into a medium without them", empty_acids, kSecretion, 1.0},
        {"protons taken up", ph_test::fermentation(), {{"h_e", -0.5}, {"ac_e", -1.0}}, 1.0},
        {"a strong proton load", ph_test::fermentation(), {{"h_e", 40.0}}, 1.0},
        {"acetate at its pKa", acetate, {{"h_e", 1.0}}, 1.0},
        // With one absolute tolerance of 1e-6 mol/L for all components this
        // ends 0.13 pH units off.
        {"an acid medium neutralised: [H+] falls 10000-fold", acid_acetate, {{"h_e", -10.75}}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhRun run(c.medium);
        // This copy is the common starting point of three integrations: the step itself, CVODE and
        // the tight run below.
        const Eigen::VectorXd y0 = run.calculator.initial_vector();
        ConcentrationMap map = changed(run.start, c.changes);
        run.calculator.calculate_new_concentrations(run.start, map, c.hours, c.hours);

        // The rates are worked out again from the changes, not read from the calculator, so a
        // mistake in its conversion would show as a deviation. The proton rate is passed to the
        // reference system separately from the others.
        Changes rates;
        double proton_rate = 0;
        for (const auto& [id, mmol] : c.changes) {
            if (id == "h_e") proton_rate = mmol / 1000.0 / c.hours;
            else rates.emplace_back(id, mmol / 1000.0 / c.hours);
        }
        const ph_test::AcidBaseSystem system(run.calculator, rates, proton_rate);
        const auto reference = cvode_reference::bdf(system, 0.0, c.hours, y0, 1e-12,
                                                    Eigen::VectorXd::Constant(y0.size(), 1e-22));
        ASSERT_TRUE(reference.success);
        const Eigen::VectorXd& y = run.calculator.initial_vector();
        for (Eigen::Index i = 0; i < y.size(); ++i)
            EXPECT_NEAR(y(i), reference.y(i), 1e-3 * std::abs(reference.y(i))) << "component " << i;
        EXPECT_NEAR(run.calculator.pH_values().at(c.hours), -std::log10(reference.y(0)), 1e-3);

        // Integrating the calculator's own equations tightly separates two sources of error: a
        // deviation here lies in the equations, one only in the check above lies in the step's
        // integration.
        platform::RadauOptions tight;
        tight.rtol = 1e-10;
        tight.atol = 1e-22;
        const auto dynamics = [&](double t, const Eigen::VectorXd& state, Eigen::VectorXd& d) {
            // No rates are passed in, so the dynamics use those the step left in the calculator;
            // this run has to come after that step.
            run.calculator._system_dynamics(t, state, d);
        };
        const auto precise = platform::radau5(dynamics, 0.0, c.hours, y0, tight);
        ASSERT_TRUE(precise.success) << precise.message;
        for (Eigen::Index i = 0; i < y.size(); ++i)
            EXPECT_NEAR(precise.y(i), reference.y(i), 1e-6 * std::abs(reference.y(i))) << "component " << i;
    }
}

TEST(PHCalculatorStep, ARunOfStepsStaysOnCvodesSolutionAcrossChangesOfRegime) {
    // Each step's integration goes on with the step size the last one's
    // chose: through a steady drift, a reversal, a pause and a sudden proton
    // load, every step's state stays within the tolerance of the exact one.
    struct Phase {
        // Amounts are in mmol/L per hour, so a step's change is this value times the hours:
        // acetate at 2.0 rises by 0.2 in a step of 0.1 h.
        Changes per_hour;
        int steps;
        double hours;
    };
    const std::vector<Phase> phases = {
        {kSecretion, 20, 0.1},
        {{{"h_e", -0.5}, {"ac_e", -1.0}}, 10, 0.1},
        {{}, 3, 1.0},
        {{{"h_e", 40.0}}, 4, 0.5},
        {kSecretion, 3, 2.0},
    };
    PhRun run(ph_test::fermentation());
    // The reference goes on from its own end state, not from the calculator's, so errors that
    // piled up from step to step would become visible.
    Eigen::VectorXd reference = run.calculator.initial_vector();
    ConcentrationMap old_map = run.start;
    double time = 0;
    for (std::size_t p = 0; p < phases.size(); ++p) {
        const Phase& phase = phases[p];
        for (int step = 0; step < phase.steps; ++step) {
            SCOPED_TRACE("phase " + std::to_string(p) + ", step " + std::to_string(step));
            Changes changes, rates;
            double proton_rate = 0;
            for (const auto& [id, mmol_per_hour] : phase.per_hour) {
                changes.emplace_back(id, mmol_per_hour * phase.hours);
                // The value is already per hour, so unlike the changes it needs only the
                // conversion to mol/L.
                if (id == "h_e") proton_rate = mmol_per_hour / 1000.0;
                else rates.emplace_back(id, mmol_per_hour / 1000.0);
            }
            ConcentrationMap map = changed(old_map, changes);
            time += phase.hours;
            run.calculator.calculate_new_concentrations(old_map, map, phase.hours, time);

            const ph_test::AcidBaseSystem system(run.calculator, rates, proton_rate);
            const auto exact = cvode_reference::bdf(system, 0.0, phase.hours, reference, 1e-12,
                                                    Eigen::VectorXd::Constant(reference.size(), 1e-22));
            ASSERT_TRUE(exact.success);
            reference = exact.y;
            const Eigen::VectorXd& y = run.calculator.initial_vector();
            // The added 1e-15 keeps the tolerance from vanishing for components close to 0.
            for (Eigen::Index i = 0; i < y.size(); ++i)
                EXPECT_NEAR(y(i), reference(i), 1e-3 * std::abs(reference(i)) + 1e-15) << "component " << i;
            EXPECT_NEAR(run.calculator.pH_values().at(time), -std::log10(reference(0)), 1e-3);
            // The filled map holds the base forms after the step. Starting the next one from the
            // older map would count this step's shift between acid and base as a rate.
            old_map = map;
        }
    }
}

TEST(PHCalculatorStep, TheJacobianIsTheDerivativesDifferenceQuotient) {
    // Away from equilibrium, with acids, buffers and a base form far from
    // its acid, every entry against a central difference of the dynamics.
    PhRun run(ph_test::fermentation());
    Eigen::VectorXd state = run.calculator.initial_vector();
    // The factors 1.0, 1.1 and 1.2 take turns, so neighbouring components move apart; the proton
    // has index 0 and is changed only by the threefold factor after the loop.
    for (Eigen::Index i = 0; i < state.size(); ++i) state(i) *= 1.0 + 0.1 * static_cast<double>(i % 3);
    state(0) *= 3.0;
    const Eigen::Index n = state.size();
    Eigen::MatrixXd jacobian = Eigen::MatrixXd::Constant(n, n, 7.0);  // whatever it held is replaced
    run.calculator._system_jacobian(0.0, state, jacobian);
    Eigen::VectorXd up(n), down(n);
    for (Eigen::Index j = 0; j < n; ++j) {
        // The shift is relative to the component, since one fixed shift would swamp [H+] or be
        // lost in the acids. It needs a state without zeros, or the quotient would be 0 / 0.
        const double delta = 1e-6 * state(j);
        Eigen::VectorXd shifted = state;
        shifted(j) = state(j) + delta;
        run.calculator._system_dynamics(0.0, shifted, up);
        shifted(j) = state(j) - delta;
        run.calculator._system_dynamics(0.0, shifted, down);
        const Eigen::VectorXd quotient = (up - down) / (2.0 * delta);
        // The second term scales with the largest entry of column j. Small or zero entries carry
        // rounding noise from the subtraction, which a purely relative tolerance would reject.
        for (Eigen::Index i = 0; i < n; ++i)
            EXPECT_NEAR(jacobian(i, j), quotient(i), 1e-4 * std::abs(quotient(i)) + 1e-9 * quotient.cwiseAbs().maxCoeff())
                << "entry (" << i << ", " << j << ")";
    }
}

TEST(PHCalculatorStep, EachComponentsAbsoluteToleranceFollowsItsOwnScale) {
    Eigen::VectorXd state(5);
    // The values fit a millionth of each component, held between 1e-18 and 1e-12. 1e-7 gives 1e-13
    // directly; 1e-2 and 1e-5 would give 1e-8 and 1e-11 and meet the upper limit; 0 and 1e-14 are
    // raised to the lower one, so no tolerance is 0.
    state << 1e-7, 1e-2, 1e-5, 0.0, 1e-14;
    Eigen::VectorXd expected(5);
    expected << 1e-13, 1e-12, 1e-12, 1e-18, 1e-18;
    const Eigen::VectorXd atol = PHCalculator::absolute_tolerances(state);
    for (Eigen::Index i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(atol(i), expected(i)) << i;
}

// Acetate 10 mM, protons added at 1 mmol/L per hour in hourly steps: at
// every step [H+] solves H + Ct H / (H + ka) = P, the protons added so far
// with those free and bound at the start.
TEST(PHCalculatorStep, ProtonsAddedToAcetateFollowItsTitrationCurve) {
    ph_test::Medium medium;
    medium.records = {{"ac_e", 10.0, "variable", 0}};
    medium.acids = {{"ac_e", 4.76, 10.0, false}};
    PhRun run(medium);
    const double ka = std::pow(10.0, -4.76), ct = 10e-3;
    const Eigen::VectorXd y0 = run.calculator.initial_vector();
    // With a single acid the state is [H+], HA, A, so the first two components are the protons
    // free and bound at the start.
    const double p0 = y0(0) + y0(1);
    ConcentrationMap previous = run.start;
    double worst = 0;
    for (int hour = 1; hour <= 15; ++hour) {
        ConcentrationMap map = changed(previous, {{"h_e", 1.0}});
        run.calculator.calculate_new_concentrations(previous, map, 1.0, hour);
        const double p = p0 + 1e-3 * hour;
        // Multiplying the balance by H + ka gives H^2 + b H - P ka = 0 with b = ka + Ct - P. The
        // product of the roots is negative, so exactly one is positive, and the plus sign selects
        // it. At hour 5, P = 5.09e-3 and b = 4.93e-3 give H = 1.79e-5, or pH 4.75.
        const double b = ka + ct - p;
        const double h = (-b + std::sqrt(b * b + 4.0 * p * ka)) / 2.0;
        const double ph = run.calculator.pH_values().at(hour);
        worst = std::max(worst, std::abs(ph + std::log10(h)));
        EXPECT_NEAR(ph, -std::log10(h), 0.01) << "hour " << hour;
        // Adding protons lowers the base form in the map. Going on from the filled map keeps
        // acetate's difference, and thus its rate, at 0.
        previous = map;
    }
    // The curve crosses the pKa and the equivalence point.
    EXPECT_LT(run.calculator.pH_values().at(5.0), 4.76);
    EXPECT_GT(run.calculator.pH_values().at(3.0), 4.76);
    EXPECT_LT(run.calculator.pH_values().at(15.0), 3.0);
    RecordProperty("worst_pH_deviation", std::to_string(worst));
}

TEST(PHCalculatorStep, WithoutAcidsThePhFollowsTheProtonsAlone) {
    PhRun run(ph_test::Medium{{{"h_e", 1e-4, "variable", 0}}, {}});
    // 1e-4 + 9e-4 = 1e-3 mmol/L, which is 1e-6 mol/L and pH 6. With nothing to bind them, the
    // added protons all stay free.
    ConcentrationMap map = changed(run.start, {{"h_e", 9e-4}});
    run.calculator.calculate_new_concentrations(run.start, map, 2.0, 2.0);
    EXPECT_NEAR(run.calculator.hydrogen_concentration().at(2.0), 1e-6, 1e-18);
    EXPECT_NEAR(run.calculator.pH_values().at(2.0), 6.0, 1e-12);
    EXPECT_NEAR(map.at("h_e"), 1e-3, 1e-15);
    EXPECT_DOUBLE_EQ(run.calculator.metabolite_rates().at("h_e"), 9e-4 / 2.0 / 1000.0);
}

TEST(PHCalculatorStep, TheMapKeepsItsKeysExceptHAndRatesPersist) {
    PhRun run(ph_test::fermentation());
    ConcentrationMap first = changed(run.start, kSecretion);
    run.calculator.calculate_new_concentrations(run.start, first, 1.0, 1.0);
    // The two rates are saved as values, since the map of rates is updated by the next step.
    const double lactate_rate = run.calculator.metabolite_rates().at("lac__D_e");
    const double proton_rate = run.calculator.metabolite_rates().at("h_e");

    // The next map lacks lactate and "h_e" and has a new metabolite.
    ConcentrationMap second = first;
    second.erase("lac__D_e");
    second.erase("h_e");
    second.insert_or_assign("new_e", 3.0);
    run.calculator.calculate_new_concentrations(first, second, 2.0, 3.0);
    const auto& rates = run.calculator.metabolite_rates();
    // A metabolite missing from the old map counts as 0 there, so 3.0 mmol/L over 2 hours becomes
    // 1.5e-3 mol/L per hour.
    EXPECT_DOUBLE_EQ(rates.at("new_e"), 3.0 / 2.0 / 1000.0);
    EXPECT_EQ(rates.at("lac__D_e"), lactate_rate);
    EXPECT_EQ(rates.at("h_e"), proton_rate);
    // Acetate is present and unchanged in both maps, so its rate is set to 0; only an identifier
    // missing from the new map keeps its last rate.
    EXPECT_EQ(rates.at("ac_e"), 0.0);
    // The step does not bring back an acid the caller left out, whereas "h_e" is written whether
    // or not it was there.
    EXPECT_FALSE(second.contains("lac__D_e"));
    EXPECT_EQ(second.at("h_e"), run.calculator.hydrogen_concentration().at(3.0) * 1000.0);
    EXPECT_EQ(second.at("new_e"), 3.0);
    // Lactate went on being secreted inside the calculator at its last rate.
    const auto& lactate = run.calculator.base_metabolites_concentration().at("lac__D_e-");
    EXPECT_EQ(lactate.size(), 3u);
    // 5e-3 at the start, 1e-3 from the first hour and two more hours at 1e-3 per hour add up to
    // 8e-3 mol/L.
    EXPECT_NEAR(total(run.calculator, run.calculator.initial_vector(), "lac__D_e"), 5e-3 + 1e-3 + 2.0 * lactate_rate,
                1e-12);
}

// The caller's map reaches the system only through the step's rates: a
// continued step starts from the calculator's own end state.
TEST(PHCalculatorStep, AContinuedStepStartsFromTheCalculatorsOwnState) {
    PhRun run(ph_test::fermentation());
    ConcentrationMap first = changed(run.start, kSecretion);
    run.calculator.calculate_new_concentrations(run.start, first, 1.0, 1.0);
    const Eigen::VectorXd after_first = run.calculator.initial_vector();

    ConcentrationMap old_map = first, new_map = first;
    // Setting both maps to 0 gives a rate of 0 but a concentration far from the calculator's. If
    // the state were taken from the map, the acetate total below would drop to nothing.
    old_map.insert_or_assign("ac_e", 0.0);
    new_map.insert_or_assign("ac_e", 0.0);
    run.calculator.calculate_new_concentrations(old_map, new_map, 1.0, 2.0);
    EXPECT_NEAR(total(run.calculator, run.calculator.initial_vector(), "ac_e"), total(run.calculator, after_first, "ac_e"),
                1e-15);
    EXPECT_GT(new_map.at("ac_e"), 11.0);
    EXPECT_EQ(run.calculator.pH_values().size(), 3u);
}

// Each step starts from what the calculator's last integration left: two
// copies fed differently, stepped in turns, each end exactly where a copy
// stepped alone with its inputs ends.
TEST(PHCalculatorStep, CopiesStepInTurnsAsEachWouldAlone) {
    PhRun run(ph_test::fermentation());
    ConcentrationMap map = changed(run.start, kSecretion);
    run.calculator.calculate_new_concentrations(run.start, map, 1.0, 1.0);
    const ConcentrationMap after_first = map;
    // The copies are taken after a step, so they carry whatever its integration left behind for
    // the next one, not just a fresh starting state.
    const PHCalculator fed = run.calculator, loaded = run.calculator;
    PHCalculator alone = run.calculator;
    PHCalculator in_turns = fed, other = loaded;
    ConcentrationMap alone_map = after_first, turns_map = after_first, other_map = after_first;
    for (int hour = 2; hour <= 6; ++hour) {
        const double time = hour;
        ConcentrationMap next = changed(alone_map, kSecretion);
        alone.calculate_new_concentrations(alone_map, next, 1.0, time);
        alone_map = next;

        next = changed(turns_map, kSecretion);
        in_turns.calculate_new_concentrations(turns_map, next, 1.0, time);
        turns_map = next;
        // The load grows from 60 to 180 mmol/L of protons per step, so this copy takes a very
        // different course, and anything it shared with the others would disturb them.
        next = changed(other_map, {{"h_e", 30.0 * hour}});
        other.calculate_new_concentrations(other_map, next, 1.0, time);
        other_map = next;
    }
    // The comparison is exact: the same inputs must repeat the same arithmetic, so even a
    // different first step size would show.
    EXPECT_EQ(in_turns.initial_vector(), alone.initial_vector());
    EXPECT_EQ(in_turns.pH_values(), alone.pH_values());
    EXPECT_EQ(turns_map, alone_map);
    // Confirms that the two courses did part, without which the equalities above would prove
    // little.
    EXPECT_LT(other.pH_values().at(6.0), alone.pH_values().at(6.0) - 0.1);
}

TEST(PHCalculatorStep, AnAcidWithoutAnyRateFailsTheStepAndChangesNothing) {
    PhRun run(ph_test::fermentation());
    ConcentrationMap map = run.start;
    // No step has run yet, so there is no earlier rate for "succ_e" to fall back on, unlike
    // lactate in the test where rates persist.
    map.erase("succ_e");
    const ConcentrationMap before = map;
    const Snapshot snapshot(run.calculator);
    const std::string message =
        error_of<platform::KeyError>([&] { run.calculator.calculate_new_concentrations(run.start, map, 1.0, 1.0); });
    EXPECT_NE(message.find("'succ_e'"), std::string::npos) << message;
    snapshot.expect_same(run.calculator);
    // The map must be untouched as well, so the error has to be raised before anything is written
    // to it.
    EXPECT_EQ(map, before);
}

TEST(PHCalculatorStep, AnUndefinedPhFailsTheStepAndChangesNothing) {
    PhRun run(ph_test::Medium{{{"h_e", 1e-4, "variable", 0}, {"glc__D_e", 1.0, "variable", 0}}, {}});
    // Taking 1 mmol/L from 1e-4 leaves [H+] at about -1e-3 mol/L, and with no acid to release
    // protons nothing makes up for it. A negative value has no logarithm, so there is no pH to
    // store.
    ConcentrationMap map = changed(run.start, {{"h_e", -1.0}, {"glc__D_e", 1.0}});
    const ConcentrationMap before = map;
    const Snapshot snapshot(run.calculator);
    const std::string message =
        error_of<platform::ValueError>([&] { run.calculator.calculate_new_concentrations(run.start, map, 1.0, 5.0); });
    EXPECT_NE(message.find("The pH at 5.0 h is undefined"), std::string::npos) << message;
    snapshot.expect_same(run.calculator);
    EXPECT_EQ(map, before);
}

TEST(PHCalculatorStep, ATimeStepThatIsNotPositiveIsRefused) {
    // NaN fails any ordered comparison, so a test for delta_t <= 0 would let it through. Infinity
    // is positive but would turn finite changes into rates of 0. Both are refused along with 0 and
    // -1.
    for (double delta_t : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(delta_t);
        PhRun run(ph_test::fermentation());
        ConcentrationMap map = run.start;
        const Snapshot snapshot(run.calculator);
        EXPECT_THROW(run.calculator.calculate_new_concentrations(run.start, map, delta_t, 1.0), platform::ValueError);
        snapshot.expect_same(run.calculator);
    }
}

// An integration that stops short is not taken as the step's result: the
// state stays, the step's time gets the previous values whole, and a
// warning names the time.
TEST(PHCalculatorStep, AFailedIntegrationKeepsThePreviousStateAndWarns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<std::string, Changes>> cases = {
        // The right-hand side is not a number.
        {"a rate that is not a number", {{"ac_e", nan}}},
        // Finite, but beyond what the steps can follow.
        {"a proton rate of 1e297 mol/L per hour", {{"h_e", 1e300}}},
    };
    for (const auto& [what, changes] : cases) {
        SCOPED_TRACE(what);
        PhRun run(ph_test::fermentation());
        // One good step comes first, so that the state to be kept is the one at 1.0 h and can be
        // told from the starting state.
        ConcentrationMap first = changed(run.start, kSecretion);
        run.calculator.calculate_new_concentrations(run.start, first, 1.0, 1.0);
        const Eigen::VectorXd state = run.calculator.initial_vector();
        const double ph = run.calculator.pH_values().at(1.0);

        ConcentrationMap second = changed(first, changes);
        test_support::LogCapture log;
        // Unlike an undefined pH or a missing rate, a failed integration does not throw: the call
        // completes and writes an entry for 2.0 h.
        run.calculator.calculate_new_concentrations(first, second, 1.0, 2.0);
        EXPECT_NE(log.text().find("WARNING : The pH integration of the step ending at 2.0 h failed"),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(run.calculator.initial_vector(), state);
        EXPECT_EQ(run.calculator.pH_values().at(2.0), ph);
        EXPECT_EQ(run.calculator.hydrogen_concentration().at(2.0), state(0));
        const auto position = static_cast<Eigen::Index>(run.calculator.identifier2index().at("ac_e-"));
        EXPECT_EQ(run.calculator.base_metabolites_concentration().at("ac_e-").at(2.0), state(position));
        // In the first case the caller's entry was NaN on the way in. Writing the kept base form
        // over it stops the NaN from reaching the next step's difference.
        EXPECT_EQ(second.at("ac_e"), state(position) * 1000.0);
        EXPECT_EQ(second.at("h_e"), state(0) * 1000.0);
    }
}
