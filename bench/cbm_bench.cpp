// Speed of the constraint-based modelling layer on one SBML model.
//
//   cbm_bench MODEL.xml
//
// Prints "name value" lines: model size, optimum, parsimonious total flux,
// and the median times of loading (beside libSBML's own read of the file),
// a cold solve, a warm re-solve after one exchange bound changed (with the
// full flux vector), the same re-solve on a bare GLPK problem, pFBA, and a
// warm re-solve whose answer is infeasible.

#include <glpk.h>
#include <sbml/SBMLTypes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cbm/sbml_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::cbm::Model;

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The exchange whose bound the warm re-solves change: glucose when the model
// has it, otherwise the first exchange with a finite uptake.
int chosen_exchange(const Model& model) {
    for (const char* id : {"EX_glc__D_e", "EX_glc_e", "EX_glc_D_e"})
        if (model.has_reaction(id) && model.reaction(id).lower_bound < 0) return model.reaction_index(id);
    for (int j : model.exchanges()) {
        const double lower = model.reaction(static_cast<std::size_t>(j)).lower_bound;
        if (lower < 0 && lower > -1000) return j;
    }
    return model.exchanges().empty() ? -1 : model.exchanges().front();
}

// The same LP as the layer's net-form problem, built and solved with GLPK alone.
struct BareProblem {
    glp_prob* lp = glp_create_prob();
    glp_smcp parm{};

    explicit BareProblem(const Model& model) {
        const int n = static_cast<int>(model.reaction_count());
        const int m = static_cast<int>(model.metabolite_count());
        glp_add_rows(lp, m);
        glp_add_cols(lp, n);
        for (int i = 1; i <= m; ++i) glp_set_row_bnds(lp, i, GLP_FX, 0, 0);
        std::vector<int> ia(1), ja(1);
        std::vector<double> ar(1);
        for (int j = 0; j < n; ++j) {
            const auto& r = model.reaction(static_cast<std::size_t>(j));
            for (const auto& [met, coefficient] : r.stoichiometry) {
                ia.push_back(met + 1);
                ja.push_back(j + 1);
                ar.push_back(coefficient);
            }
            set_bounds(j, r.lower_bound, r.upper_bound);
        }
        glp_load_matrix(lp, static_cast<int>(ia.size() - 1), ia.data(), ja.data(), ar.data());
        glp_set_obj_dir(lp, model.objective().direction == platform::cbm::Direction::Maximize ? GLP_MAX : GLP_MIN);
        for (const auto& term : model.objective().terms) glp_set_obj_coef(lp, term.reaction + 1, term.forward);
        glp_init_smcp(&parm);
        parm.msg_lev = GLP_MSG_OFF;
        parm.presolve = GLP_OFF;
        parm.tol_bnd = model.feasibility_tolerance();
        glp_adv_basis(lp, 0);
        parm.meth = GLP_PRIMAL;
        glp_simplex(lp, &parm);
        parm.meth = GLP_DUALP;
    }
    ~BareProblem() { glp_delete_prob(lp); }

    void set_bounds(int j, double lower, double upper) {
        const bool lo = std::isfinite(lower), up = std::isfinite(upper);
        const int type = lo && up ? (lower == upper ? GLP_FX : GLP_DB) : lo ? GLP_LO : up ? GLP_UP : GLP_FR;
        glp_set_col_bnds(lp, j + 1, type, lo ? lower : 0, up ? upper : 0);
    }
    double resolve() {
        glp_simplex(lp, &parm);
        return glp_get_obj_val(lp);
    }
};

void print(const char* name, double value) { std::printf("%s %.7f\n", name, value); }

