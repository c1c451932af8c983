/*
 * Moves water through a layered soil profile for one step: snow and rain, runoff, infiltration,
 * drainage, exchange between neighbouring layers and the final update of the contents.
 * compute_rates chains the partial routines and returns changes without applying them; integrate
 * then adds these changes, root extraction and soil evaporation to the same starting contents. The
 * object holds only the read-only profile, so snow and soil water are state the caller carries
 * between steps. Water amounts at the surface are in mm, while the routing between layers works in
 * cm, hence the factors of 10.
 */
#include "src/modules/water_module/soil_water_balance.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

constexpr double DRAIN_THRESHOLD = 0.003;   // above field capacity
constexpr double TOP_LAYER_FACTOR = 0.9;    // wet step only
constexpr double MIN_INFILTRATION_CM = 0.0001;

// Goes beyond the common profile check because the routines here divide by layer thickness and by
// the curve number. The negated comparisons also refuse NaN.
std::shared_ptr<const SoilLayerProperties> checked(std::shared_ptr<const SoilLayerProperties> soil) {
    if (!soil) throw platform::ValueError("SoilWaterBalance: no soil profile given");
    check_soil_profile(*soil);
    for (std::int64_t l = 0; l < soil->n_layers; ++l) {
        if (!(soil->layer_thickness[static_cast<std::size_t>(l)] > 0.0))
            throw platform::ValueError("SoilLayerProperties: layer_thickness must be above 0, got " +
                                       platform::float_text(soil->layer_thickness[static_cast<std::size_t>(l)]) +
                                       " in layer " + platform::int_text(l));
    }
    // Above 100 the retention turns negative and the runoff exceeds the rain.
    if (!(soil->runoff_curve_number > 0.0 && soil->runoff_curve_number <= 100.0))
        throw platform::ValueError("SoilLayerProperties: runoff_curve_number must be above 0 and at most 100, got " +
                                   platform::float_text(soil->runoff_curve_number));
    return soil;
}

}  // namespace

SoilWaterBalance::SoilWaterBalance(std::shared_ptr<const SoilLayerProperties> soil)
    : soil_(checked(std::move(soil))), n_(static_cast<std::size_t>(soil_->n_layers)) {}

SoilWaterBalance::SoilWaterBalance(SoilLayerProperties soil)
    : SoilWaterBalance(std::make_shared<const SoilLayerProperties>(std::move(soil))) {}

// The order matters: melt adds to the water that can run off, runoff limits infiltration, and the
// exchange between layers starts from the contents after drainage.
WaterBalanceRates SoilWaterBalance::compute_rates(const std::vector<double>& soil_water, double rain,
                                                  double temp_max, double irrigation_amount,
                                                  double /*actual_soil_evap*/, double snow, double dt) const {
    check_layer_array(soil_water, soil_->n_layers, "soil_water");
    WaterBalanceRates r;
    const auto [water_available, snow_new] = _compute_snowfall(rain, temp_max, snow, dt);
    r.snow = snow_new;
    r.runoff = _compute_runoff(soil_water, water_available);
    // Irrigation is added after runoff and so never runs off. With 20 mm available, 2 mm runoff
    // and 10 mm irrigation, 28 mm enter the soil.
    r.infiltration_water = std::max(0.0, water_available - r.runoff + irrigation_amount);
    const double water_to_infiltrate = r.infiltration_water * 0.1;

    // Above 0.001 mm the water is routed down through the layers; otherwise the profile only
    // drains what it already holds.
    if (water_to_infiltrate > MIN_INFILTRATION_CM) {
        InfilResult infil = _compute_infil(soil_water, water_to_infiltrate, dt);
        r.sw_delta_drainage = std::move(infil.sw_delta_drainage);
        r.drainage_flux = std::move(infil.drainage_flux);
        r.total_drainage = infil.total_drainage;
    } else {
        SatfloResult sat = _compute_satflo(soil_water, dt);
        r.sw_delta_drainage = std::move(sat.sw_delta_drainage);
        r.drainage_flux = std::move(sat.drainage_flux);
        r.total_drainage = sat.total_drainage;
        r.zero_floor_gain = sat.zero_floor_gain;
        // Too little to route through the layers, but still water that
        // reached the soil: it wets the top layer instead of vanishing.
        r.sw_delta_drainage[0] += water_to_infiltrate / soil_->layer_thickness[0];
    }

    // Starting from the drained contents lets integrate add both changes without counting the same
    // water twice.
    std::vector<double> sw_avail(n_);
    for (std::size_t l = 0; l < n_; ++l) sw_avail[l] = std::max(0.0, soil_water[l] + r.sw_delta_drainage[l]);
    UpflowResult up = _compute_upflow(sw_avail, dt);
    r.sw_delta_upflow = std::move(up.sw_delta_upflow);
    r.upward_flow = std::move(up.upward_flow);
    return r;
}

