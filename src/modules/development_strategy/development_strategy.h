#pragma once
// The rules of organ initiation and growth that the plant topology model asks
// at every step, behind one interface, with the rules the crops share.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/modules/topology/metamer.h"

namespace sylvara {

struct AllometryParameters;
struct TopologyParameters;
struct DevelopmentResults;

// What the strategies read of the run's development results: the record's
// own series, referred to, not copied.
struct DevelopmentView {
    const std::vector<double>* cumulative_mptu = nullptr;
    const StageList* stages_reached = nullptr;
    std::int64_t flowering_timestep = 0;
    const std::vector<double>* thermal_cost_heat_stress = nullptr;
    const std::vector<std::pair<std::int64_t, std::int64_t>>* years_reached = nullptr;
    // MPTU of each hour step; optional.
    const std::vector<double>* hourly_mptu = nullptr;
    // Length of the hourly series; tells the day-and-night grid, on which
    // cumulative_mptu is shorter.
    std::size_t hourly_steps = 0;

    static DevelopmentView of(const DevelopmentResults& results);
};

// Flowers of a new metamer.
struct FlowerCount {
    int female = 0;
    int male = 0;
    friend bool operator==(const FlowerCount&, const FlowerCount&) = default;
};

class DevelopmentStrategy {
public:
    // `steps_per_day` is the simulation grid's: 24 on the hourly grid, 2 on
    // the day-and-night grid; 0 tells it from the results (the driver turns
    // cumulative_mptu into periods on the day-and-night grid only).
    DevelopmentStrategy(const TopologyParameters& topology_params, const DevelopmentView& photothermal_results,
                        AllometryParameters* allometry_params = nullptr, int steps_per_day = 0);
    DevelopmentStrategy(const TopologyParameters& topology_params, const DevelopmentResults& photothermal_results,
                        AllometryParameters* allometry_params = nullptr, int steps_per_day = 0)
        : DevelopmentStrategy(topology_params, DevelopmentView::of(photothermal_results), allometry_params,
                              steps_per_day) {}
    virtual ~DevelopmentStrategy() = default;
    DevelopmentStrategy(const DevelopmentStrategy&) = delete;
    DevelopmentStrategy& operator=(const DevelopmentStrategy&) = delete;

    // Sink strength of the type and one expansion factor per functional
    // organ of that type, in the metamer's order. The factors are written into
    // `factors` (cleared first) so the demand loop can reuse one buffer.
    virtual double sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                               std::vector<double>& factors);
    std::pair<double, std::vector<double>> get_sink_strength_and_expansion(int t, const Metamer& metamer,
                                                                           OrganType organ_type);

    virtual std::string_view get_development_stage(int current_t) const = 0;
    virtual bool should_extend_main_axis(int t, const Metamer& metamer);
    virtual bool should_add_lateral_branches(int t, const Metamer& metamer) = 0;
    virtual int get_leaf_count(int t, int physiological_age, int position);
    virtual FlowerCount get_flower_count(int t, int physiological_age, int position);
    virtual bool has_internode(int t, int physiological_age, int position);
    virtual bool has_root(int t, int physiological_age, int position);
    virtual int has_axillary_stem(int t, int physiological_age, int position);
    virtual AxisAngles define_axillary_axis_angles(int t, const Metamer& parent_metamer, int branch) = 0;

    // When the flowers of the crop start to age: from the flowering step on,
    // for a crop without a dormancy cycle.
    virtual FlowerAging flower_aging() const { return FlowerAging::from_flowering(flowering_time_); }

    // The step of stage R1, for strategies that abort surplus female flowers.
    std::optional<int> r1_time;

    const TopologyParameters& topology_params() const { return topology_params_; }
    const DevelopmentView& photothermal_results() const { return photothermal_results_; }
    AllometryParameters* allometry_params() const { return allometry_params_; }
    const std::vector<double>& cumulative_mptu() const { return cumulative_mptu_; }
    const StageList& development_stages() const { return development_stages_; }
    int flowering_time() const { return flowering_time_; }
    int steps_per_day() const { return steps_per_day_; }
    int last_phytomer_emergence_t() const { return last_phytomer_emergence_t_; }
    int last_rhizomer_emergence_t() const { return last_rhizomer_emergence_t_; }

    // Heat-stress thermal cost since the metamer's creation, up to but not
    // including step t.
    double get_accumulated_thermal_cost(int t, const Metamer& metamer) const;

protected:
    // The stage of a step by walking the stages reached from `initial`.
    std::string_view stage_walk(int current_t, std::string_view initial) const;
    double mptu(int t) const {
        if (t < 0 || static_cast<std::size_t>(t) >= cumulative_mptu_.size()) throw_step_outside(t);
        return cumulative_mptu_[static_cast<std::size_t>(t)];
    }
    [[noreturn]] void throw_step_outside(int t) const;

    const TopologyParameters& topology_params_;
    DevelopmentView photothermal_results_;
    AllometryParameters* allometry_params_;
    const std::vector<double>& cumulative_mptu_;
    const StageList& development_stages_;
    int steps_per_day_;
    int flowering_time_;
    int last_phytomer_emergence_t_ = 0;
    int last_rhizomer_emergence_t_ = 0;
    std::vector<double> cum_thermal_cost_heat_stress_;
};

// The generic crop: stages from the results, a weaker first blade, no
// branching and axes turned 35 degrees from their parent.
class DefaultDevelopmentStrategy : public DevelopmentStrategy {
public:
    using DevelopmentStrategy::DevelopmentStrategy;

    std::string_view get_development_stage(int current_t) const override;
    double sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                       std::vector<double>& factors) override;
    bool should_add_lateral_branches(int t, const Metamer& metamer) override;
    AxisAngles define_axillary_axis_angles(int t, const Metamer& parent_metamer, int branch) override;
};

inline constexpr const char* MORE_THAN_TWO_BRANCHES_MESSAGE =
    "CAUTION: more than two branches per metamer not yet included in algorithm";

// Entry of a per-age map, or null when the age has none (works for std::map
// and platform::OrderedMap alike).
template <class Map>
auto find_age(const Map& map, int age) {
    auto found = map.find(age);
    if constexpr (std::is_pointer_v<decltype(found)>) {
        return found;
    } else {
        return found == map.end() ? nullptr : &found->second;
    }
}

// Value of a per-age map, or `fallback` when the age has no entry.
template <class Map, class V>
auto age_entry_or(const Map& map, int age, V fallback) {
    const auto* found = find_age(map, age);
    using Value = std::decay_t<decltype(*found)>;
    return found == nullptr ? static_cast<Value>(fallback) : *found;
}

}  // namespace sylvara
