/*
 * Holds the organs of one plant segment and derives their age, function and dimensions from
 * thermal time and biomass. The constructor lays all organs out in one array and all angles in
 * another, with offset tables marking where each kind begins. compute_all_allometry refreshes age,
 * functional flag and size for a time step, and the leaf, root and biomass queries read what it
 * last stored. Without allometry parameters the organs are left as they are, and
 * beta_expansion_law returns 1.
 */
#include "src/modules/topology/metamer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

#include "platform/core/errors.h"

#include "src/parameters/parameters.h"

namespace sylvara {

namespace {

// A given list is taken whole, whatever count says. Otherwise the angles are spread evenly round
// the circle: a count of 4 gives 0, 90, 180 and 270 degrees, and a count of zero or less adds
// nothing.
void append_angles(std::vector<double>& out, const std::vector<double>& given, int count) {
    if (!given.empty()) {
        out.insert(out.end(), given.begin(), given.end());
        return;
    }
    const int spread = count > 1 ? count : 1;
    for (int i = 0; i < count; ++i) out.push_back(360.0 * i / spread);
}

const char* py_bool(bool value) { return value ? "True" : "False"; }

double at_step(std::span<const double> series, int t) {
    // The sign is tested before the cast, which would turn a negative step into a huge index.
    if (t < 0 || static_cast<std::size_t>(t) >= series.size()) {
        throw platform::IndexError("step " + std::to_string(t) + " is outside the cumulative thermal time of " +
                                   std::to_string(series.size()) + " steps");
    }
    return series[static_cast<std::size_t>(t)];
}

}  // namespace

double beta_normalization(double bt_n, double bt_p) {
    // Few distinct shape pairs exist in a run, so a linear table beats a map.
    // Per thread, so that two runs on two threads never race on it.
    thread_local std::vector<std::tuple<double, double, double>> table;
    for (const auto& [n, p, value] : table) {
        // The shapes are compared exactly, so a pair that differs in the last bit gets an entry of
        // its own.
        if (n == bt_n && p == bt_p) return value;
    }
    const double value = std::beta(bt_n, bt_p);
    table.emplace_back(bt_n, bt_p, value);
    return value;
}

Metamer::Metamer(const MetamerSpec& spec)
    : creation_time(spec.creation_time),
      physiological_age(spec.physiological_age),
      position_on_axis(spec.position_on_axis),
      has_internode(spec.has_internode),
      has_root(spec.has_root),
      n_leaves(spec.n_leaves),
      n_female_flowers(spec.n_female_flowers),
      n_male_flowers(spec.n_male_flowers),
      n_axillary_stems(spec.n_axillary_stems),
      axillary_stem_angles(spec.axillary_stem_angles.value_or(AxisAngles{})),
      coordinates(spec.coordinates.value_or(Coordinates{})) {
    // The offsets below are 32-bit.
    if (organ_total(spec) > std::numeric_limits<std::uint32_t>::max()) {
        throw platform::ValueError("A metamer cannot hold " + std::to_string(organ_total(spec)) + " organs");
    }
    append_angles(angles_, spec.leaf_angles, n_leaves);
    // Taken from the buffer's size and not from n_leaves, since a given list may have another
    // length.
    angle_offset_[1] = static_cast<std::uint32_t>(angles_.size());
    append_angles(angles_, spec.female_flower_angles, n_female_flowers);
    angle_offset_[2] = static_cast<std::uint32_t>(angles_.size());
    append_angles(angles_, spec.male_flower_angles, n_male_flowers);
    angle_offset_[3] = static_cast<std::uint32_t>(angles_.size());

    const std::array<std::uint32_t, N_ORGAN_TYPES> counts = organ_counts(spec);
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < N_ORGAN_TYPES; ++i) {
        // Each type's organs fill the range from its own offset up to the next one. Counts of 2, 2
        // and 1 give offsets 0, 2 and 4, and the closing entry after the loop marks the end of the
        // last type.
        organ_offset_[i] = total;
        total += counts[i];
    }
    organ_offset_[N_ORGAN_TYPES] = total;
    organs_.resize(total);
}

