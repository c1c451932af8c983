/*
 * Turns soil moisture and root length density into the water that roots can draw, a stress factor
 * between 0 and 1, and the root profile after one step. The model keeps only a read-only soil
 * profile and its layer count. Contents, densities and depths come in as arguments and new values
 * go back in the result, so the caller carries density and rooting depth from step to step. The
 * uptake total from compute_potential_uptake is what compute_water_stress weighs against the
 * transpiration demand, and update_root_growth spreads new roots before it moves the front and
 * applies losses.
 */
#include "src/modules/water_module/root_water_uptake.h"

#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"

namespace sylvara {

namespace {

// Smallest divisor allowed, so that a zero thickness, porosity or factor sum still gives a finite
// quotient.
constexpr double FLOOR = 1e-9;
constexpr std::int64_t ROOT_GROWTH_STAGE = 9;
constexpr double SEED_DENSITY_FACTOR = 0.2;
constexpr double CM2_PER_M2 = 10000.0;
constexpr double WATER_STRESS_ONSET = 0.25;
// The reciprocal of the onset: the reduction reaches exactly 1 where it stops applying, so growth
// has no jump there.
constexpr double WATER_STRESS_SLOPE = 4.0;
constexpr double THERMAL_TIME_SWITCH = 275.0;
constexpr double SLOW_FRONT_RATE = 0.1;
constexpr double FAST_FRONT_RATE = 0.2;
constexpr double SENESCENCE = 0.005;
constexpr double MAX_DENSITY = 4.0;
// Uptake is cut for waterlogging after more than this many days at
// saturation. The counter is a sum of step lengths, and steps such as
// 1/24 d do not add up exactly: 48 hours read 2.0000000000000013 d, so the
// comparison allows for that rounding.
constexpr double WATERLOGGING_DAYS = 2.0;
constexpr double DAY_COUNT_ROUNDING = 1e-9;

// Runs in the constructor's initializer list, so a null or short profile is refused before n_ is
// read through soil_. This relies on soil_ being declared ahead of n_.
std::shared_ptr<const SoilLayerProperties> checked(std::shared_ptr<const SoilLayerProperties> soil) {
    if (!soil) throw platform::ValueError("RootWaterUptakeModel: no soil profile given");
    check_soil_profile(*soil);
    return soil;
}

// Growth reduction when a layer holds less than a quarter of its extractable water.
double water_stress_root_growth(double soil_water, double wilting_point, double extractable_water_vol) {
    const double extractable_water_layer = std::max(FLOOR, extractable_water_vol);
    const double water_above_wilting = soil_water - wilting_point;
    // With a wilting point of 0.10, 0.20 extractable and a content of 0.12, the 0.02 above wilting
    // is less than 0.25 × 0.20 = 0.05, which gives 4 × 0.02 / 0.20 = 0.4. Below the wilting point
    // the quotient is negative and is held at 0.
    if (water_above_wilting < WATER_STRESS_ONSET * extractable_water_layer)
        return std::max(0.0, WATER_STRESS_SLOPE * water_above_wilting / extractable_water_layer);
    return 1.0;
}

}  // namespace

RootWaterUptakeModel::RootWaterUptakeModel(std::shared_ptr<const SoilLayerProperties> soil)
    : soil_(checked(std::move(soil))), n_(static_cast<std::size_t>(soil_->n_layers)) {}

RootWaterUptakeModel::RootWaterUptakeModel(SoilLayerProperties soil)
    : RootWaterUptakeModel(std::make_shared<const SoilLayerProperties>(std::move(soil))) {}

// Finds an uptake rate per cm of root, limits it by the plant's maximum and scales it by the root
// length in the layer. A layer the front has only partly entered counts with its full thickness.
RootUptakeRates RootWaterUptakeModel::compute_potential_uptake(const std::vector<double>& soil_water,
                                                               const std::vector<double>& root_length_density,
                                                               double rooting_depth, double max_root_water_uptake,
                                                               const std::vector<double>& days_at_saturation) const {
    const std::int64_t n = soil_->n_layers;
    check_layer_array(soil_water, n, "soil_water");
    check_layer_array(root_length_density, n, "root_length_density");
    check_layer_array(days_at_saturation, n, "days_at_saturation");
    const SoilLayerProperties& s = *soil_;

    RootUptakeRates r;
    r.root_water_uptake.assign(n_, 0.0);
    double cumdep = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
        const double top_of_layer = cumdep;
        cumdep += s.layer_thickness[l];
        const double rlv = root_length_density[l];
        if (top_of_layer >= rooting_depth || rlv <= 0.0) continue;
        const double wp = s.wilting_point[l];
        // Both branches give 45 at a wilting point of 0.30, so the coefficient is continuous; at
        // 0.10 it is 95.
        const double layer_drainage_coeff = wp <= 0.30 ? 120.0 - 250.0 * wp : 45.0;
        const double water_above_wilting = std::max(0.0, soil_water[l] - wp);
        const double moisture_term = std::exp(layer_drainage_coeff * water_above_wilting);
        // Capping the density at exp(7.01) keeps the logarithm from exceeding 7.01, so the
        // difference below cannot turn negative; the floor then covers the case where it is zero.
        const double rlv_cap = std::min(rlv, std::exp(ROOT_UPTAKE_DENOM));
        const double denom = std::max(FLOOR, ROOT_UPTAKE_DENOM - std::log(rlv_cap));
        const double root_uptake_raw = ROOT_UPTAKE_COEFF * moisture_term / denom;
        double waterlogging_stress_factor = 1.0;
        if (days_at_saturation[l] > WATERLOGGING_DAYS + DAY_COUNT_ROUNDING)
            waterlogging_stress_factor = std::clamp(
                (s.sat_water_content[l] - soil_water[l]) / std::max(FLOOR, s.min_air_porosity), 0.0, 1.0);
        // In moist soil the plant's maximum usually decides: 0.10 above a wilting point of 0.10
        // gives exp(9.5), and with a density of 1 a raw rate of about 2.5. Waterlogging lowers
        // only this maximum, down to 0 at saturation.
        const double per_length = std::min(root_uptake_raw, max_root_water_uptake * waterlogging_stress_factor);
        r.root_water_uptake[l] = std::max(0.0, per_length * s.layer_thickness[l] * rlv);
        r.total_potential_root_uptake += r.root_water_uptake[l];
    }
    return r;
}

