#pragma once
// One simulation run of a microbial community by dynamic flux balance
// analysis. From a state, each step of the time grid asks the regulatory
// network for reaction and gene bounds (when one is configured), solves
// every organism once (the flux balance step) and completes the new state
// through the sub-steps of one state update, in this order: concentrations
// from the exchange fluxes, correction of negative concentrations, biomass
// growth and death, metabolites released by dead biomass, feeds, pH (when
// simulated), constant metabolites, dilution of biomass by the feeds,
// effluxes, and the medium of the next step.
//
// A run starts from the parameters' initial values, or continues the last
// state of an earlier run by a number of hours; its history is shared with
// the caller. Times are the previous time plus the step, rounded to two
// decimals (half to even), so a step below 0.01 h is refused when the
// analysis is built. A run ends after its end time, after the step in
// progress when stop_analysis is set (from any thread), or at a state whose
// volume is 0.
//
// With a growth step limit (basic_inputs.h) a step of the grid is advanced
// in sub-steps that divide it on the 0.01 h grid, each solved and updated
// as a step of its own, its feeds and effluxes those of its part of the
// step; only the step's end state is stored. A sub-step is tried as long
// as it may be and solved again shorter when an organism would grow by
// more than the limit in it, so a step without growth costs one solve.
//
// pH: a run that asks for it needs a pH calculator, which the loop reaches
// through PHCalculatorLink; without one the run is refused by name.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/basic_inputs.h"
#include "morvex/analysis/fba/fba_analysis.h"
#include "morvex/analysis/morvex_result.h"
#include "morvex/analysis/morvex_results.h"
#include "morvex/analysis/rsa/rsa_analysis.h"
#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_biomass.h"
#include "morvex/analysis/utilities/get_new_medium.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/modules/ph_module/ph_calculator.h"
#include "morvex/parameter_setup/loader/parameters_loader.h"

namespace morvex {

// What the loop uses of the run's pH calculator: its new concentrations
// for a step, written into the new map (old map, new map, delta_t,
// current_time; it records the pH under current_time), and its recorded pH
// at a time (time 0 holds the initial pH).
struct PHCalculatorLink {
    std::function<void(const QuantityMap&, QuantityMap&, double, double)> calculate_new_concentrations;
    std::function<double(double)> ph_value_at;
};

// The link to a run's pH calculator; the link shares its ownership.
std::shared_ptr<PHCalculatorLink> make_ph_calculator_link(std::shared_ptr<PHCalculator> calculator);

class MorvexAnalysis {
public:
    // ValueError for a time step below 0.01 h (or not a number), a duration
    // that is not a number, or a run that asks for pH without a pH
    // calculator. Reads no file and builds no state.
    MorvexAnalysis(ModelsLoader& models_loader, const BasicInputs& basic_inputs,
                   std::shared_ptr<PHCalculatorLink> ph_calculator = nullptr);
    MorvexAnalysis(const MorvexAnalysis&) = delete;
    MorvexAnalysis& operator=(const MorvexAnalysis&) = delete;

    // The record the loop was built from, as given.
    const BasicInputs basic_inputs;
    ParametersLoader& parameters_loader;
    ModelsLoader& models_loader;
    std::shared_ptr<PHCalculatorLink> ph_calculator;
    double start_time = 0.0;
    double end_time = 0.0;
    double delta_t = 1.0;
    double fba_threshold = 0.0;
    double biomass_threshold = 0.0;
    bool unblock_sink_dm = false;
    double growth_step_limit = 0.0;
    // Flux balance steps solved (every organism once each), sub-steps and
    // the shorter tries of a sub-step counted.
    std::size_t flux_balance_steps = 0;
    std::string regulatory_network_file;
    std::string initial_values_file;
    // Read and cleared by the loop after each stored step.
    std::atomic<bool> stop_analysis{false};
    std::unique_ptr<RSAAnalysis> rsa_analysis;

    // Start mode makes a new history from the initial values; continue mode
    // (continue_analysis with a non-empty history) extends the caller's
    // history from its last state by added_duration hours and returns it.
    // A failing step ends the call with its error; the steps stored before
    // it stay in a caller's history.
    std::shared_ptr<MorvexResults> run_analysis(const ProgressCallback& update_callback = {},
                                                const WarningCallback& warning_callback = {},
                                                bool continue_analysis = false, double added_duration = 0.0,
                                                std::shared_ptr<MorvexResults> morvex_results = nullptr);

    FBAAnalysis create_fba_analysis(const ExchangeMaxBounds& initial_exchange_max_bounds,
                                    std::vector<ModelDFBA>& dfba_models, const MorvexResult& old_morvex_result,
                                    const MorvexResult& new_morvex_result) const;
    std::shared_ptr<MorvexResults> initialize_morvex_results() const;
    static MorvexResult create_morvex_result() { return MorvexResult(); }
    std::unique_ptr<RSAAnalysis> setup_rsa_analysis() const;
    static std::unique_ptr<RSAAnalysis> create_rsa_analysis() { return std::make_unique<RSAAnalysis>(); }
    // The state update of one step: fills every field of the new state but
    // its regulatory and flux balance results, which it may correct.
    void calculate_new_morvex_result_values(const ExchangeMaxBounds& initial_exchange_max_bounds,
                                            std::vector<ModelDFBA>& dfba_models, const MorvexResult& old_morvex_result,
                                            double current_time, MorvexResult& new_morvex_result) const;

    // The loaders (by identity), times, thresholds, file names and the stop
    // flag; not the pH calculator, unblock_sink_dm or the network analysis.
    friend bool operator==(const MorvexAnalysis& a, const MorvexAnalysis& b);

private:
    struct Advanced;
    // The step from `from` at `from_time` to `to_time`, in sub-steps when
    // a growth step limit is set.
    Advanced advance(const MorvexResult& from, double from_time, double to_time, const ExchangeMaxBounds& caps,
                     std::vector<ModelDFBA>& models, const QuantityMap& growth_rates);
    void solve(const MorvexResult& from, double dt, const ExchangeMaxBounds& caps, std::vector<ModelDFBA>& models,
               MorvexResult& next);
    void update(const ExchangeMaxBounds& caps, std::vector<ModelDFBA>& models, const MorvexResult& from,
                double current_time, double dt, MorvexResult& next) const;

    mutable BiomassCompositions biomass_compositions_;
    mutable MediumCache medium_cache_;
};

// Rounds a time to two decimals, half to even on the exact binary value.
double round_time(double time);

}  // namespace morvex
