/*
 * Checks the per-step simulation series through their own table of member pointers, so the tests
 * can walk the series without naming each one. The first test takes names and initial values from
 * that table, which is why a second one pins the table itself: its size, its two ends and its
 * non-zero defaults. The others compare storage addresses and try a negative length.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/core/errors.h"
#include "src/parameters/parameters.h"

namespace {

using namespace sylvara;

TEST(SimulationArrays, EverySeriesHasItsLengthAndInitialValue) {
    // With n = 0 both sides are empty vectors, so only the length is tested; n = 5 tests the
    // values too.
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{5}}) {
        const SimulationArrays arrays(n);
        EXPECT_EQ(arrays.input_size, n);
        for (const auto& field : SimulationArrays::series_fields()) {
            const std::vector<double>& series = arrays.*field.member;
            EXPECT_EQ(series, std::vector<double>(static_cast<std::size_t>(n), field.initial)) << field.name;
        }
        for (OrganType type : ALL_ORGAN_TYPES)
            EXPECT_EQ(arrays.demand_of(type), std::vector<double>(static_cast<std::size_t>(n), 0.0));
        EXPECT_TRUE(arrays.microorganism_biomass.empty());
    }
}

TEST(SimulationArrays, SeriesTableListsEveryMemberOnceWithTheRightInitialValues) {
    const auto& fields = SimulationArrays::series_fields();
    EXPECT_EQ(fields.size(), 44u);
    EXPECT_EQ(fields.front().name, "Thrm");
    EXPECT_EQ(fields.back().name, "wb_stomatal_resistance");
    std::set<std::string> names;
    for (const auto& field : fields) {
        names.insert(std::string(field.name));
        const double expected = field.name == "swfac" || field.name == "wb_sw_frac"      ? 1.0
                                : field.name == "wb_stomatal_resistance" ? 100.0
                                                                         : 0.0;
        EXPECT_EQ(field.initial, expected) << field.name;
    }
    // A repeated name would collapse in the set, leaving fewer than 44 entries.
    EXPECT_EQ(names.size(), fields.size());
}

TEST(SimulationArrays, NoTwoSeriesShareStorage) {
    SimulationArrays arrays(5);
    arrays.demand_of(OrganType::BLADE)[3] = 2.5;
    EXPECT_EQ(arrays.demand_of(OrganType::PETIOLE)[3], 0.0);
    EXPECT_EQ(arrays.organ_type_demand[organ_index(OrganType::BLADE)][3], 2.5);

    // Two entries pointing at one member would shrink this set. The length must be above 0, since
    // empty vectors may all return a null data().
    std::set<const double*> storage;
    for (const auto& field : SimulationArrays::series_fields()) storage.insert((arrays.*field.member).data());
    for (const auto& series : arrays.organ_type_demand) storage.insert(series.data());
    EXPECT_EQ(storage.size(), SimulationArrays::series_fields().size() + N_ORGAN_TYPES);
}

TEST(SimulationArrays, NegativeSizeIsRefused) {
    EXPECT_THROW(SimulationArrays(-1), platform::ValueError);
}

}  // namespace
