// A community run of a parameters workbook from the bundled data folder,
// side by side with what its solves alone cost.
//
//   community_bench PARAMETERS.xlsx [--steps N] [--time-step H] [--ph]
//                   [--organism NAME] [--copies N] [--repeat N]
//
// --ph runs the medium's pH as the facade does; --organism keeps that
// organism alone; --copies N runs N copies of every organism kept (named
// "NAME 1" .. "NAME N", each with the workbook's biomass), all naming the
// workbook's model files. --repeat N does the set-up, the loop and the
// floor N times, one after the other, and prints the medians (a short run
// on a shared machine varies by half from one run to the next).
//
// Prints "name value" lines: organisms, steps, final_time, the final biomass
// of each organism, final_volume, setup_ms (the organism set-up), total_ms
// (the loop alone), wall_ms (both), per_organism_step_ms, glpk_share (the
// share of the loop spent inside GLPK's simplex), history_mb, peak_rss_mb,
// then the floor: floor_warm_ms (a warm re-solve after one exchange bound
// changed), floor_ms (the same change, then parsimonious FBA: a warm
// re-solve and the parsimonious solve), each the median per organism,
// averaged over the organisms, and loop_over_floor; then GLPK's own floor:
// floor_glpk_ms (the same change, then GLPK's warm dual simplex run on the
// problem and on the parsimonious problem holding its optimum, with none of
// the layer's checks) and loop_over_glpk_floor.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/memory_use.h"
#include "bench/simplex_timer.h"
#include "morvex/analysis/morvex_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/modules/ph_module/acidic_metabolites_loader.h"
#include "morvex/modules/ph_module/ph_calculator.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/cbm/lp_problem.h"
#include "platform/cbm/sbml_reader.h"

namespace {

using bench::peak_rss_mb;

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string identifier(std::string name) {
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '-' || c == '.') c = '_';
    return name;
}

struct Options {
    std::string workbook;
    int steps = 24;
    double time_step = 1.0;
    bool ph = false;
    std::string organism;
    int copies = 0;
    int repeat = 1;
};

void keep_and_copy(morvex::ParametersLoader& parameters, const Options& options) {
    auto& organisms = parameters.organism_simulation_parameters();
    if (!options.organism.empty())
        std::erase_if(organisms, [&](const morvex::OrganismParameters& o) { return o.organism_name() != options.organism; });
    if (organisms.empty()) throw std::runtime_error("no organism named '" + options.organism + "'");
    if (options.copies <= 0) return;
    std::vector<morvex::OrganismParameters> copies;
    for (const auto& o : organisms)
        for (int k = 1; k <= options.copies; ++k)
            copies.emplace_back(o.organism_name() + " " + std::to_string(k), o.initial_biomass_concentration(),
                                o.max_growth_rate(), o.death_rate(), o.ngam_atpm(), o.efflux_factor(), o.used(),
                                o.model_file_name(), o.model_constraints_file_name());
    organisms = std::move(copies);
}

// The exchange whose bound the floor's re-solves change: glucose when the
// model takes it up, otherwise the first exchange with a finite uptake.
int chosen_exchange(const platform::cbm::Model& model) {
    for (const char* id : {"EX_glc__D_e", "EX_glc_e", "EX_glc_D_e"})
        if (model.has_reaction(id) && model.reaction(id).lower_bound < 0) return model.reaction_index(id);
    for (int j : model.exchanges()) {
        const double lower = model.reaction(static_cast<std::size_t>(j)).lower_bound;
        if (lower < 0 && lower > -1000) return j;
    }
    return -1;
}

struct Floor {
    double warm_ms = 0.0;
    double pfba_ms = 0.0;
};

// The bound changes every floor times: the chosen exchange's lower bound
// set to nine tenths of its value and back, alternately.
struct BoundChanges {
    int exchange = -1;
    double upper = 0.0;
    double values[2] = {0.0, 0.0};
    int rounds = 0;
    double lower(int k) const { return values[k % 2]; }
};

std::optional<BoundChanges> bound_changes_of(const platform::cbm::Model& model) {
    const int exchange = chosen_exchange(model);
    if (exchange < 0) return std::nullopt;
    const platform::cbm::Reaction& r = model.reaction(static_cast<std::size_t>(exchange));
    return BoundChanges{exchange, r.upper_bound, {0.9 * r.lower_bound, r.lower_bound},
                        model.reaction_count() > 1000 ? 41 : 401};
}

// The median time of `step(k)` over the rounds; `after()`, untimed, follows each.
template <class Step, class After>
double median_time(const BoundChanges& changes, Step&& step, After&& after) {
    std::vector<double> times;
    for (int k = 0; k < changes.rounds; ++k) {
        const auto start = Clock::now();
        step(k);
        times.push_back(elapsed_ms(start));
        after();
    }
    return median(times);
}

