#pragma once
// A plain description of an SBML-qual network and its writer: every
// species in the compartment "cell", every input without effect, every
// output assigned a level.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qual_network {

struct QualSpecies {
    std::string id;
    // None: the attribute is left out.
    std::optional<int> initial_level = 0;
    std::optional<int> max_level = 1;
    // Each text, such as "0:[0,0.5[", becomes one "<p>STATE ...</p>" of the
    // notes: the interval of a level.
    std::vector<std::string> states = {};
    // What the species stands for, written as its name; empty: no name.
    std::string name = "";
    // Notes body written as given instead of the states.
    std::optional<std::string> notes_body = std::nullopt;
};

struct Term {
    int result_level;
    // In libSBML's formula syntax ("B == 0", "(A == 1) && !(B == 1)");
    // empty for a term without math.
    std::string formula;
};

struct QualTransition {
    // Empty: the transition has no id.
    std::string id;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<Term> terms;
    // None: the transition has no default term.
    std::optional<int> default_level = 0;
};

struct QualNetwork {
    std::string id = "network";
    std::vector<QualSpecies> species;
    std::vector<QualTransition> transitions;
};

// The transition "tr_<output>" setting `output` to `level` while `formula`
// holds, else to 0.
QualTransition level_rule(const std::string& output, std::vector<std::string> inputs, const std::string& formula,
                          int level = 1);

std::string qual_network_text(const QualNetwork& network);
void write_qual_network(const std::filesystem::path& path, const QualNetwork& network);

}  // namespace qual_network
