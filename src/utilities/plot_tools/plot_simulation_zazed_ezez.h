#pragma once
// The figure files of a finished run, and the settings they share: a new
// figure of the default size (6.4 x 4.8 in at 100 dpi) per file, curves of
// 1.5 pt, the time axis "time [days]" from 0, the format from the file's
// ending, nothing left open after the save. Figures are values
// (platform/figure), so any thread may write its own.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/figure/figure.h"
#include "src/modules/photothermal/base_photothermal_model.h"

namespace sylvara {

inline constexpr double STANDARD_LINE_WIDTH = 1.5;  // [pt]
inline constexpr const char* TIME_AXIS_LABEL = "time [days]";

// A figure of the shared default size with one axes.
platform::figure::Figure _new_standard_figure();

// n times spread evenly from day 0 to day n / steps_per_day, both ends
// included: value i at i * (n / steps_per_day) / (n - 1); one value at 0.
// steps_per_day must be a positive number (ValueError naming it).
std::vector<double> _evenly_spaced_days(std::size_t n, double steps_per_day);

// Both axes start at 0; with development results given, the phase bands
// go behind the axes' data (without legend entries).
void _from_origin_with_phases(platform::figure::Axes& ax, const DevelopmentResults* development_results,
                              double steps_per_day);

// Writes the figure to dir_results / filename (FileNotFoundError naming the
// path when the folder does not exist); a failed save leaves no half file.
void _save_figure(const platform::figure::Figure& figure, const std::filesystem::path& dir_results,
                  const std::string& filename);

struct StandardPlotOptions {
    // Accepted and not drawn: the standard figure has no phase bands.
    const DevelopmentResults* development_results = nullptr;
    bool log_scale = false;            // log y axis, its bottom automatic
    std::optional<double> ylim_top{};  // none: automatic
    double steps_per_day = 24;
};

// The standard figure as a value, for _create_standard_plot to save.
platform::figure::Figure _standard_plot_figure(const std::vector<double>& data_array, const std::string& title,
                                               const std::string& ylabel, const std::string& color,
                                               const StandardPlotOptions& options = {});

// One per-step series as a single curve against days (the evenly spread
// times above), titled and labelled, y from 0 (automatic on a log axis),
// written to dir_results / filename. A non-finite value leaves a gap.
void _create_standard_plot(const std::vector<double>& data_array, const std::string& title, const std::string& ylabel,
                           const std::string& color, const std::string& filename,
                           const std::filesystem::path& dir_results, const StandardPlotOptions& options = {});

}  // namespace sylvara

// ---- Organs, structure, measured data and microbiota ------------------------
//
// The figures a plant scientist reads after a run beside the standard ones:
// each organ type's carbon demand, every leaf and internode over time, the
// structure reports, carbon per unit of biomass or leaf area, olive-tree
// quantities against tree age with measured points laid over them, the root
// exudate the microbiota received and how it grew. Each maker builds one
// figure value (its `_figure` twin, for tests), saves it and keeps nothing;
// nothing is written when its input is refused.

#include <array>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string_view>
#include <utility>

#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"
#include "src/modules/topology/organ_type.h"
#include "src/modules/topology/topology_model.h"
#include "src/parameters/parameters.h"
#include "src/utilities/export_exudate.h"

