/*
 * Runs the dynamic simulation by stepping a state through time and storing each step's result in a
 * history keyed by time. run_analysis walks the time grid and hands each step to advance, which
 * may divide it into sub-steps when growth is fast. Each sub-step computes regulation, solves flux
 * balance with solve, then lets update derive concentrations, biomass, volume, pH and medium, in
 * an order that matters. Models and caps come from the loaders, and per-run caches are reset at
 * the start of each run.
 */
#include "morvex/analysis/morvex_analysis.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "morvex/analysis/utilities/calculate_biomass_concentrations_from_fba.h"
#include "morvex/analysis/utilities/calculate_biomass_concentrations_from_feeds.h"
#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_biomass.h"
#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_fba.h"
#include "morvex/analysis/utilities/calculate_volume_and_metabolite_concentrations_from_feeds.h"
#include "morvex/analysis/utilities/calculate_volume_from_effluxes.h"
#include "morvex/analysis/utilities/check_negative_metabolite_concentrations.h"
#include "morvex/analysis/utilities/get_new_medium.h"
#include "morvex/analysis/utilities/update_constant_metabolite_concentrations.h"
#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

// Two decimals on the grid: a shorter step would give the same time again.
constexpr double kSmallestTimeStep = 0.01;

}  // namespace

// Both functions capture the shared pointer by value, so the calculator lives as long as the link
// or any copy of its functions.
std::shared_ptr<PHCalculatorLink> make_ph_calculator_link(std::shared_ptr<PHCalculator> calculator) {
    if (!calculator) throw platform::ValueError("A pH calculator link needs a pH calculator.");
    auto link = std::make_shared<PHCalculatorLink>();
    link->calculate_new_concentrations = [calculator](const QuantityMap& old_concentrations,
                                                      QuantityMap& new_concentrations, double delta_t,
                                                      double current_time) {
        calculator->calculate_new_concentrations(old_concentrations, new_concentrations, delta_t, current_time);
    };
    link->ph_value_at = [calculator](double time) {
        const TimeHistory& values = calculator->pH_values();
        // The time is looked up as a key: a time without an entry is an error, never interpolated.
        // Callers must therefore ask with the same rounded times the calculator was given.
        const auto found = values.find(time);
        if (found == values.end())
            throw platform::KeyError("The pH calculator has no pH at time " + platform::float_text(time) + " h.");
        return found->second;
    };
    return link;
}

// Removes the error that repeated addition builds up: 0.1 + 0.2 gives 0.30000000000000004, which
// becomes 0.3 again. The history's keys and the loop's end test depend on this.
double round_time(double time) { return platform::round_half_even(time, 2); }