template <class Step>
double median_time(const BoundChanges& changes, Step&& step) {
    return median_time(changes, std::forward<Step>(step), [] {});
}

// Medians over the bound changes on a copy of the organism's model as set
// up (its first solve, cold, is not counted).
Floor floor_of(const platform::cbm::Model& organism) {
    platform::cbm::Model model = organism;
    model.optimize();
    const std::optional<BoundChanges> changes = bound_changes_of(model);
    if (!changes) return {};
    const auto j = static_cast<std::size_t>(changes->exchange);
    const double warm = median_time(*changes, [&](int k) {
        model.set_bounds(j, changes->lower(k), changes->upper);
        model.optimize();
    });
    const double pfba = median_time(*changes, [&](int k) {
        model.set_bounds(j, changes->lower(k), changes->upper);
        model.pfba();
    });
    return {warm, pfba};
}

// GLPK alone: medians over the same bound changes, each followed by a warm
// simplex run on the organism's problem and one on its parsimonious problem
// (total flux minimised, the objective held at the new optimum). The warm
// runs go as the layer's do after a change of bounds alone: the dual
// simplex from the last basis, at the model's tolerance.
double glpk_floor_of(const platform::cbm::Model& organism) {
    using platform::cbm::LpProblem;
    const std::optional<BoundChanges> changes = bound_changes_of(organism);
    if (!changes) return 0.0;
    const platform::cbm::Objective& objective = organism.objective();
    LpProblem net(organism, objective.is_net() ? LpProblem::Form::Net : LpProblem::Form::Split, false);
    LpProblem split(organism, LpProblem::Form::Split, true);
    glp_smcp parameters;
    glp_init_smcp(&parameters);
    parameters.msg_lev = GLP_MSG_OFF;
    parameters.presolve = GLP_OFF;
    parameters.tol_bnd = organism.feasibility_tolerance();
    const bool maximise = objective.direction == platform::cbm::Direction::Maximize;
    const auto resolve = [&](double lower) {
        net.set_bounds(changes->exchange, lower, changes->upper);
        split.set_bounds(changes->exchange, lower, changes->upper);
        glp_simplex(net.raw(), &parameters);
        const double optimum = glp_get_obj_val(net.raw());
        // A hair beyond the optimum on the side away from it, so that the
        // held problem is feasible without the layer's widening ladder.
        const double hair = 1e-9 * std::max(1.0, std::abs(optimum));
        if (maximise)
            split.set_hold_bounds(optimum - hair, platform::cbm::kInfinity);
        else
            split.set_hold_bounds(-platform::cbm::kInfinity, optimum + hair);
        glp_simplex(split.raw(), &parameters);
    };
    const auto check = [&] {
        if (glp_get_status(net.raw()) != GLP_OPT || glp_get_status(split.raw()) != GLP_OPT)
            throw std::runtime_error("GLPK's floor of '" + organism.name() + "' ended without an optimum");
    };
    parameters.meth = GLP_PRIMAL;
    resolve(changes->lower(1));  // cold, at the bound as set up: not counted
    check();
    parameters.meth = GLP_DUALP;
    return median_time(*changes, [&](int k) { resolve(changes->lower(k)); }, check);
}