namespace sylvara {

inline constexpr double DAYS_PER_YEAR = 365.25;
// Marker shapes of the measured points, one per reference in sorted order,
// repeating after seven.
inline constexpr std::array<std::string_view, 7> REFERENCE_MARKERS = {"o", "s", "^", "D", "v", "P", "X"};
// One step of the coupled microbial run [h]; the bound ceiling spreads the
// pooled concentration over it.
inline constexpr double MORVEX_DELTA_T_H = 24.0;
struct HardBoundReference {
    double value;  // [mmol gDW^-1 h^-1]
    std::string_view label;
};
// Feed bound ceilings at which two community members were seen to change.
inline constexpr std::array<HardBoundReference, 2> HARD_BOUND_REFERENCES = {{
    {0.077, "Microvirga sp. still infeasible"},
    {0.19, "Skermanella pratensis growing"},
}};
// (first, last) tree age [years], both included.
using TimeWindow = std::optional<std::pair<double, double>>;
inline constexpr std::pair<double, double> EXP_DATA_TIME_PERIOD = {0.0, 5.0};

// The measured-data workbook: the program folder, then
// data/Zazed_Ezez/validation/exp_data_zazed_ezez.xlsx (the build copies the
// folder beside the executables). Set before figures are drawn, never while
// they are: tests point it elsewhere.
extern std::filesystem::path EXP_DATA_PATH;
// Which part of a tree-age figure is shown: 3 keeps the curve and the
// measured rows within EXP_DATA_TIME_PERIOD; 2 keeps the curve whole and the
// rows within the curve's drawn age span; anything else keeps everything.
// Set like EXP_DATA_PATH.
extern int EXP_DATA_TIME_OPTION;

// EXP_DATA_TIME_PERIOD under option 3, else no window.
TimeWindow _get_simulated_time_window();

// The positions whose age lies within the window, both ends included (all
// of them without a window). Sequences of different lengths are a
// ValueError naming both.
std::pair<std::vector<double>, std::vector<double>> _clip_to_time_window(const std::vector<double>& t_years,
                                                                         const std::vector<double>& y_vals,
                                                                         const TimeWindow& time_window);

// One sheet of the measured-data workbook, its first row the header, read
// anew on every call. A missing file is a FileNotFoundError; a file that is
// no workbook, or lacks the sheet, a ValueError naming the file (and the
// sheet); other failures of the reader pass unchanged.
platform::Table _load_experimental_data(const std::string& sheet_name,
                                        const std::filesystem::path& excel_path = EXP_DATA_PATH);

// Scatters the measured rows of the sheet onto `ax`: columns by position
// (age [years], value, reference), rows limited by EXP_DATA_TIME_OPTION,
// one hollow black-edged series per non-empty reference in sorted order
// ("Experimental ({reference})", REFERENCE_MARKERS in turn, drawn over the
// curve). No sheet name: nothing read or printed. A missing workbook or an
// unreadable sheet prints its warning line on `out` and draws nothing. A
// sheet of fewer than three columns, an age or value cell that is text, and
// references mixing numbers and texts are ValueErrors naming the sheet (and
// the cell) that reach the caller.
void _overlay_experimental_data(platform::figure::Axes& ax, const std::optional<std::string>& exp_sheet_name,
                                const TimeWindow& simulated_years_range = std::nullopt,
                                std::ostream& out = std::cout);

// steps_per_day must be a positive number (ValueError naming it).
void _check_steps_per_day(double steps_per_day);
// Step t at day t / steps_per_day, for t = 0 .. n - 1.
std::vector<double> _step_days(std::size_t n, double steps_per_day);

// A topology result map (step -> value) and an organ collection (organ
// identifier -> its (step, value) pairs), in their own order.
using StepValues = platform::OrderedMap<std::int64_t, double>;
using OrganHistories = platform::OrderedMap<std::string, std::vector<std::pair<std::int64_t, double>>>;
// The map's pairs in ascending step order.
std::vector<std::pair<std::int64_t, double>> _in_step_order(const StepValues& data_dict);
// The model's own series in those forms (organs numbered from 1).
StepValues _step_values(const StepSeries& series);
OrganHistories _organ_histories(const OrganSeries& series);

// ---- Tree-age figures with measured data (default figure, legend) ----

// A per-step series spread evenly to n / steps_per_day / DAYS_PER_YEAR
// years, cut to the time window, drawn as "Simulation" with the measured
// points of `exp_sheet_name` over it (when any value is left); x label
// "Tree age [years]", both axes from 0.
platform::figure::Figure _array_with_experimental_data_figure(
    const std::vector<double>& data_array, const std::string& title, const std::string& ylabel,
    const std::optional<std::string>& exp_sheet_name, const std::string& color = "darkgreen",
    double steps_per_day = 24, std::ostream& out = std::cout);
void _plot_array_with_experimental_data(const std::vector<double>& data_array, const std::string& title,
                                        const std::string& ylabel, const std::string& filename,
                                        const std::filesystem::path& dir_results,
                                        const std::optional<std::string>& exp_sheet_name,
                                        const std::string& color = "darkgreen", double steps_per_day = 24);

// A result map with step t at t / steps_per_day / DAYS_PER_YEAR years, in
// step order; otherwise as above.
platform::figure::Figure _topology_dict_with_experimental_data_figure(
    const StepValues& data_dict, const std::string& title, const std::string& ylabel,
    const std::optional<std::string>& exp_sheet_name, const std::string& color = "forestgreen",
    double steps_per_day = 24, std::ostream& out = std::cout);
void _plot_topology_dict_with_experimental_data(const StepValues& data_dict, const std::string& title,
                                                const std::string& ylabel, const std::string& filename,
                                                const std::filesystem::path& dir_results,
                                                const std::optional<std::string>& exp_sheet_name,
                                                const std::string& color = "forestgreen", double steps_per_day = 24);
void _plot_topology_dict_with_experimental_data(const StepSeries& data_dict, const std::string& title,
                                                const std::string& ylabel, const std::string& filename,
                                                const std::filesystem::path& dir_results,
                                                const std::optional<std::string>& exp_sheet_name,
                                                const std::string& color = "forestgreen", double steps_per_day = 24);

// ---- Normalised series and the hormone panel ----

// data_array[t] / norm_array[t] at day t / steps_per_day for the steps of
// both series whose divisor is above 0; both axes from 0, no legend.
platform::figure::Figure _array_normalized_by_array_figure(const std::vector<double>& data_array,
                                                           const std::vector<double>& norm_array,
                                                           const std::string& title, const std::string& ylabel,
                                                           const std::string& color = "black",
                                                           double steps_per_day = 24);
void _plot_array_normalized_by_array(const std::vector<double>& data_array, const std::vector<double>& norm_array,
                                     const std::string& title, const std::string& ylabel,
                                     const std::string& filename, const std::filesystem::path& dir_results,
                                     const std::string& color = "black", double steps_per_day = 24);

// "Plot_hormone_panel.jpg": SA, JA, ET and ABA in a 2 x 2 figure of
// 12 x 8 in, with the phase bands (no legend, no text) when development
// results are given.
platform::figure::Figure _hormone_panel_figure(const SimulationArrays& arrays,
                                               const DevelopmentResults* development_results = nullptr,
                                               double steps_per_day = 24);
void _plot_hormone_panel(const SimulationArrays& arrays, const std::filesystem::path& dir_results,
                         const DevelopmentResults* development_results = nullptr, double steps_per_day = 24);

// ---- Organ demands ----

// Organ type -> demand per step [g C step^-1], in panel order.
using OrganTypeDemands = platform::OrderedMap<OrganType, std::vector<double>>;
// The arrays' demands in the enumeration's order.
OrganTypeDemands _organ_demands(const std::array<std::vector<double>, N_ORGAN_TYPES>& organ_type_demand);

// 20 x 10 in, 3 x 3 panels "Carbon Demand For Each Organ Type": one panel
// per type but the cotyledon (the blade's showing blade + cotyledon), then
// "Total demand" over every series, the cotyledon once; sample k at day
// k / steps_per_day, the default colour, no limits. `title`, `color` and
// `development_results` are not drawn. A mapping without the cotyledon is a
// KeyError, series of different lengths a ValueError naming both types.
platform::figure::Figure _demands_figure(const OrganTypeDemands& data_array, const std::string& ylabel,
                                         double steps_per_day = 24);
void _plot_demands(const OrganTypeDemands& data_array, const std::string& title, const std::string& ylabel,
                   const std::string& color, const std::string& filename, const std::filesystem::path& dir_results,
                   const DevelopmentResults* development_results = nullptr, double steps_per_day = 24);
void _plot_demands(const std::array<std::vector<double>, N_ORGAN_TYPES>& data_array, const std::string& title,
                   const std::string& ylabel, const std::string& color, const std::string& filename,
                   const std::filesystem::path& dir_results, const DevelopmentResults* development_results = nullptr,
                   double steps_per_day = 24);

// ---- Topology collections and result maps ----

// One curve per organ, "." at every point, colours from tab20 spread over
// the organs (an empty history keeps its place), labelled
// "{prefix} {identifier}" without a legend; both axes from 0.
platform::figure::Figure _topology_collection_figure(const OrganHistories& collection,
                                                     const std::string& item_label_prefix, const std::string& title,
                                                     const std::string& ylabel, double steps_per_day = 24);
void _plot_topology_collection(const OrganHistories& collection, const std::string& item_label_prefix,
                               const std::string& title, const std::string& ylabel, const std::string& filename,
                               const std::filesystem::path& dir_results,
                               const DevelopmentResults* development_results = nullptr, double steps_per_day = 24);
void _plot_topology_collection(const OrganSeries& collection, const std::string& item_label_prefix,
                               const std::string& title, const std::string& ylabel, const std::string& filename,
                               const std::filesystem::path& dir_results,
                               const DevelopmentResults* development_results = nullptr, double steps_per_day = 24);

// A result map in step order at day step / steps_per_day, the default
// colour; x from 0, y automatic (not pinned at 0).
platform::figure::Figure _topology_dict_figure(const StepValues& data_dict, const std::string& title,
                                               const std::string& ylabel, double steps_per_day = 24);
void _create_topology_dict_plot(const StepValues& data_dict, const std::string& title, const std::string& ylabel,
                                const std::string& filename, const std::filesystem::path& dir_results,
                                const DevelopmentResults* development_results = nullptr, double steps_per_day = 24);
void _create_topology_dict_plot(const StepSeries& data_dict, const std::string& title, const std::string& ylabel,
                                const std::string& filename, const std::filesystem::path& dir_results,
                                const DevelopmentResults* development_results = nullptr, double steps_per_day = 24);

// data_array[t] / norm_dict[t] for the map's steps in order that lie within
// the series and whose divisor is above 0; both axes from 0.
platform::figure::Figure _array_normalized_by_topology_dict_figure(const std::vector<double>& data_array,
                                                                   const StepValues& norm_dict,
                                                                   const std::string& title,
                                                                   const std::string& ylabel,
                                                                   const std::string& color = "black",
                                                                   double steps_per_day = 24);
void _plot_array_normalized_by_topology_dict(const std::vector<double>& data_array, const StepValues& norm_dict,
                                             const std::string& title, const std::string& ylabel,
                                             const std::string& filename, const std::filesystem::path& dir_results,
                                             const std::string& color = "black", double steps_per_day = 24);
void _plot_array_normalized_by_topology_dict(const std::vector<double>& data_array, const StepSeries& norm_dict,
                                             const std::string& title, const std::string& ylabel,
                                             const std::string& filename, const std::filesystem::path& dir_results,
                                             const std::string& color = "black", double steps_per_day = 24);

// ---- Root exudate and microbiota (120 dpi) ----

// The exudate diagnostics of each row of the table, in row order.
struct ExudateDiagnostics {
    std::vector<double> time_days;      // row start [d]
    std::vector<double> exudate_mass;   // delivered in the row's period [mmol]
    std::vector<double> volume_added;   // fed in the row's period [mL]
    std::vector<double> bound_ceiling;  // pooled concentration / MORVEX_DELTA_T_H [mmol gDW^-1 h^-1]
};
// A row feeds rate [mL/h] x (time_end - time_start) [h]: a day row 24 h,
// an hour row 1 h. The pool gathers every row's volume at its
// volume-weighted mean concentration; a pool without volume has none.
// Columns of different lengths, a non-finite value and a period that ends
// before it starts are ValueErrors naming the column and the row.
ExudateDiagnostics _exudate_diagnostics(const ExudateTable& exudate_df);

// "Plot_exudate_diagnostics.jpg": mass, volume and bound ceiling in three
// panels over one time axis, 10 x 12 in, the two reference bounds dashed on
// the last, phase bands on all three when development results are given.
platform::figure::Figure _exudate_diagnostics_figure(const ExudateTable& exudate_df,
                                                     const DevelopmentResults* development_results = nullptr,
                                                     double steps_per_day = 24);
void _plot_exudate_diagnostics(const ExudateTable& exudate_df, const std::filesystem::path& dir_results,
                               const DevelopmentResults* development_results = nullptr, double steps_per_day = 24);

// "Plot_microorganism_biomass.jpg": each organism in name order, its hours
// on the microbial clock moved to plant days from morvex_start_day; 10 x 6
// in, tab20 colours, a two-column legend.
platform::figure::Figure _microorganism_biomass_figure(const MicroorganismBiomass& microorganism_biomass,
                                                       std::optional<std::int64_t> morvex_start_day = std::nullopt);
void _plot_microorganism_biomass(const MicroorganismBiomass& microorganism_biomass,
                                 const std::filesystem::path& dir_results,
                                 std::optional<std::int64_t> morvex_start_day = std::nullopt);

}  // namespace sylvara

