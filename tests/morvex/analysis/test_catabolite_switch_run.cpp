#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "morvex/analysis/morvex_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "tests/morvex/analysis/fba/community_step.h"
#include "tests/support/scoped_env.h"

using morvex::BasicInputs;
using morvex::MorvexAnalysis;
using morvex::MorvexResults;
using test_support::captured_output;

namespace {

// The bundled glucose-fructose batch with its catabolite switch: glucose
// (on from 0.01 mmol/L) holds the fructose uptake FRUpts2 and its gene
// b1818 off. The run starts from 2 mmol/L of glucose and 0.2 gDW/L of
// E. coli, so that glucose is gone within two hours and the fructose phase
// follows.
class CataboliteSwitchRun : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        env_.unset("MORVEX_ROOT");
        captured_output([&] {
            parameters_ = morvex::load_parameters_workbook("e_coli_catabolite_switch_batch.xlsx");
            for (auto& m : parameters_->external_environment_parameters())
                if (m.identifier() == "glc__D_e") m.set_initial_concentration(0.1);
            loader_ = std::make_unique<morvex::ModelsLoader>(*parameters_);
            loader_->load_models_and_set_constraints();
        });
        // The bundled constraints open glucose only; fructose as E. coli
        // core's own glucose default, so the uptake the switch opens can run.
        loader_->dfba_models().front().set_lower_bound("EX_fru_e", -10.0);
        loader_->set_initial_exchange_max_bounds();
        BasicInputs inputs;
        inputs.duration = 4.0;
        inputs.time_step = 0.25;
        analysis_ = std::make_unique<MorvexAnalysis>(*loader_, inputs);
        captured_output([&] { results_ = analysis_->run_analysis(); });
    }

    test_support::ScopedEnv env_;
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters_;
    std::unique_ptr<morvex::ModelsLoader> loader_;
    std::unique_ptr<MorvexAnalysis> analysis_;
    std::shared_ptr<MorvexResults> results_;
};

}  // namespace

TEST_F(CataboliteSwitchRun, TheWorkbookNamesTheBundledSwitch) {
    EXPECT_EQ(analysis_->regulatory_network_file, "e_coli_core_catabolite_switch.xml");
    EXPECT_EQ(analysis_->initial_values_file, "e_coli_core_catabolite_switch_initial_values.xlsx");
}

// A step's network reads the state before it: while that state has glucose
// at or above the threshold, the step closes the fructose uptake; from the
// first step after a state without it the uptake opens and carries flux.
TEST_F(CataboliteSwitchRun, FructoseUptakeIsClosedWhileGlucoseLastsAndOpensOnceItIsGone) {
    const auto& glucose = results_->metabolite_concentration().at("glc__D_e");
    const auto& fructose = results_->metabolite_concentration().at("fru_e");
    const auto& lower = results_->rsa_lower_bounds().at("R_FRUpts2");
    const auto& upper = results_->rsa_upper_bounds().at("R_FRUpts2");
    const auto& gene = results_->rsa_upper_bounds().at("G_b1818");
    const auto& flux = results_->organisms().at("Escherichia coli").internal_fluxes.at("FRUpts2");
    const std::size_t n = results_->size();
    std::size_t closed = 0, open_with_flux = 0;
    for (std::size_t i = 1; i < n; ++i) {
        SCOPED_TRACE("step to " + std::to_string(results_->times()[i]) + " h, glucose before it " +
                     std::to_string(glucose[i - 1]) + " mmol/L");
        EXPECT_EQ(lower[i], 0.0);
        if (glucose[i - 1] >= 0.01) {
            EXPECT_EQ(upper[i], 0.0);
            EXPECT_EQ(gene[i], 0.0);
            EXPECT_EQ(flux[i], 0.0);
            EXPECT_EQ(fructose[i], fructose[0]);
            ++closed;
        } else {
            EXPECT_EQ(upper[i], 1000.0);
            EXPECT_EQ(gene[i], 1.0);
            if (fructose[i - 1] > 1e-6 && flux[i] > 0.0) ++open_with_flux;
        }
    }
    // Both phases are in the run: glucose for some steps, then fructose taken up.
    EXPECT_GE(closed, 4u);
    EXPECT_GE(open_with_flux, 4u);
    EXPECT_LT(fructose.back(), fructose[0]);
}
