#pragma once
// The plant's bundled regulatory networks (SBML-qual) and their
// initial-states workbooks, and a small writer of such networks that the
// tests use for networks of their own.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"

namespace plant_networks {

struct QualSpecies {
    std::string id;
    int initial_level = 0;
    int max_level = 1;
    // Each text, such as "0:[0,100[", becomes one "<p>STATE ...</p>" of the
    // notes: the concentration interval of a state.
    std::vector<std::string> states = {};
    // What the species stands for, written as the species' name.
    std::string name = "";
};

// A transition to `output`: `level` while `formula` (libSBML's formula
// syntax, "A == 1 && !(B == 1)") holds, else the default level 0.
struct QualRule {
    std::string output;
    std::vector<std::string> inputs;
    std::string formula;
    int level = 1;
};

struct QualNetwork {
    std::string id;
    std::vector<QualSpecies> species;
    std::vector<QualRule> rules;
};

using LevelRows = std::vector<std::pair<std::string, int>>;

std::string qual_network_text(const QualNetwork& network);
void write_qual_network(const std::filesystem::path& path, const QualNetwork& network);
// A first sheet "Sheet1" with the columns "Id" and "Initial Level".
platform::Table initial_levels_table(const LevelRows& rows);
void write_initial_levels(const std::filesystem::path& path, const LevelRows& rows);

// --- the bundled networks ---

// The global network: drought tolerance and immune defence.
QualNetwork global_network();
// The maize root-elongation network.
QualNetwork root_elongation_network();

struct BundledWorkbook {
    std::string file;
    LevelRows rows;
};
struct BundledNetwork {
    std::string file;
    QualNetwork network;
};

inline constexpr const char* GLOBAL_NETWORK_FILE = "global_immune_drought_network.xml";
inline constexpr const char* ROOT_ELONGATION_FILE = "root_elongation_network.xml";

std::vector<BundledNetwork> bundled_networks();
// Every initial-states workbook: each lists every species of its network,
// at 0 but for the receptors its agent brings.
std::vector<BundledWorkbook> bundled_workbooks();

// Writes every bundled file into `dir`.
void write_bundled(const std::filesystem::path& dir);
// One line per file that differs from what the generator makes; empty
// when all match.
std::vector<std::string> check_bundled(const std::filesystem::path& dir);

}  // namespace plant_networks