MorvexAnalysis::MorvexAnalysis(ModelsLoader& models_loader, const BasicInputs& basic_inputs,
                               std::shared_ptr<PHCalculatorLink> ph_calculator)
    : basic_inputs(basic_inputs),
      parameters_loader(models_loader.parameters_loader()),
      models_loader(models_loader),
      ph_calculator(std::move(ph_calculator)),
      start_time(0.0),
      end_time(basic_inputs.duration),
      delta_t(basic_inputs.time_step),
      fba_threshold(basic_inputs.fba_threshold),
      biomass_threshold(basic_inputs.biomass_threshold),
      unblock_sink_dm(basic_inputs.unblock_sink_dm),
      growth_step_limit(basic_inputs.growth_step_limit),
      regulatory_network_file(parameters_loader.regulatory_network_file_name()),
      initial_values_file(parameters_loader.initial_values_file_name()) {
    // Written as a negated comparison so that NaN is refused as well; the growth step limit below
    // is tested the same way.
    if (!(basic_inputs.time_step >= kSmallestTimeStep))
        throw platform::ValueError("The time step should be at least 0.01 h (the simulation's times have two "
                                   "decimals), but it is " + platform::float_text(basic_inputs.time_step) + " h.");
    if (!(basic_inputs.growth_step_limit >= 0.0))
        throw platform::ValueError("The growth step limit should be a number of at least 0, but it is " +
                                   platform::float_text(basic_inputs.growth_step_limit) + ".");
    // The times carry two decimals: a step between hundredths would drift
    // from them, and the feeds of each step with it.
    if (const double hundredths = basic_inputs.time_step / kSmallestTimeStep;
        std::isfinite(hundredths) && std::abs(hundredths - std::round(hundredths)) > 1e-9 * hundredths)
        throw platform::ValueError("The time step should be a whole number of hundredths of an hour (the "
                                   "simulation's times have two decimals), but it is " +
                                   platform::float_text(basic_inputs.time_step) + " h.");
    // With NaN as the end time the loop's comparison would be false at once, and the run would
    // return only its initial state.
    if (std::isnan(basic_inputs.duration))
        throw platform::ValueError("The duration of the simulation should be a number of hours.");
    // The member is named through `this` because the parameter of the same name has been moved
    // from and is empty by now.
    if (basic_inputs.simulate_ph && !(this->ph_calculator && this->ph_calculator->calculate_new_concentrations &&
                                      this->ph_calculator->ph_value_at))
        throw platform::ValueError("The simulation asks for pH (simulate_ph), but no pH module is available to "
                                   "compute it. Please run it without pH.");
}

// The history starts with one complete state at start_time, so run_analysis can always take the
// latest entry as the state to step from.
std::shared_ptr<MorvexResults> MorvexAnalysis::initialize_morvex_results() const {
    MorvexResult state = create_morvex_result();
    state.set_metabolite_concentration(parameters_loader.get_external_metabolites_initial_concentrations());
    state.set_biomass_concentration(parameters_loader.get_organisms_initial_biomass_concentrations());
    state.set_medium(models_loader.get_initial_medium());
    state.set_volume(parameters_loader.initial_volume());
    if (ph_calculator) state.set_ph(ph_calculator->ph_value_at(start_time));
    auto results = std::make_shared<MorvexResults>();
    results->insert_or_assign(start_time, state);
    return results;
}

// Without a regulatory network file the analysis is created but left without a model; advance then
// never runs it.
std::unique_ptr<RSAAnalysis> MorvexAnalysis::setup_rsa_analysis() const {
    std::unique_ptr<RSAAnalysis> analysis = create_rsa_analysis();
    if (!regulatory_network_file.empty()) analysis->setup_sbml_qual_model(regulatory_network_file, initial_values_file);
    return analysis;
}

// Takes the regulation results from the new state and everything else from the old one, so the new
// state must have its RSA results set first. It covers a whole delta_t, while solve takes the
// sub-step's length.
FBAAnalysis MorvexAnalysis::create_fba_analysis(const ExchangeMaxBounds& initial_exchange_max_bounds,
                                                std::vector<ModelDFBA>& dfba_models,
                                                const MorvexResult& old_morvex_result,
                                                const MorvexResult& new_morvex_result) const {
    return FBAAnalysis(new_morvex_result.rsa_results(), dfba_models, old_morvex_result, fba_threshold, delta_t,
                       initial_exchange_max_bounds, unblock_sink_dm);
}

void MorvexAnalysis::calculate_new_morvex_result_values(const ExchangeMaxBounds& initial_exchange_max_bounds,
                                                        std::vector<ModelDFBA>& dfba_models,
                                                        const MorvexResult& old_morvex_result, double current_time,
                                                        MorvexResult& new_morvex_result) const {
    update(initial_exchange_max_bounds, dfba_models, old_morvex_result, current_time, delta_t, new_morvex_result);
}

