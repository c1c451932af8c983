/*
 * Decides from cumulative MPTU, the stages reached and per-age tables when an axis gets a new
 * metamer, which organs it bears and how strong a sink each organ type is. The constructor first
 * brings the flowering step and the heat-stress cost onto the simulation grid, so the later
 * queries count in the same steps. Axis extension keeps one emergence clock for shoots and one for
 * roots, shared by the metamers asked about, so its answers depend on the order of calls. Results
 * and parameters are held by reference or pointer and must outlive the strategy.
 */
#include "src/modules/development_strategy/development_strategy.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>

#include "platform/core/errors.h"
#include "src/parameters/parameters.h"

namespace sylvara {

namespace {

// Needs a non-null cumulative_mptu. 2400 hourly steps against 200 cumulative values give 2; equal
// lengths, or hourly_steps of 0, give 24.
int infer_steps_per_day(const DevelopmentView& results) {
    // On the day-and-night grid the driver replaces cumulative_mptu by its
    // period form while hourly_mptu stays hourly.
    if (results.hourly_steps != 0 && results.cumulative_mptu->size() != results.hourly_steps) return 2;
    return 24;
}

// Runs in the initialiser list ahead of the members that dereference these pointers, because
// photothermal_results_ is declared before them in the class. Declaring it after cumulative_mptu_
// would let a null pointer be dereferenced before the check.
const DevelopmentView& checked_view(const DevelopmentView& view) {
    if (view.cumulative_mptu == nullptr || view.stages_reached == nullptr || view.thermal_cost_heat_stress == nullptr ||
        view.years_reached == nullptr) {
        throw platform::ValueError("The development results given to the strategy are incomplete");
    }
    return view;
}

}  // namespace

DevelopmentStrategy::DevelopmentStrategy(const TopologyParameters& topology_params,
                                         const DevelopmentView& photothermal_results,
                                         AllometryParameters* allometry_params, int steps_per_day)
    : topology_params_(topology_params),
      photothermal_results_(checked_view(photothermal_results)),
      allometry_params_(allometry_params),
      cumulative_mptu_(*photothermal_results.cumulative_mptu),
      development_stages_(*photothermal_results.stages_reached),
      steps_per_day_(steps_per_day > 0 ? steps_per_day : infer_steps_per_day(photothermal_results)),
      flowering_time_(static_cast<int>(photothermal_results.flowering_timestep)) {
    // A zero or negative argument has already been replaced by the inferred grid, so only an
    // explicit value such as 12 fails here.
    if (steps_per_day_ != 24 && steps_per_day_ != 2) {
        throw platform::ValueError("steps_per_day must be 24 (hourly grid) or 2 (day-and-night grid), not " +
                                   std::to_string(steps_per_day_));
    }
    // The flowering step and the heat-stress cost stay on the hour grid;
    // on the day-and-night grid bring them onto the periods the other steps
    // count in (a period is taken as twelve hours for the cost).
    const auto& cost = *photothermal_results.thermal_cost_heat_stress;
    // hourly[i] is the cost of the steps before i, with a leading zero: costs 1, 2, 3 become 0, 1,
    // 3, 6. The difference of two entries then gives the cost of a span.
    std::vector<double> hourly(cost.size() + 1, 0.0);
    for (std::size_t i = 0; i < cost.size(); ++i) hourly[i + 1] = hourly[i] + cost[i];
    if (steps_per_day_ == 24) {
        cum_thermal_cost_heat_stress_ = std::move(hourly);
    } else {
        // Integer division drops the hour within the day: flowering at hour 1210 falls on day 50
        // and becomes period 100, the first of that day's two.
        flowering_time_ = 2 * (flowering_time_ / 24);
        const std::size_t periods = cumulative_mptu_.size();
        cum_thermal_cost_heat_stress_.resize(periods + 1);
        for (std::size_t p = 0; p <= periods; ++p) {
            // Period p starts at hour 12p, so period 3 reads the sum before hour 36. Periods
            // beyond the cost series keep its final total.
            cum_thermal_cost_heat_stress_[p] = hourly[std::min(12 * p, cost.size())];
        }
    }
}

double DevelopmentStrategy::get_accumulated_thermal_cost(int t, const Metamer& metamer) const {
    // Two reads of the prefix sums: cheaper than any per-step memo would be,
    // and the same value for every call with the same step and metamer.
    const int last_idx = static_cast<int>(cum_thermal_cost_heat_stress_.size()) - 1;
    const int t_idx = std::clamp(t, 0, last_idx);
    const int c_idx = std::clamp(metamer.creation_time, 0, last_idx);
    // The floor covers a metamer whose creation step lies after t, where the difference can be
    // negative.
    return std::max(0.0, cum_thermal_cost_heat_stress_[static_cast<std::size_t>(t_idx)] -
                             cum_thermal_cost_heat_stress_[static_cast<std::size_t>(c_idx)]);
}

void DevelopmentStrategy::throw_step_outside(int t) const {
    throw platform::IndexError("step " + std::to_string(t) + " is outside the cumulative MPTU series of " +
                               std::to_string(cumulative_mptu_.size()) + " steps");
}

// The thermal cost is taken once, since it depends on the metamer's creation step and not on the
// organ. Organs that are not functional are skipped, so an index into factors is not an index into
// the organ list.
double DevelopmentStrategy::sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                                        std::vector<double>& factors) {
    factors.clear();
    if (allometry_params_ == nullptr) {
        throw platform::ValueError("The development strategy has no allometry parameters to give sink strengths");
    }
    const double sink_strength = allometry_params_->get_sink_strength(organ_type, metamer.physiological_age);
    const double cost = get_accumulated_thermal_cost(t, metamer);
    for (const OrganState& organ : metamer.organs(organ_type)) {
        if (organ.is_functional) factors.push_back(metamer.beta_expansion_law(organ_type, organ.age, cost));
    }
    return sink_strength;
}

