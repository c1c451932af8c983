// The figure set of a finished run: its one table of figures, the two
// figures drawn here (the water-balance diagnostics and the daily thermal
// time), and the driver's hook that writes the set.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <typeinfo>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/figure/renderer.h"
#include "platform/text/number_text.h"
#include "src/utilities/plot_tools/plant_phase_backgrounds.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace sylvara {

namespace fig = platform::figure;
namespace fs = std::filesystem;

namespace {

using F = FigureFolder;
using M = FigureMaker;

// Number, file, folder, maker, source, title, y label, colour, sheet,
// divisor, label prefix.
constexpr FigureSpec FIGURES[] = {
    {1, "Plot_exudate_diagnostics.jpg", F::resources_and_balance, M::exudate_diagnostics, "exudate_df", "", "", "", "", "", ""},
    {2, "Plot_microorganism_biomass.jpg", F::resources_and_balance, M::microorganism_biomass, "microorganism_biomass", "", "", "", "", "", ""},
    {3, "Plot_sucrose_fba.jpg", F::resources_and_balance, M::standard, "result_GEM_sucrose", "FBA result sucrose", "Sucrose flux [mmol gdW⁻¹ h⁻¹]", "blue", "", "", ""},
    {4, "Plot_starch_fba.jpg", F::resources_and_balance, M::standard, "result_GEM_starch", "FBA result starch", "Starch flux [mmol gdW⁻¹ h⁻¹]", "orange", "", "", ""},
    {5, "Plot_sucrose_synthesis.jpg", F::resources_and_balance, M::standard, "sucrose_synthesis", "Sucrose Synthesis", "Sucrose synthesis [g C step⁻¹]", "blue", "", "", ""},
    {6, "Plot_starch_synthesis.jpg", F::resources_and_balance, M::standard, "starch_synthesis", "Starch synthesis", "Starch synthesis [g C step⁻¹]", "orange", "", "", ""},
    {7, "Plot_carbon_growth.jpg", F::resources_and_balance, M::standard, "carbon_growth", "Carbon Growth", "Carbon growth [g C step⁻¹]", "green", "", "", ""},
    {8, "Plot_maintenance_respiration.jpg", F::resources_and_balance, M::standard, "rmtot", "Maintenance Respiration", "Maintenance respiration [g C step⁻¹]", "red", "", "", ""},
    {9, "Plot_starch_use.jpg", F::resources_and_balance, M::standard, "starch_carbon", "Starch Carbon Pool", "Starch Carbon [g C/plant]", "purple", "", "", ""},
    {10, "Plot_sucrose_carbon.jpg", F::resources_and_balance, M::standard, "sucrose_carbon", "Sucrose Carbon Pool", "Sucrose Carbon [g C/plant]", "blue", "", "", ""},
    {11, "Plot_total_carbon.jpg", F::resources_and_balance, M::standard, "Total_carbon", "Total Carbon", "Total Carbon [g C/plant]", "black", "", "", ""},
    {12, "Plot_total_carbon_normalized_by_vegetative_biomass.jpg", F::resources_and_balance, M::normalized_by_topology_dict, "Total_carbon", "Total Carbon Normalized by Vegetative Biomass", "Total Carbon [g C/g vegetative DW]", "black", "", "vegetative_biomass", ""},
    {13, "Plot_total_carbon_normalized_by_leaf_area.jpg", F::resources_and_balance, M::normalized_by_array, "Total_carbon", "Total Carbon Normalized by Total Leaf Area", "Total Carbon [g C/cm^2]", "black", "", "functional_area", ""},
    {14, "Plot_water_diagnostics.jpg", F::results, M::water_diagnostics, "wb_rtdep", "Water Balance Diagnostics", "", "", "", "", ""},
    {15, "Plot_functional_leaf_area.jpg", F::plant_dimensions, M::array_with_experimental_data, "functional_area", "Functional Leaf Area", "Area [cm^2]", "darkgreen", "total_leaf_area", "", ""},
    {16, "Plot_healthy_functional_leaf_area.jpg", F::plant_dimensions, M::standard, "healthy_functional_area", "Healthy Functional Leaf Area", "Area [cm^2]", "darkgreen", "", "", ""},
    {17, "Plot_total_biomass.jpg", F::plant_biomass, M::standard, "total_biomass", "Total Biomass", "Biomass [g]", "brown", "", "", ""},
    {18, "Plot_root_biomass.jpg", F::plant_biomass, M::standard, "root_mass", "Root Biomass", "Biomass [g]", "saddlebrown", "", "", ""},
    {19, "Plot_total_leaf_biomass.jpg", F::plant_biomass, M::standard, "total_leaf_mass", "Leaves Biomass", "Biomass [g]", "forestgreen", "", "", ""},
    {20, "Plot_plant_height.jpg", F::plant_dimensions, M::array_with_experimental_data, "plant_height", "Plant Height", "Height [cm]", "darkmagenta", "tree_height", "", ""},
    {21, "Plot_total_demand.jpg", F::resources_and_balance, M::standard, "total_demand", "Total Demand", "Total demand [g C step⁻¹]", "cyan", "", "", ""},
    {22, "Plot_all_organ_demands.jpg", F::resources_and_balance, M::demands, "organ_type_demand", "Total Demand per Organ", "Organ demand [g C step⁻¹]", "darkgreen", "", "", ""},
    {23, "Plot_cum_mptu.jpg", F::thermal_time, M::development_series, "cumulative_mptu", "Cumulative mptu time", " $\\circ$ Cd ", "yellow", "", "", ""},
    {24, "Plot_thermal_heat_stress.jpg", F::thermal_time, M::development_series, "thermal_cost_heat_stress", "Thermal heat stress", " $\\circ$ Cd ", "yellow", "", "", ""},
    {25, "Plot_cum_thermal.jpg", F::thermal_time, M::standard, "CumThrm", "Cumulative thermal time", " $\\circ$ Cd ", "yellow", "", "", ""},
    {26, "Plot_individual_functional_leaf_area.jpg", F::organ_biomass_and_dimensions, M::topology_collection, "leaves_area", "Individual Functional Leaf Area", "Area [cm^2]", "", "", "", "Leaf"},
    {27, "Plot_individual_internode_length.jpg", F::organ_biomass_and_dimensions, M::topology_collection, "internodes_length", "Individual Internode Length", "Length [cm]", "", "", "", "Internode"},
    {28, "Plot_individual_internode_diameter.jpg", F::organ_biomass_and_dimensions, M::topology_collection, "internodes_diameter", "Individual Internode Diameter", "Diameter [cm]", "", "", "", "Internode"},
    {29, "Plot_individual_internode_relative_dimension.jpg", F::organ_biomass_and_dimensions, M::topology_collection, "internodes_relative_dimension", "Individual Internode Length/Diameter Ratio", "Length/Diameter", "", "", "", "Internode"},
    {30, "Plot_individual_functional_flower_mass.jpg", F::organ_biomass_and_dimensions, M::topology_collection, "female_flowers", "Individual female Flower mass", "mass [g]", "", "", "", "Female flower"},
    {31, "Plot_above_ground_biomass.jpg", F::plant_biomass, M::topology_dict_with_experimental_data, "above_ground_biomass", "Above-ground Biomass", "Biomass [g]", "", "above_ground_biomass", "", ""},
    {32, "Plot_below_ground_biomass.jpg", F::plant_biomass, M::topology_dict_with_experimental_data, "below_ground_biomass", "Below-ground Biomass", "Biomass [g]", "", "below_ground_biomass", "", ""},
    {33, "Plot_BGB_to_AGB_ratio.jpg", F::plant_biomass, M::topology_dict_with_experimental_data, "BGB_to_AGB_ratio", "BGB to AGB ratio", "Biomass ratio [gDW/gDW]", "", "BGB_to_AGB_ratio", "", ""},
    {34, "Plot_vegetative_biomass.jpg", F::plant_biomass, M::topology_dict_with_experimental_data, "vegetative_biomass", "Vegetative Biomass", "Biomass [g]", "", "total_vegetative_biomass", "", ""},
    {35, "Plot_stem_biomass.jpg", F::plant_part_biomass_cat_II, M::topology_dict_with_experimental_data, "stem_biomass", "Stem Biomass", "Biomass [g]", "", "stem_biomass", "", ""},
    {36, "Plot_trunk_biomass.jpg", F::plant_part_biomass_cat_I, M::topology_dict_with_experimental_data, "trunk_biomass", "Trunk Biomass", "Biomass [g]", "", "trunk_biomass", "", ""},
    {37, "Plot_stem_and_branch_biomass.jpg", F::plant_biomass, M::topology_dict, "stem_and_branches_biomass", "Stem and Branches Biomass", "Biomass [g]", "", "", "", ""},
    {38, "Plot_layer_biomass.jpg", F::plant_biomass, M::topology_dict, "layer_biomass", "Layer Biomass", "Biomass [g]", "", "", "", ""},
    {39, "Plot_root_layer_biomass.jpg", F::plant_biomass, M::topology_dict, "root_layer_biomass", "Root Layer Biomass", "Biomass [g]", "", "", "", ""},
    {40, "Plot_total_root_layer_surface.jpg", F::plant_dimensions, M::topology_dict, "total_root_layer_surface", "Total Root Layer Surface", "Surface [cm^2]", "", "", "", ""},
    {41, "Plot_max_height_plant.jpg", F::plant_dimensions, M::topology_dict, "max_height_plant", "Maximal plant height", "Height [cm]", "", "", "", ""},
    {42, "Plot_max_depth_roots.jpg", F::plant_dimensions, M::topology_dict, "max_depth_roots", "Maximal root depth", "Depth [cm]", "", "", "", ""},
    {43, "Plot_max_width_roots.jpg", F::plant_dimensions, M::topology_dict, "max_width_roots", "Maximal root width", "Width [cm]", "", "", "", ""},
    {44, "Plot_max_width_plant.jpg", F::plant_dimensions, M::topology_dict, "max_width_plant", "Maximal plant width", "Width [cm]", "", "", "", ""},
    {45, "Plot_number_functional_leaves.jpg", F::organ_numbers, M::topology_dict, "number_functional_leaves", "Number of functional leaves", "Number of leaves", "", "", "", ""},
    {46, "Plot_number_functional_internodes.jpg", F::organ_numbers, M::topology_dict, "number_functional_internodes", "Number of functional internode", "Number of internodes", "", "", "", ""},
    {47, "Plot_number_functional_root_units.jpg", F::organ_numbers, M::topology_dict, "number_functional_root_units", "Number of functional root units", "Number of root units", "", "", "", ""},
    {48, "Plot_functional_leaves_per_internode.jpg", F::organ_numbers, M::topology_dict, "functional_leaves_per_internodes", "Number of functional leaves per internodes", "nb leaves/nb internodes", "", "", "", ""},
    {49, "Plot_functional_leaves_per_rootunits.jpg", F::organ_numbers, M::topology_dict, "functional_leaves_per_root_units", "Number of functional leaves per root units", "nb leaves/nb root units", "", "", "", ""},
    {50, "Plot_functional_root_units_per_internode.jpg", F::organ_numbers, M::topology_dict, "functional_root_units_per_internodes", "Number of root units per internodes", "nb root units/nb internodes", "", "", "", ""},
    {51, "Plot_number_functional_leaves_per_layersurf.jpg", F::organ_numbers, M::topology_dict, "functional_leaves_per_layersurf", "Number of functional leaves per layer surface", "Number of leaves/layer surface [cm-2]", "", "", "", ""},
    {52, "Plot_number_functional_leaves_per_rootlayersurf.jpg", F::organ_numbers, M::topology_dict, "functional_leaves_per_rootlayersurf", "Number of functional leaves per root layer surface", "Number of leaves/rootlayer surface [cm-2]", "", "", "", ""},
    {53, "Plot_functional_leafarea_per_layersurf.jpg", F::organ_numbers, M::topology_dict, "functional_leafarea_per_layersurf", "Functional leaf area per layer surface", "leaf area/layer surface", "", "", "", ""},
    {54, "Plot_functional_leafarea_per_rootlayersurf.jpg", F::organ_numbers, M::topology_dict, "functional_leafarea_per_rootlayersurf", "Functional leaf area per root layer surface", "leaf area/rootlayer surface", "", "", "", ""},
    {55, "Plot_internode_average_length.jpg", F::organ_biomass_and_dimensions, M::topology_dict_with_experimental_data, "mean_length_mature_internode", "Internode average length [cm]", "Lenght [cm]", "", "internode_length", "", ""},
    {56, "Plot_leaf_average_area.jpg", F::organ_biomass_and_dimensions, M::topology_dict_with_experimental_data, "mean_area_mature_leaf", "Leaf average area [cm2]", "Area [cm2]", "", "individual_leaf_area", "", ""},
    {57, "Plot_petiole_average_length.jpg", F::organ_biomass_and_dimensions, M::topology_dict, "mean_length_mature_petiole", "Petiole average length [cm]", "Length [cm]", "", "", "", ""},
    {58, "Plot_stem_diameter.jpg", F::plant_dimensions, M::topology_dict_with_experimental_data, "stem_diameter", "Stem diameter", "diameter [cm]", "", "stem_diameter", "", ""},
    {59, "Plot_branches_gt5_biomass.jpg", F::plant_part_biomass_cat_I, M::topology_dict_with_experimental_data, "branches_gt5_biomass", "Biomass of branches with diameter >= 5cm", "Biomass [g]", "", "branches_gt5_biomass", "", ""},
    {60, "Plot_branches_lt5_biomass.jpg", F::plant_part_biomass_cat_I, M::topology_dict_with_experimental_data, "branches_lt5_biomass", "Biomass of branches with diameter < 5cm", "Biomass [g]", "", "branches_lt5_biomass", "", ""},
    {61, "Plot_twigs_and_leaves_biomass.jpg", F::plant_part_biomass_cat_I, M::topology_dict_with_experimental_data, "twigs_and_leaves_biomass", "Biomass of twigs and leaves", "Biomass [g]", "", "twigs_and_leaves_biomass", "", ""},
    {62, "Plot_primary_branches_biomass.jpg", F::plant_part_biomass_cat_II, M::topology_dict_with_experimental_data, "primary_branches_biomass", "Biomass of primary branches", "Biomass [g]", "", "primary_branches_biomass", "", ""},
    {63, "Plot_np_branches_gt2_biomass.jpg", F::plant_part_biomass_cat_II, M::topology_dict_with_experimental_data, "np_branches_gt2_biomass", "Biomass of non-primary branches with diameter >= 2cm", "Biomass [g]", "", "np_branches_gt2_biomass", "", ""},
    {64, "Plot_np_branches_lt2_biomass.jpg", F::plant_part_biomass_cat_II, M::topology_dict_with_experimental_data, "np_branches_lt2_biomass", "Branches of non-primary branches with diameter < 2cm", "Biomass [g]", "", "np_branches_lt2_biomass", "", ""},
    {65, "Plot_total_leaf_biomass2.jpg", F::plant_part_biomass_cat_II, M::topology_dict_with_experimental_data, "total_leaf_biomass", "Total leaf biomass [g]", "Biomass [g]", "", "total_leaf_biomass", "", ""},
    {66, "Plot_maximal_root_diameter.jpg", F::organ_biomass_and_dimensions, M::topology_dict_with_experimental_data, "max_root_diameter", "Maximal root diameter", "Diameter [cm]", "", "max_root_diameter", "", ""},
    {67, "Plot_daily_thermal_time.jpg", F::results, M::daily_thermal_time, "Thrm", "Accumulated Thermal Time per Day", "Thermal Time [degree-days]", "orange", "", "", ""},
};

// One panel of the water-balance figure: its place in the grid, the series it draws and its texts.
// _water_diagnostics_figure walks WATER_PANELS and treats each entry alike, apart from the
// threshold line of one panel.
struct WaterPanel {
    int row, column;
    // A pointer to the member, not to data, so the table can be constant and be applied to the
    // arrays of any run.
    std::vector<double> SimulationArrays::*series;
    std::string_view title, ylabel, color;
    // The series holds the water moved in each step (mm), drawn as the
    // rate per day its label names: on any step but a day's, the amount
    // itself would read as a rate a step's length too small.
    bool amount_of_step = false;
};

// The water moved in each step as a rate per day. Steps of one length give
// their amount times the steps a day. The day-and-night grid's two periods
// are of lengths the figure does not know (midnight to sunset, then to
// midnight): each is drawn at its day's total, and a day with only its
// first period at that period's amount times two.
std::vector<double> water_rates_per_day(const std::vector<double>& amounts, double steps_per_day) {
    std::vector<double> rates(amounts.size());
    // On an even grid this is the final answer: 0.5 mm in each step at 24 steps per day is drawn
    // as 12 mm/d.
    for (std::size_t i = 0; i < amounts.size(); ++i) rates[i] = amounts[i] * steps_per_day;
    // Exactly two steps a day means the day-and-night grid, and each full pair is overwritten with
    // its sum. The amounts 1, 2 and 3 first give 2, 4 and 6; the pair then becomes 3 and 3, and
    // the lone last period keeps 6. Testing day + 1 keeps the loop off a missing partner.
    if (steps_per_day == 2.0)
        for (std::size_t day = 0; day + 1 < amounts.size(); day += 2)
            rates[day] = rates[day + 1] = amounts[day] + amounts[day + 1];
    return rates;
}

constexpr double WATER_LINE_WIDTH = 1.0;       // [pt]
constexpr double THRESHOLD_LINE_WIDTH = 0.8;   // [pt]
constexpr double WATER_STRESS_THRESHOLD = 0.9;  // soil water fraction below which the plant is stressed

// Eleven panels for a grid of four rows and three columns; the last place, row 3 and column 2,
// stays free and is hidden by the drawing code. Only soil evaporation and drainage carry the flag
// for amounts per step, the others are drawn as stored. Each series must be as long as swfac.
const WaterPanel WATER_PANELS[] = {
    {0, 0, &SimulationArrays::soil_water, "Total Soil Water", "mm", "royalblue"},
    {0, 1, &SimulationArrays::swfac, "Stress Factor (swfac)", "0–1", "steelblue"},
    {0, 2, &SimulationArrays::wb_rtdep, "Rooting Depth", "cm", "saddlebrown"},
    {1, 0, &SimulationArrays::wb_rlv_sum, "Root Length Density Sum", "cm/cm³", "peru"},
    {1, 1, &SimulationArrays::wb_trwup, "Potential Root Uptake (TRWUP)", "cm/d", "darkorange"},
    {1, 2, &SimulationArrays::wb_eop, "Potential Transpiration (EOP)", "mm/d", "forestgreen"},
    {2, 0, &SimulationArrays::wb_ep, "Actual Transpiration (EP)", "mm/d", "limegreen"},
    {2, 1, &SimulationArrays::wb_es, "Soil Evaporation (ES)", "mm/d", "goldenrod", true},
    {2, 2, &SimulationArrays::wb_drain, "Drainage", "mm/d", "slategray", true},
    {3, 0, &SimulationArrays::wb_stomatal_resistance, "Stomatal Resistance (rl)", "s/m", "mediumpurple"},
    {3, 1, &SimulationArrays::wb_sw_frac, "Soil Water Fraction (PAWC)", "0–1", "cornflowerblue"},
};

// ---- What a figure draws, found by its name ----

struct NamedMap {
    // The text by which the figure table names a result map in its source or divisor column.
    std::string_view name;
    StepSeries PlantTopologyModel::*member;
};
// The same pairing for series kept per organ. It needs its own type because the member pointers
// have a different type from those of the result maps.
struct NamedCollection {
    std::string_view name;
    OrganSeries PlantTopologyModel::*member;
};

// Builds the name from the member itself, so the text and the pointer cannot drift apart when a
// member is renamed. The texts in the figure table are not covered by this and must be changed by
// hand.
#define SYLVARA_NAMED(member) {#member, &PlantTopologyModel::member}
// A figure that draws a result map, or divides by one, finds it here. A name in the figure table
// without an entry here compiles, and fails with a KeyError only when that figure is drawn.
const NamedMap RESULT_MAPS[] = {
    SYLVARA_NAMED(above_ground_biomass), SYLVARA_NAMED(below_ground_biomass), SYLVARA_NAMED(BGB_to_AGB_ratio),
    SYLVARA_NAMED(vegetative_biomass), SYLVARA_NAMED(stem_biomass), SYLVARA_NAMED(trunk_biomass),
    SYLVARA_NAMED(stem_and_branches_biomass), SYLVARA_NAMED(layer_biomass), SYLVARA_NAMED(root_layer_biomass),
    SYLVARA_NAMED(total_root_layer_surface), SYLVARA_NAMED(max_height_plant), SYLVARA_NAMED(max_depth_roots),
    SYLVARA_NAMED(max_width_roots), SYLVARA_NAMED(max_width_plant), SYLVARA_NAMED(number_functional_leaves),
    SYLVARA_NAMED(number_functional_internodes), SYLVARA_NAMED(number_functional_root_units),
    SYLVARA_NAMED(functional_leaves_per_internodes), SYLVARA_NAMED(functional_leaves_per_root_units),
    SYLVARA_NAMED(functional_root_units_per_internodes), SYLVARA_NAMED(functional_leaves_per_layersurf),
    SYLVARA_NAMED(functional_leaves_per_rootlayersurf), SYLVARA_NAMED(functional_leafarea_per_layersurf),
    SYLVARA_NAMED(functional_leafarea_per_rootlayersurf), SYLVARA_NAMED(mean_length_mature_internode),
    SYLVARA_NAMED(mean_area_mature_leaf), SYLVARA_NAMED(mean_length_mature_petiole), SYLVARA_NAMED(stem_diameter),
    SYLVARA_NAMED(branches_gt5_biomass), SYLVARA_NAMED(branches_lt5_biomass), SYLVARA_NAMED(twigs_and_leaves_biomass),
    SYLVARA_NAMED(primary_branches_biomass), SYLVARA_NAMED(np_branches_gt2_biomass),
    SYLVARA_NAMED(np_branches_lt2_biomass), SYLVARA_NAMED(total_leaf_biomass), SYLVARA_NAMED(max_root_diameter),
};
// The collections that the figures of kind topology_collection can draw; the lookup compares these
// names with the source column of the table.
const NamedCollection ORGAN_COLLECTIONS[] = {
    SYLVARA_NAMED(leaves_area), SYLVARA_NAMED(internodes_length), SYLVARA_NAMED(internodes_diameter),
    SYLVARA_NAMED(internodes_relative_dimension), SYLVARA_NAMED(female_flowers),
};
#undef SYLVARA_NAMED

// Shared end of the three lookups below. It does not return, which is why they need no return
// statement after their loops. The message holds the figure's file name, so rethrow_naming_figure
// passes it on without adding the name again.
[[noreturn]] void unknown_source(const FigureSpec& spec, std::string_view what, std::string_view name) {
    throw platform::KeyError("Figure " + std::to_string(spec.number) + " (" + std::string(spec.file) + ") draws " +
                             std::string(what) + " '" + std::string(name) + "', which the run does not keep");
}

// Finds a series by comparing its name with each field that SimulationArrays lists. The result
// refers into the given arrays and is valid only as long as they are.
const std::vector<double>& series_of(const SimulationArrays& arrays, const FigureSpec& spec, std::string_view name) {
    for (const SimulationArrays::SeriesField& field : SimulationArrays::series_fields()) {
        if (field.name == name) return arrays.*field.member;
    }
    unknown_source(spec, "the series", name);
}

// The name is passed apart from the spec because it may come from either column: figure 12 looks
// up vegetative_biomass as its divisor, while the topology figures look up their source.
const StepSeries& result_map_of(const PlantTopologyModel& model, const FigureSpec& spec, std::string_view name) {
    for (const NamedMap& map : RESULT_MAPS) {
        if (map.name == name) return model.*map.member;
    }
    unknown_source(spec, "the result map", name);
}

// Takes the name straight from the spec, as a collection is only ever a source here. The returned
// reference lives as long as the model.
const OrganSeries& collection_of(const PlantTopologyModel& model, const FigureSpec& spec) {
    for (const NamedCollection& collection : ORGAN_COLLECTIONS) {
        if (collection.name == spec.source) return model.*collection.member;
    }
    unknown_source(spec, "the organ collection", spec.source);
}

// ---- The development results as a mapping ----

const platform::Value* development_entry(const std::optional<platform::Value>& development_results,
                                         std::string_view key) {
    // Missing results and results that are not a map are treated alike, as having no entry. The
    // pointer refers into the results passed in, so they must outlive its use.
    if (!development_results || !development_results->is_map()) return nullptr;
    return development_results->find(std::string(key));
}

// Copies a list of numbers out of the results, whole numbers and reals alike as real values. One
// element that is not a number refuses the whole list; an empty list gives an empty series.
std::vector<double> development_series(const platform::Value& entry, std::string_view key) {
    if (!entry.is_list()) {
        throw platform::TypeError("The development results' '" + std::string(key) + "' is " + entry.type_name() +
                                  ", not a list of numbers");
    }
    std::vector<double> values;
    values.reserve(entry.as_list().size());
    for (const platform::Value& v : entry.as_list()) {
        if (!v.is_number()) {
            // Each earlier element has been pushed, so the size so far is the position of the bad
            // one, counted from 0: with two numbers accepted, the third element is reported at
            // position 2.
            throw platform::TypeError("The development results' '" + std::string(key) + "' holds " + v.type_name() +
                                      " at position " + std::to_string(values.size()) + ", not a number");
        }
        values.push_back(v.as_real());
    }
    return values;
}

// Reads the stages as pairs of a whole step number and a stage name, in the order of the list. One
// malformed pair refuses the whole list, so no figure gets bands from a partly read one.
StagesReached stages_of(const platform::Value& entry) {
    // Ends by throwing at each call, and the code after a call relies on that: as_list is reached
    // only for a list.
    const auto refuse = [](const std::string& why) {
        throw platform::TypeError("The development results' 'stages_reached' " + why +
                                  ", not a list of (step, stage) pairs");
    };
    if (!entry.is_list()) refuse("is " + entry.type_name());
    StagesReached stages;
    for (const platform::Value& pair : entry.as_list()) {
        // The order of the tests matters: the element must be a list, then have two entries,
        // before entries 0 and 1 may be looked at.
        if (!pair.is_list() || pair.as_list().size() != 2 || !pair.as_list()[0].is_int() ||
            !pair.as_list()[1].is_text()) {
            refuse("holds " + pair.repr() + " at position " + std::to_string(stages.size()));
        }
        stages.emplace_back(pair.as_list()[0].as_int(), pair.as_list()[1].as_text());
    }
    return stages;
}

// ---- Folders ----

void create_folder(const fs::path& folder) {
    // The error code form keeps the library from throwing its own exception, so the cause can be
    // looked for first. A folder that already exists is no error, and missing parents are created
    // too.
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) return;
    // A file where a folder should be (or above it) is the usual cause.
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        // These lookups only help to word the message. Should one fail, the search goes on and the
        // first error is still the one reported.
        std::error_code ignored;
        // Climbs from the wanted folder to its parents. For a/b/c where b is a file, c is not
        // found, and the next round names a/b as the obstacle.
        if (fs::exists(p, ignored) && !fs::is_directory(p, ignored)) {
            throw platform::FileExistsError("Cannot create the figure folder " + platform::quoted_text(folder.string()) +
                                            ": " + platform::quoted_text(p.string()) + " is a file, not a folder");
        }
        // The parent of a root is the root itself, so without this test the climb would not end
        // for an absolute path.
        if (p == p.parent_path()) break;
    }
    throw platform::IOError("Cannot create the figure folder " + platform::quoted_text(folder.string()) + ": " +
                            error.message());
}

