#pragma once
// Photothermal development: thermal time, photoperiod factor and modified
// photothermal units (MPTU) per hour, and from them emergence, the
// development stages and flowering of the whole run, computed once before
// the step loop.
//
// The weather comes in as plain hourly series (hour of day, air temperature,
// sunrise and sunset hours), at least input_size values each.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "src/parameters/parameters.h"

namespace sylvara {

using Step = std::int64_t;
// (step at which a stage began, stage name), in step order.
using StagesReached = std::vector<std::pair<Step, std::string>>;
// (day index at which a calendar year begins, year number from 0).
using YearsReached = std::vector<std::pair<Step, std::int64_t>>;

// The day-and-night sums of a finished run: period 2d is the daytime of day
// d, period 2d + 1 its night (early morning and evening).
struct PeriodAccumulation {
    std::vector<double> thermal_time;
    std::vector<double> cumulative_thermal_time;
    std::vector<double> mptu;
    std::vector<double> cumulative_mptu;
};

struct DevelopmentResults {
    // Thermal time is in degree days, development time in MPTU (thermal time
    // weighted by the photoperiod and the cultivar). Series are by hour step
    // unless said otherwise; on the day-and-night grid the four that
    // convert_to_periods replaces are by period.
    Step emergence_timestep = 0;  // [step]
    Step emergence_day = 0;       // [d]
    Step flowering_timestep = 0;  // [step]
    Step flowering_day = 0;       // [d]
    double final_mptu = 0.0;                       // [MPTU]
    std::vector<double> daily_mptu;                // by day [MPTU]
    std::vector<double> daily_thermal_time;        // by day [°C·d]
    StagesReached stages_reached;                  // (step, stage name)
    std::vector<double> cumulative_mptu;           // [MPTU]
    std::vector<double> hourly_mptu;               // [MPTU]
    std::vector<double> cumulative_thermal_time;   // [°C·d]
    std::vector<double> thermal_time;              // of each step [°C·d]
    std::vector<double> thermal_cost_heat_stress;  // of each hour step [°C·d]
    YearsReached years_reached;                    // (day, calendar year number)
    static constexpr std::array<std::string_view, 14> FIELD_NAMES = {
        "emergence_timestep", "emergence_day",      "flowering_timestep",      "flowering_day",
        "final_mptu",         "daily_mptu",         "daily_thermal_time",      "stages_reached",
        "cumulative_mptu",    "hourly_mptu",        "cumulative_thermal_time", "thermal_time",
        "thermal_cost_heat_stress", "years_reached",
    };

    // Calls visit(name, field) for the fourteen fields in order.
    template <class Self, class Visitor>
    static void visit_fields(Self& self, Visitor&& visit) {
        visit(FIELD_NAMES[0], self.emergence_timestep);
        visit(FIELD_NAMES[1], self.emergence_day);
        visit(FIELD_NAMES[2], self.flowering_timestep);
        visit(FIELD_NAMES[3], self.flowering_day);
        visit(FIELD_NAMES[4], self.final_mptu);
        visit(FIELD_NAMES[5], self.daily_mptu);
        visit(FIELD_NAMES[6], self.daily_thermal_time);
        visit(FIELD_NAMES[7], self.stages_reached);
        visit(FIELD_NAMES[8], self.cumulative_mptu);
        visit(FIELD_NAMES[9], self.hourly_mptu);
        visit(FIELD_NAMES[10], self.cumulative_thermal_time);
        visit(FIELD_NAMES[11], self.thermal_time);
        visit(FIELD_NAMES[12], self.thermal_cost_heat_stress);
        visit(FIELD_NAMES[13], self.years_reached);
    }

    // Field name -> value: numbers, lists of reals, and pairs as two-element
    // lists.
    platform::Value to_mapping() const;

    // The day-and-night grid: thermal time, its running sum and the
    // cumulative MPTU become per period, and every stage step t moves to the
    // daytime period of its day, 2 * (t / 24). The other fields stay hourly.
    void convert_to_periods(const PeriodAccumulation& periods);
};

class PhotothermalModel {
public:
    // Keeps `params` itself: the run lowers its thresholds in place when an
    // emergence step is given. A negative input_size is a ValueError.
    PhotothermalModel(PTMParameters& params, Step input_size);
    virtual ~PhotothermalModel() = default;
    PhotothermalModel(const PhotothermalModel&) = delete;
    PhotothermalModel& operator=(const PhotothermalModel&) = delete;