// Moves the state forward by `delta_t`, which here is the parameter, possibly a sub-step, and not
// the member of the same name. `new_morvex_result` must already hold its flux balance results, and
// `current_time` is the end of the step, not its start.
void MorvexAnalysis::update(const ExchangeMaxBounds& initial_exchange_max_bounds, std::vector<ModelDFBA>& dfba_models,
                            const MorvexResult& old_morvex_result, double current_time, double delta_t,
                            MorvexResult& new_morvex_result) const {
    const double initial_volume = parameters_loader.initial_volume();
    const std::vector<FeedParameters>& feeds = parameters_loader.feeds();
    const std::vector<EffluxParameters>& effluxes = parameters_loader.effluxes();
    MorvexResult& next = new_morvex_result;
    // The sub-steps after the first change the new state's maps in place:
    // each would otherwise copy them whole to return its result.
    QuantityMap& concentrations = next.metabolite_concentration();

    // This fills the map that `concentrations` refers to, so the reference relies on the setter
    // assigning into the same object.
    next.set_metabolite_concentration(calculate_new_metabolite_concentrations_from_fba_results(
        dfba_models, next.fba_results(), old_morvex_result, delta_t));
    correct_negative_metabolite_concentrations(old_morvex_result, next, concentrations, dfba_models, fba_threshold,
                                               delta_t, initial_exchange_max_bounds, unblock_sink_dm);
    // Biomass comes after the negative-concentration correction, which is given `next` to work on,
    // so it is computed from the state the correction leaves.
    next.set_biomass_concentration(
        calculate_new_biomass_using_fba_results(dfba_models, delta_t, biomass_threshold, old_morvex_result, next));
    // Compares old and new biomass, so the new biomass must be set before it.
    add_metabolites_released_from_dead_biomass(dfba_models, old_morvex_result.biomass_concentration(),
                                               next.biomass_concentration(), biomass_compositions_, concentrations);
    // Changes the concentrations in place and returns the volume after feeding.
    next.set_volume(apply_feeds(feeds, initial_volume, concentrations, old_morvex_result, current_time, delta_t));
    if (ph_calculator) {
        ph_calculator->calculate_new_concentrations(old_morvex_result.metabolite_concentration(),
                                                    next.metabolite_concentration(), delta_t, current_time);
        next.set_ph(ph_calculator->ph_value_at(current_time));
    }
    // Follows feeds and pH so that whatever they did to a metabolite held constant is overridden.
    hold_constant_metabolite_concentrations(parameters_loader, next.metabolite_concentration());
    // Must run before the effluxes: it compares the old volume with the volume after feeding, and
    // the next statement replaces that volume.
    dilute_biomass_by_feeds(old_morvex_result.volume(), next.volume(), next.biomass_concentration(), biomass_threshold);
    next.set_volume(
        calculate_new_volume_from_effluxes(effluxes, initial_volume, next, old_morvex_result, current_time, delta_t));
    // Last, because the medium is derived from the finished state.
    next.set_medium(medium_cache_.of(dfba_models, next));
}

// A state and the time it was reached, which is earlier than the step's end when the volume ran
// out.
struct MorvexAnalysis::Advanced {
    MorvexResult state;
    double time;
};

// Regulation must already be in `next`. The counter rises on each call, so attempts that advance
// discards and repeats with a shorter sub-step are counted too.
void MorvexAnalysis::solve(const MorvexResult& from, double dt, const ExchangeMaxBounds& caps,
                           std::vector<ModelDFBA>& models, MorvexResult& next) {
    FBAAnalysis fba_analysis(next.rsa_results(), models, from, fba_threshold, dt, caps, unblock_sink_dm);
    next.set_fba_results(fba_analysis.run_fba_on_all_models());
    ++flux_balance_steps;
}

namespace {

// The sub-step lengths of a step of `span` hundredths of an hour, longest
// first, each dividing the one before: a sub-step of one of them that starts
// on a multiple of it ends on one, and the last ends on the step's end.
std::vector<long> sub_step_chain(long span) {
    std::vector<long> chain{span};
    for (long length = span; length > 1;) {
        long factor = 2;
        while (length % factor != 0) ++factor;
        length /= factor;
        chain.push_back(length);
    }
    return chain;
}

// Starts at 0, so shrinking organisms do not count, and models without a result are skipped.
double fastest_growth(const FBAResults& results) {
    double fastest = 0.0;
    for (const auto& [name, result] : results)
        if (result) fastest = std::max(fastest, result->optimal_growth_rate);
    return fastest;
}

}  // namespace

