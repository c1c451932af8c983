#pragma once
// One growth unit of the plant: its place in the architecture, its organs by
// type, its axis angles and coordinates, and the expansion law and allometry
// of its organs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/modules/topology/organ_type.h"

namespace sylvara {

struct AllometryParameters;
struct TopologyParameters;

// Orientation of a metamer's own segment, in degrees: theta is the elevation
// above the soil plane (90 up, 270 down), azimut the heading within it.
struct AxisAngles {
    double azimut = 0.0;
    double theta = 0.0;
    friend bool operator==(const AxisAngles&, const AxisAngles&) = default;
};

// Cylindrical coordinates of the distal end of the segment.
struct Coordinates {
    double radius = 0.0;
    double azimut = 0.0;
    double altitude = 0.0;
    friend bool operator==(const Coordinates&, const Coordinates&) = default;
};

// The stages reached by the development run: (step, stage name) in step
// order; the same type as the development results hold.
using StageList = std::vector<std::pair<std::int64_t, std::string>>;

// When flowers start to age. The olive tree's flowers age only in the
// flowering that follows exactly one dormancy begun since their metamer was
// made (its chilling cycle). A crop without a dormancy cycle never passes a
// dormancy, so its flowers age from its flowering step on, or from their own
// creation when that is later.
struct FlowerAging {
    bool after_dormancy = true;
    int flowering_step = 0;  // on the grid of the steps; used without dormancy

    static FlowerAging after_one_dormancy() { return {}; }
    static FlowerAging from_flowering(int step) { return {false, step}; }
};

// Constructor arguments; only creation_time is required.
struct MetamerSpec {
    int creation_time = 0;
    int n_leaves = 1;
    int n_female_flowers = 0;
    int n_male_flowers = 0;
    int n_axillary_stems = 0;
    bool has_root = false;
    bool has_internode = true;
    std::vector<double> leaf_angles;
    std::vector<double> female_flower_angles;
    std::vector<double> male_flower_angles;
    std::optional<AxisAngles> axillary_stem_angles;
    int physiological_age = 1;
    int position_on_axis = 1;
    std::optional<Coordinates> coordinates;
};

class Metamer {
public:
    explicit Metamer(const MetamerSpec& spec);

    // The organs a metamer built from `spec` holds, by type, and in all:
    // known before anything is allocated.
    static std::array<std::uint32_t, N_ORGAN_TYPES> organ_counts(const MetamerSpec& spec);
    static std::int64_t organ_total(const MetamerSpec& spec);

    // Structure: fixed after construction.
    int creation_time;
    int physiological_age;
    int position_on_axis;
    bool has_internode;
    bool has_root;
    int n_leaves;
    int n_female_flowers;
    int n_male_flowers;
    int n_axillary_stems;

    AxisAngles axillary_stem_angles;
    Coordinates coordinates;
    bool has_pending_expansion = true;
    double n_si = 5.0;
    double kp_si = 0.8;

    std::span<const double> leaf_angles() const { return angles_span(0); }
    std::span<const double> female_flower_angles() const { return angles_span(1); }
    std::span<const double> male_flower_angles() const { return angles_span(2); }

    // The organs of one type, in their stored order; the records themselves.
    std::span<OrganState> organs(OrganType type) {
        return {organs_.data() + organ_offset_[organ_index(type)], organ_count(type)};
    }
    std::span<const OrganState> organs(OrganType type) const {
        return {organs_.data() + organ_offset_[organ_index(type)], organ_count(type)};
    }
    std::size_t organ_count(OrganType type) const {
        const std::size_t i = organ_index(type);
        return static_cast<std::size_t>(organ_offset_[i + 1] - organ_offset_[i]);
    }
    // Every organ, grouped by type in declaration order.
    std::span<OrganState> all_organs() { return organs_; }
    std::span<const OrganState> all_organs() const { return organs_; }

    const AllometryParameters* allometry_params() const { return allometry_params_; }
    void load_allometry_parameters(const AllometryParameters& allometry_params) {
        allometry_params_ = &allometry_params;
    }
    void load_topology_parameters(const TopologyParameters& topology_params);

    double get_thermal_age_since_creation(int t, std::span<const double> cum_thermal_time) const;
    double get_total_leaf_area() const;
    int get_living_leaf_count() const;
    int get_living_root_count() const;
    int get_living_fflowers_count() const;
    double get_total_biomass() const;

    // Share of an organ's whole expansion that falls on one degree day.
    double beta_expansion_law(OrganType organ_type, double thermal_age, double accumulated_thermal_cost) const;
    // An aborted organ stays non-functional whatever its age.
    void compute_organ_allometry(OrganType organ_type, int current_t, std::span<const double> cum_thermal_time,
                                 const StageList& stages_reached, FlowerAging flower_aging = {});
    void compute_all_allometry(int current_t, std::span<const double> cum_thermal_time,
                               const StageList& stages_reached, FlowerAging flower_aging = {});

    std::string to_string() const;

private:
    std::span<const double> angles_span(int which) const {
        return {angles_.data() + angle_offset_[which], static_cast<std::size_t>(angle_offset_[which + 1] -
                                                                               angle_offset_[which])};
    }

    // One buffer for all organs and one for the three angle sequences keep a
    // metamer at two small allocations.
    std::vector<OrganState> organs_;
    std::array<std::uint32_t, N_ORGAN_TYPES + 1> organ_offset_{};
    std::vector<double> angles_;
    std::array<std::uint32_t, 4> angle_offset_{};
    const AllometryParameters* allometry_params_ = nullptr;
};

// B(bt_n, bt_p), memoised by the exact pair.
double beta_normalization(double bt_n, double bt_p);

}  // namespace sylvara
