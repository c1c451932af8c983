// A plant run with its root microbiota, as the driver splits its time.
//
//   coupled_bench CONFIG.yaml [--days N] [--growth-step-limit X]
//
// Run from the repository root. Prints "name value" lines: days, fed_days,
// total_s, microbial_s, plant_s (the rest), glpk_s (inside GLPK's simplex),
// simplex_calls, flux_balance_steps (community solves of every organism,
// sub-steps and their shorter tries counted), microbial_ms_per_day, and per
// organism its largest day-end biomass (gDW/L) with its day and its last
// one; then max_biomass_carbon_g against fed_carbon_g (the medium's
// exudate at the start plus all the plant's exudate carbon of the fed
// days, an upper bound of what the community was given); last
// peak_rss_mb, the most the process held (goal for the five-year olive
// run: under 450 MB).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "bench/memory_use.h"
#include "bench/simplex_timer.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/sylvara.h"

namespace {

std::string identifier(std::string name) {
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '-' || c == '.') c = '_';
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: coupled_bench CONFIG.yaml [--days N] [--growth-step-limit X]\n");
        return 2;
    }
    long days = 0;
    double limit = sylvara::MORVEX_GROWTH_STEP_LIMIT;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--days") days = std::atol(argv[i + 1]);
        else if (flag == "--growth-step-limit") limit = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    try {
        platform::Value override_(platform::Value::Map{});
        if (days > 0)
            override_ = platform::parse_yaml("{simulation: {simulation_time: " + std::to_string(days) +
                                             "}, output: {plot: false}}");
        auto driver = sylvara::Sylvara::from_config(argv[1], std::nullopt, override_);
        std::ostringstream log;
        driver->out = &log;
        driver->morvex_growth_step_limit = limit;
        const auto start = std::chrono::steady_clock::now();
        driver->run_simulation();
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long fed = driver->_morvex_day_index;
        std::printf("days %lld\nfed_days %ld\ntotal_s %.3f\nmicrobial_s %.3f\nplant_s %.3f\nglpk_s %.3f\n",
                    static_cast<long long>(driver->simulation_days), fed, total, driver->morvex_seconds,
                    total - driver->morvex_seconds, bench::simplex_seconds);
        std::printf("simplex_calls %ld\n", bench::simplex_calls);
        if (driver->morvex_model && driver->morvex_model->morvex_analysis())
            std::printf("flux_balance_steps %zu\n", driver->morvex_model->morvex_analysis()->flux_balance_steps);
        if (fed > 0) std::printf("microbial_ms_per_day %.3f\n", driver->morvex_seconds * 1000.0 / static_cast<double>(fed));

        // Day-end biomass and the carbon it holds (0.48 g C per g of dry
        // weight, about that of bacterial biomass) in the medium's volume.
        double max_carbon = 0.0;
        if (driver->morvex_model && driver->morvex_model->morvex_results) {
            const auto& results = *driver->morvex_model->morvex_results;
            for (std::size_t k = 0; k < results.size(); ++k) {
                double dry = 0.0;
                for (const auto& [organism, column] : results.biomass_concentration()) dry += column[k];
                max_carbon = std::max(max_carbon, dry * results.volume()[k] * 0.48);
            }
        }
        for (const auto& [organism, series] : driver->microorganism_biomass) {
            double peak = 0.0, at = 0.0;
            for (const auto& [time, value] : series)
                if (value > peak) peak = value, at = time / 24.0;
            std::printf("max_biomass_%s %.6g\nmax_biomass_day_%s %.0f\nlast_biomass_%s %.6g\n",
                        identifier(organism).c_str(), peak, identifier(organism).c_str(), at,
                        identifier(organism).c_str(), series.empty() ? 0.0 : series.item_at(series.size() - 1).second);
        }
        // 5 mmol/L of the C37 exudate in 1 L at the start, then the plant's.
        double fed_carbon = 5.0 * 37.0 * 12.011 / 1000.0;
        if (driver->morvex_start_day) {
            const std::size_t first = static_cast<std::size_t>(2 * *driver->morvex_start_day);
            for (std::size_t i = first; i < driver->arrays.exudate_carbon.size(); ++i)
                fed_carbon += driver->arrays.exudate_carbon[i];
        }
        std::printf("max_biomass_carbon_g %.6g\nfed_carbon_g %.6g\n", max_carbon, fed_carbon);
        std::printf("peak_rss_mb %.0f\n", bench::peak_rss_mb());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