// ---- The figure set of a finished run ---------------------------------------
//
// generate_plots writes every figure of a run into its results folder: eight
// sub-folders and two files beside them, in the order of FIGURE_SET below,
// each figure saved and closed before the next. The first error (a folder in
// the way, a file that cannot be written, a development-results entry
// missing) ends the set: the figures before it stay, the later ones are not
// written.

#include <functional>
#include <memory>
#include <span>

#include "platform/core/value.h"
#include "src/sylvara/sylvara.h"

namespace sylvara {

// The folders of the set, in the order they are created; `results` is the
// results folder itself.
enum class FigureFolder {
    resources_and_balance,
    plant_biomass,
    plant_part_biomass_cat_I,
    plant_part_biomass_cat_II,
    plant_dimensions,
    organ_numbers,
    organ_biomass_and_dimensions,
    thermal_time,
    results,
};
inline constexpr std::array<std::string_view, 8> FIGURE_SUB_FOLDERS = {
    "Resources_and_Balance", "Plant_Biomass",    "Plant_Part_Biomass_cat_I", "Plant_Part_Biomass_cat_II",
    "Plant_Dimensions",      "Organ_Numbers",    "Organ_Biomass_and_Dimensions", "Thermal_Time",
};
// The folder's name ("" for the results folder).
std::string_view folder_name(FigureFolder folder);

enum class FigureMaker {
    exudate_diagnostics,                   // exudate table
    microorganism_biomass,                 // biomass map
    standard,                              // a series of the arrays
    development_series,                    // a series of the development results
    normalized_by_topology_dict,           // a series over a result map
    normalized_by_array,                   // a series over a series
    array_with_experimental_data,          // a series against tree age
    demands,                               // organ_type_demand
    water_diagnostics,                     // the water-balance series
    topology_collection,                   // an organ collection
    topology_dict,                         // a result map
    topology_dict_with_experimental_data,  // a result map against tree age
    daily_thermal_time,                    // Thrm
};

// One figure of the set. `source` names what is drawn: a series of the
// arrays, an entry of the development results, a result map or an organ
// collection of the topology model, by its name in code; `divisor` the
// series or map a normalised figure divides by; `label_prefix` the organ
// label of a collection figure; `sheet` the measured-data sheet of a
// tree-age figure.
struct FigureSpec {
    int number;
    std::string_view file;
    FigureFolder folder;
    FigureMaker maker;
    std::string_view source;
    std::string_view title;
    std::string_view ylabel;
    std::string_view color;
    std::string_view sheet;
    std::string_view divisor;
    std::string_view label_prefix;
};

// The 67 figures in the order they are drawn (their numbers).
std::span<const FigureSpec> figure_set();

// The water-balance diagnostics: 4 x 3 panels, 24 x 20 in at 120 dpi, the
// eleven water series against evenly spread days, panel (3, 2) hidden, the
// 0.9 stress threshold on the soil water fraction; phase bands (no legend)
// on every panel when stages are given.
platform::figure::Figure _water_diagnostics_figure(const SimulationArrays& arrays,
                                                   const StagesReached* stages_reached = nullptr,
                                                   std::int64_t steps_per_day = 24);

// Thrm summed per calendar day: day d sums steps d * steps_per_day up to
// (d + 1) * steps_per_day (the last day what is left), at whole day d.
struct DailyThermalTime {
    std::vector<double> days;
    std::vector<double> daily_thermal_time;
};
DailyThermalTime _daily_thermal_time(const std::vector<double>& thrm, std::int64_t steps_per_day);
platform::figure::Figure _daily_thermal_time_figure(const std::vector<double>& thrm, std::int64_t steps_per_day);

// What the figure set is drawn from, as generate_plots receives it.
struct FigureSetData {
    const SimulationArrays& arrays;
    const PlantTopologyModel& topology;
    const std::optional<platform::Value>& development_results;
    std::int64_t steps_per_day = 24;
    const ExudateTable* exudate_df = nullptr;
    const MicroorganismBiomass* microorganism_biomass = nullptr;
    std::optional<std::int64_t> morvex_start_day{};
};
// One figure of the set as generate_plots draws it, or none when the set
// leaves it out for want of its data.
std::optional<platform::figure::Figure> _figure_of_set(const FigureSpec& spec, const FigureSetData& data);

// Writes the figure set of a run into dir_results (created when missing).
// development_results is the development results as a mapping by field
// name (DevelopmentResults::to_mapping); its "stages_reached" shades the
// exudate and water figures, "cumulative_mptu" gives figure 23 and then
// "thermal_cost_heat_stress" figure 24, which the run keeps hourly on both
// grids and so is drawn at 24 steps per day. Without an exudate table (or
// an empty one) figure 1 is left out, without biomass figure 2, without a
// rooting depth above 0 the water diagnostics. A path in the way of a
// folder is a FileExistsError naming it; a sub-folder that is a symbolic
// link (dangling or not) an IOError naming it, before any file is touched.
// Before the first figure, temporaries that a killed write left under the
// set's names are removed, and so are the set's files in its own folders
// that this call does not draw (an earlier run's); nothing else is touched.
void generate_plots(const SimulationArrays& sylvara_arrays, const std::filesystem::path& dir_results,
                    const PlantTopologyModel& topology_model,
                    const std::optional<platform::Value>& development_results = std::nullopt,
                    std::int64_t steps_per_day = 24, const ExudateTable* exudate_df = nullptr,
                    const MicroorganismBiomass* microorganism_biomass = nullptr,
                    std::optional<std::int64_t> morvex_start_day = std::nullopt);

// generate_plots reporting each figure written, with its path and the
// milliseconds it took to draw and write (the figure bench's timing).
using FigureWritten =
    std::function<void(const FigureSpec& spec, const std::filesystem::path& path, double milliseconds)>;
void _generate_plots_reporting(const FigureWritten& on_written, const SimulationArrays& sylvara_arrays,
                               const std::filesystem::path& dir_results, const PlantTopologyModel& topology_model,
                               const std::optional<platform::Value>& development_results = std::nullopt,
                               std::int64_t steps_per_day = 24, const ExudateTable* exudate_df = nullptr,
                               const MicroorganismBiomass* microorganism_biomass = nullptr,
                               std::optional<std::int64_t> morvex_start_day = std::nullopt);

// The driver's output hook that writes the figure set.
class FigureSetOutputs : public RunOutputs {
public:
    void generate_plots(const SimulationArrays& arrays, const std::filesystem::path& dir_results,
                        const PlantTopologyModel& topology, const platform::Value& development_results,
                        std::int64_t steps_per_day, const ExudateTable& exudate_df,
                        const MicroorganismBiomass& microorganism_biomass,
                        std::optional<std::int64_t> morvex_start_day) override;
};

// Every driver built afterwards writes the figure set when its
// configuration plots. Executables call it once at start-up.
void install_figure_set();

// ---- Redrawing the set of a saved run ----

// Redraws the figure set of the snapshot at pickle_file_path into
// output_dir (the snapshot's own folder when none; created when missing),
// at the run's steps per day as the snapshot keeps them (24 when it keeps
// none), without the exudate and microbiota figures. A snapshot without a
// topology model prints "Error: No topology model found in pickle file.
// Cannot generate plots." on `out` and returns false, drawing nothing;
// otherwise prints "Plots generated and saved to: {folder}" and returns true.
// Errors of the reading and the drawing reach the caller.
bool generate_plots_from_pickle(const std::filesystem::path& pickle_file_path,
                                const std::optional<std::filesystem::path>& output_dir = std::nullopt,
                                std::ostream& out = std::cout);

// The developer entry "replot_figures SNAPSHOT [OUTPUT_DIR]": exit status 0
// after a redraw; 1 without a topology model, and after any failure, which
// it prints as "Error generating plots: {text}"; 2 for a wrong command line,
// an empty OUTPUT_DIR among them (usage on `err`).
int replot_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace sylvara
