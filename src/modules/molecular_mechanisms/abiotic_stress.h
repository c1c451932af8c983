#pragma once
// The plant's answer to water stress and its abscisic acid (ABA) pool. A
// stressed step forces ABA production in the metabolic model in proportion
// to the stress and runs the drought-tolerance network; every step the pool
// follows the ABA flux of the latest biosynthesis solution, and the
// photosynthesis context reads it for the CO2 bound of closed stomata.

#include <optional>
#include <string>

#include "platform/core/value.h"
#include "src/modules/molecular_mechanisms/metabolic_model.h"
#include "src/modules/molecular_mechanisms/regulatory_model.h"

namespace sylvara {

// One hormone pool's section of the abiotic-stress parameters.
struct HormonePoolParameters {
    double initial_concentration;
    double baseline_concentration;
    double rate_catabolism;
};

// The section `section` of the abiotic-stress parameter mapping, each key
// falling back to its default. A mapping that is not one, a section that
// is not a mapping, a value
// that is not a number, a non-finite or negative value is refused naming
// `source` and the key.
HormonePoolParameters read_hormone_pool(const platform::Value& config, const char* section,
                                        const HormonePoolParameters& defaults, const std::string& source);

// `hours` of dX/dt = flux - k (X - baseline) from X0, the flux (per hour)
// held, in closed form: X0 + (flux - k (X0 - baseline)) (1 - e^-kh) / k,
// which is X0 + flux h at k = 0. Rates are per hour on either grid.
double advance_hormone_pool(double concentration, double flux, double rate_catabolism, double baseline,
                            double hours = 1.0);

struct AbioticStressState {
    bool water_stress = false;
    double ABA_concentration = 4e-06;
};

class AbioticStressModel {
public:
    inline static const HormonePoolParameters ABA_DEFAULTS{4e-06, 4e-06, 0.052};

    AbioticStressModel(MetabolicModel& metabolic_model, RegulatoryModel& regulatory_model,
                       const platform::Value& config, const std::string& source = "the abiotic-stress parameters");
    virtual ~AbioticStressModel() = default;
    AbioticStressModel(const AbioticStressModel&) = delete;
    AbioticStressModel& operator=(const AbioticStressModel&) = delete;

    // 1 is no stress, less is more stress. Under stress the ABA production
    // lower bound becomes the configured one times (1 - value); then the
    // drought-tolerance network, when configured, sees the stress flag and
    // the pool of the end of the previous step.
    virtual void water_stress_response(double water_stress_value);
    // The step's `hours` of the pool from the ABA flux of the latest
    // biosynthesis solution, copied into the metabolic model's state.
    virtual void compute_ABA_concentration(double hours = 1.0);

    double _aba_initial;
    double _aba_baseline;
    double _rate_catabolism;
    AbioticStressState state;
    MetabolicModel& metabolic_model;
    RegulatoryModel& regulatory_model;
    // The ABA production lower bound of the bounds file; none without one,
    // and then a stressed step leaves the bounds as they are.
    std::optional<double> _lb_ABA;
};

}  // namespace sylvara
