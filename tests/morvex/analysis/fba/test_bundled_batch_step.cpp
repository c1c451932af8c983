#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/fba/fba_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/cbm/sbml_reader.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/scoped_env.h"

using morvex::FBAResult;
using test_support::captured_output;

namespace {

// The bundled E. coli glucose batch, set up from the repository root, and the
// state of its first time point.
class BundledBatch : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        env_.unset("MORVEX_ROOT");
        captured_output([&] {
            parameters_ = morvex::load_parameters_workbook("e_coli_glucose_batch.xlsx");
            loader_ = std::make_unique<morvex::ModelsLoader>(*parameters_);
            loader_->load_models_and_set_constraints();
        });
        medium_ = loader_->get_initial_medium();
        concentrations_ = parameters_->get_external_metabolites_initial_concentrations();
        biomass_ = parameters_->get_organisms_initial_biomass_concentrations();
    }

    const FBAResult& step(double glucose) {
        concentrations_.insert_or_assign("glc__D_e", glucose);
        captured_output([&] {
            morvex::FBAAnalysis analysis({}, loader_->dfba_models(), {medium_, concentrations_, biomass_}, 1e-4, 1.0,
                                         loader_->initial_exchange_max_bounds(), false);
            results_ = analysis.run_fba_on_all_models();
        });
        return *results_.at("Escherichia coli");
    }

    // The layer's own model with the workbook's constraints and the bounds
    // a step of 1 h gives 0.01 gDCW/L: the share of the medium over the
    // biomass, capped at the initial maximum uptake / (1 + 0.01 / 0.02).
    platform::cbm::Model layer_model(double glucose) const {
        auto model = platform::cbm::read_sbml_model(morvex::paths::models_dir() + "/e_coli_core.xml");
        model.set_bounds("EX_glc__D_e", -10, 1000);
        model.set_bounds("EX_o2_e", -15, 1000);
        model.set_bounds("ATPM_c", 8.39, 8.39);
        model.set_upper_bound("BIOMASS_Ecoli_core_w_GAM", 0.87);
        const double x = 0.01, factor = 1.0 / (1.0 + x / 0.02);
        model.set_medium({{"EX_glc__D_e", std::min(glucose / x, 10 * factor)},
                          {"EX_h2o_e", std::min(55500 / x, 1000 * factor)},
                          {"EX_h_e", std::min(0.0001 / x, 1000 * factor)},
                          {"EX_nh4_e", std::min(18.7 / x, 1000 * factor)},
                          {"EX_o2_e", std::min(0.25 / x, 15 * factor)},
                          {"EX_pi_e", std::min(70 / x, 1000 * factor)}});
        return model;
    }

    test_support::ScopedEnv env_;
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters_;
    std::unique_ptr<morvex::ModelsLoader> loader_;
    std::vector<std::string> medium_;
    morvex::QuantityMap concentrations_;
    morvex::QuantityMap biomass_;
    morvex::FBAResults results_;
};

}  // namespace

TEST_F(BundledBatch, EColiGrowsAtTheLayersRateForTheSameBoundsThenMaintainsItselfThenStops) {
    // Plenty of glucose: oxygen limits growth below the maximum rate.
    const FBAResult& grown = step(20.0);
    auto reference = layer_model(20.0);
    reference.set_objective("BIOMASS_Ecoli_core_w_GAM");
    const double rate = reference.slim_optimize();
    EXPECT_GT(rate, 0.1);
    EXPECT_LT(rate, 0.87);
    EXPECT_NEAR(grown.optimal_growth_rate, rate, 1e-9);
    EXPECT_EQ(grown.atpm_ratio, 1.0);
    EXPECT_EQ(grown.growth_status, "optimal");
    EXPECT_LE(grown.uptake_fluxes.at("EX_glc__D_e"), 10.0 / 1.5 + 1e-9);
    EXPECT_NEAR(grown.uptake_fluxes.at("EX_o2_e"), 10.0, 1e-7);

    // Glucose nearly exhausted: 0.1 mmol/gDCW/h cannot pay the maintenance
    // and growth; the maintenance reaction runs at what the layer gives.
    const FBAResult& maintained = step(0.001);
    auto atp = layer_model(0.001);
    atp.set_bounds("ATPM_c", 0, 8.39);
    atp.set_objective("ATPM_c");
    const double maintenance = atp.slim_optimize();
    EXPECT_EQ(maintained.optimal_growth_rate, 0.0);
    EXPECT_EQ(maintained.growth_status, "infeasible");
    EXPECT_GT(maintenance, 0.01);
    EXPECT_NEAR(maintained.atpm_ratio, maintenance / 8.39, 1e-9);
    EXPECT_LT(maintained.atpm_ratio, 1.0);
    EXPECT_NEAR(maintained.uptake_fluxes.at("EX_glc__D_e"), 0.1, 1e-7);

    // No glucose: neither; the status says why and no flux is reported.
    const FBAResult& starved = step(0.0);
    EXPECT_EQ(starved.growth_status, "infeasible");
    EXPECT_EQ(starved.optimal_growth_rate, 0.0);
    EXPECT_EQ(starved.atpm_ratio, 0.0);
    EXPECT_TRUE(starved.uptake_fluxes.empty());
    EXPECT_TRUE(starved.secretion_fluxes.empty());
    EXPECT_TRUE(starved.internal_fluxes.empty());

    // Back to plenty: the first record holds again and is reused.
    const auto first = loader_->dfba_models()[0].fba_results_by_conditions.at(morvex::fba_condition_key(grown));
    step(20.0);
    EXPECT_EQ(results_.at("Escherichia coli"), first.front());
}

// The record a step stores keeps its fluxes other than 0 alone and still
// names every internal reaction of the model, in its order.
TEST_F(BundledBatch, AStoredResultCostsItsNonZeroFluxesAndReadsEveryReaction) {
    const FBAResult& grown = step(20.0);
    const morvex::ModelDFBA& model = loader_->dfba_models()[0];
    const auto& internal = grown.internal_fluxes;
    EXPECT_TRUE(internal.is_compact());
    EXPECT_EQ(internal.layout(), model.internal_flux_layout());
    EXPECT_EQ(internal.keys(), model.internal_flux_layout()->ids);
    std::size_t zeros = 0, walked = 0;
    for (const auto& [id, flux] : internal) {
        zeros += flux == 0.0;
        ++walked;
    }
    EXPECT_EQ(walked, internal.size());
    EXPECT_GT(zeros, 0u);
    EXPECT_LE(internal.stored_bytes(), (internal.size() - zeros) * (sizeof(double) + 1) + internal.size() / 8 + 8);
    EXPECT_NEAR(internal.at(model.biomass()), grown.optimal_growth_rate, 1e-9);
    // The record in the store is the one handed out.
    EXPECT_EQ(model.fba_results_by_conditions.at(morvex::fba_condition_key(grown)).back().get(), &grown);
}
