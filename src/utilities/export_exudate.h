#pragma once
// The root exudates of a plant run as feeds of the microbial medium: the
// exudate carbon of a step in mmol of exudate, the volume rate and the
// concentration of the medium that carries it, the throttle that keeps an
// "absolute" feed from diluting the live community in one shock, and the
// exudate table "Results_for_Exudate.csv" of a finished run.
//
// Everything here is a pure function of its arguments; the throttle's
// backlog is kept by its caller (the driver, for the whole run).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "src/modules/topology/topology_model.h"
#include "src/parameters/parameters.h"

namespace sylvara {

// mmol of exudate equivalents per mmol of sucrose (a fixed yield from a flux
// balance optimisation of exudate production on sucrose).
inline constexpr double SUCROSE_TO_EXUDATE = 0.211;
// Token volume of a carrier feed, as a fraction of the standing volume.
inline constexpr double EPSILON_VOLUME_FRACTION = 1e-05;
// Highest concentration (mmol/L) of a carrier; above it the carrier's volume
// is enlarged instead.
inline constexpr double MAX_CARRIER_CONCENTRATION = 10000.0;
// Smallest live microbial volume (L) for which a no-growth day is fed as a
// "current" feed.
inline constexpr double MIN_MORVEX_VOLUME_FOR_CURRENT_TYPE = 0.01;
// Largest volume one "absolute" feed may deliver, as a multiple of the live
// volume.
inline constexpr double MAX_DAILY_VOLUME_GROWTH_RATIO = 2.0;
// Share of the plant-side root-microbiota volume increase that enters the
// medium on a growth day.
inline constexpr double REAL_GROWTH_VOLUME_FRACTION = 0.1;

inline constexpr const char* EXUDATE_FILE_NAME = "Results_for_Exudate.csv";
inline constexpr const char* EXUDATE_TIME_START = "time_start [h]";
inline constexpr const char* EXUDATE_TIME_END = "time_end [h]";
inline constexpr const char* EXUDATE_RATE = "volume_increase[L/h]";
inline constexpr const char* EXUDATE_CONCENTRATION = "exudate_concentration [mmol/L]";

// gC of exudate carbon to mmol of exudate equivalents.
double _exudate_equivalents(double exudate_carbon_gc);
std::vector<double> _exudate_equivalents(const std::vector<double>& exudate_carbon_gc);

// Rate (mL/h) and concentration (mmol/L) of an "absolute" carrier feed that
// delivers `exudate_mass` (mmol) through a token volume of the standing
// volume `volume_now` (mL) over `delta_t` h; (0, 0) where the volume or the
// mass is not positive. The mass is conserved, capped or not.
std::pair<double, double> _carrier_rate_and_concentration(double exudate_mass, double volume_now, double delta_t);
// Element by element over equal lengths.
std::pair<std::vector<double>, std::vector<double>> _carrier_rate_and_concentration(
    const std::vector<double>& exudate_mass, const std::vector<double>& volume_now,
    const std::vector<double>& delta_t);

// Rate (mL/(L h)) and concentration (mmol/L) of a "current" carrier sized
// against the live volume `current_volume` (L); (0, 0) without a positive
// volume or mass.
std::pair<double, double> _current_type_rate_and_concentration(double exudate_mass,
                                                               std::optional<double> current_volume, double delta_t);

// A well-mixed pool of exudate feed: its volume (L) and concentration
// (mmol/L).
struct MixedPool {
    double volume = 0.0;
    double concentration = 0.0;
    // Mixes in `hours` of feed at `rate` (mL/h) and `feed_concentration`
    // (mmol/L); an empty pool stays at 0. Returns the volume added (L).
    double mix_in(double rate, double feed_concentration, double hours);
};

struct ThrottledFeed {
    double rate_out;
    double concentration_out;
    double new_backlog_volume;
    double new_backlog_concentration;
};

// Delivers at most MAX_DAILY_VOLUME_GROWTH_RATIO times the live volume of
// the backlog pooled with the day's volume, at the pooled concentration;
// the rest is the new backlog. Without a positive live volume everything
// comes back unchanged.
ThrottledFeed throttle_absolute_feed_dilution(double rate, double concentration,
                                              std::optional<double> current_volume, double backlog_volume,
                                              double backlog_concentration, double delta_t = 24.0);

struct ExudateMetrics {
    double rate;
    double concentration;
    std::string type;  // "absolute" or "current"
};

// The feed numbers of the calendar day closed by night period `t` (odd) of
// the day-and-night grid. `current_morvex_volume` is the live microbial
// volume (L) after the previous day, none before the microbial run starts.
//
// A day whose plant-side volume decreased is fed as a no-growth day: roots
// of a perennial or senescing plant shrink, and a negative rate would end
// the run.
ExudateMetrics build_one_day_exudate_metrics(const SimulationArrays& arrays, const PlantTopologyModel& topology_model,
                                             std::int64_t t,
                                             std::optional<double> current_morvex_volume = std::nullopt);
// The same on the topology's map of the root-microbiota volume (mL by step).
ExudateMetrics build_one_day_exudate_metrics(const SimulationArrays& arrays, const StepSeries& root_microbiota_volume,
                                             std::int64_t t,
                                             std::optional<double> current_morvex_volume = std::nullopt);

// The exudate table of a finished run, one row per day on the grid "day",
// one per step otherwise.
struct ExudateTable {
    std::vector<std::int64_t> time_start;
    std::vector<std::int64_t> time_end;
    std::vector<double> volume_increase;         // mL/h
    std::vector<double> exudate_concentration;   // mmol/L
    std::size_t size() const { return time_start.size(); }
};

// Builds the table (no file written).
ExudateTable build_exudate_table(const SimulationArrays& arrays, const StepSeries& root_microbiota_volume,
                                 const std::string& time_step_type, std::int64_t simulation_time,
                                 std::int64_t input_size);

// Writes the table as "Results_for_Exudate.csv" text into `dir_results` and
// returns the file's path.
std::filesystem::path write_exudate_table(const ExudateTable& table, const std::filesystem::path& dir_results);

// Builds the table, writes it to `dir_results`/"Results_for_Exudate.csv"
// (replacing an earlier file, atomically), prints "Exudate results saved to
// <path>" on `out` and returns it. A failed write raises and prints nothing.
ExudateTable export_exudate_fluxes(const SimulationArrays& arrays, const std::filesystem::path& dir_results,
                                   const PlantTopologyModel& topology_model, const std::string& time_step_type,
                                   std::int64_t simulation_time, std::int64_t input_size, std::ostream& out);

}  // namespace sylvara