// The error again, of its own kind, naming the figure's file when it does
// not yet.
template <typename Kind, typename... More>
[[noreturn]] void rethrow_as(const platform::Error& error, const std::string& message) {
    // Compares the exact dynamic type, not the family, so a more derived error is not turned into
    // its base kind and stripped of what it carries.
    if (typeid(error) == typeid(Kind)) throw Kind(message);
    if constexpr (sizeof...(More) > 0) {
        // Tries the next kind in the list; the list grows shorter with each call, which ends the
        // recursion at compile time.
        rethrow_as<More...>(error, message);
    } else {
        // No listed kind matched, so the error being handled goes on unchanged, without the
        // figure's name. A bare throw needs an active exception, so this may run only within a
        // catch block.
        throw;
    }
}

// Adds the figure's path to an error raised while drawing or saving, and keeps its type so that
// callers can still tell the kinds apart. It must be called from a catch block, since two of its
// ways out throw the current exception again.
[[noreturn]] void rethrow_naming_figure(const platform::Error& error, const fs::path& path) {
    const std::string what = error.what();
    // The bare file name is enough to count as named, so a message that already holds it is passed
    // on as it is and not given the path a second time.
    if (what.find(path.filename().string()) != std::string::npos) throw;
    // An error type added to the platform must be added to this list as well, or its messages pass
    // through without the figure's path.
    rethrow_as<platform::ValueError, platform::TypeError, platform::KeyError, platform::IndexError,
               platform::FileNotFoundError, platform::IOError, platform::FileExistsError>(
        error, what + " (figure " + platform::quoted_text(path.string()) + ")");
}

