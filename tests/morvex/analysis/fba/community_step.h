#pragma once
// Shared by the flux balance step tests: organism models with the state of
// the community they are stepped in, and one step run quietly.

#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/fba/fba_analysis.h"
#include "tests/morvex/model_setup/organism_folder.h"

namespace test_support {

inline morvex::ModelDFBA quiet_model(platform::cbm::Model model, const morvex::OrganismParameters& parameters) {
    std::unique_ptr<morvex::ModelDFBA> built;
    captured_output([&] { built = std::make_unique<morvex::ModelDFBA>(std::move(model), parameters); });
    return std::move(*built);
}

struct Community {
    std::vector<morvex::ModelDFBA> models;
    std::vector<std::string> medium;
    morvex::QuantityMap concentrations;
    morvex::QuantityMap biomass;
    morvex::ExchangeMaxBounds caps;
    double delta_t = 1.0;
    double fba_threshold = 1e-4;
    bool unblock_sink_dm = false;
    std::string log;  // of the last step

    // A model added with its initial maximum uptakes as its bounds give them.
    morvex::ModelDFBA& add(morvex::ModelDFBA model, double biomass_concentration) {
        morvex::UptakeMap uptakes;
        for (int j : model.uptake()) uptakes.insert_or_assign(model.reaction(static_cast<std::size_t>(j)).id,
                                                              -model.reaction(static_cast<std::size_t>(j)).lower_bound);
        caps.insert_or_assign(model.name(), uptakes);
        biomass.insert_or_assign(model.name(), biomass_concentration);
        models.push_back(std::move(model));
        return models.back();
    }

    morvex::FBAResults step(const morvex::RegulatoryResults& rsa = {}) {
        morvex::FBAResults results;
        log = captured_output([&] {
            morvex::FBAAnalysis analysis(rsa, models, {medium, concentrations, biomass}, fba_threshold, delta_t, caps,
                                         unblock_sink_dm);
            results = analysis.run_fba_on_all_models();
        });
        return results;
    }
};

// The toy organism of the set-up tests in a medium of glucose: with one
// gDCW/L of it alone and a step of 1 h, a glucose concentration c gives an
// uptake bound of c (below its cap of 1000 / 51).
inline Community toy_community(double glucose, double max_growth_rate = 0.5, double ngam = 1.0) {
    Community c;
    c.add(quiet_model(toy_organism(), toy_parameters("Toy organism", max_growth_rate, ngam)), 1.0);
    c.caps.at("Toy organism").insert_or_assign("EX_glc_e", 1000.0);
    c.medium = {"EX_glc_e", "EX_co2_e"};
    c.concentrations = {{"glc_e", glucose}, {"co2_e", 0.0}};
    return c;
}

}  // namespace test_support