// Each leaf yields one blade and one petiole, an internode brings one layer with it and a root one
// root layer. Negative counts become 0, which keeps them from wrapping to huge unsigned values.
std::array<std::uint32_t, N_ORGAN_TYPES> Metamer::organ_counts(const MetamerSpec& spec) {
    const auto clamp_count = [](int n) { return n > 0 ? static_cast<std::uint32_t>(n) : 0u; };
    std::array<std::uint32_t, N_ORGAN_TYPES> counts{};
    counts[organ_index(OrganType::BLADE)] = clamp_count(spec.n_leaves);
    counts[organ_index(OrganType::PETIOLE)] = clamp_count(spec.n_leaves);
    counts[organ_index(OrganType::INTERNODE)] = spec.has_internode ? 1 : 0;
    counts[organ_index(OrganType::FEMALE_FLOWER)] = clamp_count(spec.n_female_flowers);
    counts[organ_index(OrganType::MALE_FLOWER)] = clamp_count(spec.n_male_flowers);
    counts[organ_index(OrganType::LAYER)] = spec.has_internode ? 1 : 0;
    counts[organ_index(OrganType::ROOT)] = spec.has_root ? 1 : 0;
    // Only the metamer at position 0 of an axis of physiological age 1 carries a cotyledon.
    counts[organ_index(OrganType::COTYLEDON)] = (spec.physiological_age == 1 && spec.position_on_axis == 0) ? 1 : 0;
    counts[organ_index(OrganType::ROOT_LAYER)] = spec.has_root ? 1 : 0;
    return counts;
}

std::int64_t Metamer::organ_total(const MetamerSpec& spec) {
    std::int64_t total = 0;
    for (std::uint32_t count : organ_counts(spec)) total += count;
    return total;
}

void Metamer::load_topology_parameters(const TopologyParameters& topology_params) {
    n_si = topology_params.n_si;
    kp_si = topology_params.kp_si;
}

double Metamer::get_thermal_age_since_creation(int t, std::span<const double> cum_thermal_time) const {
    // Returns before any lookup, so the series need not reach the creation step yet. Later the age
    // is a difference of running sums: 150 now and 120 at creation give 30.
    if (t <= creation_time) return 0.0;
    return at_step(cum_thermal_time, t) - at_step(cum_thermal_time, creation_time);
}

// Cotyledons count as leaf area along with the blades. The sizes are those of the last allometry
// call.
double Metamer::get_total_leaf_area() const {
    double area = 0.0;
    for (const OrganState& organ : organs(OrganType::BLADE)) {
        if (organ.is_functional) area += organ.size;
    }
    for (const OrganState& organ : organs(OrganType::COTYLEDON)) {
        if (organ.is_functional) area += organ.size;
    }
    return area;
}

int Metamer::get_living_leaf_count() const {
    int count = 0;
    for (const OrganState& organ : organs(OrganType::BLADE)) count += organ.is_functional ? 1 : 0;
    for (const OrganState& organ : organs(OrganType::COTYLEDON)) count += organ.is_functional ? 1 : 0;
    return count;
}

int Metamer::get_living_root_count() const {
    int count = 0;
    for (const OrganState& organ : organs(OrganType::ROOT)) count += organ.is_functional ? 1 : 0;
    return count;
}

int Metamer::get_living_fflowers_count() const { return static_cast<int>(organ_count(OrganType::FEMALE_FLOWER)); }

double Metamer::get_total_biomass() const {
    double total = 0.0;
    for (const OrganState& organ : organs_) {
        if (organ.is_functional) total += organ.biomass;
    }
    return total;
}

// Relative expansion rate at an organ's thermal age, as a beta density over 0 to t_exp whose
// integral is 1. With both shapes 2, t_exp 100 and an effective age of 50, it is 0.5 * 0.5 / (1/6
// * 100) = 0.015.
double Metamer::beta_expansion_law(OrganType organ_type, double thermal_age, double accumulated_thermal_cost) const {
    if (allometry_params_ == nullptr) return 1.0;
    const OrganParameters& params = allometry_params_->get_params(organ_type);
    const double t_exp = params.t_exp;
    const double effective_age = thermal_age + accumulated_thermal_cost;
    // The cost makes the organ older, so stress ends its expansion sooner, but cost alone cannot
    // start it: the plain age must be above 0.
    if (thermal_age <= 0 || effective_age > t_exp) return 0.0;
    const double x = effective_age / t_exp;
    // Both ends are excluded because a shape below 1 would give a negative exponent and an
    // infinite rate there.
    if (x <= 0 || x >= 1) return 0.0;
    const double normalization_coeff = beta_normalization(params.bt_n, params.bt_p);
    return std::pow(x, params.bt_n - 1) * std::pow(1 - x, params.bt_p - 1) / (normalization_coeff * t_exp);
}

