/*
 * Builds the water module's input records and state from keyword mappings, merges the results of
 * consecutive steps into one, and checks array lengths before per-layer indexing. Each
 * from_mapping wraps its mapping in a KeywordArgs, reads the fields one by one and calls finish()
 * before it returns the record. Array lengths are not compared with n_layers during reading;
 * check_soil_profile and check_layer_array do that as separate steps. The BaseWaterModule
 * constructor shares the soil profile and sizes the root and saturation arrays from its layer
 * count.
 */
#include "src/modules/water_module/base_water_module.h"

#include <string>

#include "platform/core/errors.h"
#include "platform/core/keyword_args.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

// One element that is not a number rejects the whole list under its key. An empty list passes and
// gives an empty vector.
std::vector<double> to_array(platform::KeywordArgs& args, const std::string& key, const platform::Value& v) {
    std::vector<double> out;
    if (!v.is_list()) args.wrong_type(key, v, "a list of numbers");
    out.reserve(v.as_list().size());
    for (const platform::Value& item : v.as_list()) {
        if (!item.is_number()) args.wrong_type(key, v, "a list of numbers");
        out.push_back(item.as_real());
    }
    return out;
}

// A none value yields an empty vector instead of stopping, so from_mapping can go on to read its
// remaining keys. The result therefore counts only once finish() has run.
std::vector<double> required_array(platform::KeywordArgs& args, const std::string& key) {
    const platform::Value& v = args.required(key);
    if (v.is_none()) return {};  // missing: reported by finish()
    return to_array(args, key, v);
}

// An absent key and an explicit null both become nullopt, while an empty list becomes a present
// but empty vector.
std::optional<std::vector<double>> optional_array(platform::KeywordArgs& args, const std::string& key) {
    const platform::Value* v = args.optional(key);
    if (v == nullptr || v->is_none()) return std::nullopt;
    return to_array(args, key, *v);
}

}  // namespace

// Sizes are taken as they come: n_layers = 3 with two thicknesses is not noticed here but by
// check_soil_profile.
SoilLayerProperties SoilLayerProperties::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "SoilLayerProperties");
    SoilLayerProperties s;
    s.n_layers = args.integer("n_layers");
    s.layer_thickness = required_array(args, "layer_thickness");
    s.cumulative_depth = required_array(args, "cumulative_depth");
    s.wilting_point = required_array(args, "wilting_point");
    s.field_capacity = required_array(args, "field_capacity");
    s.sat_water_content = required_array(args, "sat_water_content");
    s.sat_hydraulic_conductivity = required_array(args, "sat_hydraulic_conductivity");
    s.drainage_coefficient = args.real("drainage_coefficient");
    s.runoff_curve_number = args.real("runoff_curve_number");
    s.bare_soil_albedo = args.real("bare_soil_albedo");
    s.soil_hospitality_factor = required_array(args, "soil_hospitality_factor");
    // The default repeats the member initializer in the struct. Change both together, or a profile
    // read from a mapping would differ from one built in code.
    s.min_air_porosity = args.real("min_air_porosity", 0.02);
    args.finish();
    return s;
}

WeatherInputs WeatherInputs::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "WeatherInputs");
    WeatherInputs w;
    w.rain = args.real("rain");
    w.temp_max = args.real("temp_max");
    w.temp_min = args.real("temp_min");
    w.temp_avg = args.real("temp_avg");
    w.solar_radiation = args.real("solar_radiation");
    w.dew_point_temp = args.real("dew_point_temp");
    w.wind_speed = args.real("wind_speed");
    w.day_of_year = args.integer("day_of_year");
    w.co2 = args.real("co2", 380.0);
    w.latitude = args.real("latitude", 0.0);
    w.elevation = args.real("elevation", 0.0);
    args.finish();
    return w;
}

PlantInputs PlantInputs::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "PlantInputs");
    PlantInputs p;
    p.leaf_area_index = args.real("leaf_area_index");
    p.healthy_leaf_area_index = args.real("healthy_leaf_area_index");
    p.canopy_height = args.real("canopy_height");
    p.daily_thermal_time = args.real("daily_thermal_time");
    p.cumulative_thermal_time = args.real("cumulative_thermal_time");
    p.root_growth_rate = args.real("root_growth_rate");
    p.plant_population = args.real("plant_population");
    p.root_length_weight_ratio = args.real("root_length_weight_ratio");
    p.water_stress_factor = args.real("water_stress_factor");
    p.growth_stage = args.integer("growth_stage");
    p.max_root_water_uptake = args.real("max_root_water_uptake", 0.03);
    // Absence has to stay distinct from a list of zeros, because a missing no3 switches nitrogen
    // off.
    p.no3 = optional_array(args, "no3");
    p.nh4 = optional_array(args, "nh4");
    args.finish();
    return p;
}

