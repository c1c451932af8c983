#include "src/modules/molecular_mechanisms/immune_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

using platform::Value;

namespace {

// The bacterial-wilt mechanism, per driver step.
constexpr double MU_MAX = 0.233;
constexpr double MU_NEG = 0.25;
constexpr double SMAX = 1.0;
constexpr double THRESHOLD_EPS = 60000000.0;
constexpr double EPS_YIELD = 1e-12;
constexpr double CLEARANCE_LIMIT = 0.01;
constexpr double EFFECT_SCALE = 10.0;
constexpr double EFFECT_OFFSET = 0.612;
constexpr double BETA = 2.31;
constexpr double EPS_OFFSET = 1e-07;
// The simpler growth step.
constexpr double MAX_GROWTH_RATE = 0.0047;
constexpr double KS = 10.0;

constexpr double INFINITE = std::numeric_limits<double>::infinity();

}  // namespace

double pathogen_effect_of_eps(double eps) {
    return 1.0 / (1.0 + EFFECT_SCALE * std::exp(EFFECT_OFFSET - BETA * std::log(eps + EPS_OFFSET)));
}

ImmuneSystemModel::ImmuneSystemModel(MetabolicModel& metabolic, RegulatoryModel& regulatory,
                                     AbioticStressModel& abiotic, const Value& config, const std::string& source_in)
    : source(source_in), metabolic_model(metabolic), regulatory_model(regulatory), abiotic_stress_model(abiotic) {
    const HormonePoolParameters sa = read_hormone_pool(config, "sa", SA_DEFAULTS, source);
    const HormonePoolParameters ja = read_hormone_pool(config, "ja", JA_DEFAULTS, source);
    const HormonePoolParameters et = read_hormone_pool(config, "et", ET_DEFAULTS, source);
    _sa_initial = sa.initial_concentration;
    _sa_baseline = sa.baseline_concentration;
    _sa_rate_catabolism = sa.rate_catabolism;
    _ja_initial = ja.initial_concentration;
    _ja_baseline = ja.baseline_concentration;
    _ja_rate_catabolism = ja.rate_catabolism;
    _et_initial = et.initial_concentration;
    _et_baseline = et.baseline_concentration;
    _et_rate_catabolism = et.rate_catabolism;
    tau = read_priming_time_constants(config, source);
    state.SA_concentration = _sa_initial;
    state.JA_concentration = _ja_initial;
    state.ET_concentration = _et_initial;
}

bool ImmuneSystemModel::is_pamp_trigger(const std::string& agent) {
    return std::find(PAMP_TRIGGERS.begin(), PAMP_TRIGGERS.end(), agent) != PAMP_TRIGGERS.end();
}

bool ImmuneSystemModel::is_damp_trigger(const std::string& agent) {
    return std::find(DAMP_TRIGGERS.begin(), DAMP_TRIGGERS.end(), agent) != DAMP_TRIGGERS.end();
}

namespace {

double time_constant(const Value* value, const std::string& priming_agent, const std::string& source) {
    const std::string name = "'priming_agents_half_life." + priming_agent + "' of " + source;
    if (!value)
        throw platform::KeyError("The priming agent " + platform::quoted_text(priming_agent) +
                                 " has no decay time constant: " + name + " is missing");
    if (!value->is_number()) throw platform::TypeError(name + " must be a number of hours, got " + value->type_name());
    const double t = value->as_real();
    if (!(t > 0.0)) throw platform::ValueError(name + " must be more than 0 hours, got " + platform::float_text(t));
    return t;
}

}  // namespace

platform::OrderedMap<std::string, Value> read_priming_time_constants(const Value& config, const std::string& source) {
    platform::OrderedMap<std::string, Value> out;
    const Value* half_lives = config.is_map() ? config.find("priming_agents_half_life") : nullptr;
    if (!half_lives || half_lives->is_none()) return out;
    if (!half_lives->is_map())
        throw platform::TypeError("'priming_agents_half_life' of " + source + " must be a mapping, got " +
                                  half_lives->type_name());
    for (const auto& [agent, value] : half_lives->as_map()) out.insert_or_assign(agent, value);
    return out;
}

double priming_time_constant(const Value& config, const std::string& priming_agent, const std::string& source) {
    const Value* section = config.is_map() ? config.find("priming_agents_half_life") : nullptr;
    const Value* value = section && section->is_map() ? section->find(priming_agent) : nullptr;
    return time_constant(value, priming_agent, source);
}

double ImmuneSystemModel::priming_time_constant(const std::string& priming_agent) const {
    return time_constant(tau.find(priming_agent), priming_agent, source);
}

// ---------------------------------------------------------------------------
// Infection and priming

