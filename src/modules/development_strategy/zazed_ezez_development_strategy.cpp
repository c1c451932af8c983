#include "src/modules/development_strategy/zazed_ezez_development_strategy.h"

#include <cmath>
#include <iostream>
#include <numbers>
#include <string>

#include "platform/core/errors.h"
#include "src/parameters/parameters.h"

namespace sylvara {

namespace {

bool is_growing(std::string_view stage) { return stage == "VS" || stage == "FS"; }

constexpr double DEG = std::numbers::pi / 180.0;

// Floored remainder into [0, 360), truncated toward zero.
int normal_degrees(double angle) {
    double reduced = std::fmod(angle, 360.0);
    if (reduced < 0) reduced += 360.0;
    if (reduced >= 360.0) reduced -= 360.0;  // a tiny negative angle rounds up to 360
    return static_cast<int>(std::trunc(reduced));
}

}  // namespace

OliveTreeDevelopmentStrategy::OliveTreeDevelopmentStrategy(const TopologyParameters& topology_params,
                                                           const DevelopmentView& photothermal_results,
                                                           AllometryParameters* allometry_params,
                                                           int steps_per_day)
    : DevelopmentStrategy(topology_params, photothermal_results, allometry_params, steps_per_day) {
    if (allometry_params == nullptr) {
        throw platform::ValueError("OliveTreeDevelopmentStrategy needs the allometry parameters");
    }
    shoot_branching_delay_ = allometry_params->internode.t_delay;
    root_branching_delay_ = allometry_params->root.t_delay;
    const std::vector<double>* hourly = photothermal_results.hourly_mptu;
    if (steps_per_day_ == 24 && hourly != nullptr && hourly->size() == cumulative_mptu_.size()) {
        run_mptu_.resize(hourly->size());
        double total = 0.0;
        for (std::size_t i = 0; i < hourly->size(); ++i) run_mptu_[i] = total += (*hourly)[i];
    }
}

std::pair<std::string_view, int> OliveTreeDevelopmentStrategy::get_stage_and_year(int current_t) const {
    const std::string_view stage = stage_walk(current_t, "VS");
    // The calendar is kept in days; a step's day depends on the grid.
    const double day = static_cast<double>(current_t) / steps_per_day_;
    bool found = false;
    int year = 0;
    for (const auto& [day_index, year_number] : *photothermal_results_.years_reached) {
        if (static_cast<double>(day_index) > day) break;
        year = static_cast<int>(year_number);
        found = true;
    }
    if (!found) {
        throw platform::ValueError("No calendar year is known for step " + std::to_string(current_t) +
                                   ": the olive-tree strategy needs the years reached by the olive-tree "
                                   "photothermal model");
    }
    return {stage, year};
}

std::string_view OliveTreeDevelopmentStrategy::get_development_stage(int current_t) const {
    return get_stage_and_year(current_t).first;
}

double OliveTreeDevelopmentStrategy::elapsed_mptu(int t, const Metamer& metamer) const {
    const double elapsed = mptu(t) - mptu(metamer.creation_time);  // also checks both steps
    if (run_mptu_.empty()) return elapsed;
    return run_mptu_[static_cast<std::size_t>(t)] - run_mptu_[static_cast<std::size_t>(metamer.creation_time)];
}

bool OliveTreeDevelopmentStrategy::should_extend_main_axis(int t, const Metamer& metamer) {
    const int age = metamer.physiological_age;
    const int p = metamer.position_on_axis;
    const std::string_view stage = get_development_stage(t);
    const double elapsed = elapsed_mptu(t, metamer);
    if (p >= 0) {
        if (!is_growing(stage)) return false;
        if (p > age_entry_or(topology_params_.max_growth_units, age, 1)) return false;
        double threshold = age_entry_or(topology_params_.phyllochron, age, 0.0);
        if (p == 0) threshold = first_leaf_gdd;
        return !(elapsed < threshold);
    }
    const double threshold = age_entry_or(topology_params_.rhizochron, age, 0.0);
    if (threshold == 0) return false;
    if (-p >= age_entry_or(topology_params_.max_growth_units_roots, age, 1)) return false;
    return !(elapsed < threshold);
}

int OliveTreeDevelopmentStrategy::get_leaf_count(int t, int physiological_age, int position) {
    if (position < 0) return 0;
    if (!is_growing(get_development_stage(t))) return 0;
    if (position <= age_entry_or(topology_params_.max_growth_units, physiological_age, 1)) {
        return age_entry_or(topology_params_.leaves_per_gu, physiological_age, 1);
    }
    return 0;
}

FlowerCount OliveTreeDevelopmentStrategy::get_flower_count(int t, int, int) {
    (void)get_stage_and_year(t);  // fails, as every stage query does, without calendar years
    return {};
}

int OliveTreeDevelopmentStrategy::has_axillary_stem(int, int, int) { return 1; }

double OliveTreeDevelopmentStrategy::sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                                                 std::vector<double>& factors) {
    const bool juvenile = organ_type == OrganType::BLADE && metamer.physiological_age == 1 &&
                          metamer.position_on_axis >= 1 && metamer.position_on_axis <= n_juvenile_leaves;
    if (!juvenile) return shared_sink_strength_and_expansion(t, metamer, organ_type, factors);

    // The first blades of the main axis expand faster: ramp the shared blade
    // record's expansion time for this one call and always put it back.
    auto& blade = allometry_params_->blade;
    struct Restore {
        decltype(blade.t_exp)& field;
        decltype(blade.t_exp) saved;
        ~Restore() { field = saved; }
    } restore{blade.t_exp, blade.t_exp};
    const double configured = restore.saved;
    const double fraction = static_cast<double>(metamer.position_on_axis - 1) / n_juvenile_leaves;
    blade.t_exp = first_leaves_t_exp + fraction * (configured - first_leaves_t_exp);
    return shared_sink_strength_and_expansion(t, metamer, organ_type, factors);
}

