/*
 * Takes one bundled community through the whole chain on real files: load, simulate, save, export,
 * seed a follow-up workbook and simulate again. The run helper loads and simulates for both runs,
 * and the first CommunityRun feeds the steps after it. These share one data folder and build on
 * one another: the second run needs the workbook seeded from the first, and the last step deletes
 * a constraints workbook, so it has to stay at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "morvex/analysis/morvex_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "morvex/results/export_simulation_files.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "morvex/results/format/formatted_simulation_results.h"
#include "morvex/results/generate_parameters_from_results.h"
#include "morvex/results/save/save_results.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/morvex/results/archive_listing.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test_support::captured_output;

// Members are destroyed in reverse order, so models goes before the parameters it was built from.
// Behind unique_ptr both stay at the same address when the struct is returned.
struct CommunityRun {
    std::unique_ptr<ParametersLoaderExcel> parameters;
    std::unique_ptr<ModelsLoader> models;
    ExtractedSimulationResults extracted;
};

// Loads a workbook, sets up its models and simulates in steps of 1.0, with the printed output
// captured. Start and end both count as time points, so a duration of 3.0 gives 4 and 1.0 gives 2.
CommunityRun run(const std::string& workbook, double duration) {
    CommunityRun r;
    captured_output([&] {
        r.parameters = load_parameters_workbook(workbook);
        r.models = std::make_unique<ModelsLoader>(*r.parameters);
        r.models->load_models_and_set_constraints();
        BasicInputs inputs;
        inputs.duration = duration;
        inputs.time_step = 1.0;
        MorvexAnalysis analysis(*r.models, inputs);
        r.extracted = extract_simulation_results(*analysis.run_analysis());
    });
    return r;
}

// The bundled community, in a copy of the data folder of the test's own:
// a run is saved, its inputs exported, and a follow-up workbook seeded
// from it loads and runs on from where the first run ended.
TEST(BundledRoundTrip, SaveExportSeedAndRunOn) {
    paths::load_settings();
    const fs::path root = test_support::fresh_test_folder("morvex_round_trip_");
    fs::create_directories(root / "data");
    // Later steps write follow_up.xlsx and remove a constraints workbook in this folder, which
    // must not touch the source tree. Without the recursive option the sub-folders' files would be
    // left out.
    fs::copy(fs::path(TORVALIN_SOURCE_DIR) / "data" / "morvex", root / "data" / "morvex", fs::copy_options::recursive);
    test_support::ScopedEnv env;
    env.set("MORVEX_ROOT", root.string());

    const CommunityRun first = run("rhizosphere_community.xlsx", 3.0);
    ASSERT_EQ(first.extracted.volume.size(), 4u);

    // Save.
    fs::create_directories(paths::results_dir());
    const std::string saved = get_new_results_file_path();
    captured_output([&] { save_final_results(first.extracted, *first.parameters, saved); });
    const auto sheets = platform::read_sheet_names(saved);
    // Has to stop the test on failure, since the next check takes an iterator four past the start.
    ASSERT_GE(sheets.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(sheets.begin(), sheets.begin() + 4),
              (std::vector<std::string>{"Used parameters", "Used constraints", "Target Statistics", "Model code names"}));
    // Header::None keeps the first row as data, so the title can be read at row 0 instead of being
    // taken for column names.
    EXPECT_EQ(platform::read_sheet(saved, "Used parameters", platform::Header::None).at(0, 0).as_text(),
              "##### 'Simulation' sheet of parameters file #####");
    EXPECT_EQ(platform::read_sheet(saved, "Used constraints", platform::Header::None).at(0, 0).as_text(),
              "##### 'R_EX' sheet of 'e_coli_core model constraints.xlsx' file #####");

    // Export: the three folders, the empty network folder included.
    const fs::path exports = root / "exports";
    fs::create_directories(exports);
    captured_output([&] { export_simulation_files(first.parameters->parameters_file_path, exports.string()); });
    std::vector<fs::path> archives;
    for (const auto& e : fs::directory_iterator(exports)) archives.push_back(e.path());
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(results_test::archive_entries(archives[0].string()),
              (std::vector<std::string>{"rhizosphere_community.xlsx", "model_constraints/",
                                        "model_constraints/e_coli_core model constraints.xlsx",
                                        "model_constraints/salmonella model constraints.xlsx", "regulatory_networks/",
                                        "sbml_models/", "sbml_models/e_coli_core.xml", "sbml_models/salmonella.xml"}));
    // Compares the content too, since the listing above would also pass with a wrong file under
    // the right name.
    EXPECT_EQ(results_test::archive_entry(archives[0].string(), "sbml_models/salmonella.xml"),
              test_support::read_text(root / "data" / "morvex" / "models" / "salmonella.xml"));

    // Seed a follow-up workbook, load it and run it on.
    const FormattedSimulationResults formatted = format_final_results_for_plots(first.extracted);
    // run is given the bare name follow_up.xlsx, so the file has to lie in the data folder where
    // the first workbook was found.
    const fs::path follow_up = root / "data" / "morvex" / "follow_up.xlsx";
    generate_parameters_file_from_results(formatted, first.parameters->parameters_file_path, follow_up.string());
    const CommunityRun second = run("follow_up.xlsx", 1.0);
    const auto initial = second.parameters->get_organisms_initial_biomass_concentrations();
    // With equal counts, finding each organism of the first run below also rules out extra ones in
    // the follow-up.
    ASSERT_EQ(initial.size(), first.extracted.biomass.columns.size());
    // Index size - 1 is the last time point. The comparison is exact, so the end values must pass
    // through the workbook without rounding.
    for (const auto& [organism, column] : first.extracted.biomass.columns)
        EXPECT_EQ(initial.at(organism), (*column)[first.extracted.biomass.size - 1]) << organism;
    const auto medium = second.parameters->get_external_metabolites_initial_concentrations();
    for (const auto& [metabolite, column] : first.extracted.metabolites.columns)
        EXPECT_EQ(medium.at(metabolite), (*column)[first.extracted.metabolites.size - 1]) << metabolite;
    EXPECT_EQ(second.extracted.volume.size(), 2u);

    // A file gone since: listed, and no archive is added.
    fs::remove(root / "data" / "morvex" / "constraints" / "salmonella model constraints.xlsx");
    // The workbook still names the removed file, so exporting it again fails; the message gives
    // the bare file name without its folder.
    EXPECT_EQ(test_support::error_of<platform::FileNotFoundError>([&] {
                  captured_output([&] { export_simulation_files(first.parameters->parameters_file_path, exports.string()); });
              }),
              "The following files are missing: salmonella model constraints.xlsx");
    EXPECT_EQ(std::distance(fs::directory_iterator(exports), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace morvex
