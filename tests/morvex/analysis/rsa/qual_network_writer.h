#pragma once
// Writes small SBML-qual networks and initial-values workbooks for the
// regulatory network tests.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"

namespace rsa_test {

struct QualSpecies {
    std::string id;
    std::optional<int> initial_level;
    std::optional<int> max_level = std::nullopt;
    // Each text, such as "0:[0,0.5[", becomes one "<p>STATE ...</p>" of the notes.
    std::vector<std::string> states = {};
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

std::string qual_network_text(const QualNetwork& network);
void write_qual_network(const std::filesystem::path& path, const QualNetwork& network);

// A first sheet with the columns "Id" and "Initial Level".
platform::Table initial_values_table(const std::vector<std::pair<std::string, int>>& rows);
void write_initial_values(const std::filesystem::path& path, const std::vector<std::pair<std::string, int>>& rows);
void write_table(const std::filesystem::path& path, const platform::Table& table);

}  // namespace rsa_test