// Takes the worse of two signals: uptake that falls short of the demand, and a rooted zone that
// has lost much of its extractable water. The second can report stress even when there is no
// demand.
double RootWaterUptakeModel::compute_water_stress(const std::vector<double>& soil_water,
                                                  const std::vector<double>& root_length_density,
                                                  double total_potential_root_uptake,
                                                  double potential_transpiration) const {
    const std::int64_t n = soil_->n_layers;
    check_layer_array(soil_water, n, "soil_water");
    check_layer_array(root_length_density, n, "root_length_density");
    const SoilLayerProperties& s = *soil_;

    double swfac_supply = 1.0;
    if (potential_transpiration > 0.0) {
        // The factor 10 turns cm/d into mm/d. An uptake of 0.3 cm/d against a demand of 5 mm/d
        // gives 3 / 5 = 0.6.
        const double actual_transpiration = std::min(potential_transpiration, 10.0 * total_potential_root_uptake);
        swfac_supply = std::min(1.0, actual_transpiration / std::max(FLOOR, potential_transpiration));
    }

    double esw_weighted = 0.0;
    double rooted_depth = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
        if (!(root_length_density[l] > 0.0)) continue;
        const double esw = std::max(s.field_capacity[l] - s.wilting_point[l], FLOOR);
        // Not capped at 1, so a layer wetter than field capacity can offset drier ones in the
        // thickness-weighted mean.
        const double frac = std::max(0.0, soil_water[l] - s.wilting_point[l]) / esw;
        esw_weighted += frac * s.layer_thickness[l];
        rooted_depth += s.layer_thickness[l];
    }
    double swfac_avail = 1.0;
    if (rooted_depth > 0.0) {
        const double avg_esw_frac = esw_weighted / rooted_depth;
        // A mean fraction of 0.3 gives 0.3 / 0.5 = 0.6; from 0.5 upwards there is no stress.
        if (avg_esw_frac < SWFAC_THRESHOLD) swfac_avail = std::min(1.0, avg_esw_frac / SWFAC_THRESHOLD);
    }
    return std::min(swfac_supply, swfac_avail);
}

// A front exactly on a boundary belongs to the layer above it, and a depth beyond the profile
// falls to the last layer. The fallback needs at least one layer, which the constructor ensures.
std::size_t RootWaterUptakeModel::_find_root_front_layer(double rooting_depth) const {
    double cumdep = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
        cumdep += soil_->layer_thickness[l];
        if (cumdep >= rooting_depth) return l;
    }
    return n_ - 1;
}

