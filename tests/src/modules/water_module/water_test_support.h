#pragma once
// Small soil profiles shared by the water module tests.

#include <cstddef>
#include <vector>

#include "src/modules/water_module/base_water_module.h"

namespace watertest {

// `n` identical layers of `thickness` cm with the given limits; no
// conductivity limit, hospitable, curve number 75.
inline sylvara::SoilLayerProperties uniform_soil(std::size_t n, double thickness = 10.0, double wp = 0.10,
                                                 double fc = 0.30, double sat = 0.45, double swcon = 0.5) {
    sylvara::SoilLayerProperties s;
    s.n_layers = static_cast<std::int64_t>(n);
    s.layer_thickness.assign(n, thickness);
    for (std::size_t l = 0; l < n; ++l) s.cumulative_depth.push_back(thickness * static_cast<double>(l + 1));
    s.wilting_point.assign(n, wp);
    s.field_capacity.assign(n, fc);
    s.sat_water_content.assign(n, sat);
    s.sat_hydraulic_conductivity.assign(n, 0.0);
    s.drainage_coefficient = swcon;
    s.runoff_curve_number = 75.0;
    s.bare_soil_albedo = 0.15;
    s.soil_hospitality_factor.assign(n, 1.0);
    return s;
}

}  // namespace watertest
