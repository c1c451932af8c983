#pragma once
// The plant's bundled regulatory networks (SBML-qual) and their
// initial-states workbooks.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"
#include "tools/qual_network/qual_network.h"

namespace plant_networks {

using qual_network::QualNetwork;
using qual_network::QualSpecies;
using qual_network::qual_network_text;
using qual_network::write_qual_network;

using LevelRows = std::vector<std::pair<std::string, int>>;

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
