#pragma once
// Maize: a piecewise-linear (CERES-Maize) or beta thermal response, the
// short-day photoperiod response, and tasselling ("VT") as flowering.

#include "src/modules/photothermal/base_photothermal_model.h"

namespace sylvara {

class MaizePhotothermalModel : public PhotothermalModel {
public:
    MaizePhotothermalModel(PTMParameters& params, Step input_size) : PhotothermalModel(params, input_size) {}

    // "beta" in thermal_response selects the beta function, any other text
    // the linear form.
    double _calculate_thermal(double temperature) const override;
    double _calculate_photoperiod(double hour, double sunrise, double sunset) const override;
    std::string _get_flowering_stage() const override;
};

}  // namespace sylvara
