/*
 * Checks the crop-check library at two levels: the FAO-56 formulas, the row ranges and the table
 * text are tested on hand-made inputs, while the last two tests run the bundled configurations
 * in-process. The hand-made rows come from figures(), a plausible stand whose fields a test
 * overrides to push one quantity out of range, and row() then looks up the judged row by its
 * printed label. The real runs test consistency between figures instead of published values, and
 * that measuring depends on the hourly grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/sylvara.h"
#include "tests/support/test_folder.h"
#include "tools/crop_check/crop_check.h"

namespace {

using namespace torvalin_tools;

const std::filesystem::path kData = std::filesystem::path(TORVALIN_SOURCE_DIR) / "data" / "Zazed_Ezez";

// FAO-56 example 18: Brussels (50°48' N, 100 m) on 6 July, ET0 3.9 mm/d.
TEST(ReferenceEvapotranspiration, MatchesTheWorkedExampleOfFao56) {
    ReferenceDay day;
    day.tmax = 21.5;
    day.tmin = 12.3;
    day.solar = 22.07;
    day.vapour = 1.409;
    day.wind = 2.078;
    day.day_of_year = 187;
    // The published result has one decimal, so 3.9 stands for 3.85 to 3.95 and the tolerance is
    // half of that last digit.
    EXPECT_NEAR(fao56_reference_et(day, 50.8, 100.0), 3.9, 0.05);
    EXPECT_NEAR(saturation_vapour_pressure(21.5), 2.564, 5e-4);
}

TEST(ReferenceEvapotranspiration, DrierWindierAirEvaporatesMoreAndNothingIsNegative) {
    ReferenceDay day;
    day.tmax = 25.0;
    day.tmin = 12.0;
    day.solar = 20.0;
    day.vapour = 1.2;
    day.wind = 2.0;
    day.day_of_year = 180;
    const double base = fao56_reference_et(day, 43.6, 100.0);
    // Each variant copies the base day and changes one input, so a rise in ET0 can come from that
    // input alone.
    ReferenceDay drier = day;
    drier.vapour = 0.8;
    ReferenceDay windier = day;
    windier.wind = 4.0;
    EXPECT_GT(fao56_reference_et(drier, 43.6, 100.0), base);
    EXPECT_GT(fao56_reference_et(windier, 43.6, 100.0), base);
    // Fields in order: tmax, tmin, solar, vapour, wind, day of year. Late December with hardly any
    // sun and vapour at saturation for the night minimum leaves little to drive evaporation, so
    // the energy balance could push the result below zero here.
    ReferenceDay cold_dark{-5.0, -12.0, 0.5, saturation_vapour_pressure(-12.0), 0.5, 355};
    EXPECT_GE(fao56_reference_et(cold_dark, 43.6, 100.0), 0.0);
}

// FAO-56 Fig. 34: flat, rising, flat, falling, flat.
TEST(BasalCoefficient, FollowsTheFourCropStages) {
    const BasalCurve c{0.15, 1.15, 0.50, 30.0, 40.0, 50.0, 30.0};
    // The stages end on days 30, 70, 120 and 150. Day 50 is 20 of 40 days into development, 0.15 +
    // 0.5 x 1.00 = 0.65; day 135 is halfway through the late season, 1.15 - 0.5 x 0.65 = 0.825.
    const struct {
        double day;
        double kcb;
    } cases[] = {{0.0, 0.15}, {30.0, 0.15}, {50.0, 0.65}, {70.0, 1.15}, {100.0, 1.15},
                 {120.0, 1.15}, {135.0, 0.825}, {150.0, 0.50}, {400.0, 0.50}};
    for (const auto& k : cases) EXPECT_NEAR(basal_coefficient(c, k.day), k.kcb, 1e-12) << "day " << k.day;
}

// Baseline for the row tests. The parts must add up, 125 + 25 = 150 g, and the expected ratios
// follow from them: root:shoot 25/125 = 0.2, biomass 150 x 7.5 = 1125 g per m². Fields not set
// here keep their defaults, so flowering counts as not reached.
RunFigures figures() {
    RunFigures f;
    f.day = 120;
    f.biomass = 150.0;
    f.above_ground = 125.0;
    f.below_ground = 25.0;
    f.plants_per_m2 = 7.5;
    f.transpiration = 200.0;
    f.reference_transpiration = 400.0;
    f.stressed_reference_transpiration = 400.0;
    f.water_use_efficiency = 4.0;
    f.normalised_water_productivity = 32.0;
    f.carbon_closure = 1.0;
    return f;
}

// The label must match exactly, including the two leading spaces of indented rows. The result
// refers into `rows`, so a temporary vector may be passed only when the row is used within the
// same expression.
const CheckRow& row(const std::vector<CheckRow>& rows, const std::string& quantity) {
    for (const CheckRow& r : rows)
        if (r.quantity == quantity) return r;
    throw std::runtime_error("no row " + quantity);
}

TEST(CheckRows, JudgeEachQuantityAgainstItsRange) {
    // Crops are picked by position; the assertion after it stops the test if the bundled order
    // changes.
    const BundledCrop& maize = bundled_crops().at(2);
    ASSERT_EQ(maize.crop, Crop::maize);
    const auto rows = check_rows(maize, figures());
    EXPECT_DOUBLE_EQ(row(rows, "root:shoot").value, 0.2);
    EXPECT_TRUE(row(rows, "root:shoot").within());
    EXPECT_TRUE(row(rows, "biomass per plant").within());
    EXPECT_DOUBLE_EQ(row(rows, "  against FAO-56 Ks x Kcb x ET0").value, 0.5);
    EXPECT_TRUE(row(rows, "  against FAO-56 Ks x Kcb x ET0").within());
    // Maize is judged as the C4 crop it is; the same productivity is too high for a C3 crop.
    EXPECT_TRUE(row(rows, "  normalised for ET0").within());
    const BundledCrop& generic = bundled_crops().at(0);
    ASSERT_EQ(generic.crop, Crop::generic);
    const auto generic_rows = check_rows(generic, figures());
    EXPECT_FALSE(row(generic_rows, "  normalised for ET0").within());
    EXPECT_DOUBLE_EQ(row(generic_rows, "biomass per m2").value, 1125.0);
    EXPECT_NEAR(row(generic_rows, "root mass fraction").value, 1.0 / 6.0, 1e-12);

    // Transpiration is judged against what FAO-56 allows on the run's soil
    // water: a crop short of water but not of its stressed reference passes,
    // one short of both does not.
    RunFigures rain_fed = figures();
    // 150 mm is 0.375 of the unstressed 400 mm but 0.6 of the stressed 250 mm. Raising the
    // stressed reference to 400 below brings that ratio down to 0.375 as well, which must fall
    // outside.
    rain_fed.transpiration = 150.0;
    rain_fed.stressed_reference_transpiration = 250.0;
    const auto rain_fed_rows = check_rows(maize, rain_fed);
    EXPECT_DOUBLE_EQ(row(rain_fed_rows, "  against FAO-56 Kcb x ET0").value, 0.375);
    EXPECT_TRUE(row(rain_fed_rows, "  against FAO-56 Ks x Kcb x ET0").within());
    RunFigures dry = rain_fed;
    dry.stressed_reference_transpiration = 400.0;
    EXPECT_FALSE(row(check_rows(maize, dry), "  against FAO-56 Ks x Kcb x ET0").within());
    RunFigures leaky = figures();
    // One part in a thousand more carbon spent than assimilated must already count as a broken
    // balance.
    leaky.carbon_closure = 1.001;
    EXPECT_FALSE(row(check_rows(maize, leaky), "carbon closure").within());
}

TEST(CheckRows, TableMarksWhatLiesOutside) {
    const BundledCrop& maize = bundled_crops().at(2);
    RunFigures f = figures();
    f.below_ground = 100.0;  // root:shoot 0.8
    const std::string text = table_text(maize, check_rows(maize, f));
    EXPECT_NE(text.find("== maize (simulation_config_maize.yaml)"), std::string::npos);
    const auto line_start = text.find("root:shoot");
    ASSERT_NE(line_start, std::string::npos);
    // Cut out just this row, so that a range or an OUT printed for another quantity cannot satisfy
    // the checks.
    const std::string line = text.substr(line_start, text.find('\n', line_start) - line_start);
    EXPECT_NE(line.find("0.80"), std::string::npos) << line;
    EXPECT_NE(line.find("0.10-0.30"), std::string::npos) << line;
    EXPECT_NE(line.find("OUT"), std::string::npos) << line;
}

// A short run of every bundled crop: the figures are those of the run.
TEST(ShortRun, MeasuresTheRunItMade) {
    for (const BundledCrop& crop : bundled_crops()) {
        SCOPED_TRACE(crop.config);
        const RunFigures f = run_and_measure(kData, crop, 12);
        EXPECT_EQ(f.day, 12);
        EXPECT_GT(f.biomass, 0.0);
        EXPECT_NEAR(f.biomass, f.above_ground + f.below_ground, 1e-9 * f.biomass);
        EXPECT_GE(f.max_leaf_area, f.leaf_area);
        EXPECT_NEAR(f.carbon_closure, 1.0, 1e-6);
        EXPECT_GT(f.reference_et, 0.0);
        // Bounds the ET0-weighted mean crop coefficient of the run at 1.2, whether it follows the
        // stage curve or the plant's cover.
        EXPECT_LE(f.reference_transpiration, 1.2 * f.reference_et);
        EXPECT_LE(f.transpiration, f.potential_transpiration + 1e-9);
    }
}

TEST(ShortRun, RefusesTheDayAndNightGrid) {
    const BundledCrop& crop = bundled_crops().front();
    const platform::Value override_ = platform::parse_yaml(
        "{simulation: {time_step_type: day, simulation_time: 3}, output: {plot: false}, data: {results_dir: '" +
        test_support::fresh_test_folder("torvalin_crop_check_day_").generic_string() + "/'}}");
    auto run = sylvara::Sylvara::from_config((kData / crop.config).string(), std::nullopt, override_);
    std::ostringstream log;
    run->out = &log;
    run->run_simulation();
    // The run is finished before the try block, so only the refusal by measure_run can satisfy the
    // test. The message has to name the 'hour' setting the caller needs.
    try {
        measure_run(*run, crop, 3);
        FAIL() << "the day-and-night grid was measured";
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'hour'"), std::string::npos) << e.what();
    }
}

}  // namespace