int run(const std::string& path) {
    glp_term_out(GLP_OFF);

    // Loading, side by side with libSBML's own read (documents and models are freed outside the timing).
    std::vector<double> read_times, load_times;
    Model model;
    for (int round = 0; round < 7; ++round) {
        Clock::time_point start = Clock::now();
        std::unique_ptr<SBMLDocument> document(SBMLReader().readSBMLFromFile(path));
        read_times.push_back(elapsed_ms(start));
        document.reset();
        start = Clock::now();
        Model loaded = platform::cbm::read_sbml_model(path);
        load_times.push_back(elapsed_ms(start));
        model = std::move(loaded);
        // Let the layer free its document in the background before the next timed read.
        platform::cbm::wait_for_released_documents();
    }

    std::printf("reactions %zu\n", model.reaction_count());
    std::printf("metabolites %zu\n", model.metabolite_count());
    std::printf("genes %zu\n", model.gene_count());
    const platform::cbm::Solution solution = model.optimize();
    print("optimum", solution.objective_value());
    const platform::cbm::Solution parsimonious = model.pfba();
    double total = 0;
    for (double v : parsimonious.fluxes()) total += std::fabs(v);
    print("pfba_total", total);

    print("libsbml_read_ms", median(read_times));
    print("load_ms", median(load_times));

    // Cold: a fresh copy builds its problem and solves from no basis.
    std::vector<double> cold_times;
    for (int round = 0; round < 21; ++round) {
        Model copy = model.copy();
        const Clock::time_point start = Clock::now();
        const platform::cbm::Solution s = copy.optimize();
        cold_times.push_back(elapsed_ms(start));
        if (!s.is_optimal()) std::fprintf(stderr, "cold solve: %s\n", s.status_text().c_str());
    }
    print("cold_solve_ms", median(cold_times));

    const int exchange = chosen_exchange(model);
    if (exchange < 0) {
        std::fprintf(stderr, "the model has no exchange reaction\n");
        return 1;
    }
    const auto& r = model.reaction(static_cast<std::size_t>(exchange));
    const double base = r.lower_bound < 0 ? r.lower_bound : -10.0;
    const double values[2] = {base * 0.9, base};
    const int per_block = model.reaction_count() > 1000 ? 40 : 400;

    // Warm re-solves through the layer and on the bare problem, in alternating blocks.
    BareProblem bare(model);
    std::vector<double> warm_times, bare_times;
    double checksum = 0;
    for (int block = 0; block < 10; ++block) {
        for (int k = 0; k < per_block; ++k) {
            const Clock::time_point start = Clock::now();
            model.set_bounds(static_cast<std::size_t>(exchange), values[k % 2], r.upper_bound);
            const platform::cbm::Solution s = model.optimize();
            checksum += s.fluxes()[0];
            warm_times.push_back(elapsed_ms(start));
        }
        for (int k = 0; k < per_block; ++k) {
            const Clock::time_point start = Clock::now();
            bare.set_bounds(exchange, values[k % 2], r.upper_bound);
            checksum += bare.resolve();
            bare_times.push_back(elapsed_ms(start));
        }
    }
    print("warm_resolve_ms", median(warm_times));
    print("bare_warm_resolve_ms", median(bare_times));

    std::vector<double> pfba_times;
    for (int k = 0; k < 5 * per_block / 4; ++k) {
        const Clock::time_point start = Clock::now();
        model.set_bounds(static_cast<std::size_t>(exchange), values[k % 2], r.upper_bound);
        const platform::cbm::Solution s = model.pfba();
        checksum += s.objective_value();
        pfba_times.push_back(elapsed_ms(start));
    }
    print("pfba_ms", median(pfba_times));

    // Warm re-solves whose answer is infeasible: the objective reaction held
    // above its optimum, at two alternating levels.
    if (model.objective().terms.size() == 1 && solution.is_optimal() && solution.objective_value() > 0) {
        const auto held = static_cast<std::size_t>(model.objective().terms[0].reaction);
        const double lower = model.reaction(held).lower_bound, upper = model.reaction(held).upper_bound;
        const double levels[2] = {1.5 * solution.objective_value(), 1.6 * solution.objective_value()};
        model.optimize();
        std::vector<double> infeasible_times;
        for (int k = 0; k < per_block; ++k) {
            const Clock::time_point start = Clock::now();
            model.set_bounds(held, levels[k % 2], std::max(upper, levels[1]));
            const platform::cbm::Solution s = model.optimize();
            infeasible_times.push_back(elapsed_ms(start));
            if (s.status() != platform::cbm::SolveStatus::Infeasible)
                std::fprintf(stderr, "infeasible re-solve: %s\n", s.status_text().c_str());
        }
        model.set_bounds(held, lower, upper);
        print("infeasible_resolve_ms", median(infeasible_times));
    }
    if (std::isnan(checksum)) std::fprintf(stderr, "a re-solve failed\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODEL.xml\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