// Takes one grid step from `from_time` to `to_time`, in as many sub-steps as the growth limit asks
// for. A sub-step's length is an index into the chain, where a higher level means a shorter
// sub-step.
MorvexAnalysis::Advanced MorvexAnalysis::advance(const MorvexResult& from, double from_time, double to_time,
                                                 const ExchangeMaxBounds& caps, std::vector<ModelDFBA>& models,
                                                 const QuantityMap& growth_rates) {
    const auto regulated = [&](const MorvexResult& state) {
        MorvexResult next = create_morvex_result();
        if (!regulatory_network_file.empty()) next.set_rsa_results(rsa_analysis->run_rsa(state, growth_rates));
        return next;
    };
    // A limit of 0 turns sub-steps off: the whole step is solved once with delta_t.
    if (!(growth_step_limit > 0.0)) {
        MorvexResult next = regulated(from);
        solve(from, delta_t, caps, models, next);
        update(caps, models, from, to_time, delta_t, next);
        return {std::move(next), to_time};
    }

    // Rounding absorbs the error of the subtraction: 0.3 - 0.2 times 100 falls just under 10 and
    // becomes 10. At least one hundredth is kept so that the loop runs.
    const long span = std::max(1L, std::lround((to_time - from_time) * 100.0));
    const std::vector<long> chain = sub_step_chain(span);
    // The longest sub-step in which growth at `mu` stays within the limit.
    const auto level_for = [&](double mu, std::size_t level) {
        while (level + 1 < chain.size() && mu * static_cast<double>(chain[level]) / 100.0 > growth_step_limit)
            ++level;
        return level;
    };
    Advanced current{MorvexResult(), from_time};
    // Points at the caller's state for the first sub-step and at `current` afterwards.
    const MorvexResult* state = &from;
    std::size_t wanted = 0;
    for (long done = 0; done < span;) {
        std::size_t level = wanted;
        while (done % chain[level] != 0) ++level;
        // Computed once per sub-step, outside the retry loop, because it depends on the starting
        // state and not on the length tried.
        const MorvexResult regulation = regulated(*state);
        MorvexResult next;
        for (;;) {
            next = regulation;
            solve(*state, static_cast<double>(chain[level]) / 100.0, caps, models, next);
            // The growth rate is known only after solving, so the length is checked afterwards and
            // the solve repeated if it was too long. The search starts at the present level and
            // can only shorten, so the loop ends.
            const std::size_t shorter = level_for(fastest_growth(next.fba_results()), level);
            if (shorter == level) break;
            level = shorter;
        }
        const double dt = static_cast<double>(chain[level]) / 100.0;
        done += chain[level];
        // The final sub-step takes `to_time` itself, so the stored time is exactly the grid's.
        const double time = done == span ? to_time : round_time(from_time + static_cast<double>(done) / 100.0);
        update(caps, models, *state, time, dt, next);
        // Starts again from the longest length, so sub-steps can grow once growth slows.
        wanted = level_for(fastest_growth(next.fba_results()), 0);
        // Overwrites the state that `state` may point at, so it must come after the last use of
        // the old one in update.
        current = {std::move(next), time};
        state = &current.state;
        if (state->volume() <= 0.0) break;
    }
    return current;
}

