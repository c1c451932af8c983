/*
 * Simulates the olive tree's development hour by hour, cycling through vegetative growth,
 * flowering and dormancy, then prints statistics of the cycles. Each step of calculate_development
 * first fills the thermal time, chilling and MPTU of the hour, and then asks _calculate_stage for
 * the stage. That method decides from these series and from sums, a lock and an armed flag kept in
 * the object between steps. The stage feeds back into the next hour, since thermal time stops
 * accumulating during dormancy. Changes of stage are recorded as days in trackers, from which the
 * period lengths are worked out after the loop.
 */
#include "src/modules/photothermal/photothermal_model_zazed_ezez.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

constexpr Step HOURS_PER_DAY = 24;
// The run starts on this day of a 365-day calendar year, minus one.
constexpr int FIRST_CALENDAR_DAY = 59;

// Fractions, negative values, NaN and infinities are refused before the cast, so 168.0 gives 168
// steps and 167.5 is a ValueError.
Step whole_hours(double value, const char* name) {
    if (!std::isfinite(value) || value != std::floor(value) || value < 0)
        throw platform::ValueError("PTMParameters field '" + std::string(name) +
                                   "' must be a whole number of hours, got " + platform::float_text(value));
    return static_cast<Step>(value);
}

std::string list_text(const std::vector<Step>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + platform::int_text(items[i]);
    return out + "]";
}

std::string stages_text(const StagesReached& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", (" : "(") + platform::int_text(items[i].first) + ", " + platform::quoted_text(items[i].second) +
               ")";
    return out + "]";
}

std::string pairs_text(const std::vector<std::pair<Step, std::int64_t>>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", (" : "(") + platform::int_text(items[i].first) + ", " + platform::int_text(items[i].second) +
               ")";
    return out + "]";
}

// The mean rounded to a tenth, or the integer 0 of an empty sequence.
std::string average_text(const std::vector<Step>& lengths) {
    if (lengths.empty()) return "0";
    double total = 0.0;
    for (Step v : lengths) total += static_cast<double>(v);
    // Lengths of 3, 4 and 4 days have the mean 3.666..., printed as 3.7.
    return platform::float_text(platform::round_half_even(total / static_cast<double>(lengths.size()), 1));
}

}  // namespace

OliveTreePhotothermalModel::OliveTreePhotothermalModel(PTMParameters& p, Step size)
    : PhotothermalModel(p, size),
      chilling_max_T(p.chilling_max_T),
      reverse_chilling_factor(p.reverse_chilling_factor),
      disable_dormancy(p.disable_dormancy),
      predormancy_period(p.predormancy_period),
      dormancy_onset_threshold(p.dormancy_onset_threshold),
      wakeup_threshold(p.wakeup_threshold),
      min_dormancy_transition_gap(p.min_dormancy_transition_gap),
      dormancy_rearm_ceiling(p.dormancy_rearm_ceiling) {
    // The result is dropped: the call is made for its check, so that a bad period fails at
    // construction and not in the middle of a run.
    whole_hours(predormancy_period, "predormancy_period");
}

double OliveTreePhotothermalModel::_calculate_thermal(double temperature) const {
    return linear_thermal_time(temperature);
}

double OliveTreePhotothermalModel::_calculate_heat_str(double T) const {
    if (T > params.critical_temp) return params.f_crit * (T - params.critical_temp) / 24.0;
    return 0.0;
}

// The hourly values are summed over the trailing window, so a negative reverse_chilling_factor
// lets warm hours take chilling off again.
double OliveTreePhotothermalModel::_calculate_chilling(double T) const {
    return T <= chilling_max_T ? 1.0 : reverse_chilling_factor;
}

double OliveTreePhotothermalModel::_calculate_photoperiod(double, double sunrise, double sunset) const {
    return short_day_factor(sunrise, sunset);
}

std::string OliveTreePhotothermalModel::_get_flowering_stage() const { return "VS"; }