std::pair<double, std::vector<double>> DevelopmentStrategy::get_sink_strength_and_expansion(int t,
                                                                                            const Metamer& metamer,
                                                                                            OrganType organ_type) {
    std::vector<double> factors;
    const double sink_strength = sink_strength_and_expansion(t, metamer, organ_type, factors);
    return {sink_strength, std::move(factors)};
}

// Relies on stages in ascending step order, as the walk stops at the first later one. With stages
// at steps 10 and 500, step 500 gives the second, step 499 the first and step 9 gives initial.
std::string_view DevelopmentStrategy::stage_walk(int current_t, std::string_view initial) const {
    std::string_view stage = initial;
    for (const auto& [step, name] : development_stages_) {
        if (step > current_t) break;
        stage = name;
    }
    return stage;
}

// A yes based on elapsed MPTU also restarts the shoot or root clock at t. With a positive
// interval, other metamers of that kind then get no for the same step, and so does the same
// metamer if asked again.
bool DevelopmentStrategy::should_extend_main_axis(int t, const Metamer& metamer) {
    const int age = metamer.physiological_age;
    const auto* max_units = find_age(topology_params_.max_growth_units, age);
    if (max_units == nullptr) {
        throw platform::KeyError("max_growth_units has no entry for physiological age " + std::to_string(age));
    }
    const bool position_ok = metamer.position_on_axis < *max_units;
    if (t < 0 || static_cast<std::size_t>(t) >= cumulative_mptu_.size()) throw_step_outside(t);
    if (metamer.position_on_axis < 0) {
        const double rhizochron = age_entry_or(topology_params_.rhizochron, age, 0.0);
        // A zero or missing rhizochron means no root extension; without this test a zero interval
        // would count as elapsed at once.
        if (rhizochron == 0) return false;
        if (mptu(t) - mptu(last_rhizomer_emergence_t_) >= rhizochron) {
            last_rhizomer_emergence_t_ = t;
            return true;
        }
        return false;
    }
    if (!position_ok) return false;
    double phyllochron = age_entry_or(topology_params_.phyllochron, age, 0.0);
    // Position 1 waits only a fifth of the interval: a phyllochron of 50 becomes 10.
    if (metamer.position_on_axis == 1) phyllochron *= 0.2;
    if (phyllochron == 0) return false;
    if (t >= flowering_time_) return false;
    if (mptu(t) - mptu(last_phytomer_emergence_t_) >= phyllochron) {
        last_phytomer_emergence_t_ = t;
        return true;
    }
    return false;
}