// Whether the set draws the figure: the conditional ones only with their
// data. One rule for the figure itself and for the clearing of what an
// earlier run left under its name.
bool is_drawn(const FigureSpec& spec, const FigureSetData& data) {
    switch (spec.maker) {
        case M::exudate_diagnostics:
            // A table that was not given and one without rows both mean no figure here; is_stale
            // is where the two are told apart.
            return data.exudate_df != nullptr && data.exudate_df->size() != 0;
        case M::microorganism_biomass:
            return data.microorganism_biomass != nullptr && !data.microorganism_biomass->empty();
        case M::development_series:
            // One key decides for both development figures. A run with cumulative_mptu but without
            // thermal_cost_heat_stress therefore passes here, and _figure_of_set reports the
            // missing entry.
            return development_entry(data.development_results, "cumulative_mptu") != nullptr;
        case M::water_diagnostics: {
            const std::vector<double>& depth = series_of(data.arrays, spec, spec.source);
            // One rooting depth above zero is enough. An empty series, or one of zeros alone,
            // gives no figure.
            return std::any_of(depth.begin(), depth.end(), [](double v) { return v > 0.0; });
        }
        // The remaining kinds are drawn for each run; if their data is missing that is an error of
        // the lookup, not a reason to skip.
        default:
            return true;
    }
}