void Metamer::compute_organ_allometry(OrganType organ_type, int current_t, std::span<const double> cum_thermal_time,
                                      const StageList& stages_reached, FlowerAging flower_aging) {
    if (allometry_params_ == nullptr) return;
    const OrganParameters& params = allometry_params_->get_params(organ_type);
    std::span<OrganState> list = organs(organ_type);
    if (list.empty()) return;

    const double cum_now = at_step(cum_thermal_time, current_t);
    double thermal_age = 0.0;
    const bool flower = organ_type == OrganType::FEMALE_FLOWER || organ_type == OrganType::MALE_FLOWER;
    if (flower && !flower_aging.after_dormancy) {
        // A flower on a metamer created after flowering began ages from the metamer's own
        // creation.
        const int onset = std::max(flower_aging.flowering_step, creation_time);
        if (current_t >= onset) thermal_age = cum_now - at_step(cum_thermal_time, onset) - params.t_delay;
    } else if (flower) {
        // A flower ages only in the flowering stage that follows exactly one
        // dormancy begun since its metamer was created.
        const std::string* current_stage = nullptr;
        int t_onset = 0;
        int n_ds = 0;
        for (const auto& [step, stage] : stages_reached) {
            // Relies on the list being in step order. After the loop, current_stage and t_onset
            // describe the latest stage begun by current_t.
            if (step > current_t) break;
            current_stage = &stage;
            t_onset = static_cast<int>(step);
            if (step >= creation_time && stage == "DS") ++n_ds;
        }
        // For a metamer created at step 100 with DS at 500, VS at 900 and FS at 1200, the age
        // counts from 1200. After a second DS at 2000, n_ds is 2 and the age stays 0 in later
        // flowerings.
        if (current_stage != nullptr && *current_stage == "FS" && n_ds == 1) {
            thermal_age = cum_now - at_step(cum_thermal_time, t_onset) - params.t_delay;
        }
    } else if (static_cast<std::int64_t>(current_t) >
               static_cast<std::int64_t>(creation_time) + params.t_delay) {  // no wrap on a large delay
        thermal_age = cum_now - at_step(cum_thermal_time, creation_time) - params.t_delay;
    }

    const bool segment =
        organ_type == OrganType::PETIOLE || organ_type == OrganType::INTERNODE || organ_type == OrganType::ROOT;
    for (OrganState& organ : list) {
        organ.age = thermal_age;
        // An age of exactly 0 stands for an organ that has not started, so it is not functional,
        // and neither is one older than tu_o.
        organ.is_functional = !organ.is_aborted && !(thermal_age == 0 || thermal_age > params.tu_o);
        // Age and function are already updated here, but an organ without biomass keeps the
        // dimensions it had.
        if (organ.biomass <= 0) continue;
        if (segment) {
            const double volume = organ.biomass / params.density;
            const double radius = params.a_a / 2;
            organ.size = volume;
            // Length of a cylinder of diameter a_a holding the volume: a volume of 20 and a_a of 2
            // give 20 / pi = 6.37.
            organ.length = volume / (std::numbers::pi * radius * radius);
            organ.section_area = std::numbers::pi * params.a_a * params.a_a;
        } else {
            organ.size = organ.biomass / params.density;
        }
    }
}

void Metamer::compute_all_allometry(int current_t, std::span<const double> cum_thermal_time,
                                    const StageList& stages_reached, FlowerAging flower_aging) {
    for (OrganType type : ALL_ORGAN_TYPES)
        compute_organ_allometry(type, current_t, cum_thermal_time, stages_reached, flower_aging);
    if (allometry_params_ == nullptr) {
        // Without parameters there is no t_exp to compare with, so expansion is taken as still
        // pending.
        has_pending_expansion = true;
        return;
    }
    has_pending_expansion = false;
    // Must follow the loop above, which sets the ages read here. One organ younger than its type's
    // t_exp is enough to keep the flag; an age equal to t_exp counts as finished. Aborted organs
    // are tested like the others.
    for (OrganType type : PRUNABLE_ORGAN_TYPES) {
        const double t_exp = allometry_params_->get_params(type).t_exp;
        for (const OrganState& organ : organs(type)) {
            if (organ.age < t_exp) {
                has_pending_expansion = true;
                return;
            }
        }
    }
}

std::string Metamer::to_string() const {
    // The text ends with the root flag, without a closing parenthesis.
    return "Metamer(t=" + std::to_string(creation_time) + ", p=" + std::to_string(physiological_age) +
           ", pos=" + std::to_string(position_on_axis) + ", leaves=" + std::to_string(n_leaves) +
           ", branches: " + std::to_string(n_axillary_stems) + ", f flowers:" + std::to_string(n_female_flowers) +
           ", m flowers = " + std::to_string(n_male_flowers) + ", has internode " + py_bool(has_internode) +
           ", has root = " + py_bool(has_root);
}

}  // namespace sylvara