// Returns the water reaching the surface and the snow left; together they equal rain plus old
// snow. At or below 1 °C all rain is stored as snow and nothing reaches the surface.
std::pair<double, double> SoilWaterBalance::_compute_snowfall(double rain, double temp_max, double snow,
                                                              double dt) const {
    if (temp_max > 1.0) {
        // Daily melt of temp_max + 0.4 × daily rain, over the step.
        double snowmelt = temp_max * dt + 0.4 * rain;
        // Melt cannot exceed the pack: at 5 °C with 10 mm rain and 6 mm snow, a one-day step could
        // melt 9 mm but yields 6, so 16 mm reach the surface.
        snowmelt = std::min(snowmelt, snow);
        return {rain + snowmelt, snow - snowmelt};
    }
    return {0.0, snow + rain};
}

// Curve-number runoff in which the initial abstraction follows the dryness of the top two layers,
// or of one if the profile has no more. A curve number of 100 gives no retention, so all the water
// runs off.
double SoilWaterBalance::_compute_runoff(const std::vector<double>& soil_water, double water_available) const {
    const double soil_storage_capacity = 254.0 * (100.0 / soil_->runoff_curve_number - 1.0);
    const std::size_t n_top = std::min<std::size_t>(2, n_);
    double term_sum = 0.0;
    for (std::size_t l = 0; l < n_top; ++l) {
        const double denom = soil_->sat_water_content[l] - 0.5 * soil_->wilting_point[l];
        if (denom > 0.0) term_sum += (soil_->sat_water_content[l] - soil_water[l]) / denom;
    }
    // With saturation 0.45, wilting point 0.10 and content 0.25 in both layers, the terms sum to 1
    // and the ratio is 0.15. A curve number of 80 retains 63.5 mm, so 9.5 mm are held first and 30
    // mm of water give about 5 mm of runoff. Layers above saturation would make the ratio
    // negative, hence the floor.
    const double initial_abstraction_ratio = std::max(0.0, 0.15 * term_sum);
    const double initial_abstraction = initial_abstraction_ratio * soil_storage_capacity;
    const double runoff_above_abstraction = water_available - initial_abstraction;
    double runoff = 0.0;
    if (water_available > 0.0 && runoff_above_abstraction > 0.0)
        runoff = runoff_above_abstraction * runoff_above_abstraction /
                 (water_available + (1.0 - initial_abstraction_ratio) * soil_storage_capacity);
    return std::max(0.0, runoff);
}