// Whether a figure the set does not draw is an earlier run's, to be
// removed: not when the caller gave no exudate table or no biomass map at
// all (a redraw from a snapshot, which keeps neither), since the file
// there may be the same run's and cannot be drawn again.
bool is_stale(const FigureSpec& spec, const FigureSetData& data) {
    if (spec.maker == M::exudate_diagnostics && data.exudate_df == nullptr) return false;
    if (spec.maker == M::microorganism_biomass && data.microorganism_biomass == nullptr) return false;
    // Reached with a given but empty table, this is true and the old file goes. With a null
    // pointer the lines above have already answered false and the file stays.
    return !is_drawn(spec, data);
}

}  // namespace

// The results folder has no sub-folder, so its name is empty and joining it to a path leaves the
// file directly in the results folder.
std::string_view folder_name(FigureFolder folder) {
    if (folder == FigureFolder::results) return "";
    // The enumerator's value is the index, so the order of FIGURE_SUB_FOLDERS must follow that of
    // FigureFolder; _generate_plots_reporting relies on the same order.
    return FIGURE_SUB_FOLDERS[static_cast<std::size_t>(folder)];
}

// A view of the constant table, valid for the whole run of the program and in the order in which
// the figures are drawn.
std::span<const FigureSpec> figure_set() { return FIGURES; }

