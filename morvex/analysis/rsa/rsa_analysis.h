#pragma once
// The regulatory steady-state analysis of one qualitative network: set up
// from an SBML-qual file and an initial-values workbook, then run
// synchronously from a community's concentrations and growth rates until a
// state repeats, the attractor reduced to one [lower, upper] pair per
// species.
//
// States are dense: a StateMap holds one state per species, at the
// species' position in species(). Rule conditions are compiled at set-up
// against those positions, so a rule that cannot be evaluated is refused
// there, naming its species.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvex/analysis/rsa/rsa_attractor_bounds.h"
#include "morvex/analysis/rsa/rsa_species.h"
#include "morvex/analysis/rsa/rsa_species_constraint.h"
#include "morvex/analysis/rsa/update_rule.h"
#include "platform/core/ordered_map.h"

class SBMLDocument;
class QualModelPlugin;
class ASTNode;

namespace morvex {

// One state per species, in the order of RSAAnalysis::species().
using StateMap = std::vector<int>;
// Identifier to quantity (concentration, biomass or growth rate).
using QuantityMap = platform::OrderedMap<std::string, double>;
// Identifier to state.
using LevelMap = platform::OrderedMap<std::string, int>;
// Species identifier to [lower, upper], in the network's species order.
using RSAResults = platform::OrderedMap<std::string, std::array<double, 2>>;

// What a run reads of the community's previous state.
struct RSAInputs {
    // External metabolite identifier, without prefix, to mmol/L.
    const QuantityMap& metabolite_concentration;
    // Organism identifier to gDCW/L.
    const QuantityMap& biomass_concentration;
};

class RSAAnalysis {
public:
    // A run that has not repeated a state after this many synchronous steps
    // is refused.
    static constexpr std::size_t MAX_SYNCHRONOUS_STEPS = 1'000'000;

    // The folder of the network files; without one, the microbial
    // simulator's regulatory-networks folder. An empty text is the working
    // directory. Reads nothing.
    explicit RSAAnalysis(std::optional<std::string> regulatory_network_files_base_path = std::nullopt);
    RSAAnalysis(RSAAnalysis&&) noexcept;
    RSAAnalysis& operator=(RSAAnalysis&&) noexcept;
    ~RSAAnalysis();

    // Loads the network and its initial levels: both names are files of
    // the analysis' folder, taken as given (with their extensions).
    // FileNotFoundError listing the missing files; ValueError naming the
    // file (and species, transition, row or column) for a network or
    // workbook that cannot be used. A second set-up adds only the species
    // not yet known.
    void setup_sbml_qual_model(const std::string& regulatory_network_file_name,
                               const std::string& initial_values_file_name);
    // The same, with `regulatory_networks_folder` standing for the
    // microbial simulator's regulatory-networks folder when the analysis
    // was built without a folder.
    void setup_sbml_qual_model(const std::string& regulatory_network_file_name,
                               const std::string& initial_values_file_name,
                               const std::string& regulatory_networks_folder);

    // Runs the network from the inputs to an attractor and returns each
    // species' mean interval over it. Changes nothing in the inputs.
    RSAResults run_rsa(const RSAInputs& old_morvex_result, const QuantityMap& organisms_growth_rates);

    // The loaded network's qual package; null before a set-up.
    QualModelPlugin* regulatory_network_model_qual_plugin() const noexcept { return qual_plugin_; }
    // The states of the last run, the initial states first.
    std::vector<StateMap>& result_states_list() noexcept { return result_states_list_; }
    const std::vector<StateMap>& result_states_list() const noexcept { return result_states_list_; }
    StateMap& initial_values() noexcept { return initial_values_; }
    const StateMap& initial_values() const noexcept { return initial_values_; }
    // Identifier to species, in the network's order. Only initial values
    // may be changed here: positions and rules are fixed at set-up.
    platform::OrderedMap<std::string, RSASpecies>& species() noexcept { return species_; }
    const platform::OrderedMap<std::string, RSASpecies>& species() const noexcept { return species_; }
    // The attractor of the last run, its states in the order first reached.
    std::vector<StateMap>& attractor() noexcept { return attractor_; }
    const std::vector<StateMap>& attractor() const noexcept { return attractor_; }

