#include "src/modules/molecular_mechanisms/abiotic_stress.h"

#include <cmath>
#include <limits>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

using platform::Value;

HormonePoolParameters read_hormone_pool(const Value& config, const char* section, const HormonePoolParameters& defaults,
                                        const std::string& source) {
    HormonePoolParameters p = defaults;
    if (!config.is_map()) throw platform::TypeError(source + " must be a mapping, got " + config.type_name());
    const Value* found = config.find(section);
    if (!found || found->is_none()) return p;
    if (!found->is_map())
        throw platform::TypeError("'" + std::string(section) + "' of " + source + " must be a mapping, got " +
                                  found->type_name());
    const auto read = [&](const char* key, double& out) {
        const Value* v = found->find(key);
        if (!v) return;
        const std::string name = "'" + std::string(section) + "." + key + "' of " + source;
        if (!v->is_number()) throw platform::TypeError(name + " must be a number, got " + v->type_name());
        const double x = v->as_real();
        if (!std::isfinite(x) || x < 0.0)
            throw platform::ValueError(name + " must be a finite number of at least 0, got " + platform::float_text(x));
        out = x;
    };
    read("initial_concentration", p.initial_concentration);
    read("baseline_concentration", p.baseline_concentration);
    read("rate_catabolism", p.rate_catabolism);
    return p;
}

double advance_hormone_pool(double concentration, double flux, double rate_catabolism, double baseline,
                            double hours) {
    // (1 - e^-kh) / k without the cancellation of a small k.
    const double k = rate_catabolism;
    const double gain = k == 0.0 ? hours : -std::expm1(-k * hours) / k;
    return concentration + (flux - k * (concentration - baseline)) * gain;
}

AbioticStressModel::AbioticStressModel(MetabolicModel& metabolic, RegulatoryModel& regulatory, const Value& config,
                                       const std::string& source)
    : metabolic_model(metabolic), regulatory_model(regulatory) {
    const HormonePoolParameters aba = read_hormone_pool(config, "aba", ABA_DEFAULTS, source);
    _aba_initial = aba.initial_concentration;
    _aba_baseline = aba.baseline_concentration;
    _rate_catabolism = aba.rate_catabolism;
    state.ABA_concentration = _aba_initial;
    state.water_stress = false;
    // A bounds file without the entry is valid: stress then leaves the
    // bounds as they are.
    const Value& constraints = metabolic_model.constraints;
    const Value* bounds_section = constraints.is_map() ? constraints.find("regulatory_bounds") : nullptr;
    const Value* entry = bounds_section && bounds_section->is_map() ? bounds_section->find("ABA_exchange") : nullptr;
    const Value* bounds = entry && entry->is_map() ? entry->find("production_bounds") : nullptr;
    if (bounds && bounds->is_list() && !bounds->as_list().empty() && bounds->as_list().front().is_number())
        _lb_ABA = bounds->as_list().front().as_real();
}

void AbioticStressModel::water_stress_response(double water_stress_value) {
    const bool stressed = water_stress_value < 1.0 - std::numeric_limits<double>::epsilon();
    if (stressed && _lb_ABA) {
        Value* regulatory = metabolic_model.constraints.as_map().find("regulatory_bounds");
        Value* entry = regulatory && regulatory->is_map() ? regulatory->as_map().find("ABA_exchange") : nullptr;
        if (entry && entry->is_map() && entry->find("production_bounds"))
            entry->as_map().insert_or_assign(
                "production_bounds", Value(Value::List{Value(*_lb_ABA * (1.0 - water_stress_value)), Value(1000.0)}));
    }
    // A plant without a drought network keeps the flag alone.
    if (regulatory_model.aba_pathway_config && regulatory_model.rsa_analysis)
        regulatory_model.compute_drought_tolerance_pathway(stressed, state.ABA_concentration);
    state.water_stress = stressed;
}

void AbioticStressModel::compute_ABA_concentration(double hours) {
    state.ABA_concentration = advance_hormone_pool(state.ABA_concentration, metabolic_model.state.ABA_flux,
                                                   _rate_catabolism, _aba_baseline, hours);
    metabolic_model.state.ABA_concentration = state.ABA_concentration;
}

}  // namespace sylvara