// ---- The water-balance diagnostics ----

fig::Figure _water_diagnostics_figure(const SimulationArrays& arrays, const StagesReached* stages_reached,
                                      std::int64_t steps_per_day) {
    const double spd = static_cast<double>(steps_per_day);
    // The length of swfac sets the time axis for all panels, and each other series is measured
    // against it below.
    const std::vector<double> time = _evenly_spaced_days(arrays.swfac.size(), spd);
    // Four rows by three columns, matching the row and column numbers in WATER_PANELS.
    fig::Figure figure(4, 3);
    figure.width = 24.0;
    figure.height = 20.0;
    figure.dpi = 120.0;
    figure.title = "Water Balance Diagnostics";
    figure.title_size = 16.0;
    figure.tight_layout = true;
    for (const WaterPanel& panel : WATER_PANELS) {
        fig::Axes& ax = figure.axes(panel.row, panel.column);
        const std::vector<double>& series = arrays.*panel.series;
        // Checked for each panel because all share one time vector; a shorter or longer series
        // would pair values with the wrong days or with none.
        if (series.size() != time.size()) {
            throw platform::ValueError("The water series of panel '" + std::string(panel.title) + "' has " +
                                       std::to_string(series.size()) + " values, swfac " +
                                       std::to_string(time.size()));
        }
        // Only amounts per step are converted. Both branches give a copy, so the run's arrays stay
        // as they are when the line takes its values.
        std::vector<double> drawn = panel.amount_of_step ? water_rates_per_day(series, spd) : series;
        ax.add(fig::Line{.x = time, .y = std::move(drawn), .color = fig::Color(panel.color), .width = WATER_LINE_WIDTH});
        ax.title = panel.title;
        ax.y.label = panel.ylabel;
        ax.x.label = TIME_AXIS_LABEL;
        ax.x.min = 0.0;
        ax.y.min = 0.0;
        // The threshold goes on before the bands fix the limits, so a soil
        // that stays below it all season still shows it.
        if (&ax == &figure.axes(3, 1)) {
            // Row 3, column 1 is the soil water fraction. The place is fixed in the test above, so
            // moving that panel in WATER_PANELS means changing it there too.
            ax.add(fig::HLine{.y = WATER_STRESS_THRESHOLD,
                              .color = fig::Color("red"),
                              .width = THRESHOLD_LINE_WIDTH,
                              .style = fig::LineStyle::dashed,
                              .label = "stress threshold (90 %)"});
            ax.legend = fig::Legend{.font_size = 7.0};
        }
        // Null means the results hold no stages, and the panels are then drawn without bands. An
        // empty list is not null and is still passed on.
        if (stages_reached != nullptr) {
            add_plant_phase_backgrounds_no_legend(ax, *stages_reached, {.time_scale = "days", .steps_per_day = spd});
        }
    }
    // The grid has twelve places and the table fills eleven, so the last axes would otherwise show
    // as an empty frame.
    figure.axes(3, 2).visible = false;
    return figure;
}

