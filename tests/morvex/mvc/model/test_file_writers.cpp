/*
 * Exercises the MorvexModel methods that write files: the parameter template, parameters continued
 * from a run, constraints workbooks and the export archive. Each test reads the bundled data
 * folder and writes into a temporary folder of its own. Some tests run a short simulation first,
 * because the parameters are taken from the results the model keeps. The common pattern is to
 * write once, spoil or keep the output, check that a plain second call is refused without changes,
 * then replace it and look for the backup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/mvc/model/morvex_model.h"
#include "morvex/results/generate_parameters_from_results.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tests/morvex/mvc/model/facade_support.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using facade_test::batch_inputs;
using facade_test::quietly;
using morvex::MorvexModel;
using test_support::error_of;

namespace {

// The bundled data, and a folder of the test's own to write into.
class FileWriters : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        env_.unset("MORVEX_ROOT");
        out_ = test_support::fresh_test_folder("facade_writers_");
        // Read after the settings are loaded and MORVEX_ROOT is unset, and kept, so a test that
        // later changes DATA_FOLDER can still reach the bundled files through data_.
        data_ = morvex::paths::data_dir();
    }
    void TearDown() override { fs::remove_all(out_); }

    // Opened in binary so that whole workbooks can be compared byte for byte. A missing file reads
    // as an empty string.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // fixed list. Folders, backups and leftovers are listed too.
    std::vector<std::string> files_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The value of `column` in the row of `sheet` whose `key` is `name`.
    static double cell_of(const platform::Table& sheet, const char* key, const std::string& name, const char* column) {
        const std::size_t k = sheet.column(key), v = sheet.column(column);
        // The first matching row wins, and cells that don't hold text are passed over before
        // as_text is called.
        for (std::size_t r = 0; r < sheet.row_count(); ++r)
            if (sheet.at(r, k).is_text() && sheet.at(r, k).as_text() == name) return sheet.at(r, v).as_number();
        // ADD_FAILURE does not stop the test, so a value must still be returned; the 0.0 can't
        // hide the missing row because the failure is already recorded.
        ADD_FAILURE() << "no row " << name;
        return 0.0;
    }

    test_support::ScopedEnv env_;
    fs::path out_;
    fs::path data_;
};

}  // namespace

TEST_F(FileWriters, TheTemplateIsWrittenOnceAndReplacedOnlyWhenAsked) {
    MorvexModel model;
    const fs::path path = out_ / "template.xlsx";
    model.generate_parameters_excel_template(path);
    // Kept to compare with the regenerated template at the end, which must have the same sheets in
    // the same order.
    const std::vector<std::string> sheets = platform::Workbook::open(path).sheet_names();
    EXPECT_EQ(sheets.size(), 7u);
    EXPECT_EQ(sheets.front(), "organisms");

    // The text is not a workbook, so finding "edited" afterwards proves the file was left alone,
    // and opening it after the replacement proves it was written anew.
    std::ofstream(path, std::ios::trunc) << "edited";
    EXPECT_NE(error_of<platform::FileExistsError>([&] { model.generate_parameters_excel_template(path); })
                  .find(path.string()),
              std::string::npos);
    EXPECT_EQ(read(path), "edited");
    model.generate_parameters_excel_template(path, true);
    EXPECT_EQ(read(out_ / "template.xlsx.bak"), "edited");
    EXPECT_EQ(platform::Workbook::open(path).sheet_names(), sheets);

    const fs::path nowhere = out_ / "missing" / "template.xlsx";
    EXPECT_NE(error_of<platform::FileNotFoundError>([&] { model.generate_parameters_excel_template(nowhere); })
                  .find((out_ / "missing").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(out_ / "missing"));
    // A path ending in ".." names a folder rather than a file to write.
    EXPECT_THROW(model.generate_parameters_excel_template(out_ / ".."), platform::ValueError);
}

TEST_F(FileWriters, ParametersFromResultsNeedResults) {
    MorvexModel model;
    const fs::path target = out_ / "next.xlsx";
    // This model has not run an analysis, so it holds no results. The refusal must come before the
    // target is created.
    EXPECT_EQ(error_of<platform::ValueError>([&] {
                  model.generate_parameters_from_results(data_ / "e_coli_glucose_batch.xlsx", target);
              }),
              "No results to display for parameters");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(FileWriters, ParametersFromResultsStartWhereTheRunEnded) {
    MorvexModel model;
    quietly([&] { model.start_analysis(batch_inputs(2.0, 1.0), {}); });
    const fs::path current = data_ / "e_coli_glucose_batch.xlsx";
    // The current workbook serves only as the source, so its bytes are saved here to show later
    // that it was not changed.
    const std::string before = read(current);
    const fs::path target = out_ / "next.xlsx";
    model.generate_parameters_from_results(current, target);

    const platform::Workbook next = platform::Workbook::open(target);
    // Filled by start_analysis above; without that run there would be nothing to dereference.
    const auto& results = *model.final_formatted_results;
    // The last point of each series must appear as the starting value in the new workbook, here
    // for every organism and below for glucose.
    for (const auto& [organism, series] : results.biomass)
        EXPECT_DOUBLE_EQ(cell_of(next.table("organisms"), "Organism Name", organism, "Biomass_concentration (gDW/L)"),
                         series.value(series.size() - 1));
    const morvex::TimeSeries& glucose = *results.metabolites.find("glc__D_e");
    EXPECT_DOUBLE_EQ(cell_of(next.table("environment"), "Metabolite", "glc__D_e", "Initial concentration (mmol/L)"),
                     glucose.value(glucose.size() - 1));
    EXPECT_EQ(read(current), before);

    // The target is replaced only when asked, the earlier one kept.
    const std::string first = read(target);
    // The content is compared after the refusal, so a target that was truncated before the check
    // would be caught.
    EXPECT_THROW(model.generate_parameters_from_results(current, target), platform::FileExistsError);
    EXPECT_EQ(read(target), first);
    model.generate_parameters_from_results(current, target, true);
    EXPECT_EQ(read(out_ / "next.xlsx.bak"), first);
}

TEST_F(FileWriters, AfterAPhRunTheAcidsAreSeededAsTheirTotals) {
    MorvexModel model;
    // Built directly because batch_inputs passes false for the sixth argument, and this run needs
    // true there.
    const morvex::mvc::BasicInputs inputs("e_coli_glucose_batch_ph.xlsx", 2.0, 1.0, 0.0001, 0.0001, true, false);
    quietly([&] { model.start_analysis(inputs, {}); });
    const fs::path current = data_ / "e_coli_glucose_batch_ph.xlsx";
    const fs::path target = out_ / "next_ph.xlsx";
    model.generate_parameters_from_results(current, target);

    const auto& results = *model.final_formatted_results;
    const morvex::TimeSeries& ph = *results.ph.find("pH");
    const platform::Table ph_sheet = platform::Workbook::open(current).table("ph");
    // The expected totals are computed from the metabolites and the last pH of the run, with the
    // ph sheet of the workbook that was run.
    const morvex::SeriesMap totals = morvex::acid_totals(results.metabolites, ph_sheet, ph.value(ph.size() - 1));
    const platform::Table environment = platform::Workbook::open(target).table("environment");
    std::size_t acids = 0;
    const std::size_t id = ph_sheet.column("Metabolite");
    for (std::size_t r = 0; r < ph_sheet.row_count(); ++r) {
        const std::string acid = ph_sheet.at(r, id).as_text();
        const morvex::TimeSeries* base = results.metabolites.find(acid);
        // Acids that are absent from the results, have no points or ended at zero are skipped,
        // since the strict comparison below needs a positive amount.
        if (!base || base->empty() || base->value(base->size() - 1) <= 0.0) continue;
        ++acids;
        // The total is read at index 0, while the base it is compared with is read at its last
        // point.
        const double total = totals.find(acid)->value(0);
        // If the total equalled the base, the next check could not tell whether the workbook was
        // seeded with one or the other.
        EXPECT_GT(total, base->value(base->size() - 1)) << acid;
        EXPECT_DOUBLE_EQ(cell_of(environment, "Metabolite", acid, "Initial concentration (mmol/L)"), total) << acid;
    }
    // Without this the test would pass with nothing checked if every acid were skipped.
    EXPECT_GT(acids, 0u);
}

TEST_F(FileWriters, ConstraintsAreWrittenPerModelWithoutReplacingUnasked) {
    MorvexModel model;
    const fs::path core = data_ / "models" / "e_coli_core.xml";
    const fs::path salmonella = data_ / "models" / "salmonella.xml";
    // Each output is named after the model's file name without its extension, so e_coli_core.xml
    // gives "e_coli_core model constraints.xlsx".
    quietly([&] { model.generate_constraints_from_models({core, salmonella}, out_); });
    EXPECT_EQ(files_in(out_),
              (std::vector<std::string>{"e_coli_core model constraints.xlsx", "salmonella model constraints.xlsx"}));
    EXPECT_EQ(platform::Workbook::open(out_ / "e_coli_core model constraints.xlsx").sheet_names(),
              (std::vector<std::string>{"R_EX", "Reactions", "Genes", "Equations"}));

    // One existing workbook refuses the whole list: nothing is written.
    fs::remove(out_ / "salmonella model constraints.xlsx");
    std::ofstream(out_ / "e_coli_core model constraints.xlsx", std::ios::trunc) << "edited";
    // The free name comes first in the list. Code that checked and wrote one model at a time would
    // have created the salmonella workbook before reaching the clash.
    EXPECT_NE(error_of<platform::FileExistsError>([&] { model.generate_constraints_from_models({salmonella, core}, out_); })
                  .find("e_coli_core model constraints.xlsx"),
              std::string::npos);
    EXPECT_EQ(files_in(out_), (std::vector<std::string>{"e_coli_core model constraints.xlsx"}));
    EXPECT_EQ(read(out_ / "e_coli_core model constraints.xlsx"), "edited");

    quietly([&] { model.generate_constraints_from_models({salmonella, core}, out_, true); });
    EXPECT_EQ(read(out_ / "e_coli_core model constraints.xlsx.bak"), "edited");
    EXPECT_EQ(platform::Workbook::open(out_ / "e_coli_core model constraints.xlsx").sheet_names().size(), 4u);
}

TEST_F(FileWriters, BadModelListsAreRefusedByNameBeforeAnythingIsWritten) {
    MorvexModel model;
    const fs::path core = data_ / "models" / "e_coli_core.xml";
    fs::create_directories(out_ / "copy" / "m");
    // The same model under another folder and extension: both names reduce to e_coli_core, so both
    // would write the same workbook.
    fs::copy_file(core, out_ / "copy" / "m" / "e_coli_core.sbml");
    fs::create_directories(out_ / "target");
    using Call = std::function<void()>;
    // Each entry pairs a call with the text its error must contain. The valid core model leads
    // every list, so writing before the whole list is checked would leave a file behind.
    const std::vector<std::pair<Call, std::string>> refused = {
        // Both would be "e_coli_core model constraints.xlsx".
        {[&] { model.generate_constraints_from_models({core, out_ / "copy" / "m" / "e_coli_core.sbml"}, out_ / "target"); },
         "e_coli_core.sbml"},
        {[&] { model.generate_constraints_from_models({core, out_ / "none.xml"}, out_ / "target"); },
         (out_ / "none.xml").string()},
        {[&] { model.generate_constraints_from_models({core, out_ / "copy" / ".."}, out_ / "target"); }, ".."},
        {[&] { model.generate_constraints_from_models({core}, out_ / "absent"); }, (out_ / "absent").string()},
    };
    // Any platform::Error is accepted, since the entries differ in why they are refused; what
    // counts is that the message names the culprit.
    for (const auto& [call, named] : refused) {
        SCOPED_TRACE(named);
        try {
            call();
            // Reached only when the call returns normally. It records the failure and lets the
            // remaining entries run.
            ADD_FAILURE() << "not refused";
        } catch (const platform::Error& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(fs::is_empty(out_ / "target"));
    EXPECT_FALSE(fs::exists(out_ / "absent"));
}

TEST_F(FileWriters, ExportPacksTheRunsInputsIntoTheFolder) {
    MorvexModel model;
    quietly([&] { model.export_simulation_files(data_ / "e_coli_glucose_batch.xlsx", out_); });
    const std::vector<std::string> files = files_in(out_);
    // Stops the test here if the count is wrong, because the next lines index files[0].
    ASSERT_EQ(files.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the name is left open.
    EXPECT_EQ(files[0].rfind("e_coli_glucose_batch_", 0), 0u);
    EXPECT_EQ(fs::path(files[0]).extension(), ".zip");
    // A second export in the same second takes a name of its own.
    quietly([&] { model.export_simulation_files(data_ / "e_coli_glucose_batch.xlsx", out_); });
    // Two files mean that the second export neither overwrote the first nor was refused.
    EXPECT_EQ(files_in(out_).size(), 2u);
}

TEST_F(FileWriters, ExportOfAWorkbookWhoseFilesAreMissingNamesThemAndWritesNothing) {
    // The bundled workbook in a data folder without its model and constraints.
    fs::create_directories(out_ / "data" / "models");
    fs::create_directories(out_ / "data" / "constraints");
    fs::create_directories(out_ / "data" / "regulatory_networks");
    fs::create_directories(out_ / "export");
    fs::copy_file(data_ / "e_coli_glucose_batch.xlsx", out_ / "data" / "e_coli_glucose_batch.xlsx");
    // Set after SetUp, so the model resolves its inputs in this reduced folder, while data_ still
    // points to the bundled one.
    env_.set("DATA_FOLDER", (out_ / "data").string());
    MorvexModel model;
    std::string message;
    quietly([&] {
        // The message leaves through an outer variable because quietly returns the captured
        // output, not the result of the lambda.
        message = error_of<platform::FileNotFoundError>([&] {
            model.export_simulation_files(out_ / "data" / "e_coli_glucose_batch.xlsx", out_ / "export");
        });
    });
    EXPECT_EQ(message.rfind("The following files are missing: ", 0), 0u) << message;
    EXPECT_NE(message.find("e_coli_core.xml"), std::string::npos) << message;
    EXPECT_TRUE(fs::is_empty(out_ / "export"));
}