// Passes the water down one layer at a time: w is the inflow in cm, and what leaves a layer
// becomes the inflow of the next. What is left after the last layer drains out of the profile.
SoilWaterBalance::InfilResult SoilWaterBalance::_compute_infil(const std::vector<double>& soil_water,
                                                               double water_to_infiltrate, double dt) const {
    check_layer_array(soil_water, soil_->n_layers, "soil_water");
    const SoilLayerProperties& s = *soil_;
    std::vector<double> sw(soil_water.begin(), soil_water.begin() + static_cast<std::ptrdiff_t>(n_));
    InfilResult r;
    r.drainage_flux.assign(n_, 0.0);
    double w = water_to_infiltrate;
    for (std::size_t l = 0; l < n_; ++l) {
        const double d = s.layer_thickness[l];
        // Hourly conductivity turned into the most that can pass in this step. A value of 0 or
        // less means no limit, not an impermeable layer.
        const double ksat_limit = s.sat_hydraulic_conductivity[l] * 24.0 * dt;
        const double room = std::max(0.0, (s.sat_water_content[l] - sw[l]) * d);
        if (w > room) {
            double drainage_cm = s.drainage_coefficient * (s.sat_water_content[l] - s.field_capacity[l]) * d * dt;
            if (l == 0) drainage_cm *= TOP_LAYER_FACTOR;
            // The layer fills to saturation and then drains. For 10 cm with saturation 0.45, field
            // capacity 0.30, content 0.40, an inflow of 1 cm and a coefficient of 0.5 in a one-day
            // step below the top layer, room is 0.5 and drainage 0.75, so 1.25 cm pass on and the
            // content ends at 0.375.
            double flux = w - room + drainage_cm;
            if (ksat_limit > 0.0) flux = std::min(flux, ksat_limit);
            r.drainage_flux[l] = flux;
            sw[l] += (w - flux) / d;
            w = flux;
        } else {
            // All the inflow fits. The loop still goes on when nothing is passed down, because
            // deeper layers may have water of their own to drain.
            sw[l] += w / d;
            w = 0.0;
            if (sw[l] >= s.field_capacity[l] + DRAIN_THRESHOLD) {
                double drainage_cm = (sw[l] - s.field_capacity[l]) * s.drainage_coefficient * d * dt;
                if (l == 0) drainage_cm *= TOP_LAYER_FACTOR;
                if (ksat_limit > 0.0) drainage_cm = std::min(drainage_cm, ksat_limit);
                r.drainage_flux[l] = drainage_cm;
                sw[l] -= drainage_cm / d;
                w = drainage_cm;
            }
        }
        // A conductivity limit can leave more water than the pores hold. That excess is counted
        // straight into the profile's drainage, not into drainage_flux or the layer below.
        if (sw[l] > s.sat_water_content[l]) {
            r.excess_water += (sw[l] - s.sat_water_content[l]) * d;
            sw[l] = s.sat_water_content[l];
        }
    }
    r.total_drainage = (w + r.excess_water) * 10.0;
    r.sw_delta_drainage.resize(n_);
    for (std::size_t l = 0; l < n_; ++l) r.sw_delta_drainage[l] = sw[l] - soil_water[l];
    return r;
}

// Drains a profile without notable inflow in two passes: downwards to find the fluxes from the
// starting contents, then upwards to apply them and hold back what a layer cannot take.
SoilWaterBalance::SatfloResult SoilWaterBalance::_compute_satflo(const std::vector<double>& soil_water,
                                                                 double dt) const {
    check_layer_array(soil_water, soil_->n_layers, "soil_water");
    const SoilLayerProperties& s = *soil_;
    std::vector<double> sw(soil_water.begin(), soil_water.begin() + static_cast<std::ptrdiff_t>(n_));
    std::vector<double> max_drainage_rate(n_, 0.0);
    for (std::size_t l = 0; l < n_; ++l) {
        if (sw[l] >= s.field_capacity[l] + DRAIN_THRESHOLD)
            max_drainage_rate[l] = (sw[l] - s.field_capacity[l]) * s.drainage_coefficient * s.layer_thickness[l] * dt;
    }
    SatfloResult r;
    r.drainage_flux.assign(n_, 0.0);
    r.drainage_flux[0] = max_drainage_rate[0];
    for (std::size_t l = 1; l < n_; ++l) {
        const double room = std::max(0.0, (s.sat_water_content[l] - sw[l]) * s.layer_thickness[l]);
        // A layer passes on only what its free pore space cannot take: an inflow of 0.5 cm plus
        // 0.3 of its own drainage against 0.6 of room sends 0.2 on.
        double flux = std::max(r.drainage_flux[l - 1] + max_drainage_rate[l] - room, 0.0);
        const double ksat_limit = s.sat_hydraulic_conductivity[l] * 24.0 * dt;
        if (ksat_limit > 0.0) flux = std::min(flux, ksat_limit);
        r.drainage_flux[l] = flux;
    }
    // Excess that a smaller inflow cannot absorb (a layer that started the
    // step above saturation) leaves with the drainage, as in the wet step.
    double unabsorbed_excess = 0.0;
    // Must run from the bottom up: cutting the inflow of a layer changes the outflow of the one
    // above, which the next pass of the loop then uses. Stopping at 1 also keeps the unsigned
    // index from wrapping.
    for (std::size_t l = n_ - 1; l >= 1; --l) {
        const double d = s.layer_thickness[l];
        sw[l] += (r.drainage_flux[l - 1] - r.drainage_flux[l]) / d;
        if (sw[l] > s.sat_water_content[l]) {
            const double excess = (sw[l] - s.sat_water_content[l]) * d;
            // Only as much as was flowing in can stay in the layer above. With an excess of 0.5 cm
            // and an inflow of 0.3, the flux drops to 0 and the other 0.2 counts as drainage.
            const double held_back = std::min(r.drainage_flux[l - 1], excess);
            r.drainage_flux[l - 1] = std::max(0.0, r.drainage_flux[l - 1] - excess);
            unabsorbed_excess += excess - held_back;
            sw[l] = s.sat_water_content[l];
        }
    }
    const double top = sw[0] - r.drainage_flux[0] / s.layer_thickness[0];
    sw[0] = std::max(0.0, top);
    // Raising a negative content to zero creates water, so the amount is reported in mm to let the
    // balance be closed.
    r.zero_floor_gain = std::max(0.0, -top) * s.layer_thickness[0] * 10.0;
    r.total_drainage = (r.drainage_flux[n_ - 1] + unabsorbed_excess) * 10.0;
    r.sw_delta_drainage.resize(n_);
    for (std::size_t l = 0; l < n_; ++l) r.sw_delta_drainage[l] = sw[l] - soil_water[l];
    return r;
}