// ---- The daily thermal time ----

DailyThermalTime _daily_thermal_time(const std::vector<double>& thrm, std::int64_t steps_per_day) {
    // The step count is the loop's stride: zero would never advance, and a negative one would run
    // backwards.
    if (steps_per_day < 1) {
        throw platform::ValueError("steps_per_day must be a positive number, not " + platform::int_text(steps_per_day));
    }
    DailyThermalTime daily;
    const auto n = static_cast<std::int64_t>(thrm.size());
    for (std::int64_t day = 0; day < n; day += steps_per_day) {
        // The last day may be cut short and is summed over the steps it has. With 24 steps per
        // day, 50 values give three days, summing 24, 24 and 2 values.
        const std::int64_t day_end = std::min(day + steps_per_day, n);
        double daily_sum = 0.0;
        for (std::int64_t i = day; i < day_end; ++i) daily_sum += thrm[static_cast<std::size_t>(i)];
        daily.daily_thermal_time.push_back(daily_sum);
        // The stride makes day a step index and a multiple of steps_per_day, so the whole-number
        // division is exact: step 48 at 24 per day is day 2.
        daily.days.push_back(static_cast<double>(day / steps_per_day));
    }
    return daily;
}

// Draws one marked point per day, placed at the day's number counted from 0. An empty series gives
// a figure with an empty line.
fig::Figure _daily_thermal_time_figure(const std::vector<double>& thrm, std::int64_t steps_per_day) {
    DailyThermalTime daily = _daily_thermal_time(thrm, steps_per_day);
    fig::Figure figure = _new_standard_figure();
    fig::Axes& ax = figure.axes(0);
    ax.add(fig::Line{.x = std::move(daily.days),
                     .y = std::move(daily.daily_thermal_time),
                     .color = fig::Color("orange"),
                     .width = STANDARD_LINE_WIDTH,
                     .marker = fig::Marker::circle});
    ax.title = "Accumulated Thermal Time per Day";
    ax.y.label = "Thermal Time [degree-days]";
    ax.x.label = TIME_AXIS_LABEL;
    ax.grid = true;
    ax.grid_alpha = 0.3;
    return figure;
}

