/*
 * Moves biomass concentrations over one time step in closed form, taking growth and maintenance
 * from the flux balance results. Death rates are worked out first for the whole model list, then
 * an exponent is chosen per organism and applied to its old concentration. The finished map goes
 * through the floor last, so the returned values already respect the threshold.
 */
#include "morvex/analysis/utilities/calculate_biomass_concentrations_from_fba.h"

#include <cmath>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

// An entry holding a null pointer counts as missing, hence the second test before the double
// dereference.
const FBAResult& result_of(const FBAResults& results, const std::string& name) {
    const auto* result = results.find(name);
    if (!result || !*result) throw platform::KeyError("No flux balance result for the organism '" + name + "'");
    return **result;
}

}  // namespace

QuantityMap calculate_death_rates(const std::vector<ModelDFBA>& dfba_models, const FBAResults& new_fba_results) {
    QuantityMap rates;
    for (const ModelDFBA& model : dfba_models) {
        const FBAResult& result = result_of(new_fba_results, model.name());
        rates.insert_or_assign(model.name(),
                               result.optimal_growth_rate > 0.0 ? 0.0 : model.organism_simulation_parameters().death_rate());
    }
    return rates;
}

QuantityMap calculate_new_biomass_using_fba_results(const std::vector<ModelDFBA>& dfba_models, double delta_t,
                                                    double biomass_threshold, const MorvexResult& old_morvex_result,
                                                    const MorvexResult& new_morvex_result) {
    const QuantityMap& old_biomass = old_morvex_result.biomass_concentration();
    const FBAResults& results = new_morvex_result.fba_results();
    const QuantityMap death_rates = calculate_death_rates(dfba_models, results);
    QuantityMap biomass;
    for (const ModelDFBA& model : dfba_models) {
        const std::string& name = model.name();
        const double* x0 = old_biomass.find(name);
        if (!x0) throw platform::KeyError("No biomass concentration for the organism '" + name + "'");
        const FBAResult& result = result_of(results, name);
        const double d = death_rates.at(name);
        const double mu = result.optimal_growth_rate;
        const double a = result.atpm_ratio;
        double exponent = 0.0;
        // This is the same test as in calculate_death_rates, so in the branches below d is the
        // organism's own death rate. With d = 0.1, a = 0.25 and delta_t = 0.5 the exponent is -0.1
        // * 0.75 * 0.5 = -0.0375, a factor of about 0.963.
        if (mu > 0.0)
            exponent = mu * delta_t;
        else if (a >= 1.0)
            exponent = 0.0;
        else if (a > 0.0)
            exponent = (-d) * (1.0 - a) * delta_t;
        else
            exponent = (-d) * delta_t;
        // An infinite factor needs its own test, because with an old biomass of 0 the product is
        // NaN, which isinf does not catch.
        const double factor = std::exp(exponent);
        // The factor may be a number while the biomass it gives is not.
        if (std::isinf(factor) || std::isinf(*x0 * factor))
            throw platform::ValueError("The biomass of '" + name + "' is too large for a number: growth rate " +
                                       platform::float_text(mu) + " /h over a step of " +
                                       platform::float_text(delta_t) + " h");
        biomass.insert_or_assign(name, *x0 * factor);
    }
    check_new_biomass_concentrations(biomass, biomass_threshold);
    return biomass;
}

void check_new_biomass_concentrations(QuantityMap& new_biomass_concentrations, double biomass_threshold) {
    for (auto& [name, value] : new_biomass_concentrations)
        if (value < biomass_threshold) value = biomass_threshold;
}

}  // namespace morvex