WaterModuleState WaterModuleState::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "WaterModuleState");
    WaterModuleState st;
    st.soil_water = required_array(args, "soil_water");
    st.root_length_density = required_array(args, "root_length_density");
    st.rooting_depth = args.real("rooting_depth");
    st.snow = args.real("snow", 0.0);
    st.cumul_evap_stage1 = args.real("cumul_evap_stage1", 0.0);
    st.cumul_evap_stage2 = args.real("cumul_evap_stage2", 0.0);
    st.evap_time_index = args.real("evap_time_index", 0.0);
    // Assigned only when a list is given; otherwise the default counter of MAX_LAYERS zeros stays,
    // whatever the length of soil_water.
    if (auto days = optional_array(args, "days_at_saturation")) st.days_at_saturation = std::move(*days);
    st.cumulative_rainfall = args.real("cumulative_rainfall", 0.0);
    st.cumulative_drainage = args.real("cumulative_drainage", 0.0);
    st.cumulative_runoff = args.real("cumulative_runoff", 0.0);
    args.finish();
    return st;
}

// Starts from a copy of the last step, so each field not overwritten below keeps its end-of-period
// value. Every step weighs the same in the averages, which holds only for steps of equal length.
WaterModuleResults combine_step_results(const std::vector<WaterModuleResults>& steps) {
    if (steps.empty()) throw platform::ValueError("combine_step_results: no water steps to combine");
    WaterModuleResults period = steps.back();
    const double n = static_cast<double>(steps.size());
    const auto total = [&](double WaterModuleResults::*field) {
        double sum = 0.0;
        for (const WaterModuleResults& step : steps) sum += step.*field;
        return sum;
    };
    // Two steps at 4 and 6 mm/d give 5 mm/d for the period. The mean of actual_et still agrees
    // with the summed soil evaporation, since averaging E / dt over n steps equals the total of E
    // divided by n × dt.
    for (auto rate : {&WaterModuleResults::potential_et, &WaterModuleResults::potential_transpiration,
                      &WaterModuleResults::potential_soil_evap, &WaterModuleResults::actual_transpiration,
                      &WaterModuleResults::actual_et, &WaterModuleResults::total_root_water_uptake,
                      &WaterModuleResults::total_potential_root_uptake})
        period.*rate = total(rate) / n;
    // Two steps with 1 and 2 mm of runoff give 3 mm. A new scalar result belongs in one of these
    // two lists unless its last value is the one wanted.
    for (auto amount : {&WaterModuleResults::actual_soil_evap, &WaterModuleResults::total_drainage,
                        &WaterModuleResults::runoff, &WaterModuleResults::infiltration_water,
                        &WaterModuleResults::zero_floor_gain})
        period.*amount = total(amount);
    // The last step sets the number of layers. A step with fewer layers adds zero for the ones it
    // lacks but still counts in n.
    for (std::size_t l = 0; l < period.root_water_uptake.size(); ++l) {
        double sum = 0.0;
        for (const WaterModuleResults& step : steps) sum += l < step.root_water_uptake.size() ? step.root_water_uptake[l] : 0.0;
        period.root_water_uptake[l] = sum / n;
    }
    return period;
}

void check_soil_profile(const SoilLayerProperties& soil) {
    if (soil.n_layers < 1)
        throw platform::ValueError("SoilLayerProperties: n_layers must be at least 1, got " +
                                   platform::int_text(soil.n_layers));
    // Converted only after the test above, as a negative count would wrap to a huge unsigned
    // number.
    const auto n = static_cast<std::size_t>(soil.n_layers);
    const std::pair<const char*, const std::vector<double>*> fields[] = {
        {"layer_thickness", &soil.layer_thickness},
        {"cumulative_depth", &soil.cumulative_depth},
        {"wilting_point", &soil.wilting_point},
        {"field_capacity", &soil.field_capacity},
        {"sat_water_content", &soil.sat_water_content},
        {"sat_hydraulic_conductivity", &soil.sat_hydraulic_conductivity},
        {"soil_hospitality_factor", &soil.soil_hospitality_factor},
    };
    for (const auto& [name, values] : fields) {
        // Longer arrays pass; only the first n_layers entries have to exist.
        if (values->size() < n)
            throw platform::ValueError(std::string("SoilLayerProperties: ") + name + " has " +
                                       std::to_string(values->size()) + " values for " + std::to_string(n) +
                                       " layers");
    }
}

// A layer count of zero or less accepts any array, and testing it first keeps a negative count
// from wrapping in the cast.
void check_layer_array(const std::vector<double>& values, std::int64_t n_layers, const char* name) {
    if (n_layers > 0 && values.size() < static_cast<std::size_t>(n_layers))
        throw platform::IndexError(std::string(name) + " has " + std::to_string(values.size()) + " values for " +
                                   platform::int_text(n_layers) + " soil layers");
}

BaseWaterModule::BaseWaterModule(std::shared_ptr<const SoilLayerProperties> soil,
                                 const std::vector<double>& initial_sw)
    : soil_(std::move(soil)) {
    // Tests the member, not the parameter, which is empty after the move in the initializer list.
    if (!soil_) throw platform::ValueError("BaseWaterModule: no soil profile given");
    // A negative layer count is treated as zero, so the arrays below come out empty instead of
    // enormous.
    const auto n = static_cast<std::size_t>(soil_->n_layers > 0 ? soil_->n_layers : 0);
    state.soil_water = initial_sw;
    state.root_length_density.assign(n, 0.0);
    state.rooting_depth = 0.0;
    state.days_at_saturation.assign(n, 0.0);
}

}  // namespace sylvara
