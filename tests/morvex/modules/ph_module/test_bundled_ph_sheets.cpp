/*
 * Loads two workbooks with the SBML models their organisms name, then checks the acid list read
 * from them and the pH at which a calculator built on that list starts. Workbook and models give
 * the acids; records and acids then go into PHCalculator. Its constructor rewrites the records in
 * place, so the concentrations are read after it and hold base forms instead of totals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/modules/ph_module/acidic_metabolites_loader.h"
#include "morvex/modules/ph_module/ph_calculator.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/cbm/sbml_reader.h"
#include "tests/support/scoped_env.h"

using morvex::AcidicMetabolite;

namespace {

// The bundled workbooks, found through the shipped settings from the
// repository root, with their organisms' models, as a run with pH
// simulation starts.
struct BundledRun {
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters;
    std::vector<platform::cbm::Model> models;

    explicit BundledRun(const std::string& workbook) {
        morvex::paths::load_settings();
        test_support::ScopedEnv env;
        env.unset("MORVEX_ROOT");
        // GoogleTest allows one stdout capture at a time, so this one ends before acids() opens
        // its own.
        testing::internal::CaptureStdout();
        parameters = morvex::load_parameters_workbook(workbook);
        for (const auto& organism : parameters->organism_simulation_parameters())
            models.push_back(platform::cbm::read_sbml_model(
                (std::filesystem::path(morvex::paths::models_dir()) / organism.model_file_name()).string()));
        testing::internal::GetCapturedStdout();
    }

    std::vector<AcidicMetabolite> acids() const {
        testing::internal::CaptureStdout();
        auto acids = morvex::AcidicMetabolitesLoader(parameters->parameters_file_path, models).load_acidic_metabolites();
        testing::internal::GetCapturedStdout();
        return acids;
    }
};

}  // namespace

// The fermentation acids and the salts' phosphate are the organisms' own;
// the batch variant's phosphate pair is in no model, so it is a buffer.
// Both media start at pH 7.
TEST(BundledPhSheets, LoadIntoTheAcidsAndStartAtPhSeven) {
    struct Case {
        std::string workbook;
        AcidicMetabolite phosphate;
    };
    const std::vector<Case> cases = {
        {"rhizosphere_community.xlsx", {"pi_e", 7.20, 70.0, false}},
        {"e_coli_glucose_batch_ph.xlsx", {"phosphate_buffer_e", 7.20, 70.0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workbook);
        BundledRun run(c.workbook);
        const auto acids = run.acids();
        // Vectors compare element by element, so the order of the acids counts too.
        EXPECT_EQ(acids, (std::vector<AcidicMetabolite>{{"ac_e", 4.76, 0.0, false},
                                                        {"lac__D_e", 3.86, 0.0, false},
                                                        {"succ_e", 4.21, 0.0, false},
                                                        c.phosphate}));

        auto& records = run.parameters->external_environment_parameters();
        const std::size_t count = records.size();
        const morvex::PHCalculator calculator(records, acids);
        // A medium without an "h_e" record would gain one here, so an equal count shows that the
        // workbook brings its own.
        EXPECT_EQ(records.size(), count);
        EXPECT_NEAR(calculator.pH_values().at(0.0), 7.0, 1e-12);
        const auto concentrations = run.parameters->get_external_metabolites_initial_concentrations();
        // At pH 7 and pKa 7.20, HA / A is 10^0.2 = 1.585, so 70 / 2.585 = 27.08 mmol/L is the base
        // form.
        EXPECT_NEAR(concentrations.at(c.phosphate.identifier), 70.0 / (1.0 + std::pow(10.0, 0.2)), 1e-12);
        EXPECT_EQ(concentrations.at("ac_e"), 0.0);
    }
}