    // The state of a species in a state map; KeyError for an unknown one.
    int state_of(const StateMap& states, std::string_view species_id) const;

    // --- set-up steps ---
    // The paths of the two that do not exist, the network's first.
    static std::vector<std::string> _check_existing_regulatory_network_files(
        const std::string& regulatory_network_file_name, const std::string& initial_values_file_name);
    // Reads and checks the network file: a file libSBML cannot read, one
    // without the qual package, a transition naming an unknown species, a
    // transition without a default term or a result level, or a level
    // above a species' maximum raises a ValueError naming the file.
    static std::unique_ptr<SBMLDocument> _load_sbml_qual_model_from_file(const std::string& sbml_file_name);
    // Writes the workbook's levels into the network's species.
    static void _load_species_initial_values_from_file(const std::string& initial_species_file_name,
                                                       QualModelPlugin& regulatory_network_model_qual_plugin);
    // The condition text of a function term's math, with "and", "or" and
    // "not" for libSBML's "&&", "||" and "!" ("!=" stays).
    static std::string _get_update_rule_string(const ASTNode* math);
    void _initialize_rsa_analysis_initial_values();

    // --- run steps ---
    void _reset_results();
    void _prepare_rsa_analysis(const QuantityMap& external_metabolites_concentrations,
                               const QuantityMap& organisms_biomass_concentrations,
                               const QuantityMap& organisms_growth_rates);
    // "M_" before each identifier.
    static QuantityMap _format_metabolites_concentrations(const QuantityMap& external_metabolites_concentrations);
    // Organism identifiers with blanks trimmed, "/", "-", "." and " " made
    // "_", and "(", ")" and "+" removed.
    static QuantityMap _format_growth_rates(const QuantityMap& organisms_growth_rates);
    static std::string character_translations(std::string_view organism_identifier);
    // The rule's condition with its species references bound to positions.
    RuleCondition _get_rsa_species_formula(const UpdateRule& update_rule) const;
    // Synchronous steps from the last entry of result_states_list until a
    // state repeats; ValueError past `step_limit` steps.
    void _run_update_steps(std::size_t step_limit);
    // At most the number of distinct states the network can take after
    // its first step, plus that step; never above MAX_SYNCHRONOUS_STEPS.
    std::size_t _synchronous_step_limit() const;
    platform::OrderedMap<std::string, RSAAttractorBounds> _get_species_bounds() const;
    RSAResults _get_attractor_translations() const;
    void _set_initial_values(const QuantityMap& quantitative_values, const LevelMap& qualitative_values);
    void _set_initial_values_from_quantitative_values(const QuantityMap& quantitative_values);
    void _set_initial_values_from_qualitative_values(const LevelMap& qualitative_values);
    static UpdateRule _create_update_rule(int result_value, std::string update_rule_string);
    static RSASpecies _create_rsa_species(std::string species_id, int species_initial_value);
    static RSAAttractorBounds _create_rsa_attractor_bounds();

private:
    struct CompiledRule {
        int result_value;
        RuleCondition condition;
    };

    void setup_from_folder(const std::string& folder, const std::string& regulatory_network_file_name,
                           const std::string& initial_values_file_name);
    void _initialize_rsa_analysis_species();
    void _set_rsa_species_translations(const std::string& notes, RSASpecies& rsa_species) const;
    // `planned_position` gives the position each identifier will have once
    // the species map is built, so that conditions are checked as they are read.
    void _set_rsa_species_rules(RSASpecies& rsa_species, const RuleCondition::SpeciesLookup& planned_position) const;
    void _set_rsa_species_default_value(RSASpecies& rsa_species) const;
    // Rule conditions for every species, by position; rebuilt when the
    // species no longer match them.
    void compile_programs();

    std::optional<std::string> _regulatory_network_files_base_path;
    std::unique_ptr<SBMLDocument> document_;
    QualModelPlugin* qual_plugin_ = nullptr;
    std::string network_file_;
    std::vector<StateMap> result_states_list_;
    StateMap initial_values_;
    platform::OrderedMap<std::string, RSASpecies> species_;
    std::vector<StateMap> attractor_;
    std::vector<std::vector<CompiledRule>> programs_;
    bool programs_stale_ = false;
};

}  // namespace morvex
