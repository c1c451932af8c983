/*
 * Checks the knock-out report from its arithmetic up to the written workbook. The first tests take
 * the percentage error, the general deviation built from it, and the time of the first difference
 * on short series; the later ones feed whole runs of a toy organism into the report and read its
 * rows. Runs and series share one time grid, which the deviation time relies on because it looks
 * up the knock-out's value at the wild type's times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/ko/generate_ko_report.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tests/morvex/analysis/fba/community_step.h"
#include "tests/morvex/results/history_builder.h"
#include "tests/support/test_folder.h"

namespace {

using morvex::SeriesMap;
using morvex::TimeSeries;
using results_test::Step;

const std::vector<double> kTimes = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};

// Places the values on the first times of the grid, so a series may have at most eight of them.
// The times are cut before the values are moved away, as their number is needed for it.
TimeSeries series(std::vector<double> values) {
    std::vector<double> times(kTimes.begin(), kTimes.begin() + static_cast<long>(values.size()));
    return TimeSeries(std::move(times), std::move(values));
}

// A run of the organism "Toy": its biomass and one metabolite over time.
std::shared_ptr<morvex::MorvexResults> run(const std::vector<double>& biomass, const std::vector<double>& glucose) {
    // The biomass sets the number of steps, and the glucose values must be at least as many
    // because they are read by the same index.
    std::vector<Step> steps;
    for (std::size_t i = 0; i < biomass.size(); ++i)
        steps.emplace_back(kTimes[i], results_test::Fluxes{{"glc_e", glucose[i]}},
                           results_test::Fluxes{{"Toy", biomass[i]}});
    return results_test::history(steps);
}

morvex::ModelDFBA toy() { return test_support::quiet_model(test_support::toy_organism(), test_support::toy_parameters("Toy")); }

}  // namespace

TEST(KOReportDeviation, SymmetricPercentageErrorLeavesOutPositionsWhereBothAreZero) {
    struct Case {
        std::vector<double> wild_type, ko;
        double expected;
    };
    // A term is the difference over the mean of both values: for 2 against 4 that is 2 / 3, or
    // 66.67 %, and averaged with the equal first position it gives 33.33 %. A value against 0
    // reaches the maximum of 200 %, hence 100 for {0, 1} against {5, 1}.
    const std::vector<Case> cases = {
        {{1.0, 2.0}, {1.0, 4.0}, 100.0 / 3.0},
        // The 0/0 term has no percentage: the mean is over the other term.
        {{0.0, 2.0}, {0.0, 4.0}, 200.0 / 3.0},
        {{0.0, 0.0}, {0.0, 0.0}, 0.0},
        {{3.0, 3.0}, {3.0, 3.0}, 0.0},
        {{0.0, 1.0}, {5.0, 1.0}, 100.0},
        {{}, {}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(morvex::symmetric_mean_absolute_percentage_error(c.wild_type, c.ko), c.expected, 1e-12);
}

TEST(KOReportDeviation, GeneralDeviationIsTheRoundedMeanOverBiomassAndSharedMetabolites) {
    SeriesMap none;
    // Without metabolites the score is the biomass error alone, rounded to two decimals.
    EXPECT_EQ(morvex::get_gene_general_deviation(series({1, 2}), series({1, 4}), none, none), 33.33);
    EXPECT_EQ(morvex::get_gene_general_deviation(series({0, 2}), series({0, 4}), none, none), 66.67);

    // A product not yet formed at the start (0 in both runs) still scores
    // its later difference: (0 + 100) / 2.
    SeriesMap wild_type, ko;
    wild_type.insert_or_assign("ac_e", series({0, 1}));
    ko.insert_or_assign("ac_e", series({0, 3}));
    // Present in the wild type only, so it must not enter the mean; counting it would move the
    // result away from 50.
    wild_type.insert_or_assign("only_here", series({1, 1}));
    EXPECT_EQ(morvex::get_gene_general_deviation(series({1, 1}), series({1, 1}), wild_type, ko), 50.0);
    // Below 0.005 rounds to 0.
    EXPECT_EQ(morvex::get_gene_general_deviation(series({1000, 1000}), series({1000, 1000.01}), none, none), 0.0);
}

// The walk covers biomass and metabolites separately and the smaller time wins, but a 0 from one
// of them means no difference and must not win over a real time from the other.
TEST(KOReportDeviation, DeviationTimeIsTheEarlierFirstDifferenceAndZeroMeansNone) {
    const TimeSeries flat = series({1, 1, 1, 1, 1, 1, 1, 1});
    const TimeSeries biomass_from_5 = series({1, 1, 1, 1, 1, 2, 2, 2});
    SeriesMap wild_type, from_3, from_7;
    wild_type.insert_or_assign("glc_e", series({5, 5, 5, 5, 5, 5, 5, 5}));
    from_3.insert_or_assign("glc_e", series({5, 5, 5, 4, 4, 4, 4, 4}));
    from_7.insert_or_assign("glc_e", series({5, 5, 5, 5, 5, 5, 5, 4}));
    EXPECT_EQ(morvex::get_deviation_time(flat, biomass_from_5, wild_type, from_3), 3.0);
    // The metabolites are equal here, so only the biomass time of 5 is left.
    EXPECT_EQ(morvex::get_deviation_time(flat, biomass_from_5, from_3, from_3), 5.0);
    // A difference at the very last time must still be found.
    EXPECT_EQ(morvex::get_deviation_time(flat, flat, wild_type, from_7), 7.0);
    EXPECT_EQ(morvex::get_deviation_time(flat, flat, wild_type, wild_type), 0.0);
    // Exact comparison: the last digit counts.
    const TimeSeries nudged = series({1, std::nextafter(1.0, 2.0), 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(morvex::get_deviation_time_for_biomass(flat, nudged), 1.0);
    // A knock-out series without a time the walk reaches stops the report.
    EXPECT_THROW(morvex::get_deviation_time_for_biomass(flat, series({1, 1})), platform::KeyError);
}

// Covers the four kinds of row at once: a gene with a different run, a gene whose run equals the
// wild type's, the wild type itself and a gene whose knock-out failed.
TEST(KOReport, RanksEveryGeneOfTheModelAndTheWildTypeByDeviation) {
    const auto folder = test_support::fresh_test_folder("ko_report_");
    const morvex::ModelDFBA model = toy();  // genes g1, g2, g3
    const auto wild_type = run({1, 2, 4}, {10, 8, 4});
    const auto same = run({1, 2, 4}, {10, 8, 4});
    const auto slower = run({1, 2, 3}, {10, 8, 6});
    const std::string g1 = "g1", g2 = "g2";
    const std::vector<morvex::KORunView> ko_results = {{g1, *same}, {g2, *slower}};
    // Maps each workbook to the genes sharing its run; the report turns this round to find the
    // file for a gene, with WT standing for the wild type.
    morvex::ResultsFilesToGenes files;
    files.insert_or_assign("KO_result_1.xlsx", std::vector<std::string>{"WT", "g1"});
    files.insert_or_assign("KO_result_2.xlsx", std::vector<std::string>{"g2"});

    std::filesystem::path path;
    test_support::captured_output(
        [&] { path = morvex::generate_ko_report(*wild_type, ko_results, files, model, folder, {"g3"}); });
    EXPECT_EQ(path, folder / "ko_report_Toy.xlsx");

    const platform::Workbook book = platform::Workbook::open(path);
    EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Deviation report"});
    const platform::Table table = book.table("Deviation report");
    EXPECT_EQ(table.column_names(), morvex::KOReportTable::column_names());
    ASSERT_EQ(table.row_count(), model.gene_count() + 1);
    // Compares cells as text, which shows both the rounding and that the cells of a failed gene
    // are empty rather than 0.
    const auto row = [&](std::size_t r) {
        std::vector<std::string> cells;
        for (const auto& cell : table.row(r)) cells.push_back(cell.str());
        return cells;
    };
    // g2: biomass (0 + 0 + 28.57) / 3 and glucose (0 + 0 + 40) / 3, mean 11.43.
    EXPECT_EQ(row(0), (std::vector<std::string>{"g2", "11.43", "2.0", "3.0", "3.0", "KO_result_2.xlsx", ""}));
    // Ties keep the model's order, the wild type after the genes.
    EXPECT_EQ(row(1), (std::vector<std::string>{"g1", "0.0", "0.0", "4.0", "4.0", "KO_result_1.xlsx", ""}));
    EXPECT_EQ(row(2), (std::vector<std::string>{"WT", "0.0", "0.0", "4.0", "4.0", "KO_result_1.xlsx", ""}));
    // A failed knock-out has no run to show, least of all the wild type's.
    EXPECT_EQ(row(3), (std::vector<std::string>{"g3", "", "", "", "", "", "failed"}));
}

TEST(KOReport, GenesNotKnockedOutTakeTheWildTypesRunAndNoWildTypeFileLeavesThemEmpty) {
    const morvex::ModelDFBA model = toy();
    const auto wild_type = run({1, 3}, {10, 5});
    morvex::ResultsFilesToGenes with_wild_type;
    with_wild_type.insert_or_assign("KO_result_1.xlsx", std::vector<std::string>{"WT"});
    morvex::KOReportTable report;
    // No knock-out runs are passed, so all three genes fall back to the wild type's run and its
    // file, and the wild type adds the fourth row.
    test_support::captured_output([&] { report = morvex::build_ko_report(*wild_type, {}, with_wild_type, model); });
    ASSERT_EQ(report.rows().size(), 4u);
    for (const auto& row : report.rows()) {
        EXPECT_EQ(row.deviation, 0.0);
        EXPECT_EQ(row.final_biomass, 3.0);
        EXPECT_EQ(row.max_biomass, 3.0);
        EXPECT_EQ(row.results_file, "KO_result_1.xlsx");
    }

    // WT is in no file now: a message is logged, the wild type's own row is left out, and g2,
    // which would have borrowed its file, gets an empty name.
    morvex::ResultsFilesToGenes without;
    without.insert_or_assign("KO_result_1.xlsx", std::vector<std::string>{"g1"});
    const std::string log =
        test_support::captured_output([&] { report = morvex::build_ko_report(*wild_type, {}, without, model); });
    EXPECT_NE(log.find("No wild type results file found"), std::string::npos);
    ASSERT_EQ(report.rows().size(), 3u);
    EXPECT_EQ(report.rows()[0].results_file, "KO_result_1.xlsx");
    EXPECT_EQ(report.rows()[1].results_file, "");
}

TEST(KOReport, AnOrganismNameThatIsNoFileNameIsRefusedAndNothingIsWritten) {
    const auto folder = test_support::fresh_test_folder("ko_report_");
    morvex::ModelDFBA model = toy();
    // The organism's name becomes part of the report's file name, so this one would lead out of
    // the target folder.
    model.set_name("../Toy");
    morvex::ResultsFilesToGenes files;
    files.insert_or_assign("KO_result_1.xlsx", std::vector<std::string>{"WT"});
    // The run's biomass is filed under the organism's name.
    const auto renamed_run = [&] {
        std::vector<Step> steps = {Step(0.0, {{"glc_e", 1.0}}, {{"../Toy", 1.0}})};
        return results_test::history(steps);
    }();
    EXPECT_THROW(test_support::captured_output(
                     [&] { morvex::generate_ko_report(*renamed_run, {}, files, model, folder / "sub"); }),
                 platform::ValueError);
    // The target was a subfolder that did not exist yet; an empty parent shows that the name is
    // refused before the subfolder is created.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}
