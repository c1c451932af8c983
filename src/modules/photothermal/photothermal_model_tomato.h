#pragma once
// Tomato: piecewise-linear thermal time, a heat-stress cost above the
// critical temperature, the short-day photoperiod response, and the stages
// "Pre-emergence", "Emergence", "VS", "FS" and "MS" from the thresholds
// "ES", "VS", "FS" and "MS".

#include "src/modules/photothermal/base_photothermal_model.h"

namespace sylvara {

class TomatoPhotothermalModel : public PhotothermalModel {
public:
    TomatoPhotothermalModel(PTMParameters& params, Step input_size) : PhotothermalModel(params, input_size) {}

    double _calculate_thermal(double temperature) const override;
    double _calculate_heat_str(double temperature) const override;
    double _calculate_photoperiod(double hour, double sunrise, double sunset) const override;
    // A missing "ES" counts as 0, a missing "VS", "FS" or "MS" as infinity.
    std::string _calculate_stage(double cumulative_mptu) const override;
    std::string _get_flowering_stage() const override;
    DevelopmentResults calculate_development(std::span<const double> hour, std::span<const double> temperature,
                                             std::span<const double> sunrise,
                                             std::span<const double> sunset) override;

private:
    struct StageBounds {
        double es, vs, fs, ms;
    };
    StageBounds stage_bounds() const;
    static const char* stage_of(double cumulative_mptu, const StageBounds& bounds);
};

}  // namespace sylvara
