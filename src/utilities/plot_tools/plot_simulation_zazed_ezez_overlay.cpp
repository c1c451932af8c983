// The tree-age figures: the time window, the measured-data workbook and its
// points laid over the simulated curve.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace sylvara {

namespace fig = platform::figure;

// Turns a run's values per step into figures over tree age and lays measured points from a
// workbook over the simulated curve. Steps become ages in years, the curve is cut to the time
// window, and the measured sheet is filtered and grouped into one scatter per reference. The array
// and step-map entry points differ in how they find the ages, then share tree_age_figure; the
// plotting variants pass the finished figure on to be saved. The time option is a changeable
// global read anew for each figure, by the curve's cut and by the overlay's filter, so it must not
// change between the two.
std::filesystem::path EXP_DATA_PATH =
    platform::program_folder() / "data" / "Zazed_Ezez" / "validation" / "exp_data_zazed_ezez.xlsx";
// 3 cuts both the curve and the measured points to EXP_DATA_TIME_PERIOD; 2 leaves the curve whole
// and keeps the measured points within the curve's ages; with another value neither is limited.
int EXP_DATA_TIME_OPTION = 3;

namespace {

constexpr const char* TREE_AGE_AXIS_LABEL = "Tree age [years]";
constexpr double MEASURED_EDGE_WIDTH = 1.2;  // [pt]
constexpr double MEASURED_ORDER = 3.0;       // above the simulated curve

std::string sheet_context(const std::string& sheet_name) {
    return "Sheet '" + sheet_name + "' of the measured data (" + EXP_DATA_PATH.string() + ")";
}

// An age or value cell: a number, or NaN when empty (an error value such as
// "#N/A" is no measurement either); text is refused, naming the cell.
double measured_number(const platform::Table& sheet, std::size_t row, std::size_t column, const std::string& sheet_name,
                       const char* what) {
    const platform::Cell& cell = sheet.at(row, column);
    if (cell.is_number()) return cell.as_number();
    // NaN lets the row go on: an empty age then fails any window, while an empty value stays in
    // its row and reaches the scatter as a NaN y.
    if (cell.is_empty() || cell.is_error()) return std::numeric_limits<double>::quiet_NaN();
    // The table's rows start below the heading row, hence row + 1 in the cell's name.
    throw platform::ValueError(sheet_context(sheet_name) + ", cell " + platform::cell_reference(row + 1, column) +
                               ": the " + what + " is " + cell.kind_name() + " '" + cell.str() + "', not a number");
}

struct MeasuredRow {
    double age;
    double value;
    // Points into the table the row was read from, so that table must outlive the rows and stay
    // unchanged.
    const platform::Cell* reference;
};

}  // namespace

// Gives the window for the simulated curve alone. Option 2 has no effect here, because there the
// curve sets the limits and the measured points follow.
TimeWindow _get_simulated_time_window() {
    if (EXP_DATA_TIME_OPTION == 3) return EXP_DATA_TIME_PERIOD;
    return std::nullopt;
}

// Keeps the pairs whose age lies in the window, both ends included, in their given order. With the
// window 1 to 3, the ages 0.5, 1, 2, 3 and 3.5 leave 1, 2 and 3. Without a window both vectors
// come back whole.
std::pair<std::vector<double>, std::vector<double>> _clip_to_time_window(const std::vector<double>& t_years,
                                                                         const std::vector<double>& y_vals,
                                                                         const TimeWindow& time_window) {
    // The loop below indexes both vectors with one counter, so unequal lengths must stop here.
    if (t_years.size() != y_vals.size()) {
        throw platform::ValueError("The ages (" + std::to_string(t_years.size()) + " values) and the values (" +
                                   std::to_string(y_vals.size()) + ") of a tree-age curve differ in length");
    }
    if (!time_window) return {t_years, y_vals};
    const auto [lowest, highest] = *time_window;
    std::pair<std::vector<double>, std::vector<double>> kept;
    for (std::size_t i = 0; i < t_years.size(); ++i) {
        if (t_years[i] >= lowest && t_years[i] <= highest) {
            kept.first.push_back(t_years[i]);
            kept.second.push_back(y_vals[i]);
        }
    }
    return kept;
}

platform::Table _load_experimental_data(const std::string& sheet_name, const std::filesystem::path& excel_path) {
    return platform::read_sheet(excel_path, sheet_name, platform::Header::FirstRow);
}