// ---- The set ----

std::optional<fig::Figure> _figure_of_set(const FigureSpec& spec, const FigureSetData& data) {
    // Builds the one figure a spec describes, or nothing when its condition is not met. It writes
    // no file; the caller saves the result. Errors in the data leave as exceptions, to which the
    // caller adds the figure's path.
    const SimulationArrays& arrays = data.arrays;
    const std::string title(spec.title), ylabel(spec.ylabel), color(spec.color);
    const double spd = static_cast<double>(data.steps_per_day);
    // Repeats the check of the whole set, so that a figure asked for on its own is guarded as well
    // before a maker divides by the step count.
    _check_steps_per_day(spd);
    // The makers read only the stages of the development results.
    std::optional<DevelopmentResults> stages_holder;
    // Read before the decision whether to draw, so a malformed list of stages is reported even for
    // a figure that would have been left out.
    if (const platform::Value* stages = development_entry(data.development_results, "stages_reached")) {
        stages_holder.emplace();
        stages_holder->stages_reached = stages_of(*stages);
    }
    // Points into the local holder, so it is valid only until this method returns. Null tells the
    // makers that no stages are known.
    const DevelopmentResults* development = stages_holder ? &*stages_holder : nullptr;
    // The two cases below that dereference the exudate table and the biomass map rely on this
    // test, which has ruled out null for them.
    if (!is_drawn(spec, data)) return std::nullopt;

    switch (spec.maker) {
        case M::exudate_diagnostics:
            return _exudate_diagnostics_figure(*data.exudate_df, development, spd);
        case M::microorganism_biomass:
            return _microorganism_biomass_figure(*data.microorganism_biomass, data.morvex_start_day);
        case M::standard:
            return _standard_plot_figure(series_of(arrays, spec, spec.source), title, ylabel, color,
                                         {.development_results = development, .steps_per_day = spd});
        case M::development_series: {
            const platform::Value* entry = development_entry(data.development_results, spec.source);
            // is_drawn looked only for cumulative_mptu, so the entry of the other development
            // figure can still be missing at this point.
            if (entry == nullptr) {
                throw platform::KeyError("The development results hold 'cumulative_mptu' but no '" +
                                         std::string(spec.source) + "' for figure " + std::to_string(spec.number) +
                                         " (" + std::string(spec.file) + ")");
            }
            // The heat-stress cost stays hourly on both grids.
            const double series_steps_per_day = spec.source == "thermal_cost_heat_stress" ? 24.0 : spd;
            // The step count has to match the series, not the grid: 48 hourly values cover two
            // days, but read at 2 steps per day they would stretch over 24.
            return _standard_plot_figure(development_series(*entry, spec.source), title, ylabel, color,
                                         {.development_results = development, .steps_per_day = series_steps_per_day});
        }
        case M::normalized_by_topology_dict:
            // The divisor is a map by step while the dividend is an array by position, so it takes
            // another maker than the case below, where both are arrays.
            return _array_normalized_by_topology_dict_figure(
                series_of(arrays, spec, spec.source), _step_values(result_map_of(data.topology, spec, spec.divisor)),
                title, ylabel, "black", spd);
        case M::normalized_by_array:
            return _array_normalized_by_array_figure(series_of(arrays, spec, spec.source),
                                                     series_of(arrays, spec, spec.divisor), title, ylabel, "black",
                                                     spd);
        case M::array_with_experimental_data:
            // The spec's sheet name becomes an optional that is always set here, so these figures
            // always ask for an overlay when the curve has points.
            return _array_with_experimental_data_figure(series_of(arrays, spec, spec.source), title, ylabel,
                                                        std::string(spec.sheet), color, spd);
        case M::demands:
            return _demands_figure(_organ_demands(arrays.organ_type_demand), ylabel, spd);
        case M::water_diagnostics:
            // Passes the stages alone, and null when there are none, which leaves out the bands.
            return _water_diagnostics_figure(arrays, development ? &development->stages_reached : nullptr,
                                             data.steps_per_day);
        case M::topology_collection:
            // The organ numbers that _organ_histories uses as keys go to the maker together with
            // the label prefix of the spec.
            return _topology_collection_figure(_organ_histories(collection_of(data.topology, spec)),
                                               std::string(spec.label_prefix), title, ylabel, spd);
        case M::topology_dict:
            return _topology_dict_figure(_step_values(result_map_of(data.topology, spec, spec.source)), title, ylabel,
                                         spd);
        case M::topology_dict_with_experimental_data:
            // The colour is fixed here because the table leaves that column empty for this kind; a
            // colour entered there would have no effect.
            return _topology_dict_with_experimental_data_figure(
                _step_values(result_map_of(data.topology, spec, spec.source)), title, ylabel, std::string(spec.sheet),
                "forestgreen", spd);
        case M::daily_thermal_time:
            return _daily_thermal_time_figure(series_of(arrays, spec, spec.source), data.steps_per_day);
    }
    // Each case above returns or throws, so this is reached only with a value that is no
    // enumerator. The switch has no default, which lets a compiler warn when a new kind is not
    // handled.
    return std::nullopt;
}

