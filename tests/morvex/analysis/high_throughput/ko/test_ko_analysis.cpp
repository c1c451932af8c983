/*
 * Checks the knock-out screen from end to end and the comparison of runs it is built on. The
 * fixture loads the bundled E. coli batch, and its tests run the screen, then look at the
 * counters, the groups of equal runs, the workbooks, the report and the caller's untouched model.
 * The grouping tests use small handmade histories: equal runs must have equal hashes, the fast
 * comparison must agree with the full comparison of states, and a series must survive being
 * encoded and decoded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/ko/ko_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/morvex/results/history_builder.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// A copy of what a knock-out could alter in a model, the bounds of each reaction and the
// functional flag of each gene, taken by value so that it can be compared after the screen.
struct Bounds {
    std::vector<std::pair<double, double>> reactions;
    std::vector<bool> genes;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

Bounds bounds_of(const morvex::ModelDFBA& model) {
    Bounds b;
    for (const auto& r : model.reactions()) b.reactions.emplace_back(r.lower_bound, r.upper_bound);
    for (const auto& g : model.genes()) b.genes.push_back(g.functional);
    return b;
}

// The bundled E. coli glucose batch, loaded as the screen's caller loads it,
// with its results going to a folder of the test's own.
class BundledScreen : public ::testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        results_ = test_support::fresh_test_folder("ko_screen_");
        // The results folder is set after the settings are loaded, so the test's own folder is the
        // value in force when a screen starts.
        env_.unset("MORVEX_ROOT").set("RESULTS_FOLDER", results_.string());
        test_support::captured_output([&] {
            parameters_ = morvex::load_parameters_workbook("e_coli_glucose_batch.xlsx");
            // The loader is built from the parameters object, which therefore has to be loaded
            // first and outlive it.
            loader_ = std::make_unique<morvex::ModelsLoader>(*parameters_);
            loader_->load_models_and_set_constraints({}, {}, true);
        });
        // A short batch, 6.0 in steps of 0.5, as the screen simulates it again for every candidate
        // gene.
        inputs_.duration = 6.0;
        inputs_.time_step = 0.5;
    }

    test_support::ScopedEnv env_;
    fs::path results_;
    // Declared before the loader, so it is destroyed after it.
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters_;
    std::unique_ptr<morvex::ModelsLoader> loader_;
    morvex::BasicInputs inputs_;
};

// Finds the record of one gene, or gives nullptr if there is none. The cast is unchecked and
// relies on the knock-out analysis storing nothing but KOResult records.
const morvex::KOResult* result_of(const morvex::KOAnalysis& analysis, const std::string& gene) {
    for (const auto& record : analysis.results) {
        const auto& ko = static_cast<const morvex::KOResult&>(*record);
        if (ko.gene_id() == gene) return &ko;
    }
    return nullptr;
}

}  // namespace

TEST_F(BundledScreen, ScreensEveryCandidateGroupsEqualRunsAndRanksEveryGene) {
    const morvex::ModelDFBA& model = loader_->dfba_models().front();
    // Both the contents and the address are noted before the run, because the screen could leave
    // equal bounds behind in a replaced model.
    const Bounds before = bounds_of(model);
    const morvex::ModelDFBA* const model_object = &model;
    morvex::KOAnalysis analysis(*loader_, inputs_);
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, int>> progress;
    const std::string log = test_support::captured_output([&] {
        analysis.run_all_analysis([&](const std::string& m, int p) { progress.emplace_back(m, p); },
                                  [&](const std::string& w) { warnings.push_back(w); });
    });
    // Guards the checks below against passing on a screen with hardly any candidates.
    ASSERT_GT(analysis.total_analysis, 10);
    // On failure the first error message is printed, which says more than the count.
    EXPECT_EQ(analysis.error_analysis, 0) << (analysis.error_messages.empty() ? "" : analysis.error_messages[0]);
    EXPECT_EQ(analysis.finished_analysis, analysis.total_analysis);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(progress.front(),
              std::make_pair("Starting KO analysis for " + std::to_string(analysis.total_analysis) + " genes", 0));

    // gapA: without glyceraldehyde-3-phosphate dehydrogenase nothing grows.
    const morvex::KOResult* gapa = result_of(analysis, "b1779");
    ASSERT_NE(gapa, nullptr);
    const auto& runs = gapa->morvex_results();
    // The first state gives the inoculum. The final biomass may equal it or fall below it, but
    // must not exceed it.
    const double initial = runs.state(0).biomass_concentration().at("Escherichia coli");
    EXPECT_LE(runs.last().biomass_concentration().at("Escherichia coli"), initial);

    // The wild type's group comes first and holds every knock-out whose run
    // equals it; no two groups hold equal runs.
    ASSERT_FALSE(analysis.unique_results.empty());
    const auto& wild_type_group = analysis.unique_results.front();
    EXPECT_TRUE(wild_type_group.analysis_entities.count("WT"));
    // Counts the runs equal to the wild type's by direct comparison, independently of the
    // grouping. Each such gene must be in the first group, and the group's size must be this count
    // plus one for WT, so it can hold no other gene.
    std::size_t neutral = 0;
    for (const auto& record : analysis.results) {
        const auto& ko = static_cast<const morvex::KOResult&>(*record);
        if (!morvex::same_morvex_results(ko.morvex_results(), *analysis.wild_type_results)) continue;
        ++neutral;
        EXPECT_TRUE(wild_type_group.analysis_entities.count(ko.gene_id())) << ko.gene_id();
    }
    EXPECT_GT(neutral, 0u);
    EXPECT_EQ(wild_type_group.analysis_entities.size(), neutral + 1);
    // Compares each pair of groups once; two groups with equal runs would mean that a merge was
    // missed.
    for (std::size_t i = 0; i < analysis.unique_results.size(); ++i)
        for (std::size_t j = i + 1; j < analysis.unique_results.size(); ++j)
            EXPECT_FALSE(morvex::same_morvex_results(*analysis.unique_results[i].morvex_results,
                                                     *analysis.unique_results[j].morvex_results));

    // One workbook per group and the report, genes + 1 rows by deviation.
    const fs::path dir = analysis.ko_results_dir;
    EXPECT_EQ(dir.parent_path(), results_);
    for (std::size_t i = 1; i <= analysis.unique_results.size(); ++i)
        EXPECT_TRUE(fs::exists(dir / ("KO_result_" + std::to_string(i) + ".xlsx"))) << i;
    // The files are numbered from 1 without gaps, so the number after the last group must not
    // exist.
    EXPECT_FALSE(fs::exists(dir / ("KO_result_" + std::to_string(analysis.unique_results.size() + 1) + ".xlsx")));
    const platform::Table report = platform::read_sheet(dir / "ko_report_Escherichia coli.xlsx", "Deviation report");
    ASSERT_EQ(report.row_count(), model.gene_count() + 1);
    // Column 1 holds the deviation, which may repeat from row to row but never rise.
    for (std::size_t r = 1; r < report.row_count(); ++r)
        EXPECT_GE(report.at(r - 1, 1).as_number(), report.at(r, 1).as_number());
    // A report with 0 in every row would also pass the order check, so the top gene must really
    // deviate.
    EXPECT_GT(report.at(0, 1).as_number(), 0.0);

    // The caller's model is the same object, unchanged.
    EXPECT_EQ(&loader_->dfba_models().front(), model_object);
    EXPECT_EQ(bounds_of(loader_->dfba_models().front()), before);
    EXPECT_EQ(loader_->dfba_models().size(), 1u);
    (void)log;
}

TEST_F(BundledScreen, AMissingResultsSettingStopsTheScreenBeforeAnyRun) {
    // Takes away what the fixture has set up, leaving the loaded models intact, so the missing
    // setting is the only reason to stop.
    env_.unset("RESULTS_FOLDER");
    morvex::KOAnalysis analysis(*loader_, inputs_);
    std::string message;
    test_support::captured_output(
        [&] { message = test_support::error_of<platform::ValueError>([&] { analysis.run_all_analysis(); }); });
    EXPECT_EQ(message, "RESULTS_FOLDER env parameter not defined in .env file");
    // Neither finished nor failed runs are counted: the folder is checked before the first
    // knock-out starts, not after the work is done.
    EXPECT_EQ(analysis.finished_analysis + analysis.error_analysis, 0);
}

// A group whose workbook cannot be written leaves the screen without its
// results: the end says so, as for a run that failed.
TEST_F(BundledScreen, AGroupWorkbookThatCannotBeWrittenIsInTheEndWarning) {
    morvex::KOAnalysis analysis(*loader_, inputs_);
    std::vector<std::string> warnings;
    test_support::captured_output([&] {
        analysis.run_all_analysis(
            [&](const std::string& message, int) {
                // Sent on the calling thread just before the groups are saved:
                // a folder where the wild type's workbook would go.
                if (message.rfind("Saving ", 0) == 0)
                    fs::create_directories(fs::path(analysis.ko_results_dir) / "KO_result_1.xlsx");
            },
            [&](const std::string& w) { warnings.push_back(w); });
    });
    // No run failed: the one error is the save.
    ASSERT_TRUE(analysis.error_messages.empty()) << analysis.error_messages[0];
    // A failed save has its own counter, yet it is included in the number of errors given by the
    // final warning.
    EXPECT_EQ(analysis.error_generated_results, 1);
    EXPECT_EQ(warnings, std::vector<std::string>{"Analysis finished with 1 errors"});
    // The failure stays with its own group: the next group's workbook is still written.
    EXPECT_TRUE(fs::exists(fs::path(analysis.ko_results_dir) / "KO_result_2.xlsx"));
}

TEST(KOAnalysisGrouping, EqualSeriesHashAlikeWhateverTheOrderOfTheirMaps) {
    // Builds the same two states either way and changes only the order in which the metabolites
    // are inserted.
    const auto run = [](bool swapped) {
        auto results = std::make_shared<morvex::MorvexResults>();
        for (double t : {0.0, 1.0}) {
            morvex::MorvexResult state;
            if (swapped) {
                state.metabolite_concentration().insert_or_assign("b", 2.0 + t);
                state.metabolite_concentration().insert_or_assign("a", 1.0);
            } else {
                state.metabolite_concentration().insert_or_assign("a", 1.0);
                state.metabolite_concentration().insert_or_assign("b", 2.0 + t);
            }
            state.set_volume(1.0);
            results->insert_or_assign(t, state);
        }
        return results;
    };
    // The runs must first be equal by the full comparison; only then is a different hash wrong, as
    // it would put equal runs into separate groups.
    ASSERT_TRUE(morvex::same_morvex_results(*run(false), *run(true)));
    EXPECT_EQ(morvex::KOAnalysis::series_hash(*run(false)), morvex::KOAnalysis::series_hash(*run(true)));
}

// Applies one change at a time to the second state of a reference run and requires the fast
// comparison to give the same answer as the full one, for changes that count and for changes that
// do not.
TEST(KOAnalysisGrouping, SeriesAreEqualExactlyWhenTheirStatesAre) {
    using results_test::OrganismStep;
    using results_test::Step;
    struct Change {
        const char* what;
        std::function<void(Step&, std::vector<std::string>&)> apply;
    };
    const auto base = [] {
        return Step(1.0, {{"glc_e", 5.0}, {"ac_e", 0.0}}, {{"E", 0.1}}, 1.0, 7.0, {},
                    {OrganismStep("E", {{"EX_glc_e", 2.0}}, {{"EX_ac_e", -1.0}}, {{"PGI", 3.0}}, 0.4)});
    };
    // The first state is the same in every series, so any difference comes from the change alone.
    // Each call builds new states, and a null change gives the reference.
    const auto series = [&](const Change* change) {
        auto results = std::make_shared<morvex::MorvexResults>();
        Step first(0.0, {{"glc_e", 6.0}, {"ac_e", 0.0}}, {{"E", 0.05}});
        results->insert_or_assign(0.0, results_test::state_of(first));
        Step second = base();
        std::vector<std::string> medium = {"EX_glc_e"};
        if (change) change->apply(second, medium);
        morvex::MorvexResult state = results_test::state_of(second);
        state.set_medium(medium);
        // Uses the time after the change, so the "time" case moves the state to another key
        // instead of altering a value inside it.
        results->insert_or_assign(second.time, state);
        return results;
    };
    // Neither pH nor internal fluxes are part of the comparison, so runs that differ only there
    // count as equal and share a group.
    const std::vector<Change> equal = {
        {"pH", [](Step& s, auto&) { s.ph = 6.0; }},
        {"internal flux", [](Step& s, auto&) { s.organisms[0].internal = {{"PGI", 9.0}}; }},
        {"map order", [](Step& s, auto&) { s.metabolites = {{"ac_e", 0.0}, {"glc_e", 5.0}}; }},
    };
    // The metabolite case moves 5.0 to the next double above it, which shows that the comparison
    // has no tolerance.
    const std::vector<Change> different = {
        {"metabolite", [](Step& s, auto&) { s.metabolites[0].second = std::nextafter(5.0, 6.0); }},
        {"missing metabolite", [](Step& s, auto&) { s.metabolites.pop_back(); }},
        {"biomass", [](Step& s, auto&) { s.biomass[0].second = 0.2; }},
        {"volume", [](Step& s, auto&) { s.volume = 2.0; }},
        {"growth", [](Step& s, auto&) { s.organisms[0].growth_rate = 0.5; }},
        {"uptake", [](Step& s, auto&) { s.organisms[0].uptake = {{"EX_glc_e", 2.5}}; }},
        {"uptake of 0 or secretion of 0",
         [](Step& s, auto&) {
             s.organisms[0].uptake = {{"EX_glc_e", 2.0}, {"EX_o2_e", 0.0}};
         }},
        {"medium", [](Step&, std::vector<std::string>& m) { m.push_back("EX_o2_e"); }},
        {"time", [](Step& s, auto&) { s.time = 2.0; }},
    };
    const auto reference = series(nullptr);
    for (const Change& c : equal) {
        const auto other = series(&c);
        // Checks the expectation on the full comparison first; if this fails, the list of cases is
        // wrong rather than the fast comparison.
        ASSERT_TRUE(morvex::same_morvex_results(*reference, *other)) << c.what;
        EXPECT_TRUE(morvex::KOAnalysis::same_series(*reference, *other)) << c.what;
        EXPECT_EQ(morvex::KOAnalysis::series_hash(*reference), morvex::KOAnalysis::series_hash(*other)) << c.what;
    }
    for (const Change& c : different) {
        const auto other = series(&c);
        // Hashes are not compared here, since different series may share a hash without harm as
        // long as the comparison tells them apart.
        ASSERT_FALSE(morvex::same_morvex_results(*reference, *other)) << c.what;
        EXPECT_FALSE(morvex::KOAnalysis::same_series(*reference, *other)) << c.what;
    }
    // Uptake of 0 against secretion of 0: equal values, other maps.
    Change uptake{"", [](Step& s, auto&) { s.organisms[0].uptake = {{"EX_glc_e", 2.0}, {"EX_o2_e", 0.0}}; }};
    // The zero is negative here, yet -0.0 equals 0.0, so comparing merged flux values alone would
    // not notice that EX_o2_e has moved from one map to the other.
    Change secretion{"", [](Step& s, auto&) { s.organisms[0].secretion = {{"EX_ac_e", -1.0}, {"EX_o2_e", -0.0}}; }};
    ASSERT_FALSE(morvex::same_morvex_results(*series(&uptake), *series(&secretion)));
    EXPECT_FALSE(morvex::KOAnalysis::same_series(*series(&uptake), *series(&secretion)));
}

TEST(KOAnalysisGrouping, ASeriesCrossesToTheParentWithoutItsInternalFluxesAndOtherwiseIntact) {
    using results_test::OrganismStep;
    using results_test::Step;
    // The second state carries the delicate values: an uptake of 0, a secretion of -0.0, an
    // internal flux that is to be dropped, and a volume and pH that differ from the first state's.
    const auto run = results_test::history({
        Step(0.0, {{"glc_e", 6.0}, {"ac_e", 0.0}}, {{"E", 0.05}}, 1.0, 7.0, {{"r1", {0.0, 1.0}}}),
        Step(0.5, {{"glc_e", 5.0}, {"ac_e", 0.1}}, {{"E", 0.1}}, 1.5, 6.5, {{"r1", {0.5, 2.0}}},
             {OrganismStep("E", {{"EX_glc_e", 2.0}, {"EX_o2_e", 0.0}}, {{"EX_ac_e", -1.0}, {"EX_h_e", -0.0}},
                           {{"PGI", 3.0}}, 0.4)}),
    });
    // Goes through real CBOR bytes and not just the JSON object, so a value lost in the binary
    // form would show up.
    const auto back = morvex::KOAnalysis::decode_series(
        nlohmann::json::from_cbor(nlohmann::json::to_cbor(morvex::KOAnalysis::encode_series(*run))));
    EXPECT_TRUE(morvex::same_morvex_results(*run, *back));
    EXPECT_TRUE(morvex::KOAnalysis::same_series(*run, *back));
    // Checked on its own because the two comparisons above ignore pH.
    EXPECT_EQ(back->ph(), run->ph());
    // -0.0 == 0.0 is true, so only the sign bit shows whether the negative zero has survived.
    EXPECT_TRUE(std::signbit(back->last().fba_results().at("E")->secretion_fluxes.at("EX_h_e")));
    EXPECT_EQ(back->last().fba_results().at("E")->uptake_fluxes.at("EX_o2_e"), 0.0);
    // The comparisons ignore internal fluxes as well, so their absence after decoding needs its
    // own check.
    EXPECT_TRUE(back->last().fba_results().at("E")->internal_fluxes.empty());
    // A message with three bytes of times and nothing else must throw instead of decoding to a
    // shorter or empty series.
    EXPECT_THROW(morvex::KOAnalysis::decode_series(nlohmann::json{{"times", nlohmann::json::binary({1, 2, 3})}}),
                 std::exception);
}
