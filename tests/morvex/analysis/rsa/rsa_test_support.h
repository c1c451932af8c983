#pragma once
// Shared by the regulatory network tests: a scratch folder with a network
// and its workbook, runs with plain inputs, and the log lines of a call.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/rsa/rsa_analysis.h"
#include "qual_network_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_folder.h"

namespace rsa_test {

using test_support::LogCapture;

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("rsa_"); }

    // Writes the network as "network.xml" and the rows as "values.xlsx",
    // then sets up an analysis over the test's folder.
    morvex::RSAAnalysis set_up(const QualNetwork& network, const std::vector<std::pair<std::string, int>>& rows = {}) {
        write(network, rows);
        morvex::RSAAnalysis analysis(folder_.string());
        analysis.setup_sbml_qual_model("network.xml", "values.xlsx");
        return analysis;
    }

    void write(const QualNetwork& network, const std::vector<std::pair<std::string, int>>& rows = {}) {
        write_qual_network(folder_ / "network.xml", network);
        write_initial_values(folder_ / "values.xlsx", rows);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

inline morvex::RSAResults run(morvex::RSAAnalysis& analysis, const morvex::QuantityMap& metabolites = {},
                              const morvex::QuantityMap& biomass = {}, const morvex::QuantityMap& growth_rates = {}) {
    return analysis.run_rsa(morvex::RSAInputs{metabolites, biomass}, growth_rates);
}

// "101" for states 1, 0, 1.
inline std::string digits(const morvex::StateMap& states) {
    std::string out;
    for (int state : states) out += std::to_string(state);
    return out;
}

inline std::vector<std::string> digits(const std::vector<morvex::StateMap>& list) {
    std::vector<std::string> out;
    for (const morvex::StateMap& states : list) out.push_back(digits(states));
    return out;
}

}  // namespace rsa_test