// Draws the whole set without reporting progress: the empty callback is tested before each use.
void generate_plots(const SimulationArrays& sylvara_arrays, const fs::path& dir_results,
                    const PlantTopologyModel& topology_model, const std::optional<platform::Value>& development_results,
                    std::int64_t steps_per_day, const ExudateTable* exudate_df,
                    const MicroorganismBiomass* microorganism_biomass, std::optional<std::int64_t> morvex_start_day) {
    _generate_plots_reporting({}, sylvara_arrays, dir_results, topology_model, development_results, steps_per_day,
                              exudate_df, microorganism_biomass, morvex_start_day);
}

// Writes the set into dir_results in a fixed order: check the grid, create and open the folders,
// clear what earlier runs left, then draw and save figure by figure. The first error ends it, so
// files already saved stay and the later figures are not written. on_written is called after each
// saved figure and may be empty.
void _generate_plots_reporting(const FigureWritten& on_written, const SimulationArrays& sylvara_arrays,
                               const fs::path& dir_results, const PlantTopologyModel& topology_model,
                               const std::optional<platform::Value>& development_results, std::int64_t steps_per_day,
                               const ExudateTable* exudate_df, const MicroorganismBiomass* microorganism_biomass,
                               std::optional<std::int64_t> morvex_start_day) {
    // Comes before any folder is made, so a bad step count leaves the disk untouched.
    _check_steps_per_day(static_cast<double>(steps_per_day));
    // The results folder may itself be a link (to a larger disk, say); its
    // sub-folders are the set's own and are never followed. Each is held
    // open, so the figures land in the folder checked here.
    create_folder(dir_results);
    const platform::OpenFolder results = platform::OpenFolder::open(dir_results);
    std::vector<platform::OpenFolder> sub_folders;
    // Filled in the order of FIGURE_SUB_FOLDERS, because folder_of uses the enumerator's value as
    // the index into this vector.
    for (std::string_view name : FIGURE_SUB_FOLDERS) sub_folders.push_back(results.sub_folder(std::string(name)));
    // The results folder is handled first, since it has no entry in sub_folders.
    const auto folder_of = [&](const FigureSpec& spec) -> const platform::OpenFolder& {
        return spec.folder == F::results ? results : sub_folders[static_cast<std::size_t>(spec.folder)];
    };
    const FigureSetData data{sylvara_arrays,  topology_model,        development_results, steps_per_day,
                             exudate_df,      microorganism_biomass, morvex_start_day};
    // What a killed write and an earlier run left under the set's names
    // goes first, so that the folder holds this run's set alone.
    for (const FigureSpec& spec : FIGURES) {
        const std::string file(spec.file);
        // Done for each name in the table, including figures this run will not draw.
        platform::remove_stale_temporaries(folder_of(spec), file);
        // All old files go before the first figure is drawn, so they are gone even if a later
        // figure fails. Files of figures that will be drawn are left for the save to replace.
        if (is_stale(spec, data)) platform::remove_file(folder_of(spec), file);
    }
    for (const FigureSpec& spec : FIGURES) {
        // Used only for messages and the callback; the writing itself goes through the open
        // folder.
        const fs::path path = dir_results / folder_name(spec.folder) / spec.file;
        // A steady clock does not jump when the system time is set, so the duration cannot come
        // out negative.
        const auto start = std::chrono::steady_clock::now();
        try {
            const std::optional<fig::Figure> figure = _figure_of_set(spec, data);
            // A figure left out is not reported, so the number of callbacks can be smaller than
            // the number of specs.
            if (!figure) continue;
            fig::save_figure(*figure, folder_of(spec), std::string(spec.file));
        } catch (const platform::Error& e) {
            // Only platform errors get the figure's path; others, such as running out of memory,
            // pass through unchanged.
            rethrow_naming_figure(e, path);
        }
        if (on_written) {
            // The time in milliseconds covers drawing and saving together.
            on_written(spec, path,
                       std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
}

// Passes the tables on as addresses, which are never null here. An empty table therefore counts as
// one without data, and the file an earlier run left for its figure is removed, unlike in a call
// that gives no table.
void FigureSetOutputs::generate_plots(const SimulationArrays& arrays, const fs::path& dir_results,
                                      const PlantTopologyModel& topology, const platform::Value& development_results,
                                      std::int64_t steps_per_day, const ExudateTable& exudate_df,
                                      const MicroorganismBiomass& microorganism_biomass,
                                      std::optional<std::int64_t> morvex_start_day) {
    // The qualified name is needed: inside the class, generate_plots alone would find this method
    // and not the free function.
    sylvara::generate_plots(arrays, dir_results, topology, development_results, steps_per_day, &exudate_df,
                            &microorganism_biomass, morvex_start_day);
}

// Registers a factory, not an object, so each call of it gives a fresh FigureSetOutputs owned by
// whoever asked. This has to be called before a run that should write the set.
void install_figure_set() {
    install_run_outputs([] { return std::make_unique<FigureSetOutputs>(); });
}

}  // namespace sylvara