bool OliveTreeDevelopmentStrategy::root_position_qualifies(int age, int p, int year) const {
    switch (age) {
        case 1:
            if (p == -2 || p == -3) return true;
            if ((p == -30 || p == -33) && year >= 3) return true;
            if (p == -60) return year >= 3;
            // Below the end position the lateral roots repeat every 60.
            return p < -60 && (p + 60) % 60 == 0;
        case 2: return p <= -60 && (p + 60) % 45 == 0;
        case 3: return p <= -30 && (p + 30) % 30 == 0;
        case 4: return p <= -15 && (p + 15) % 15 == 0;
        default: return false;
    }
}

bool OliveTreeDevelopmentStrategy::should_add_lateral_branches(int t, const Metamer& metamer) {
    const int a = metamer.physiological_age;
    const int p = metamer.position_on_axis;
    const auto [stage, year] = get_stage_and_year(t);
    if (!is_growing(stage)) return false;
    if (year <= 1) return false;
    if (year <= 4 && a == 2) return false;
    if (year <= 8 && a == 3) return false;
    const double elapsed = elapsed_mptu(t, metamer);
    if (p > 0) {
        int first = 0;
        int period = 0;
        switch (a) {
            case 1: first = 35, period = 20; break;
            case 2: first = 15, period = 15; break;
            case 3: first = 10, period = 10; break;
            case 4: first = 5, period = 5; break;
            default: return false;
        }
        if (p < first || (p - first) % period != 0) return false;
        const double threshold = age_entry_or(topology_params_.phyllochron, a, 0.0) * shoot_branching_delay_;
        return elapsed >= threshold;
    }
    const double rhizochron = age_entry_or(topology_params_.rhizochron, a, 0.0);
    if (rhizochron == 0) return false;
    if (!root_position_qualifies(a, p, year)) return false;
    return elapsed >= rhizochron * root_branching_delay_;
}

AxisAngles rotate_axis_direction(const AxisAngles& parent, double alpha, double omega) {
    const double theta_p = parent.theta * DEG;
    const double phi_p = parent.azimut * DEG;
    const double d[3] = {std::cos(theta_p) * std::cos(phi_p), std::cos(theta_p) * std::sin(phi_p), std::sin(theta_p)};
    double ref[3] = {std::cos(phi_p), std::sin(phi_p), 0.0};
    double k = ref[0] * d[0] + ref[1] * d[1] + ref[2] * d[2];
    if (std::fabs(k) > 0.99) {
        // A nearly horizontal parent: turn against the vertical instead.
        ref[0] = 0.0, ref[1] = 0.0, ref[2] = 1.0;
        k = d[2];
    }
    double e1[3] = {ref[0] - k * d[0], ref[1] - k * d[1], ref[2] - k * d[2]};
    const double norm = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& c : e1) c /= norm;
    const double e2[3] = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2], d[0] * e1[1] - d[1] * e1[0]};
    const double omega_rad = omega * DEG;
    const double alpha_rad = alpha * DEG;
    double d_new[3];
    for (int i = 0; i < 3; ++i) {
        const double n = std::cos(omega_rad) * e1[i] + std::sin(omega_rad) * e2[i];
        d_new[i] = std::cos(alpha_rad) * d[i] + std::sin(alpha_rad) * n;
    }
    const double elevation = std::atan2(d_new[2], std::sqrt(d_new[0] * d_new[0] + d_new[1] * d_new[1])) / DEG;
    const double heading = std::atan2(d_new[1], d_new[0]) / DEG;
    return {static_cast<double>(normal_degrees(heading)), static_cast<double>(normal_degrees(elevation))};
}

AxisAngles OliveTreeDevelopmentStrategy::define_axillary_axis_angles(int, const Metamer& parent_metamer, int branch) {
    double alpha = 0.0;
    double omega = 0.0;
    if (parent_metamer.has_internode) {
        alpha = 35;
        if (branch == 1) {
            omega = 180;
        } else if (branch >= 2) {
            std::cout << MORE_THAN_TWO_BRANCHES_MESSAGE << std::endl;
        }
    } else if (parent_metamer.has_root) {
        if (branch <= 1) {
            alpha = 35;
        } else {
            std::cout << MORE_THAN_TWO_BRANCHES_MESSAGE << std::endl;
        }
    }
    return rotate_axis_direction(parent_metamer.axillary_stem_angles, alpha, omega);
}

}  // namespace sylvara