// Advances the dormancy state as well as reading it, so it must be called once per step and in
// step order; a repeated call would add the same hour's MPTU twice. mptu[t] and the chilling of
// the hours before t must be filled beforehand.
std::string OliveTreePhotothermalModel::_calculate_stage(Step t, std::span<const double> chilling_degree_days,
                                                        const std::string& previous_stage) {
    if (t < 0 || t >= input_size || static_cast<Step>(chilling_degree_days.size()) <= t)
        throw platform::ValueError("stage of step " + platform::int_text(t) + " asked outside the run's " +
                                   platform::int_text(input_size) + " hourly steps or its chilling series");
    const auto i = static_cast<std::size_t>(t);
    // Keeps two transitions at least min_dormancy_transition_gap steps apart: after one at step
    // 1000 with a gap of 240, the next can come at step 1240. As the last transition starts at 0,
    // the gap also holds from the start of the run.
    const bool locked = static_cast<double>(t - last_dormancy_transition_t) < min_dormancy_transition_gap;

    if (!disable_dormancy && previous_stage == "DS") {
        // MPTU are summed during the lock too, so the tree may wake at the very step the lock
        // ends.
        cum_gdd_DS += mptu[i];
        if (!locked && cum_gdd_DS >= wakeup_threshold) {
            cum_mptu_VS = 0.0;
            last_dormancy_transition_t = t;
            // After a wake-up the window still holds the winter's chilling, which could start a
            // new dormancy as soon as the lock ends. Disarming prevents this until the chilling
            // sum has fallen to the rearm ceiling.
            dormancy_armed = false;
            return "VS";
        }
        return "DS";
    }

    // The chilling of the trailing window, oldest hour first, step t excluded.
    const Step window = whole_hours(predormancy_period, "predormancy_period");
    double cdd_cumulated = 0.0;
    // With a window of 168 hours, step 200 sums hours 32 to 199. Early in the run the window is
    // cut at step 0, so fewer hours count.
    for (Step h = std::max<Step>(0, t - window); h < t; ++h)
        cdd_cumulated += chilling_degree_days[static_cast<std::size_t>(h)];

    if (!dormancy_armed && cdd_cumulated <= dormancy_rearm_ceiling) dormancy_armed = true;
    if (!disable_dormancy && dormancy_armed && !locked && cdd_cumulated >= dormancy_onset_threshold) {
        cum_mptu_VS = 0.0;
        cum_gdd_DS = 0.0;
        last_dormancy_transition_t = t;
        return "DS";
    }
    // The hour's MPTU are added after this test, so flowering starts one step after the sum
    // reaches the threshold: 279.5 plus 1.0 at step t gives "FS" at t + 1. From then on the sum
    // stands still and the stage stays "FS" until a dormancy clears it.
    if (cum_mptu_VS >= flowering_threshold) return "FS";
    cum_mptu_VS += mptu[i];
    return "VS";
}

