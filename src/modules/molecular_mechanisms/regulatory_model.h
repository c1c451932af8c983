#pragma once
// The plant's qualitative regulatory networks and the on/off flags they
// switch. One global network serves the water-stress agent and every biotic
// and priming agent: it is set up from the first agent's initial-states
// workbook, later agents' workbooks are merged into it, and every run starts
// from the state in which the previous run ended. A separate maize
// root-elongation network keeps no state between calls.
//
// The plant gives the networks no concentrations: every input is written
// as a species' initial value before a run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/rsa/rsa_analysis.h"
#include "platform/core/ordered_map.h"
#include "platform/core/value.h"
#include "src/modules/molecular_mechanisms/metabolic_model.h"

namespace sylvara {

// Species identifier to whole-number state, in the network's species order.
using SpeciesLevels = platform::OrderedMap<std::string, int>;

struct RegulatoryState {
    bool stomatal_closure = false;
    bool ros_production = false;
    std::int64_t ros_production_time_counter = 0;
    std::int64_t pathogen_duration_presence = 0;
    bool root_elongation = false;
    bool ABA_production = false;
    bool wounding_response = false;
    bool SA_production = false;
    bool JA_production = false;
    bool ET_production = false;
    bool PR_gene_activation = false;
    bool callose_deposition = false;
    bool ET_gene_response = false;
    bool water_stress = false;
    // Per agent, the state last applied to each of its trigger species.
    platform::OrderedMap<std::string, SpeciesLevels> trigger_species;
};

// One output check: the state field it sets and the species whose results
// set it. `field` indexes the fields that output checks may name.
struct OutputCheck {
    std::size_t field;
    std::vector<std::string> species;
};
using OutputChecks = std::vector<OutputCheck>;

// The `root_elongation` network entry.
struct RootElongationConfig {
    std::string sbml_file;
    std::string initial_states;
    std::vector<std::string> trigger_species;
    std::string ABA_species = "M_aba_c";
    double ABA_threshold = 0.000225;
    std::vector<std::string> ABA_production_species;
    std::vector<std::string> root_elongation_species;
};

// The `Drought_tolerance_pathway` network entry; keys a call needs are
// checked by that call.
struct DroughtPathwayConfig {
    std::optional<std::string> sbml_file;
    std::optional<std::string> initial_states;
    std::vector<std::string> trigger_species;
    std::optional<std::string> ABA_species;
    std::optional<double> ABA_threshold;
    OutputChecks output_checks;
};

// An entry of `biotic_agents` or `priming_agents`.
struct AgentConfig {
    // An empty entry counts as not configured.
    bool empty = true;
    std::optional<std::string> initial_states;
    std::optional<std::vector<std::string>> trigger_species;
    OutputChecks output_checks;
    // `pathway` as configured: a text, or a list of names.
    std::string pathway_text = "none";
    std::optional<std::vector<std::string>> pathway_list;
    std::optional<double> SA_threshold;
    std::optional<double> JA_threshold;
    std::optional<double> ET_threshold;
    std::optional<std::vector<std::string>> hormone_species;
};

class RegulatoryModel : public RegulatorySignals {
public:
    // `config` is the parsed regulatory configuration; `source` names it in
    // messages (its file). A configuration that is not a map, or a key of
    // the wrong form, is refused naming the key; a configured
    // root-elongation network is set up here.
    explicit RegulatoryModel(const platform::Value& config, std::string source = "the regulatory configuration");

    // What the metabolic model reads.
    bool stomatal_closure() const override { return state.stomatal_closure; }
    bool production(ProductionFlag flag) const override;

    // Drought tolerance: (ABA_production, ros_production, stomatal_closure,
    // JA_production, ET_production) after the call.
    std::array<bool, 5> compute_drought_tolerance_pathway(bool water_stress, double ABA);
    // Root elongation of the maize network: the flag after the call.
    bool compute_root_elongation(int water_stress, double ABA);
    // A biotic or priming agent acting on the global network; returns the
    // record of the agent's pathway (flags as 0 or 1, species states as
    // they are): see _get_immune_response_outputs.
    std::vector<int> compute_immune_defense(const std::string& agent, double concentration, double SA, double JA,
                                            double ET, double baseline_JA = 0.0, double baseline_ET = 0.0);
    // "JA": wounding_response, ros_production, M_ja_x, JA_production;
    // "SA": PR_gene_activation, ros_production, M_salc_pl, SA_production;
    // "ET": ET_production, ET_gene_response, ros_production;
    // anything else: callose_deposition, ros_production.
    std::vector<int> _get_immune_response_outputs(const AgentConfig& agent) const;

    // Writes the start and final states of the global network's latest run
    // and their differences into `results_dir`/rsa_results/t{t:04d}/, unless
    // neither changed since the last write.
    void track_regulatory_network_states(std::int64_t t, const std::filesystem::path& results_dir);

    // The entry of an agent, or null when it is absent or empty.
    const AgentConfig* agent(const std::string& name) const;
    // ValueError "Unknown biotic agent: {name}. Available agents: [...]".
    [[noreturn]] void unknown_agent(const std::string& name) const;

    // Before a run: sets up a throw-away copy of the global network from the
    // files the named agents would bring in, and checks that every species
    // their entries name is in it, so that a run does not stop half-way on
    // a missing file or species. "water_stress" stands for the drought
    // pathway, listed first when the run has it. Errors name the file, the
    // key and the species.
    void check_agents_for_run(const std::vector<std::string>& agents) const;

    // --- internal steps, exposed for tests ---
    void _load_networks_from_config(const platform::Value& networks_config);
    void _init_agent(const std::string& initial_states_file);
    void _merge_initial_states(const std::string& initial_states_file);
    void _set_rsa_initial_value(const std::string& species_id, int value);
    void _update_regulatory_state_from_results(const morvex::RSAResults& rsa_results,
                                               const OutputChecks& output_checks);
    // The shared run step of the global network: baseline, run, flags, and
    // the final state carried into the initial values. With an agent, its
    // results are kept in rsa_results_immune_sys.
    morvex::RSAResults run_global_network(const OutputChecks& output_checks, const std::string* agent_name = nullptr);
    // The current initial value of a species of the global network.
    int initial_value_of(const std::string& species_id) const;

    platform::Value config;
    std::string source;
    RegulatoryState state;
    std::string network_path;
    platform::OrderedMap<std::string, AgentConfig> agents_config;
    platform::OrderedMap<std::string, morvex::RSAResults> rsa_results_immune_sys;
    std::pair<SpeciesLevels, SpeciesLevels> _prev_rsa_states;
    SpeciesLevels _continuity_base;
    std::vector<std::string> _initiated_agents;
    std::unique_ptr<morvex::RSAAnalysis> rsa_analysis_root_elongation;
    std::optional<RootElongationConfig> root_elongation_config;
    std::optional<std::string> global_rsa_sbml;
    std::unique_ptr<morvex::RSAAnalysis> rsa_analysis;
    std::optional<DroughtPathwayConfig> aba_pathway_config;
    // `hormone_crosstalk_WS` of the `immune_system` entry; none without
    // that entry.
    std::optional<std::vector<std::string>> hormone_crosstalk_WS;

private:
    bool initiated(const std::string& agent) const;
    std::size_t global_position(const std::string& species_id) const;
};

// Names of the state fields that output checks may set, in field order.
const std::vector<std::string>& regulatory_state_field_names();

}  // namespace sylvara