void ImmuneSystemModel::infection_response(const std::string& biotic_agent) {
    if (!state.pathogen_presence) {
        state.pathogen_concentration = INOCULUM;
        state.pathogen_presence = true;
    }
    RegulatoryState& flags = regulatory_model.state;
    flags.ros_production_time_counter += 1;
    regulatory_model.compute_immune_defense(biotic_agent, state.pathogen_concentration, state.SA_concentration,
                                            state.JA_concentration, state.ET_concentration, _ja_baseline,
                                            _et_baseline);
    // The ROS burst of a biotroph lasts at most five infection steps.
    if (flags.ros_production_time_counter > 5 &&
        (biotic_agent == "Bacterial biotroph pathogen" || biotic_agent == "Fungal biotroph pathogen" ||
         biotic_agent == "Oomycete pathogen"))
        flags.ros_production = false;

    const bool pamp = is_pamp_trigger(biotic_agent);
    const bool damp = is_damp_trigger(biotic_agent);
    if (state.priming_ros && pamp) state.ROS_effect = 0.5;
    else if (flags.ros_production && pamp) state.ROS_effect = 0.4;
    else if (flags.ros_production) state.ROS_effect = 0.005;
    else state.ROS_effect = 0.0;

    if (flags.PR_gene_activation && state.priming_PR && pamp) state.PR_protein_effect = 0.1;
    else if (flags.PR_gene_activation && pamp) state.PR_protein_effect = 0.05;
    else state.PR_protein_effect = 0.0;

    if (flags.callose_deposition && state.priming_callose && damp) state.Callose_effect = 0.006;
    else if (flags.callose_deposition && damp) state.Callose_effect = 0.005;
    else state.Callose_effect = 0.0;

    if (flags.wounding_response && state.priming_wounding && damp) state.Wounding_effect = 0.05;
    else if (flags.wounding_response && damp) state.Wounding_effect = 0.025;
    else state.Wounding_effect = 0.0;

    if (state.priming_ET_gene && flags.ET_gene_response && damp) state.ET_gene_effect = 0.05;
    else if (flags.ET_gene_response && damp) state.ET_gene_effect = 0.025;
    else state.ET_gene_effect = 0.0;
}

void ImmuneSystemModel::priming_response(const std::string& priming_agent, double priming_agent_concentration,
                                         double hours) {
    RegulatoryState& flags = regulatory_model.state;
    if (state.pathogen_presence) flags.pathogen_duration_presence += 1;
    state.priming_agent_concentration += priming_agent_concentration;
    state.tau = priming_time_constant(priming_agent);
    const AgentConfig* entry = regulatory_model.agent(priming_agent);
    if (!entry) regulatory_model.unknown_agent(priming_agent);
    const double SA_threshold = entry->SA_threshold.value_or(INFINITE);
    const double JA_threshold = entry->JA_threshold.value_or(INFINITE);
    const double ET_threshold = entry->ET_threshold.value_or(INFINITE);
    regulatory_model.compute_immune_defense(priming_agent, state.priming_agent_concentration, state.SA_concentration,
                                            state.JA_concentration, state.ET_concentration, _ja_baseline,
                                            _et_baseline);

    const bool early = flags.pathogen_duration_presence < 72;
    state.priming_ros = flags.ros_production;
    if (state.SA_concentration > SA_threshold && early) state.priming_PR = true;
    else if (state.SA_concentration <= SA_threshold) state.priming_PR = false;
    state.priming_callose = flags.callose_deposition;
    if (state.JA_concentration > JA_threshold && early) state.priming_wounding = true;
    else if (state.JA_concentration <= JA_threshold) state.priming_wounding = false;
    if (state.ET_concentration > ET_threshold && early) state.priming_ET_gene = true;
    else if (state.ET_concentration <= ET_threshold) state.priming_ET_gene = false;

    _compute_priming_agent_concentration(hours);
}

void ImmuneSystemModel::_compute_priming_agent_concentration(double hours) {
    if (!(state.tau > 0.0))
        throw platform::ValueError("The priming agent's decay time constant must be more than 0 hours, got " +
                                   platform::float_text(state.tau));
    state.priming_agent_concentration *= std::exp(-hours / state.tau);
}

// ---------------------------------------------------------------------------
// Hormone pools

void ImmuneSystemModel::compute_SA_concentration(double hours) {
    state.SA_concentration = advance_hormone_pool(state.SA_concentration, metabolic_model.state.SA_flux,
                                                   _sa_rate_catabolism, _sa_baseline, hours);
}

void ImmuneSystemModel::compute_JA_concentration(double hours) {
    state.JA_concentration = advance_hormone_pool(state.JA_concentration, metabolic_model.state.JA_flux,
                                                   _ja_rate_catabolism, _ja_baseline, hours);
}

void ImmuneSystemModel::compute_ET_concentration(double hours) {
    state.ET_concentration = advance_hormone_pool(state.ET_concentration, metabolic_model.state.ET_flux,
                                                   _et_rate_catabolism, _et_baseline, hours);
}

void ImmuneSystemModel::compute_ROS_concentration(double hours) {
    state.ROS_concentration += metabolic_model.state.ROS_flux * hours;
}

// ---------------------------------------------------------------------------
// The pathogen

double ImmuneSystemModel::defence_effects() const {
    return state.PR_protein_effect + state.ROS_effect + state.Callose_effect + state.Wounding_effect +
           state.ET_gene_effect;
}

void ImmuneSystemModel::calculate_ralstonia_mechanism(double hours) {
    // Its rates are per hour: a longer step is its hours taken in turn.
    for (double left = hours; left > 1e-9; left -= 1.0) {
        const double h = std::min(1.0, left);
        const double load = state.pathogen_concentration;
        const double dTndt = load > THRESHOLD_EPS ? EPS_YIELD * load : 0.0;
        const double dPndt = (MU_MAX - MU_NEG * state.pathogen_effect / SMAX - defence_effects()) * load;
        if (load + h * dPndt <= CLEARANCE_LIMIT) state.pathogen_concentration = 0.0;
        else state.pathogen_concentration += h * dPndt;
        state.EPS_concentration += h * dTndt;
        state.pathogen_effect = pathogen_effect_of_eps(state.EPS_concentration);
    }
}

double ImmuneSystemModel::dxdt_pathogen(double /*load*/, double /*time*/, double growth_rate) const {
    return (growth_rate - defence_effects()) * state.pathogen_concentration;
}

void ImmuneSystemModel::calculate_pathogen_concentration(double healthy_functional_area) {
    const double growth_rate = MAX_GROWTH_RATE * healthy_functional_area / (KS + healthy_functional_area);
    state.pathogen_concentration += dxdt_pathogen(state.pathogen_concentration, 0.0, growth_rate);
}

}  // namespace sylvara
