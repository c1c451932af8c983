// Number text is written for every cell of the flux logs and CSV tables.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/text/number_text.h"

// Times two number routines, one call per iteration. The first reads values drawn beforehand from
// a fixed seed, so random generation is not measured; the mask 4095 wraps the index because 4096
// is a power of two.
static void BM_FloatText(benchmark::State& state) {
    std::mt19937_64 rng(42);
    std::lognormal_distribution<double> dist(0.0, 4.0);
    std::vector<double> values(4096);
    for (double& v : values) v = dist(rng);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::float_text(values[i++ & 4095]));
    }
}
BENCHMARK(BM_FloatText);

static void BM_RoundHalfEven(benchmark::State& state) {
    double x = 0.123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::round_half_even(x, 6));
        // The argument changes on each pass, so no single result can be reused.
        x += 1e-9;
    }
}
BENCHMARK(BM_RoundHalfEven);

BENCHMARK_MAIN();