// Adds one scatter per distinct reference to the axes. A missing workbook or a sheet that cannot
// be read costs only the overlay, with a warning on out; a sheet that was read but has unusable
// contents throws ValueError, since those checks stand outside the try block.
void _overlay_experimental_data(fig::Axes& ax, const std::optional<std::string>& exp_sheet_name,
                                const TimeWindow& simulated_years_range, std::ostream& out) {
    if (!exp_sheet_name) return;
    const std::string& sheet_name = *exp_sheet_name;
    // Declared outside the try block because the rows and the reference list below keep pointers
    // to its cells until the scatters are built.
    platform::Table sheet;
    try {
        sheet = _load_experimental_data(sheet_name);
    } catch (const platform::FileNotFoundError&) {
        out << "Warning: experimental data file not found at " << EXP_DATA_PATH.string() << ", skipping overlay."
            << std::endl;
        return;
    } catch (const platform::ValueError& e) {
        out << "Warning: could not read sheet '" << sheet_name << "' from experimental data (" << e.what()
            << "), skipping overlay." << std::endl;
        return;
    }
    if (sheet.column_count() < 3) {
        throw platform::ValueError(sheet_context(sheet_name) + " has " + std::to_string(sheet.column_count()) +
                                   " column(s); it needs three: tree age [years], value and reference");
    }

    // Stays empty when neither option applies, and then each row that has a reference is kept,
    // even one with an empty age.
    TimeWindow limit;
    if (EXP_DATA_TIME_OPTION == 2 && simulated_years_range) {
        limit = simulated_years_range;
    } else if (EXP_DATA_TIME_OPTION == 3) {
        limit = EXP_DATA_TIME_PERIOD;
    }

    std::vector<MeasuredRow> rows;
    bool number_references = false, text_references = false;
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        // Both cells are read before the window is tested, so text in either one is refused even
        // in a row that would be dropped.
        const double age = measured_number(sheet, r, 0, sheet_name, "age");
        const double value = measured_number(sheet, r, 1, sheet_name, "value");
        // An empty age fails both comparisons, so either limit drops it.
        if (limit && !(age >= limit->first && age <= limit->second)) continue;
        const platform::Cell& reference = sheet.at(r, 2);
        // A row without a reference belongs to no scatter, so it is left out and does not count as
        // number or text.
        if (reference.is_empty() || reference.is_error()) continue;
        (reference.is_number() ? number_references : text_references) = true;
        rows.push_back({age, value, &reference});
    }
    // The comparison below reads all references either as numbers or as text, so one kind must
    // hold for the whole column. Rows already dropped by the window play no part in this.
    if (number_references && text_references) {
        throw platform::ValueError(sheet_context(sheet_name) + " mixes numbers and texts in its reference column (C); "
                                   "they cannot be sorted together");
    }

    // Sorted distinct references: by value when numbers, by text otherwise.
    std::vector<const platform::Cell*> references;
    for (const MeasuredRow& row : rows) references.push_back(row.reference);
    const auto less = [&](const platform::Cell* a, const platform::Cell* b) {
        return number_references ? a->as_number() < b->as_number() : a->str() < b->str();
    };
    // Equality is derived from the same ordering as the sort, so equal references are neighbours
    // when unique runs: 3, 1, 3 sorts to 1, 3, 3 and leaves 1, 3.
    const auto same = [&](const platform::Cell* a, const platform::Cell* b) { return !less(a, b) && !less(b, a); };
    std::sort(references.begin(), references.end(), less);
    references.erase(std::unique(references.begin(), references.end(), same), references.end());

    for (std::size_t i = 0; i < references.size(); ++i) {
        // Marker shape and label tell the references apart, as edge and order are the same for
        // each. When there are more references than markers, the modulo starts again with the
        // first marker.
        fig::Scatter points{.marker = fig::marker_from_code(REFERENCE_MARKERS[i % REFERENCE_MARKERS.size()]),
                            .hollow = true,
                            .edge = fig::Color("black"),
                            .edge_width = MEASURED_EDGE_WIDTH,
                            .label = "Experimental (" + references[i]->str() + ")",
                            .order = MEASURED_ORDER};
        // Walks all rows again for each reference, so the points of one scatter keep the order of
        // the sheet.
        for (const MeasuredRow& row : rows) {
            if (!same(row.reference, references[i])) continue;
            points.x.push_back(row.age);
            points.y.push_back(row.value);
        }
        ax.add(std::move(points));
    }
}

void _check_steps_per_day(double steps_per_day) {
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with zero and negative numbers; infinity needs the second test.
    if (!(steps_per_day > 0.0) || !std::isfinite(steps_per_day)) {
        throw platform::ValueError("steps_per_day must be a positive number, not " + platform::float_text(steps_per_day));
    }
}

// Step k lies at k / steps_per_day days: four steps at 2 per day give 0, 0.5, 1 and 1.5. A bad
// step count throws even when n is 0.
std::vector<double> _step_days(std::size_t n, double steps_per_day) {
    _check_steps_per_day(steps_per_day);
    std::vector<double> days(n);
    for (std::size_t k = 0; k < n; ++k) days[k] = static_cast<double>(k) / steps_per_day;
    return days;
}

// Copies the map's entries and sorts them by step, so a curve drawn from them runs forward in time
// whatever order the map yields.
std::vector<std::pair<std::int64_t, double>> _in_step_order(const StepValues& data_dict) {
    std::vector<std::pair<std::int64_t, double>> items(data_dict.begin(), data_dict.end());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return items;
}

// Copies a step series into a map of its own, which no longer depends on the series.
StepValues _step_values(const StepSeries& series) {
    StepValues values;
    for (const int step : series.steps()) values.insert_or_assign(step, series.at(step));
    return values;
}