// Exchanges water between neighbouring layers, positive upwards, in cm per step. The last entry of
// upward_flow stays 0 because nothing crosses the bottom of the profile here.
SoilWaterBalance::UpflowResult SoilWaterBalance::_compute_upflow(const std::vector<double>& sw_avail,
                                                                 double dt) const {
    check_layer_array(sw_avail, soil_->n_layers, "sw_avail");
    const SoilLayerProperties& s = *soil_;
    const std::vector<double>& d = s.layer_thickness;
    const std::vector<double>& ll = s.wilting_point;
    const std::vector<double>& fc = s.field_capacity;
    std::vector<double> sw(sw_avail.begin(), sw_avail.begin() + static_cast<std::ptrdiff_t>(n_));
    UpflowResult r;
    r.upward_flow.assign(n_, 0.0);
    for (std::size_t l = 0; l + 1 < n_; ++l) {
        const std::size_t m = l + 1;
        const double esw_l = fc[l] - ll[l];
        const double esw_m = fc[m] - ll[m];
        // Both values are divisors below, so such a pair exchanges nothing.
        if (esw_l <= 0.0 || esw_m <= 0.0) continue;
        const double available_water_upper = std::max(0.0, std::min(sw_avail[l] - ll[l], esw_l));
        const double available_water_lower = std::max(0.0, std::min(sw_avail[m] - ll[m], esw_m));
        const double avg_available_water =
            (available_water_upper * d[l] + available_water_lower * d[m]) / (d[l] + d[m]) * 0.5;
        const double unsaturated_diffusivity =
            std::min(MAX_UNSATURATED_DIFFUSIVITY, 0.88 * std::exp(35.4 * avg_available_water));
        // Compares relative filling, not content, so water moves towards the relatively drier
        // layer even if the textures differ. Fractions of 0.8 below and 0.4 above with 0.15
        // extractable in both give 0.4 × 0.15 = 0.06, an upward flow.
        const double matric_gradient = (available_water_lower / esw_m - available_water_upper / esw_l) *
                                       (esw_m * d[m] + esw_l * d[l]) / (d[m] + d[l]);
        double upflow_rate = unsaturated_diffusivity * matric_gradient / ((d[l] + d[m]) * 0.5) * dt;
        if (upflow_rate > 0.0) {
            if (sw_avail[l] >= fc[l]) {
                upflow_rate = 0.0;
            } else {
                const double max_upflow = (fc[l] - sw[l]) * d[l];
                // The rate comes from the contents passed in, but the limits use sw, which already
                // includes the exchange with the pair above; this keeps the same water from being
                // given away twice.
                const double available_water_lower_layer = std::max(0.0, (sw[m] - ll[m]) * d[m]);
                upflow_rate = std::min({upflow_rate, max_upflow, available_water_lower_layer});
                sw[l] += upflow_rate / d[l];
                sw[m] -= upflow_rate / d[m];
            }
        } else {
            if (sw_avail[l] <= ll[l]) {
                upflow_rate = 0.0;
            } else {
                double abs_upflow = std::fabs(upflow_rate);
                const double avail_l = std::max(0.0, (sw[l] - ll[l]) * d[l]);
                // Downward flow may fill the lower layer up to saturation, while upward flow is
                // limited by field capacity.
                const double room_lower_layer = std::max(0.0, (s.sat_water_content[m] - sw[m]) * d[m]);
                abs_upflow = std::min({abs_upflow, avail_l, room_lower_layer});
                upflow_rate = -abs_upflow;
                sw[l] -= abs_upflow / d[l];
                sw[m] += abs_upflow / d[m];
            }
        }
        r.upward_flow[l] = upflow_rate;
    }
    r.sw_delta_upflow.resize(n_);
    for (std::size_t l = 0; l < n_; ++l) r.sw_delta_upflow[l] = sw[l] - sw_avail[l];
    return r;
}

