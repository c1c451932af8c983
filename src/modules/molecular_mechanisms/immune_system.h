#pragma once
// The plant's immune system: the SA, JA, ET and ROS pools, the answers to an
// infecting agent and to a priming agent through the global regulatory
// network, the five defence effects that slow a pathogen, and the growth of
// a bacterial-wilt pathogen with its exopolysaccharide (EPS) and its effect
// on the plant. The pools, the priming agent's decay and the pathogen
// advance by the hours of the driver's step (one on the hourly grid); their
// rates and time constants are per hour on either grid.

#include <array>
#include <limits>
#include <string>

#include "platform/core/ordered_map.h"
#include "platform/core/value.h"
#include "src/modules/molecular_mechanisms/abiotic_stress.h"
#include "src/modules/molecular_mechanisms/metabolic_model.h"
#include "src/modules/molecular_mechanisms/regulatory_model.h"

namespace sylvara {

struct ImmuneSystemState {
    bool pathogen_presence = false;
    double pathogen_concentration = 0.0;
    double EPS_concentration = 0.0;
    double pathogen_effect = 0.0;
    double SA_concentration = 0.0;
    double JA_concentration = 0.0;
    double ET_concentration = 0.0;
    double ROS_concentration = 0.0;
    double PR_protein_effect = 0.0;
    double ROS_effect = 0.0;
    double Wounding_effect = 0.0;
    double Callose_effect = 0.0;
    double ET_gene_effect = 0.0;
    double priming_agent_concentration = 0.0;
    double tau = std::numeric_limits<double>::infinity();
    bool priming_ros = false;
    bool priming_PR = false;
    bool priming_callose = false;
    bool priming_wounding = false;
    bool priming_ET_gene = false;
};

class ImmuneSystemModel {
public:
    inline static const HormonePoolParameters SA_DEFAULTS{2e-06, 2e-06, 0.025};
    inline static const HormonePoolParameters JA_DEFAULTS{5e-08, 5e-08, 0.45};
    inline static const HormonePoolParameters ET_DEFAULTS{2.5e-06, 2.5e-06, 0.25};
    static constexpr std::array<const char*, 3> PAMP_TRIGGERS = {"Fungal biotroph pathogen",
                                                                 "Bacterial biotroph pathogen", "Oomycete pathogen"};
    static constexpr std::array<const char*, 4> DAMP_TRIGGERS = {
        "Fungal necrotroph pathogen", "Wounding sensing via Systemin", "Bacterial necrotroph pathogen",
        "Pathogen - sensing via Cell wall degradation"};
    // The first infection's load.
    static constexpr double INOCULUM = 100.1;

    // `config` is the abiotic-stress parameter mapping (sections sa, ja, et
    // and priming_agents_half_life), `source` its file in messages.
    ImmuneSystemModel(MetabolicModel& metabolic_model, RegulatoryModel& regulatory_model,
                      AbioticStressModel& abiotic_stress_model, const platform::Value& config,
                      const std::string& source = "the abiotic-stress parameters");
    ImmuneSystemModel(const ImmuneSystemModel&) = delete;
    ImmuneSystemModel& operator=(const ImmuneSystemModel&) = delete;

    // Inoculates at the first call, runs the immune network for the agent
    // and sets the five defence effects.
    void infection_response(const std::string& biotic_agent);
    // Adds the step's amount of priming agent, runs the network for it, sets
    // the priming flags from the hormone levels and decays the agent over
    // the step's hours.
    void priming_response(const std::string& priming_agent, double priming_agent_concentration,
                          double hours = 1.0);
    void compute_SA_concentration(double hours = 1.0);
    void compute_JA_concentration(double hours = 1.0);
    void compute_ET_concentration(double hours = 1.0);
    // The ROS pool only accumulates its flux.
    void compute_ROS_concentration(double hours = 1.0);
    // Decay by e^(-hours/tau).
    void _compute_priming_agent_concentration(double hours = 1.0);

    // The bacterial-wilt pathogen over the step's hours, one hour at a time
    // (a last part-hour in proportion): growth against the defences and its
    // own effect, EPS above its load threshold, clearance of a trace, and
    // the effect as a Hill curve of EPS.
    void calculate_ralstonia_mechanism(double hours = 1.0);
    // A simpler growth step whose rate rises with the healthy area.
    void calculate_pathogen_concentration(double healthy_functional_area);
    // The rate of that step; it reads the load from the state.
    double dxdt_pathogen(double load, double time, double growth_rate) const;
    // The sum of the five defence effects.
    double defence_effects() const;

    // The decay time constant of a priming agent, in hours: KeyError naming
    // the agent and the file when it has none, ValueError when it is not
    // a positive number.
    double priming_time_constant(const std::string& priming_agent) const;

    static bool is_pamp_trigger(const std::string& agent);
    static bool is_damp_trigger(const std::string& agent);

    double _sa_initial, _sa_baseline, _sa_rate_catabolism;
    double _ja_initial, _ja_baseline, _ja_rate_catabolism;
    double _et_initial, _et_baseline, _et_rate_catabolism;
    // Priming-agent name to its decay time constant (hours), as read.
    platform::OrderedMap<std::string, platform::Value> tau;
    std::string source;
    ImmuneSystemState state;
    MetabolicModel& metabolic_model;
    RegulatoryModel& regulatory_model;
    AbioticStressModel& abiotic_stress_model;
};

// The section priming_agents_half_life of the abiotic-stress parameter
// mapping `config`, empty when absent; TypeError naming `source` when it is
// not a mapping.
platform::OrderedMap<std::string, platform::Value> read_priming_time_constants(const platform::Value& config,
                                                                               const std::string& source);

// The decay time constant of `priming_agent` in the abiotic-stress
// parameter mapping `config` (its section priming_agents_half_life): KeyError
// naming the agent and `source` when it has none, TypeError or ValueError
// when it is not a number of more than 0 hours.
double priming_time_constant(const platform::Value& config, const std::string& priming_agent,
                             const std::string& source);

// The pathogen's effect on the plant at an EPS amount: S^2.31 / (S^2.31 +
// 10 e^0.612) with S = EPS + 1e-07.
double pathogen_effect_of_eps(double eps);

}  // namespace sylvara