// Organs are counted from 1 in the series, and that number as text becomes the key: the first
// organ's history is found under "1".
OrganHistories _organ_histories(const OrganSeries& series) {
    OrganHistories histories;
    for (std::size_t organ = 1; organ <= series.size(); ++organ) {
        std::vector<std::pair<std::int64_t, double>> pairs;
        for (const auto& [step, value] : series.at(organ)) pairs.emplace_back(step, value);
        histories.insert_or_assign(std::to_string(organ), std::move(pairs));
    }
    return histories;
}

namespace {

// The curve cut to the window and labelled "Simulation", the measured points
// when any of it is left, then the texts, the axes from 0 and the legend.
fig::Figure tree_age_figure(const std::vector<double>& ages, const std::vector<double>& values, const std::string& title,
                            const std::string& ylabel, const std::optional<std::string>& exp_sheet_name,
                            const std::string& color, std::ostream& out) {
    const fig::Color curve_color(color);
    auto [t_years, y_vals] = _clip_to_time_window(ages, values, _get_simulated_time_window());
    // Front and back are the lowest and highest age because both callers pass ages in rising
    // order. They must be read before the line below moves the vector away.
    const TimeWindow drawn_span =
        t_years.empty() ? TimeWindow{} : TimeWindow{std::pair{t_years.front(), t_years.back()}};
    fig::Figure figure = _new_standard_figure();
    fig::Axes& ax = figure.axes(0);
    ax.add(fig::Line{.x = std::move(t_years),
                     .y = std::move(y_vals),
                     .color = curve_color,
                     .width = STANDARD_LINE_WIDTH,
                     .label = "Simulation"});
    // With no curve left there is no span, and option 2 would then let measured points of any age
    // through, so the overlay is skipped.
    if (drawn_span) _overlay_experimental_data(ax, exp_sheet_name, drawn_span, out);
    ax.title = title;
    ax.y.label = ylabel;
    ax.x.label = TREE_AGE_AXIS_LABEL;
    ax.x.min = 0.0;
    ax.y.min = 0.0;
    ax.legend = fig::Legend{};
    return figure;
}

}  // namespace

// The position in the array is the step number, so the array must start at step 0 and have no
// gaps.
fig::Figure _array_with_experimental_data_figure(const std::vector<double>& data_array, const std::string& title,
                                                 const std::string& ylabel,
                                                 const std::optional<std::string>& exp_sheet_name,
                                                 const std::string& color, double steps_per_day, std::ostream& out) {
    std::vector<double> ages = _evenly_spaced_days(data_array.size(), steps_per_day);
    for (double& age : ages) age /= DAYS_PER_YEAR;
    return tree_age_figure(ages, data_array, title, ylabel, exp_sheet_name, color, out);
}

void _plot_array_with_experimental_data(const std::vector<double>& data_array, const std::string& title,
                                        const std::string& ylabel, const std::string& filename,
                                        const std::filesystem::path& dir_results,
                                        const std::optional<std::string>& exp_sheet_name, const std::string& color,
                                        double steps_per_day) {
    _save_figure(_array_with_experimental_data_figure(data_array, title, ylabel, exp_sheet_name, color, steps_per_day),
                 dir_results, filename);
}

// The map's keys are the step numbers, so missing steps leave gaps in age instead of shifting the
// later values.
fig::Figure _topology_dict_with_experimental_data_figure(const StepValues& data_dict, const std::string& title,
                                                         const std::string& ylabel,
                                                         const std::optional<std::string>& exp_sheet_name,
                                                         const std::string& color, double steps_per_day,
                                                         std::ostream& out) {
    // The division by steps_per_day happens in this function, so the check has to come before it.
    _check_steps_per_day(steps_per_day);
    std::vector<double> ages, values;
    for (const auto& [step, value] : _in_step_order(data_dict)) {
        ages.push_back(static_cast<double>(step) / steps_per_day / DAYS_PER_YEAR);
        values.push_back(value);
    }
    return tree_age_figure(ages, values, title, ylabel, exp_sheet_name, color, out);
}

void _plot_topology_dict_with_experimental_data(const StepValues& data_dict, const std::string& title,
                                                const std::string& ylabel, const std::string& filename,
                                                const std::filesystem::path& dir_results,
                                                const std::optional<std::string>& exp_sheet_name,
                                                const std::string& color, double steps_per_day) {
    _save_figure(
        _topology_dict_with_experimental_data_figure(data_dict, title, ylabel, exp_sheet_name, color, steps_per_day),
        dir_results, filename);
}

// Converts the step series to a map and hands over to the overload above, so both kinds of input
// give the same figure.
void _plot_topology_dict_with_experimental_data(const StepSeries& data_dict, const std::string& title,
                                                const std::string& ylabel, const std::string& filename,
                                                const std::filesystem::path& dir_results,
                                                const std::optional<std::string>& exp_sheet_name,
                                                const std::string& color, double steps_per_day) {
    _plot_topology_dict_with_experimental_data(_step_values(data_dict), title, ylabel, filename, dir_results,
                                               exp_sheet_name, color, steps_per_day);
}

}  // namespace sylvara