DevelopmentResults OliveTreePhotothermalModel::calculate_development(std::span<const double> hour,
                                                                     std::span<const double> temperature,
                                                                     std::span<const double> sunrise,
                                                                     std::span<const double> sunset) {
    // The loop below indexes all four series up to input_size without further checks.
    check_weather(hour, temperature, sunrise, sunset);
    std::optional<Step> emergence = given_emergence_step();
    // Must come before the thresholds are looked up, because FixedThreshold holds a copy of the
    // value.
    shift_thresholds_at_emergence(emergence, "ES");

    const FixedThreshold es_threshold = fixed_threshold("ES");
    // Hides the member of the same name within this method. This one is the map's "VS" threshold
    // and sets the flowering step of the results, while the member decides in _calculate_stage
    // when "FS" begins.
    const FixedThreshold flowering_threshold = fixed_threshold(_get_flowering_stage());

    std::optional<Step> flowering;
    StagesReached stages;
    std::string previous_stage;
    std::string before_previous_stage;
    std::vector<std::pair<Step, std::int64_t>> full_cycles_completed;
    std::int64_t current_cycle = 0;
    YearsReached years_reached_calendar = {{0, 0}};
    int day_in_calendar_year = FIRST_CALENDAR_DAY;
    std::vector<Step> VS_tracker;
    std::vector<Step> FS_tracker;
    std::vector<Step> DS_tracker;
    // The VS_tracker with the first season, begun at emergence, kept in
    // front: the k-th flowering ends the k-th season, so the period lengths
    // pair these entries and not the tracker's.
    std::vector<Step> season_starts;
    const auto n = static_cast<std::size_t>(input_size);
    std::vector<double> cumulative_thermal(n, 0.0);
    std::vector<double> chilling_degree_days(n, 0.0);

    for (Step t = 0; t < input_size; ++t) {
        const auto i = static_cast<std::size_t>(t);
        const Step day = t / HOURS_PER_DAY;
        // Every year counts 365 days.
        if (t % HOURS_PER_DAY == 0) ++day_in_calendar_year;
        // Day 0 is counted as day 60 of the year, so year 1 begins at day index 306 and year 2 at
        // 306 + 365 = 671.
        if (day_in_calendar_year == 366) {
            years_reached_calendar.emplace_back(day, years_reached_calendar.back().second + 1);
            day_in_calendar_year = 1;
        }

        Thrm_cost_heat_stress[i] = _calculate_heat_str(temperature[i]);
        Thrm[i] = _calculate_thermal(temperature[i]);
        // The stage of this hour is not known yet, so the previous one decides. The hour in which
        // dormancy begins still adds its thermal time, and the hour of waking does not.
        if (t == 0) cumulative_thermal[0] = Thrm[0];
        else if (development_stage[i - 1] == "DS") cumulative_thermal[i] = cumulative_thermal[i - 1];
        else cumulative_thermal[i] = cumulative_thermal[i - 1] + Thrm[i];
        chilling_degree_days[i] = _calculate_chilling(temperature[i]);

        if (!emergence && es_threshold.reached(cumulative_thermal[i])) emergence = t;
        // With a given emergence step the hours before it are skipped as well; they keep only
        // thermal time, heat cost and chilling.
        if (!emergence || t < *emergence) continue;

        Phot[i] = _calculate_photoperiod(hour[i], sunrise[i], sunset[i]);
        mptu[i] = _calculate_mptu(t);
        cumulative_mptu[i] = t == 0 ? mptu[0] : cumulative_mptu[i - 1] + mptu[i];
        // Reads mptu[i], so the MPTU of the hour must be stored first.
        const std::string stage = _calculate_stage(t, chilling_degree_days, previous_stage);
        development_stage[i] = stage;

        if (stage == "VS" && previous_stage == "DS") {
            // The cumulative MPTU counts from the last wake-up.
            cumulative_mptu[i] = 0.0;
            // Dormancy is the previous stage here, so this is the stage before it. FS, DS, VS
            // completes a cycle; VS, DS, VS does not.
            if (before_previous_stage == "FS") {
                ++current_cycle;
                full_cycles_completed.emplace_back(day, current_cycle);
            }
        }
        if (stage != previous_stage) {
            if (previous_stage.empty() && stage == "VS") {
                season_starts.push_back(day);
            } else if (previous_stage == "DS" && stage == "VS") {
                VS_tracker.push_back(day);
                season_starts.push_back(day);
            } else if (previous_stage == "VS" && stage == "FS") {
                FS_tracker.push_back(day);
            } else if (previous_stage == "VS" && stage == "DS") {
                // A dormancy without flowering: that season does not count.
                if (!VS_tracker.empty()) VS_tracker.pop_back();
                if (!season_starts.empty()) season_starts.pop_back();
            } else if (previous_stage == "FS" && stage == "DS") {
                DS_tracker.push_back(day);
            }
            stages.emplace_back(t, stage);
            before_previous_stage = previous_stage;
            previous_stage = stage;
        }
        // Tested after the reset at wake-up, and only until the first hit, so later seasons leave
        // the flowering step alone.
        if (!flowering && flowering_threshold.reached(cumulative_mptu[i])) flowering = t;
    }

    std::cout << "VS_tracker: " << list_text(VS_tracker) << "\n";
    std::cout << "FS_tracker: " << list_text(FS_tracker) << "\n";
    std::cout << "DS_tracker: " << list_text(DS_tracker) << "\n";
    std::vector<Step> VSlength;
    std::vector<Step> FSlength;
    std::vector<Step> DSlength;
    const std::size_t a = std::max({season_starts.size(), FS_tracker.size(), DS_tracker.size()});
    // Leaves out the first season, and with k + 2 <= a also the last one, which may be unfinished:
    // with four entries in each list, k takes the values 1 and 2.
    for (std::size_t k = 1; k + 2 <= a && k < season_starts.size() && k < FS_tracker.size() && k < DS_tracker.size();
         ++k) {
        VSlength.push_back(FS_tracker[k] - season_starts[k]);
        FSlength.push_back(DS_tracker[k] - FS_tracker[k]);
        // The dormancy before season k began when flowering k - 1 ended. If flowering ended on day
        // 250 and the season began on day 340, the length is 90 days.
        DSlength.push_back(season_starts[k] - DS_tracker[k - 1]);
    }
    std::cout << "vegetative stage periods: " << list_text(VSlength) << "\n";
    std::cout << "flowering stage periods: " << list_text(FSlength) << "\n";
    std::cout << "dormancy stage periods: " << list_text(DSlength) << "\n";
    std::cout << "vegetative stage average period: " << average_text(VSlength) << "\n";
    std::cout << "flowering stage average period: " << average_text(FSlength) << "\n";
    std::cout << "dormancy stage average period: " << average_text(DSlength) << "\n";
    std::cout << "stages reached: " << stages_text(stages) << "\n";
    std::cout << "full_cycles_completed: " << pairs_text(full_cycles_completed) << "\n";
    std::cout << "calendar years reached: " << pairs_text(years_reached_calendar) << std::endl;

    // Both lists are moved from here, so the printing above has to come first.
    return make_results(emergence, flowering, std::move(stages), std::move(cumulative_thermal),
                        std::move(years_reached_calendar));
}

}  // namespace sylvara
