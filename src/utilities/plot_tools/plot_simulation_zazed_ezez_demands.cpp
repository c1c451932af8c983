// The carbon demand of each organ type, and of the whole plant.
#include "platform/core/errors.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace sylvara {

namespace fig = platform::figure;

namespace {

// Draws one panel per organ type of how its carbon demand runs over time, plus a panel with the
// sum over the plant. Demands arrive either as an array indexed by organ or as a map keyed by
// organ type; the array form is turned into the map first, so both take the same path. The figure
// is built only after the series are known to be equally long, and it is then handed on to be
// saved under the given name.
constexpr int DEMAND_GRID = 3;                  // 3 x 3 panels, the last for the total
constexpr double DEMAND_FIGURE_WIDTH = 20.0;    // [in]
constexpr double DEMAND_FIGURE_HEIGHT = 10.0;   // [in]

void demand_panel(fig::Axes& ax, std::vector<double> series, double steps_per_day, std::string title,
                  const std::string& ylabel) {
    // Braced initialisers run left to right, so the size is read for the days before the series is
    // moved out. The day axis thus has to stay ahead of the values.
    ax.add(fig::Line{.x = _step_days(series.size(), steps_per_day), .y = std::move(series), .width = STANDARD_LINE_WIDTH});
    ax.title = std::move(title);
    ax.y.label = ylabel;
    ax.x.label = TIME_AXIS_LABEL;
}

}  // namespace

OrganTypeDemands _organ_demands(const std::array<std::vector<double>, N_ORGAN_TYPES>& organ_type_demand) {
    OrganTypeDemands demands;
    // An organ type whose series is empty still gets an entry, so the length check in
    // _demands_figure sees it.
    for (const OrganType type : ALL_ORGAN_TYPES) demands.insert_or_assign(type, organ_type_demand[organ_index(type)]);
    return demands;
}

fig::Figure _demands_figure(const OrganTypeDemands& data_array, const std::string& ylabel, double steps_per_day) {
    _check_steps_per_day(steps_per_day);
    const std::vector<double>* cot_data = data_array.find(OrganType::COTYLEDON);
    if (cot_data == nullptr) {
        throw platform::KeyError("The organ demands hold no series for " + to_string(OrganType::COTYLEDON) +
                                 ", which the blade's panel and the total add in");
    }
    // The cotyledon series sets the length for the rest. The sums below index each series up to n
    // without a bounds check, so a shorter one has to be refused here.
    const std::size_t n = cot_data->size();
    for (const auto& [type, series] : data_array) {
        if (series.size() != n) {
            throw platform::ValueError("The demand series of " + to_string(type) + " has " +
                                       std::to_string(series.size()) + " values, that of " +
                                       to_string(OrganType::COTYLEDON) + " " + std::to_string(n) +
                                       ": the series of one run have one value per step");
        }
    }

    fig::Figure figure(DEMAND_GRID, DEMAND_GRID);
    figure.width = DEMAND_FIGURE_WIDTH;
    figure.height = DEMAND_FIGURE_HEIGHT;
    figure.title = "Carbon Demand For Each Organ Type";
    figure.title_size = 16.0;

    int panel = 0;
    for (const auto& [type, series] : data_array) {
        // Skipped before the panel counter advances, so the cotyledons leave no empty panel
        // behind.
        if (type == OrganType::COTYLEDON) continue;
        std::vector<double> drawn = series;
        // The cotyledons are the seedling's first leaves: their demand is
        // shown with the blades'.
        if (type == OrganType::BLADE) {
            // Adds into the copy, so the caller's blade series stays as it was and the total below
            // does not count the cotyledons twice.
            for (std::size_t k = 0; k < n; ++k) drawn[k] += (*cot_data)[k];
        }
        demand_panel(figure.axes(panel++), std::move(drawn), steps_per_day, to_string(type), ylabel);
    }

    // Sums the unmerged series, cotyledons included. With blade 2.0, cotyledon 0.5 and one other
    // organ 1.0 at a step, the blade panel shows 2.5 and the total 3.5.
    std::vector<double> total_demand(n, 0.0);
    for (const auto& [type, series] : data_array) {
        for (std::size_t k = 0; k < n; ++k) total_demand[k] += series[k];
    }
    // Index 3 * 3 - 1 = 8 is the last panel, which leaves 0 to 7 for the organ types.
    demand_panel(figure.axes(DEMAND_GRID * DEMAND_GRID - 1), std::move(total_demand), steps_per_day, "Total demand",
                 "Total normalized demands");
    return figure;
}

void _plot_demands(const OrganTypeDemands& data_array, const std::string& /*title*/, const std::string& ylabel,
                   const std::string& /*color*/, const std::string& filename, const std::filesystem::path& dir_results,
                   const DevelopmentResults* /*development_results*/, double steps_per_day) {
    _save_figure(_demands_figure(data_array, ylabel, steps_per_day), dir_results, filename);
}

// Converting to the map selects the other overload, so this call does not recurse.
void _plot_demands(const std::array<std::vector<double>, N_ORGAN_TYPES>& data_array, const std::string& title,
                   const std::string& ylabel, const std::string& color, const std::string& filename,
                   const std::filesystem::path& dir_results, const DevelopmentResults* development_results,
                   double steps_per_day) {
    _plot_demands(_organ_demands(data_array), title, ylabel, color, filename, dir_results, development_results,
                  steps_per_day);
}

}  // namespace sylvara
