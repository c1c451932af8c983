#pragma once
// The olive tree: a perennial with a vegetative stage ("VS"), flowering
// ("FS") and a dormancy ("DS") that starts once the chilling of the trailing
// week reaches a threshold and ends once enough MPTU accumulate during it.
// The run also keeps a calendar of the years it spans and prints the
// statistics of its cycles.

#include "src/modules/photothermal/base_photothermal_model.h"

namespace sylvara {

class OliveTreePhotothermalModel : public PhotothermalModel {
public:
    // predormancy_period must be a whole number of hours (ValueError).
    OliveTreePhotothermalModel(PTMParameters& params, Step input_size);

    double _calculate_thermal(double temperature) const override;
    double _calculate_heat_str(double temperature) const override;
    // 1 for an hour at or below chilling_max_T, reverse_chilling_factor above.
    double _calculate_chilling(double temperature) const;
    double _calculate_photoperiod(double hour, double sunrise, double sunset) const override;
    std::string _get_flowering_stage() const override;

    using PhotothermalModel::_calculate_stage;
    // The stage of step t from the dormancy state, which it updates.
    // `chilling_degree_days` is filled up to and including step t.
    std::string _calculate_stage(Step t, std::span<const double> chilling_degree_days,
                                 const std::string& previous_stage);

    // Prints the cycle statistics to standard output.
    DevelopmentResults calculate_development(std::span<const double> hour, std::span<const double> temperature,
                                             std::span<const double> sunrise,
                                             std::span<const double> sunset) override;

    // Dormancy cycle state and its parameters.
    double chilling_max_T;
    double reverse_chilling_factor;
    bool disable_dormancy;
    double predormancy_period;
    double dormancy_onset_threshold;
    double wakeup_threshold;
    double cum_gdd_DS = 0.0;
    double min_dormancy_transition_gap;
    Step last_dormancy_transition_t = 0;
    double dormancy_rearm_ceiling;
    bool dormancy_armed = true;
    double flowering_threshold = 280.0;
    double cum_mptu_VS = 0.0;
};

}  // namespace sylvara
