// One flux balance step over all organisms, on the bundled E. coli glucose
// batch and on the rhizosphere community (E. coli and Salmonella), run from
// the repository root. The glucose or exudate concentration falls a little
// at every step. Timed twice: with the stores of earlier results emptied
// before each step, so that every organism solves its growth and its
// parsimonious problem afresh (warm from the step before), and as a run
// goes, reusing an earlier result where it still holds.
//
// Prints "name value" lines: per workbook, the median time of one step and
// of one organism in it, fresh, and the median step with reuse.

#include <spdlog/logger.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvex/analysis/fba/fba_analysis.h"
#include "morvex/log/logger.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/parameter_setup/loader/load_parameters.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// `scale` brings the source below what the uptake caps allow.
void run(const std::string& workbook, const std::string& source, double scale, const std::string& label) {
    auto parameters = morvex::load_parameters_workbook(workbook);
    morvex::ModelsLoader loader(*parameters);
    loader.load_models_and_set_constraints();
    const std::vector<std::string> medium = loader.get_initial_medium();
    morvex::QuantityMap concentrations = parameters->get_external_metabolites_initial_concentrations();
    const morvex::QuantityMap biomass = parameters->get_organisms_initial_biomass_concentrations();
    const double start = concentrations.at(source);
    const morvex::RegulatoryResults no_network;
    constexpr int kSteps = 50;
    const auto time_steps = [&](bool fresh) {
        std::vector<double> times;
        for (int step = 0; step < kSteps; ++step) {
            // The source runs low over the steps, so the uptake bounds change.
            concentrations.insert_or_assign(source, start * scale * (1.0 - 0.01 * step));
            if (fresh)
                for (auto& model : loader.dfba_models()) model.fba_results_by_conditions.clear();
            const auto begin = Clock::now();
            morvex::FBAAnalysis analysis(no_network, loader.dfba_models(), {medium, concentrations, biomass}, 1e-4,
                                         1.0, loader.initial_exchange_max_bounds(), false);
            const auto results = analysis.run_fba_on_all_models();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            if (results.size() != loader.dfba_models().size()) throw std::runtime_error("a result is missing");
        }
        times.erase(times.begin());  // the first step of the fresh run solves cold
        return median(times);
    };
    const double step_ms = time_steps(true);
    const double reuse_ms = time_steps(false);
    const double organisms = static_cast<double>(loader.dfba_models().size());
    std::printf("%s_organisms %zu\n", label.c_str(), loader.dfba_models().size());
    std::printf("%s_step_ms %.3f\n", label.c_str(), step_ms);
    std::printf("%s_per_organism_step_ms %.3f\n", label.c_str(), step_ms / organisms);
    std::printf("%s_step_with_reuse_ms %.3f\n", label.c_str(), reuse_ms);
}

}  // namespace

int main() {
    try {
        morvex::logger().spdlog_logger().set_level(spdlog::level::off);
        run("e_coli_glucose_batch.xlsx", "glc__D_e", 0.002, "batch");
        run("rhizosphere_community.xlsx", "root_exudate_e", 0.02, "community");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fba_step: %s\n", e.what());
        return 1;
    }
}