RootGrowthState RootWaterUptakeModel::update_root_growth(const std::vector<double>& soil_water,
                                                         const std::vector<double>& root_length_density,
                                                         double rooting_depth, const PlantInputs& plant,
                                                         double dt) const {
    const std::int64_t n = soil_->n_layers;
    const SoilLayerProperties& s = *soil_;
    check_layer_array(soil_water, n, "soil_water");
    check_layer_array(root_length_density, n, "root_length_density");

    RootGrowthState out;
    std::vector<double> extractable_water_vol(n_);
    out.extractable_soil_water.resize(n_);
    for (std::size_t l = 0; l < n_; ++l) {
        extractable_water_vol[l] = s.field_capacity[l] - s.wilting_point[l];
        out.extractable_soil_water[l] = extractable_water_vol[l] * s.layer_thickness[l];
    }
    std::vector<double> rl_new = root_length_density;
    // Before this stage density and depth go back unchanged, but the extractable water is already
    // filled in. The nitrogen arrays are not checked on this path.
    if (plant.growth_stage < ROOT_GROWTH_STAGE) {
        out.root_length_density = std::move(rl_new);
        out.rooting_depth = rooting_depth;
        return out;
    }
    const bool track_nitrogen = plant.no3.has_value();
    if (track_nitrogen) {
        check_layer_array(*plant.no3, n, "no3");
        if (plant.nh4) check_layer_array(*plant.nh4, n, "nh4");
    }

    double density_sum = 0.0;
    for (double v : root_length_density) density_sum += v;
    // Starts the root system once, in the top layer: 7 plants over 5 cm give 0.2 × 7 / 5 = 0.28.
    // With a depth of 0 the distribution loop below stops at once, so the seeded roots get no
    // further growth in this step.
    if (density_sum == 0.0 && rooting_depth == 0.0)
        rl_new[0] = SEED_DENSITY_FACTOR * plant.plant_population / std::max(FLOOR, s.layer_thickness[0]);

    const double new_root_length =
        plant.root_growth_rate * dt * plant.root_length_weight_ratio * plant.plant_population / CM2_PER_M2;

    std::vector<double> root_distribution_factor(n_, 0.0);
    double cumdep = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
        const double top_of_layer = cumdep;
        cumdep += s.layer_thickness[l];
        if (top_of_layer >= rooting_depth) break;
        const double water_factor =
            water_stress_root_growth(soil_water[l], s.wilting_point[l], extractable_water_vol[l]);
        double nitrogen_stress_factor = 1.0;
        if (track_nitrogen) {
            const double no3_layer = (*plant.no3)[l];
            const double nh4_layer = plant.nh4 ? (*plant.nh4)[l] : 0.0;
            // With no mineral nitrogen the formula gives -0.17 and the floor of 0.01 applies; a
            // sum of 10 gives about 0.74.
            nitrogen_stress_factor = std::max(0.01, 1.0 - 1.17 * std::exp(-0.15 * (no3_layer + nh4_layer)));
        }
        root_distribution_factor[l] =
            std::min(water_factor, nitrogen_stress_factor) * s.soil_hospitality_factor[l] * s.layer_thickness[l];
    }
    double root_distribution_factor_sum = 0.0;
    for (double f : root_distribution_factor) root_distribution_factor_sum += f;
    // Scales the factors so that the layer shares add up to the new root length. If all factors
    // are 0, no roots are added.
    const double normalized_root_fraction = new_root_length / std::max(FLOOR, root_distribution_factor_sum);

    const std::size_t front = _find_root_front_layer(rooting_depth);
    const double swdf_front = water_stress_root_growth(soil_water[front], s.wilting_point[front],
                                                       extractable_water_vol[front]);
    // Doubling the plant's factor means that its stress slows the front only below 0.5; until then
    // the moisture at the front decides.
    const double stress_term =
        std::max(0.0, s.soil_hospitality_factor[front] * std::min(2.0 * plant.water_stress_factor, swdf_front));
    const double rate = plant.cumulative_thermal_time < THERMAL_TIME_SWITCH ? SLOW_FRONT_RATE : FAST_FRONT_RATE;
    // A thermal time of 15 at the fast rate with a stress term of 0.25 moves the front by 15 × 0.2
    // × 0.5 = 1.5 cm. The front stops at the bottom of the profile.
    const double new_rooting_depth = std::min(rooting_depth + plant.daily_thermal_time * rate * std::sqrt(stress_term),
                                              s.cumulative_depth[n_ - 1]);

    cumdep = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
        const double top_of_layer = cumdep;
        cumdep += s.layer_thickness[l];
        // Measured against the new depth, while the distribution factors used the old one: a layer
        // entered in this step has a factor of 0 and gains no roots yet.
        if (top_of_layer >= new_rooting_depth) break;
        const double pore_space = s.sat_water_content[l] - soil_water[l];
        double waterlogging_stress_factor = 1.0;
        if (pore_space < s.min_air_porosity)
            waterlogging_stress_factor = std::min(1.0, pore_space / std::max(FLOOR, s.min_air_porosity));
        const double root_survival_factor =
            std::min(1.0, 1.0 - ROOT_MORTALITY_RATE * dt * (1.0 - waterlogging_stress_factor));
        if (s.layer_thickness[l] > 0.0)
            rl_new[l] += root_distribution_factor[l] * normalized_root_fraction / s.layer_thickness[l];
        // Losses act on the density that already includes the new roots. For a full day without
        // pore space, 1.1 becomes 1.1 × 0.995 × 0.9, about 0.985.
        rl_new[l] -= SENESCENCE * dt * rl_new[l];
        rl_new[l] *= root_survival_factor;
        rl_new[l] = std::clamp(rl_new[l], 0.0, MAX_DENSITY);
    }
    out.root_length_density = std::move(rl_new);
    out.rooting_depth = new_rooting_depth;
    return out;
}

}  // namespace sylvara
