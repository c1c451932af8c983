// The bundled olive tree over its first two years on the day-and-night grid:
// an evergreen that keeps its canopy through the winter and grows again in
// spring. The microbes are switched off; they do not feed the plant.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/core/yaml_io.h"
#include "src/sylvara/sylvara.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

TEST(OliveTreeYears, KeepsItsCanopyAndGrowsInTheSecondYear) {
    const fs::path scratch = test_support::fresh_test_folder("torvalin_olive_tree_years_");
    const std::string folder = scratch.string() + "/";
    auto driver = sylvara::Sylvara::from_config(
        std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config_olive_tree_microbiota.yaml",
        std::nullopt,
        platform::parse_yaml("{simulation: {simulation_time: 730}, morvex: {enabled: false}, data: {results_dir: '" +
                             folder + "'}}"));
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    const auto& a = driver->arrays;
    const auto spd = static_cast<std::size_t>(driver->steps_per_day);
    const auto e = static_cast<std::size_t>(driver->emergence);
    ASSERT_EQ(a.functional_area.size(), 730 * spd);

    // Leaves on every step, winter included.
    const auto bare = std::find_if(a.functional_area.begin() + static_cast<std::ptrdiff_t>(e) + 1,
                                   a.functional_area.end(), [](double area) { return !(area > 0.0); });
    EXPECT_EQ(bare, a.functional_area.end())
        << "no leaves from day " << (bare - a.functional_area.begin()) / static_cast<std::ptrdiff_t>(spd);

    // The tree goes dormant in winter and wakes in spring.
    int dormancies = 0;
    for (const auto& [step, stage] : driver->development_results.stages_reached) dormancies += stage == "DS";
    EXPECT_EQ(dormancies, 2);

    // Wood and roots stay: the biomass never falls over a winter, and the
    // second year adds more than the first.
    const std::size_t year1 = 365 * spd - 1;
    const std::size_t year2 = a.total_biomass.size() - 1;
    for (std::size_t i = e + 2; i < a.total_biomass.size(); ++i) {
        ASSERT_GE(a.total_biomass[i], 0.95 * a.total_biomass[i - 1]) << "biomass falls on day " << i / spd;
    }
    EXPECT_GT(a.total_biomass[year2] - a.total_biomass[year1], a.total_biomass[year1] - a.total_biomass[e]);
    EXPECT_GT(a.functional_area[year2], a.functional_area[year1]);
    // A nursery plant after its first season, not a tree already.
    EXPECT_GT(a.total_biomass[year1], 20.0);
    EXPECT_LT(a.total_biomass[year1], 150.0);
    fs::remove_all(scratch);
}