// Applies the step's changes together, in mm, and only then enforces the bounds, so that gains and
// losses of a layer cancel before anything is cut off.
SoilWaterUpdate SoilWaterBalance::integrate(const std::vector<double>& soil_water, const WaterBalanceRates& rates,
                                            const std::vector<double>& sw_delta_extraction,
                                            double actual_soil_evap) const {
    const std::int64_t n = soil_->n_layers;
    check_layer_array(soil_water, n, "soil_water");
    check_layer_array(rates.sw_delta_drainage, n, "sw_delta_drainage");
    check_layer_array(rates.sw_delta_upflow, n, "sw_delta_upflow");
    check_layer_array(sw_delta_extraction, n, "sw_delta_extraction");
    const SoilLayerProperties& s = *soil_;

    std::vector<double> sw_mm(n_);
    for (std::size_t l = 0; l < n_; ++l) {
        const double mm_per_unit = s.layer_thickness[l] * 10.0;
        sw_mm[l] = soil_water[l] * mm_per_unit + rates.sw_delta_drainage[l] * mm_per_unit +
                   rates.sw_delta_upflow[l] * mm_per_unit + sw_delta_extraction[l] * mm_per_unit;
    }
    sw_mm[0] -= actual_soil_evap;

    // Top to bottom: a layer above saturation drains its excess into the
    // layer below, the bottom layer out of the profile; a layer below zero
    // is raised to zero and the added water reported.
    SoilWaterUpdate out;
    out.soil_water.resize(n_);
    double carried_mm = 0.0;
    for (std::size_t l = 0; l < n_; ++l) {
        const double mm_per_unit = s.layer_thickness[l] * 10.0;
        const double capacity_mm = s.sat_water_content[l] * mm_per_unit;
        // Excess from above is added before the tests, so it can make up a deficit here. A 10 cm
        // layer with saturation 0.45 holds 45 mm; at 47 mm it passes 2 mm down.
        double mm = sw_mm[l] + carried_mm;
        carried_mm = 0.0;
        if (mm > capacity_mm) {
            carried_mm = mm - capacity_mm;
            out.soil_water[l] = s.sat_water_content[l];
        } else if (mm < 0.0) {
            out.zero_floor_gain -= mm;
            out.soil_water[l] = 0.0;
        } else {
            out.soil_water[l] = mm / mm_per_unit;
        }
    }
    // This drainage arises here and is not part of rates.total_drainage, so a full balance needs
    // both, as it does the zero-floor gains of the two results.
    out.saturation_excess_drainage = carried_mm;
    return out;
}

}  // namespace sylvara