Options parse(int argc, char** argv) {
    Options o;
    o.workbook = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool has_value = i + 1 < argc;
        if (flag == "--ph") o.ph = true;
        else if (flag == "--steps" && has_value) o.steps = std::atoi(argv[++i]);
        else if (flag == "--time-step" && has_value) o.time_step = std::atof(argv[++i]);
        else if (flag == "--organism" && has_value) o.organism = argv[++i];
        else if (flag == "--copies" && has_value) o.copies = std::atoi(argv[++i]);
        else if (flag == "--repeat" && has_value) o.repeat = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: community_bench PARAMETERS.xlsx [--steps N] [--time-step H] [--ph] [--organism NAME] "
                     "[--copies N] [--repeat N]\n");
        return 2;
    }
    const Options options = parse(argc, argv);
    try {
        morvex::paths::load_settings();
        morvex::logger().spdlog_logger().set_level(spdlog::level::off);
        auto parameters = morvex::load_parameters_workbook(options.workbook);
        keep_and_copy(*parameters, options);

        struct Round {
            double setup_ms, settle_ms, total_ms, glpk_share, warm_ms, floor_ms, glpk_floor_ms;
        };
        std::vector<Round> rounds;
        std::unique_ptr<morvex::ModelsLoader> loader;
        std::shared_ptr<morvex::MorvexResults> results;
        double peak_mb = 0.0;  // of the set-up and the loop: the floor's models come after
        for (int round = 0; round < options.repeat; ++round) {
            results.reset();
            loader.reset();
            const auto setup_start = Clock::now();
            loader = std::make_unique<morvex::ModelsLoader>(*parameters);
            loader->load_models_and_set_constraints();
            const double setup_ms = elapsed_ms(setup_start);

            morvex::BasicInputs inputs;
            inputs.duration = options.steps * options.time_step;
            inputs.time_step = options.time_step;
            inputs.simulate_ph = options.ph;
            std::shared_ptr<morvex::PHCalculatorLink> ph_link;
            if (options.ph) {
                const morvex::AcidicMetabolitesLoader acids(parameters->parameters_file_path, loader->dfba_models(),
                                                            {}, {});
                ph_link = morvex::make_ph_calculator_link(std::make_shared<morvex::PHCalculator>(
                    parameters->external_environment_parameters(), acids.load_acidic_metabolites()));
            }
            morvex::MorvexAnalysis analysis(*loader, inputs, ph_link);

            // Reading a model hands its parsed document to a background thread
            // that frees it; a run timed while that goes on measures the heap
            // (lock contention, then the consolidation of the freed chunks at the
            // first large allocation) rather than the loop. Let it finish and
            // hand the memory back before the clock starts.
            const auto settle_start = Clock::now();
            platform::cbm::wait_for_released_documents();
            malloc_trim(0);
            const double settle_ms = elapsed_ms(settle_start);
            bench::simplex_seconds = 0.0;
            const auto start = Clock::now();
            results = analysis.run_analysis();
            const double total_ms = elapsed_ms(start);
            const double glpk_share = bench::simplex_seconds * 1000.0 / total_ms;
            if (round == 0) peak_mb = peak_rss_mb();

            // The floor, on copies of the organisms as a fresh set-up leaves them.
            morvex::ModelsLoader fresh(*parameters);
            fresh.load_models_and_set_constraints();
            const auto organisms = static_cast<double>(fresh.dfba_models().size());
            Floor floor;
            double glpk_floor_ms = 0.0;
            for (const morvex::ModelDFBA& model : fresh.dfba_models()) {
                const Floor one = floor_of(model);
                floor.warm_ms += one.warm_ms / organisms;
                floor.pfba_ms += one.pfba_ms / organisms;
                glpk_floor_ms += glpk_floor_of(model) / organisms;
            }
            rounds.push_back({setup_ms, settle_ms, total_ms, glpk_share, floor.warm_ms, floor.pfba_ms, glpk_floor_ms});
        }
        const auto median_of = [&](double Round::*member) {
            std::vector<double> values;
            for (const Round& r : rounds) values.push_back(r.*member);
            return median(values);
        };
        const double setup_ms = median_of(&Round::setup_ms);
        const double total_ms = median_of(&Round::total_ms);
        const double floor_ms = median_of(&Round::floor_ms);

        const std::size_t organisms = loader->dfba_models().size();
        const std::size_t done = results->size() - 1;
        const double per_organism_step_ms = total_ms / static_cast<double>(done * organisms);
        std::printf("organisms %zu\n", organisms);
        std::printf("steps %zu\n", done);
        std::printf("final_time %.6g\n", results->last_time());
        for (const auto& [name, x] : results->last().biomass_concentration())
            std::printf("final_biomass_%s %.9g\n", identifier(name).c_str(), x);
        std::printf("final_volume %.9g\n", results->last().volume());
        if (options.repeat > 1) std::printf("rounds %d (medians below)\n", options.repeat);
        std::printf("setup_ms %.1f\n", setup_ms);
        std::printf("total_ms %.3f\n", total_ms);
        std::printf("wall_ms %.1f\n", setup_ms + median_of(&Round::settle_ms) + total_ms);
        std::printf("per_organism_step_ms %.4f\n", per_organism_step_ms);
        std::printf("glpk_share %.3f\n", median_of(&Round::glpk_share));
        std::printf("history_mb %.3f\n", static_cast<double>(results->memory_bytes()) / (1024.0 * 1024.0));
        std::printf("history_values_mb %.3f\n", static_cast<double>(results->value_count()) * 8.0 / (1024.0 * 1024.0));
        std::printf("peak_rss_mb %.1f\n", peak_mb);
        std::printf("floor_warm_ms %.4f\n", median_of(&Round::warm_ms));
        std::printf("floor_ms %.4f\n", floor_ms);
        std::printf("loop_over_floor %.2f\n", per_organism_step_ms / floor_ms);
        const double glpk_floor_ms = median_of(&Round::glpk_floor_ms);
        std::printf("floor_glpk_ms %.4f\n", glpk_floor_ms);
        std::printf("loop_over_glpk_floor %.2f\n", per_organism_step_ms / glpk_floor_ms);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "community_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
