#pragma once
// Shared by the signalling tests: the bundled leaf model, a scratch folder
// with small networks of the test's own, and the bundled regulatory
// configuration.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/yaml_io.h"
#include "src/modules/molecular_mechanisms/metabolic_model.h"
#include "src/modules/molecular_mechanisms/regulatory_model.h"
#include "tests/support/test_folder.h"
#include "tools/plant_networks/plant_networks.h"

namespace signalling_test {

namespace fs = std::filesystem;
using platform::Value;

inline const char* BUNDLED_REGULATORY = "data/Zazed_Ezez/regulatory_networks.yml";
inline const char* BUNDLED_ABIOTIC = "data/Zazed_Ezez/parameters_abiotic_stress.yml";

// The bundled leaf model and bounds, logging off, read by `signals`.
inline std::unique_ptr<sylvara::MetabolicModel> leaf_model(const sylvara::RegulatorySignals* signals = nullptr) {
    return std::make_unique<sylvara::MetabolicModel>("data/Zazed_Ezez/GEM_FBA", "leaf_core.sbml",
                                                     "data/Zazed_Ezez/GEM_FBA/bounds_fba_leaf.yml", false, "unused",
                                                     signals);
}

inline std::unique_ptr<sylvara::RegulatoryModel> bundled_regulatory() {
    return std::make_unique<sylvara::RegulatoryModel>(platform::load_yaml_file(BUNDLED_REGULATORY), BUNDLED_REGULATORY);
}

// A small drought network: W the water-stress trigger, A the ABA input, J a
// crosstalk hormone; NCED follows W, CLOSE follows A, and W drives the chain
// X then Y, so a run from W = 1 passes three states.
inline plant_networks::QualNetwork drought_network() {
    plant_networks::QualNetwork n;
    n.id = "small_drought";
    n.species = {{"W"}, {"A"}, {"J"}, {"NCED"}, {"CLOSE"}, {"X"}, {"Y"}};
    using qual_network::level_rule;
    n.transitions = {level_rule("NCED", {"W"}, "W == 1"), level_rule("CLOSE", {"A"}, "A == 1"),
                     level_rule("X", {"W"}, "W == 1"), level_rule("Y", {"X"}, "X == 1")};
    return n;
}

class SignallingTest : public ::testing::Test {
protected:
    void SetUp() override { folder = test_support::fresh_test_folder("signalling_"); }
    void TearDown() override { fs::remove_all(folder); }

    // The small drought network as net.xml with the workbook ws.xlsx (all
    // at 0), and a configuration over it; `extra` is YAML added to the
    // top-level map.
    Value drought_config(const std::string& extra = "") {
        plant_networks::write_qual_network(folder / "net.xml", drought_network());
        plant_networks::LevelRows rows;
        for (const auto& s : drought_network().species) rows.emplace_back(s.id, 0);
        plant_networks::write_initial_levels(folder / "ws.xlsx", rows);
        return platform::parse_yaml("{regulatory_network_path: '" + folder.string() +
                                    "/', regulatory_networks: {immune_system: {sbml_file: net.xml, "
                                    "hormone_crosstalk_WS: [J]}, Drought_tolerance_pathway: {initial_states: ws.xlsx, "
                                    "trigger_species: [W], ABA_species: A, ABA_threshold: 1.0e-05, output_checks: "
                                    "{ABA_production: [NCED], stomatal_closure: [CLOSE], no_such_field: [X]}}}" +
                                    extra + "}");
    }

    fs::path folder;
};

}  // namespace signalling_test
