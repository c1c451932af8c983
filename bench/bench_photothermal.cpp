// A development run covers the whole simulation before the step loop; five
// years of hourly weather must stay cheap and grow linearly with the hours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/modules/photothermal/photothermal_model_tomato.h"
#include "src/modules/photothermal/photothermal_model_zazed_ezez.h"
#include "src/modules/photothermal/photothermal_mz_model.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Seasons with cold winters (so the olive tree goes dormant) and a daily cycle.
struct Weather {
    // Each vector is sized to n up front and filled by index, one entry per hour. Temperature
    // stays between -2 and 32 degrees (15 ± 11 ± 6).
    explicit Weather(std::size_t n) : hour(n), temperature(n), sunrise(n), sunset(n) {
        for (std::size_t h = 0; h < n; ++h) {
            // The integer division makes the day a whole number, so the season, sunrise and sunset
            // hold still for 24 entries: hours 48 to 71 all give day 2.
            const double day = static_cast<double>(h / 24);
            const double season = std::sin(2 * kPi * (day - 100.0) / 365.0);
            hour[h] = static_cast<double>(h % 24);
            // The daily sine is zero at hour 9, so the warmest hour is 15 and the coldest is 3.
            temperature[h] = 15.0 + 11.0 * season + 6.0 * std::sin(2 * kPi * (hour[h] - 9.0) / 24.0);
            sunrise[h] = 6.5 - 1.5 * season;
            // Sunrise and sunset move in opposite directions, so day length is 12 + 3 * season
            // hours, from 9 in winter to 15 in summer.
            sunset[h] = 18.5 + 1.5 * season;
        }
    }
    std::vector<double> hour, temperature, sunrise, sunset;
};

enum Crop { kDefault, kMaize, kOlive, kTomato };

// The crop is a template argument, so each instantiation compiles just one of the branches that
// build the model. A new crop needs its own branch, or the model pointer stays null when it is
// used.
template <Crop crop>
void BM_DevelopmentRun(benchmark::State& state) {
    const auto hours = static_cast<sylvara::Step>(state.range(0));
    const Weather weather(static_cast<std::size_t>(hours));
    std::ostringstream sink;
    auto* previous = std::cout.rdbuf(sink.rdbuf());  // the olive run prints its statistics
    for (auto _ : state) {
        sylvara::PTMParameters params;
        params.photoperiod_sensitive = true;
        std::unique_ptr<sylvara::PhotothermalModel> model;
        if constexpr (crop == kDefault) model = std::make_unique<sylvara::DefaultPhotothermalModel>(params, hours);
        if constexpr (crop == kMaize) {
            params.thermal_response = "beta";
            model = std::make_unique<sylvara::MaizePhotothermalModel>(params, hours);
        }
        if constexpr (crop == kOlive) {
            params.stage_thresholds = {{"ES", 50.0}, {"VS", 500.0}, {"FS", 1000.0}};
            model = std::make_unique<sylvara::OliveTreePhotothermalModel>(params, hours);
        }
        if constexpr (crop == kTomato) {
            params.stage_thresholds = {{"ES", 50.0}, {"VS", 250.0}, {"FS", 600.0}, {"MS", 900.0}};
            model = std::make_unique<sylvara::TomatoPhotothermalModel>(params, hours);
        }
        benchmark::DoNotOptimize(
            model->calculate_development(weather.hour, weather.temperature, weather.sunrise, weather.sunset));
        // Empties the captured text so that it doesn't pile up over the iterations.
        sink.str("");
    }
    // The sink is local, so the old buffer has to be back before it is destroyed; otherwise
    // std::cout would keep a dangling pointer.
    std::cout.rdbuf(previous);
    state.SetComplexityN(state.range(0));
}

// One, two, five, ten and twenty years, to show the growth.
#define DEVELOPMENT_SIZES ->Arg(8760)->Arg(17520)->Arg(43800)->Arg(87600)->Arg(175200)->Complexity(benchmark::oN)

BENCHMARK(BM_DevelopmentRun<kDefault>) DEVELOPMENT_SIZES;
BENCHMARK(BM_DevelopmentRun<kMaize>) DEVELOPMENT_SIZES;
BENCHMARK(BM_DevelopmentRun<kOlive>) DEVELOPMENT_SIZES;
BENCHMARK(BM_DevelopmentRun<kTomato>) DEVELOPMENT_SIZES;

}  // namespace

BENCHMARK_MAIN();