    // Thermal-time cost of heat stress of one hour; only the olive tree and
    // tomato have one, the others' is 0.
    virtual double _calculate_heat_str(double temperature) const;
    // Thermal time (degree-days) gained in one hour at `temperature` (°C).
    virtual double _calculate_thermal(double temperature) const = 0;
    // Photoperiod factor of one hour, 0 to 1.
    virtual double _calculate_photoperiod(double hour, double sunrise, double sunset) const = 0;
    // The last-inserted stage whose threshold is reached, "Pre-Emergence"
    // when none is.
    virtual std::string _calculate_stage(double cumulative_mptu) const;
    // The parameter record's own map.
    virtual StageThresholds& get_stage_thresholds() const;
    virtual DevelopmentResults calculate_development(std::span<const double> hour, std::span<const double> temperature,
                                                     std::span<const double> sunrise,
                                                     std::span<const double> sunset);
    // alpha * Phot[t] * Thrm[t].
    virtual double _calculate_mptu(Step t) const;
    virtual std::string _get_flowering_stage() const;

    // (daily MPTU, daily thermal time), one value per whole day.
    std::pair<std::vector<double>, std::vector<double>> get_daily_accumulation() const;
    // Of each day only sunrise[24d] and sunset[24d] are used, truncated to
    // whole hours; they must lie within 0..24, the sunset hour not before
    // the sunrise hour.
    PeriodAccumulation get_period_accumulation(std::span<const double> sunrise, std::span<const double> sunset) const;

    PTMParameters& params;
    Step input_size;
    std::vector<double> Phot;
    std::vector<double> Thrm;
    std::vector<double> mptu;
    std::vector<double> cumulative_mptu;
    std::vector<double> Thrm_cost_heat_stress;
    std::vector<std::string> development_stage;

protected:
    // A threshold of the map looked up once before a run's loop (the map
    // does not change while the loop runs).
    struct FixedThreshold {
        bool present = false;
        double value = 0.0;
        bool reached(double x) const { return present && x >= value; }
    };
    FixedThreshold fixed_threshold(const std::string& stage) const;

    // Refuses a weather series shorter than input_size, naming it.
    void check_series(std::span<const double> series, const char* name) const;
    void check_weather(std::span<const double> hour, std::span<const double> temperature,
                       std::span<const double> sunrise, std::span<const double> sunset) const;
    // The record's emergence step, which must be a whole number of hours.
    std::optional<Step> given_emergence_step() const;
    // Lowers every threshold by the one of `stage`, when both an emergence
    // step is given and the map holds the stage.
    void shift_thresholds_at_emergence(const std::optional<Step>& emergence, const std::string& stage);
    // The hourly run of the crops whose stage follows the cumulative MPTU
    // alone: emergence at `emergence_stage`'s thermal-time threshold, then
    // `stage_at(cumulative MPTU)` each hour.
    DevelopmentResults develop_by_cumulative_mptu(std::span<const double> hour, std::span<const double> temperature,
                                                  std::span<const double> sunrise, std::span<const double> sunset,
                                                  const std::string& emergence_stage,
                                                  const std::function<std::string(double)>& stage_at);
    // The record fields every run fills the same way.
    DevelopmentResults make_results(std::optional<Step> emergence, std::optional<Step> flowering,
                                    StagesReached stages, std::vector<double> cumulative_thermal_time,
                                    YearsReached years) const;

    // The piecewise-linear response shared by several crops.
    double linear_thermal_time(double temperature) const;
    // Refuses base_temp > opt_temp or opt_temp > max_temp.
    void check_cardinal_order() const;
    // The short-day response shared by every crop; equal critical and
    // optimal day lengths at that very day length are a ValueError.
    double short_day_factor(double sunrise, double sunset) const;
};

class DefaultPhotothermalModel : public PhotothermalModel {
public:
    DefaultPhotothermalModel(PTMParameters& params, Step input_size) : PhotothermalModel(params, input_size) {}

    double _calculate_thermal(double temperature) const override;
    double _calculate_photoperiod(double hour, double sunrise, double sunset) const override;
};

}  // namespace sylvara
