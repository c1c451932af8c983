// One hour of a microbial medium's acid-base chemistry: [H+], four acids
// and a phosphate buffer (11 components), the step the pH calculator takes
// once per community step. The stiff integrator against CVODE (BDF) on the
// same problem and tolerances; rtol = 10^-arg, atol 1e-12 mol/L throughout.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/numeric/radau5.h"
#include "tests/platform/numeric/cvode_reference.h"
#include "tests/platform/numeric/stiff_problems.h"

namespace {

// Member order matters: the start vector is computed from the system, and the constructor body
// uses both.
struct Medium {
    stiff_problems::AcidBase system = stiff_problems::fermentation_medium();
    Eigen::VectorXd start = system.equilibrium(std::pow(10.0, -6.8), stiff_problems::fermentation_totals());
    double reference_ph = 0;

    Medium() {
        // The reference runs at rtol 1e-12 and atol 1e-20, far below the 1e-3 to 1e-9 and 1e-12 of
        // the timed runs, so dpH shows their error and hardly the reference's own.
        const auto ref = cvode_reference::bdf(system, 0.0, 1.0, start, 1e-12, Eigen::VectorXd::Constant(start.size(), 1e-20));
        reference_ph = -std::log10(ref.y(0));
    }
};

// Built on the first call and shared by both benchmarks. They call it ahead of their timed loops,
// which keeps the reference integration out of the figures.
const Medium& medium() {
    static const Medium m;
    return m;
}

void BM_RadauPhStep(benchmark::State& state) {
    const Medium& m = medium();
    platform::RadauOptions options;
    // The argument is the number of digits: 6 gives a relative tolerance of 1e-6.
    options.rtol = std::pow(10.0, -static_cast<double>(state.range(0)));
    options.atol = 1e-12;
    const platform::OdeRhs f = m.system;
    // Declared outside the loop because the counters below read the result of the last iteration.
    platform::RadauResult r;
    for (auto _ : state) {
        r = platform::radau5(f, 0.0, 1.0, m.start, options);
        benchmark::DoNotOptimize(r.y.data());
    }
    if (!r.success) state.SkipWithError(r.message.c_str());
    state.counters["steps"] = static_cast<double>(r.stats.steps);
    state.counters["rhs"] = static_cast<double>(r.stats.rhs_evaluations);
    state.counters["jac"] = static_cast<double>(r.stats.jacobian_evaluations);
    // Component 0 is [H+], so its negative logarithm is the pH: 10^-6.8 mol/L gives 6.8.
    state.counters["dpH"] = std::abs(-std::log10(r.y(0)) - m.reference_ph);
}
BENCHMARK(BM_RadauPhStep)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);

void BM_CvodePhStep(benchmark::State& state) {
    const Medium& m = medium();
    const double rtol = std::pow(10.0, -static_cast<double>(state.range(0)));
    // The solver is built once, before timing, and each iteration integrates again from the same
    // start.
    cvode_reference::Bdf solver(m.system, m.start.size(), rtol, Eigen::VectorXd::Constant(m.start.size(), 1e-12));
    cvode_reference::Result r;
    for (auto _ : state) {
        r = solver.integrate(0.0, 1.0, m.start);
        benchmark::DoNotOptimize(r.y.data());
    }
    if (!r.success) state.SkipWithError("CVODE failed");
    state.counters["steps"] = static_cast<double>(r.steps);
    state.counters["rhs"] = static_cast<double>(r.rhs_evaluations);
    state.counters["dpH"] = std::abs(-std::log10(r.y(0)) - m.reference_ph);
}
BENCHMARK(BM_CvodePhStep)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
