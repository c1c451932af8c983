#pragma once
// Roots of the water module: potential water uptake per layer (after the
// DSSAT ROOTWU routine), the soil-water stress factor fed back to the plant,
// and root growth with the advance of the rooting front (after CERES-Maize
// MZ_ROOTGR).
//
// Root length density in cm of root per cm³ of soil, uptake in cm/d
// (× 10 = mm/d), depths in cm.

#include <cstdint>
#include <memory>
#include <vector>

#include "src/modules/water_module/base_water_module.h"

namespace sylvara {

struct RootUptakeRates {
    std::vector<double> root_water_uptake;    // cm/d per layer
    double total_potential_root_uptake = 0.0;  // cm/d
};

struct RootGrowthState {
    std::vector<double> root_length_density;     // cm/cm³, as long as the array given
    double rooting_depth = 0.0;                  // cm
    std::vector<double> extractable_soil_water;  // cm per layer, (fc − wp) × thickness
};

class RootWaterUptakeModel {
public:
    static constexpr double ROOT_UPTAKE_COEFF = 0.00132;
    static constexpr double ROOT_UPTAKE_DENOM = 7.01;
    static constexpr double ROOT_MORTALITY_RATE = 0.1;
    static constexpr double SWFAC_THRESHOLD = 0.5;

    // Refuses a profile without layers or with short per-layer fields.
    explicit RootWaterUptakeModel(std::shared_ptr<const SoilLayerProperties> soil);
    explicit RootWaterUptakeModel(SoilLayerProperties soil);

    RootUptakeRates compute_potential_uptake(const std::vector<double>& soil_water,
                                             const std::vector<double>& root_length_density, double rooting_depth,
                                             double max_root_water_uptake,
                                             const std::vector<double>& days_at_saturation) const;

    // 1 = no stress, 0 = full stress.
    double compute_water_stress(const std::vector<double>& soil_water, const std::vector<double>& root_length_density,
                                double total_potential_root_uptake, double potential_transpiration) const;

    RootGrowthState update_root_growth(const std::vector<double>& soil_water,
                                       const std::vector<double>& root_length_density, double rooting_depth,
                                       const PlantInputs& plant, double dt = 1.0) const;

    // Index of the layer that holds the root front at `rooting_depth`.
    std::size_t _find_root_front_layer(double rooting_depth) const;

    const SoilLayerProperties& soil() const noexcept { return *soil_; }

private:
    std::shared_ptr<const SoilLayerProperties> soil_;
    std::size_t n_;
};

}  // namespace sylvara