// Either continues a given history from its last time or starts a new one, then steps until the
// end time, a stop request or an empty volume. The history it returns is usable in each case. A
// continued history is extended in place, not copied.
std::shared_ptr<MorvexResults> MorvexAnalysis::run_analysis(const ProgressCallback& update_callback,
                                                           const WarningCallback& warning_callback,
                                                           bool continue_analysis, double added_duration,
                                                           std::shared_ptr<MorvexResults> morvex_results) {
    std::shared_ptr<MorvexResults> results;
    if (continue_analysis && morvex_results && !morvex_results->empty()) {
        const double last_time = morvex_results->last_time();
        start_time = last_time;
        end_time = last_time + added_duration;
        results = std::move(morvex_results);
    } else {
        results = initialize_morvex_results();
        if (update_callback) update_callback("Running simulation", 0);
    }
    // Set up on the first run and kept for later ones, unlike the caches below.
    if (!rsa_analysis) rsa_analysis = setup_rsa_analysis();
    // What the steps keep is the run's: the loader's models may have been
    // replaced since the last call, in the very places the kept values name.
    biomass_compositions_ = BiomassCompositions();
    medium_cache_ = MediumCache();

    const ExchangeMaxBounds& caps = models_loader.initial_exchange_max_bounds();
    std::vector<ModelDFBA>& models = models_loader.dfba_models();
    const QuantityMap growth_rates = parameters_loader.get_organisms_max_growth_rates();

    if (end_time > start_time) {
        const double steps = std::floor((end_time - start_time) / delta_t) + 1.0;
        // The bound avoids a huge reservation and keeps an infinite duration, which the
        // constructor accepts, from being cast to an integer.
        if (steps < 1e7) results->reserve(results->size() + static_cast<std::size_t>(steps));
    }

    // The state the step starts from is always the history's latest: the
    // step moves the new one in, in its place.
    const MorvexResult* previous = &results->last();
    double current_time = round_time(start_time + delta_t);
    double previous_time = start_time;
    // A step that would end past end_time is not taken: a duration of 1.0 with steps of 0.3 ends
    // at 0.9.
    while (current_time <= end_time) {
        // Without this check a step lost in rounding would repeat the same time forever.
        if (!(current_time > previous_time))
            throw platform::ValueError("The time step " + platform::float_text(delta_t) +
                                       " h does not advance the time past " + platform::float_text(previous_time) +
                                       " h.");
        if (logger().spdlog_logger().should_log(spdlog::level::info))
            logger().info("current time : " + platform::float_text(current_time) + " h");
        if (update_callback)
            update_callback("Running simulation ( " + platform::float_text(current_time) + " / " +
                                platform::float_text(end_time) + " h )",
                            static_cast<int>(current_time / end_time * 100));
        Advanced next = advance(*previous, previous_time, current_time, caps, models, growth_rates);
        // A medium drained within the step ends the run at the sub-step it drained in.
        current_time = next.time;
        results->insert_or_assign(current_time, std::move(next.state));
        // Taken anew after each insertion, so it names the newest state.
        previous = &results->last();

        // Reads and clears the request in one operation, so that it does not stop the next run as
        // well. The step just finished is already stored.
        if (stop_analysis.exchange(false)) return results;
        if (previous->volume() <= 0.0) {
            const std::string message = "The simulation was stopped because the volume of the system reached 0 at time " +
                                        platform::float_text(current_time) +
                                        " h.\nPlease check the effluxes used in the parameters file.";
            if (warning_callback) warning_callback(message);
            logger().warning(message);
            return results;
        }
        previous_time = current_time;
        current_time = round_time(current_time + delta_t);
    }
    return results;
}

// Loaders are compared by identity, so analyses over equal but separate loaders differ. Times and
// thresholds must match exactly.
bool operator==(const MorvexAnalysis& a, const MorvexAnalysis& b) {
    return &a.parameters_loader == &b.parameters_loader && &a.models_loader == &b.models_loader &&
           a.start_time == b.start_time && a.end_time == b.end_time && a.delta_t == b.delta_t &&
           a.fba_threshold == b.fba_threshold && a.biomass_threshold == b.biomass_threshold &&
           a.regulatory_network_file == b.regulatory_network_file && a.initial_values_file == b.initial_values_file &&
           a.stop_analysis.load() == b.stop_analysis.load();
}

}  // namespace morvex