int DevelopmentStrategy::get_leaf_count(int, int physiological_age, int position) {
    if (position < 0) return 0;  // racinomers bear no leaves
    return age_entry_or(topology_params_.leaves_per_gu, physiological_age, 1);
}

FlowerCount DevelopmentStrategy::get_flower_count(int, int physiological_age, int position) {
    if (position < 0) return {};  // nor flowers
    return {static_cast<int>(age_entry_or(topology_params_.female_flowers_per_gu, physiological_age, 0)),
            static_cast<int>(age_entry_or(topology_params_.male_flowers_per_gu, physiological_age, 0))};
}

bool DevelopmentStrategy::has_internode(int, int, int position) { return position >= 0; }

bool DevelopmentStrategy::has_root(int, int, int position) { return position < 0; }

int DevelopmentStrategy::has_axillary_stem(int, int, int) { return 0; }

// --- default strategy ---

std::string_view DefaultDevelopmentStrategy::get_development_stage(int current_t) const {
    return stage_walk(current_t, "VE");
}

double DefaultDevelopmentStrategy::sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                                               std::vector<double>& factors) {
    double sink_strength = DevelopmentStrategy::sink_strength_and_expansion(t, metamer, organ_type, factors);
    // The blade of the main stem's first phytomer is a weaker sink.
    if (organ_type == OrganType::BLADE && metamer.physiological_age == 1 && metamer.position_on_axis == 1) {
        sink_strength /= 5;
    }
    return sink_strength;
}

bool DefaultDevelopmentStrategy::should_add_lateral_branches(int, const Metamer&) { return false; }

namespace {

// One turn is enough for angles from -360 to 719, which covers a parent angle of 0 to 359 shifted
// by 35 either way.
int wrap_once(int angle) {
    if (angle > 359) return angle - 360;
    if (angle < 0) return angle + 360;
    return angle;
}

}  // namespace

// On an internode parent, branch 0 turns the azimut by +35 and branch 1 by -35, so azimut 10 with
// branch 1 gives -25, wrapped to 335. On a root parent both turn by +35. A higher branch number
// prints the message but still gets angles: those of branch 0 on an internode parent, the parent's
// own on a root.
AxisAngles DefaultDevelopmentStrategy::define_axillary_axis_angles(int, const Metamer& parent_metamer, int branch) {
    double alpha = 0.0;
    double omega = 0.0;
    if (parent_metamer.has_internode) {
        alpha = 35;
        if (branch == 1) {
            omega = 180;
        } else if (branch != 0) {
            std::cout << MORE_THAN_TWO_BRANCHES_MESSAGE << std::endl;
        }
    } else if (parent_metamer.has_root) {
        if (branch == 0 || branch == 1) {
            alpha = 35;
        } else {
            std::cout << MORE_THAN_TWO_BRANCHES_MESSAGE << std::endl;
        }
    }
    const double omega_rad = omega * std::numbers::pi / 180.0;
    const int azimut =
        wrap_once(static_cast<int>(std::trunc(parent_metamer.axillary_stem_angles.azimut + alpha * std::cos(omega_rad))));
    const int theta =
        wrap_once(static_cast<int>(std::trunc(parent_metamer.axillary_stem_angles.theta + alpha * std::sin(omega_rad))));
    return {static_cast<double>(azimut), static_cast<double>(theta)};
}

}  // namespace sylvara
