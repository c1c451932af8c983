#pragma once
// The regulatory network tests write their networks with the shared
// SBML-qual writer, and their initial-values workbooks here.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"
#include "tools/qual_network/qual_network.h"

namespace rsa_test {

using qual_network::QualNetwork;
using qual_network::QualSpecies;
using qual_network::QualTransition;
using qual_network::Term;
using qual_network::qual_network_text;
using qual_network::write_qual_network;

// A first sheet with the columns "Id" and "Initial Level".
platform::Table initial_values_table(const std::vector<std::pair<std::string, int>>& rows);
void write_initial_values(const std::filesystem::path& path, const std::vector<std::pair<std::string, int>>& rows);
void write_table(const std::filesystem::path& path, const platform::Table& table);

}  // namespace rsa_test
