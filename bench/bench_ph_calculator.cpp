// One community step of the pH calculator: an hour of fermentation in a
// medium with four acids (acetic, lactic, succinic, formic) and a phosphate
// buffer, 11 components, from the rates in the maps to the written-back
// map. Against CVODE (BDF) on the same system, start and tolerances.
// The calculator's debug line is silenced: console output is not its cost.
#include <benchmark/benchmark.h>

#include <cmath>

#include <spdlog/logger.h>

#include "morvex/log/logger.h"
#include "morvex/modules/ph_module/ph_calculator.h"
#include "tests/platform/numeric/cvode_reference.h"

namespace {

using morvex::ConcentrationMap;
using morvex::ExternalMetaboliteParameters;
using morvex::PHCalculator;

struct Medium {
    std::vector<ExternalMetaboliteParameters> records = {
        {"glc__D_e", 20.0, "variable", 2}, {"ac_e", 10.0, "variable", 1}, {"lac__D_e", 5.0, "variable", 0},
        {"succ_e", 2.0, "variable", 0},    {"for_e", 1.0, "variable", 0},  {"pi_buffer_e", 50.0, "variable", 0},
        {"nh4_e", 18.7, "constant", 0},    {"o2_e", 0.25, "constant", 0}};
    PHCalculator calculator{records,
                            {{"ac_e", 4.76, 10.0, false},
                             {"lac__D_e", 3.86, 5.0, false},
                             {"succ_e", 4.21, 2.0, false},
                             {"for_e", 3.75, 1.0, false},
                             {"pi_buffer_e", 7.20, 50.0, true}}};
    ConcentrationMap before, after;

    Medium() {
        morvex::logger().spdlog_logger().set_level(spdlog::level::info);
        for (const auto& r : records) before[r.identifier()] += r.initial_concentration();
        after = before;
        for (const auto& [id, change] : std::vector<std::pair<std::string, double>>{
                 {"ac_e", 2.0}, {"lac__D_e", 1.0}, {"succ_e", 0.5}, {"for_e", 0.5}, {"glc__D_e", -3.0}, {"h_e", 4.0}})
            after[id] += change;
    }
};

const Medium& medium() {
    static const Medium m;
    return m;
}

void BM_PhCalculatorStep(benchmark::State& state) {
    const Medium& m = medium();
    for (auto _ : state) {
        PHCalculator calculator = m.calculator;
        ConcentrationMap map = m.after;
        calculator.calculate_new_concentrations(m.before, map, 1.0, 1.0);
        benchmark::DoNotOptimize(calculator);
        benchmark::DoNotOptimize(map);
    }
    PHCalculator calculator = m.calculator;
    ConcentrationMap map = m.after;
    calculator.calculate_new_concentrations(m.before, map, 1.0, 1.0);
    state.counters["pH"] = calculator.pH_values().at(1.0);
}
BENCHMARK(BM_PhCalculatorStep)->Unit(benchmark::kMicrosecond);

// A day of hourly steps of one calculator, its secretion easing off hour by
// hour: each step's integration starts from what the last one left (its
// step size, Jacobian and factorisations). Per step, against the one above.
void BM_PhCalculatorDayOfSteps(benchmark::State& state) {
    const Medium& m = medium();
    constexpr int hours = 24;
    for (auto _ : state) {
        PHCalculator calculator = m.calculator;
        ConcentrationMap old_map = m.before;
        for (int hour = 1; hour <= hours; ++hour) {
            ConcentrationMap map = old_map;
            const double share = 1.0 / hour;
            for (const auto& [id, value] : m.after) map[id] += share * (value - m.before.at(id));
            calculator.calculate_new_concentrations(old_map, map, 1.0, hour);
            old_map = std::move(map);
        }
        benchmark::DoNotOptimize(calculator);
    }
    state.SetItemsProcessed(state.iterations() * hours);
}
BENCHMARK(BM_PhCalculatorDayOfSteps)->Unit(benchmark::kMicrosecond);

// The copy of the calculator and the map that the step's figure includes.
void BM_PhCalculatorCopy(benchmark::State& state) {
    const Medium& m = medium();
    for (auto _ : state) {
        PHCalculator calculator = m.calculator;
        ConcentrationMap map = m.after;
        benchmark::DoNotOptimize(calculator);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BM_PhCalculatorCopy)->Unit(benchmark::kMicrosecond);

void BM_CvodeSameStep(benchmark::State& state) {
    const Medium& m = medium();
    // A calculator that has taken the step holds its rates.
    PHCalculator stepped = m.calculator;
    ConcentrationMap map = m.after;
    stepped.calculate_new_concentrations(m.before, map, 1.0, 1.0);
    const Eigen::VectorXd& start = m.calculator.initial_vector();
    cvode_reference::Bdf solver(
        [&stepped](double t, const Eigen::VectorXd& y, Eigen::VectorXd& dy) { stepped._system_dynamics(t, y, dy); },
        start.size(), PHCalculator::RELATIVE_TOLERANCE, PHCalculator::absolute_tolerances(start));
    cvode_reference::Result r;
    for (auto _ : state) {
        r = solver.integrate(0.0, 1.0, start);
        benchmark::DoNotOptimize(r.y.data());
    }
    if (!r.success) state.SkipWithError("CVODE failed");
    state.counters["pH"] = -std::log10(r.y(0));
    state.counters["steps"] = static_cast<double>(r.steps);
    state.counters["rhs"] = static_cast<double>(r.rhs_evaluations);
}
BENCHMARK(BM_CvodeSameStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
