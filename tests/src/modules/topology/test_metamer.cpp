/*
 * Checks a Metamer from construction to allometry: the organs and angles a MetamerSpec yields, the
 * sums over its organs, the beta expansion law, and the ages, dimensions and flags that
 * compute_all_allometry sets. No metamer is shared between tests; parameters are loaded into one
 * before its growth is computed, and two tests also cover a metamer without them. A metamer refers
 * to the loaded parameters instead of copying them, so tests edit them after loading and see the
 * effect at the next call. The allometry tests share a fixture whose thermal time advances half a
 * degree day per step, so 40 steps after creation are 20 degree days.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "src/modules/topology/metamer.h"
#include "src/parameters/parameters.h"

namespace sylvara {
namespace {

// Sets only the fields the tests vary. The creation time stays at the spec's default of 0, so with
// the fixture's series an organ's age is simply half the step number.
Metamer make(int age, int position, int leaves = 1, int female = 0, int male = 0, bool internode = true,
             bool root = false) {
    MetamerSpec spec;
    spec.physiological_age = age;
    spec.position_on_axis = position;
    spec.n_leaves = leaves;
    spec.n_female_flowers = female;
    spec.n_male_flowers = male;
    spec.has_internode = internode;
    spec.has_root = root;
    return Metamer(spec);
}

TEST(OrganTypes, ValuesNamesAndPrunableTypes) {
    EXPECT_EQ(static_cast<int>(OrganType::BLADE), 1);
    EXPECT_EQ(static_cast<int>(OrganType::ROOT_LAYER), 9);
    EXPECT_EQ(ALL_ORGAN_TYPES.front(), OrganType::BLADE);
    EXPECT_EQ(ALL_ORGAN_TYPES.back(), OrganType::ROOT_LAYER);
    EXPECT_EQ(to_string(OrganType::FEMALE_FLOWER), "OrganType.FEMALE_FLOWER");
    EXPECT_EQ(organ_type_name(OrganType::COTYLEDON), "COTYLEDON");
    // Copied into a vector so that one comparison checks both the members and their order.
    const std::vector<OrganType> prunable(PRUNABLE_ORGAN_TYPES.begin(), PRUNABLE_ORGAN_TYPES.end());
    EXPECT_EQ(prunable, (std::vector<OrganType>{OrganType::BLADE, OrganType::PETIOLE, OrganType::INTERNODE,
                                                OrganType::ROOT, OrganType::COTYLEDON}));
    const OrganState organ;
    EXPECT_EQ(organ.biomass, 0.0);
    EXPECT_EQ(organ.age, 0.0);
    EXPECT_TRUE(organ.is_functional);
    EXPECT_EQ(organ.demand, 0.0);
}

// One spec and the organ count it must yield for each type. `counts` is read through organ_index,
// so its entries have to stay in the order of the OrganType values.
struct OrganLayoutCase {
    int age, position, leaves, female, male;
    bool internode, root;
    std::array<std::size_t, 9> counts;  // BLADE .. ROOT_LAYER
};

// The rows show which input drives which organ: petioles follow the leaf count, a LAYER comes with
// the internode and a ROOT_LAYER with the root. A cotyledon appears for age 1 at position 0
// without leaves, but not for age 2 at position 0, so the position alone does not decide it.
TEST(MetamerConstruction, OrgansByTypeFollowTheCountsAndFlags) {
    const OrganLayoutCase cases[] = {
        {1, 1, 1, 0, 0, true, false, {1, 1, 1, 0, 0, 1, 0, 0, 0}},  // the defaults
        {1, 0, 0, 0, 0, true, false, {0, 0, 1, 0, 0, 1, 0, 1, 0}},  // shoot seed: a cotyledon
        {2, 0, 1, 0, 0, true, false, {1, 1, 1, 0, 0, 1, 0, 0, 0}},
        {1, -1, 0, 0, 0, false, true, {0, 0, 0, 0, 0, 0, 1, 0, 1}},
        {2, 3, 2, 4, 1, false, false, {2, 2, 0, 4, 1, 0, 0, 0, 0}},
    };
    for (const OrganLayoutCase& c : cases) {
        const Metamer m = make(c.age, c.position, c.leaves, c.female, c.male, c.internode, c.root);
        // Goes through every type, including those expected to be absent, so an organ too many
        // fails as surely as one missing.
        for (OrganType type : ALL_ORGAN_TYPES) {
            EXPECT_EQ(m.organs(type).size(), c.counts[organ_index(type)])
                << to_string(type) << " at age " << c.age << ", position " << c.position;
        }
    }
}

// Without given angles, n organs are spread 360 / n degrees apart starting at 0: three leaves
// stand 120 degrees apart, four female flowers 90. A count of 0 gives an empty sequence.
TEST(MetamerConstruction, AnglesSpreadOverTheCountsUnlessGiven) {
    MetamerSpec spec;
    spec.n_leaves = 3;
    spec.n_female_flowers = 4;
    Metamer spread(spec);
    EXPECT_EQ(std::vector<double>(spread.leaf_angles().begin(), spread.leaf_angles().end()),
              (std::vector<double>{0.0, 120.0, 240.0}));
    EXPECT_EQ(std::vector<double>(spread.female_flower_angles().begin(), spread.female_flower_angles().end()),
              (std::vector<double>{0.0, 90.0, 180.0, 270.0}));
    EXPECT_TRUE(spread.male_flower_angles().empty());
    EXPECT_EQ(spread.axillary_stem_angles, (AxisAngles{0, 0}));
    EXPECT_EQ(spread.coordinates, (Coordinates{0, 0, 0}));
    spec.leaf_angles = {10.0, 20.0};  // a given sequence is kept as it is
    // The count and the given angles disagree on purpose: two angles with no leaves. The angles
    // are stored all the same, while the blades follow the count alone, so none is made.
    spec.n_leaves = 0;
    Metamer given(spec);
    EXPECT_EQ(std::vector<double>(given.leaf_angles().begin(), given.leaf_angles().end()),
              (std::vector<double>{10.0, 20.0}));
    EXPECT_TRUE(given.organs(OrganType::BLADE).empty());
}

// The whole string is compared, so the spacing around each `=` counts too. Flags print as True and
// False, and the branch count is 0 because nothing was attached.
TEST(MetamerConstruction, TextFormEndsWithTheRootFlag) {
    const Metamer m = make(2, -3, 0, 1, 2, false, true);
    EXPECT_EQ(m.to_string(),
              "Metamer(t=0, p=2, pos=-3, leaves=0, branches: 0, f flowers:1, m flowers = 2, has internode False, "
              "has root = True");
}

TEST(MetamerQueries, SumsAndCountsOverFunctionalOrgans) {
    // Age 1 at position 0 brings a cotyledon along with the two leaves and three female flowers,
    // which the area and biomass sums below rely on.
    Metamer m = make(1, 0, 2, 3);
    auto blades = m.organs(OrganType::BLADE);
    blades[0].size = 0.5;
    blades[0].biomass = 1.0;
    // The second blade gets large values and is then switched off, so counting it by mistake would
    // show: the area would be 1.4 instead of 0.7 and the biomass 13.25 instead of 3.25.
    blades[1].size = 0.7;
    blades[1].biomass = 10.0;
    blades[1].is_functional = false;
    m.organs(OrganType::COTYLEDON)[0].size = 0.2;
    m.organs(OrganType::COTYLEDON)[0].biomass = 0.25;
    m.organs(OrganType::FEMALE_FLOWER)[1].is_functional = false;
    m.organs(OrganType::INTERNODE)[0].biomass = 2.0;
    // 0.5 from the functional blade plus 0.2 from the cotyledon, which counts as leaf area.
    EXPECT_DOUBLE_EQ(m.get_total_leaf_area(), 0.7);
    EXPECT_EQ(m.get_living_leaf_count(), 2);
    EXPECT_EQ(m.get_living_fflowers_count(), 3);  // every female flower counts
    EXPECT_EQ(m.get_living_root_count(), 0);
    // 1.0 from the blade, 0.25 from the cotyledon and 2.0 from the internode.
    EXPECT_DOUBLE_EQ(m.get_total_biomass(), 3.25);
    for (OrganState& organ : m.all_organs()) organ.is_functional = false;
    EXPECT_EQ(m.get_total_biomass(), 0.0);

    // Age is the difference of two entries of the series: created at step 1 and asked at step 3,
    // 7.0 - 1.0 = 6.0. At the creation step or before it the age is 0, not negative, and step 4
    // lies past the end of the four entries.
    const std::vector<double> cum = {0.0, 1.0, 3.5, 7.0};
    MetamerSpec spec;
    spec.creation_time = 1;
    const Metamer late(spec);
    EXPECT_EQ(late.get_thermal_age_since_creation(1, cum), 0.0);
    EXPECT_EQ(late.get_thermal_age_since_creation(0, cum), 0.0);
    EXPECT_DOUBLE_EQ(late.get_thermal_age_since_creation(3, cum), 6.0);
    EXPECT_THROW(late.get_thermal_age_since_creation(4, cum), platform::IndexError);
}

// ------------------------------------------------------------ beta law

class BetaLaw : public ::testing::TestWithParam<std::tuple<double, double, double>> {};

// Compares the law with the beta density written out. `x` is the age as a share of the expansion
// time of 20, and the final division by 20 turns a density over that share into one over thermal
// age.
TEST_P(BetaLaw, MatchesADirectEvaluationWithStdBeta) {
    const auto [n, p, age] = GetParam();
    AllometryParameters allometry;
    allometry.blade.bt_n = n;
    allometry.blade.bt_p = p;
    allometry.blade.t_exp = 20;
    Metamer m = make(1, 1);
    m.load_allometry_parameters(allometry);
    const double x = age / 20;
    const double direct = std::pow(x, n - 1) * std::pow(1 - x, p - 1) / (std::beta(n, p) * 20);
    EXPECT_NEAR(m.beta_expansion_law(OrganType::BLADE, age, 0.0), direct, 1e-12 * std::max(1.0, direct));
    // The accumulated cost moves the organ forward in its window.
    if (age > 1) {
        // Age 9 with a cost of 1 must equal age 10 without cost. The age of 0.5 is left out
        // because 0.5 - 1 is negative, and an organ that is not yet aging gives 0 whatever its
        // cost.
        EXPECT_NEAR(m.beta_expansion_law(OrganType::BLADE, age - 1, 1.0), direct, 1e-12 * std::max(1.0, direct));
    }
}

// Four values of n, three of p and five ages give 60 cases. Fractional shapes are among them, and
// all ages lie strictly inside the window of 20, where the density is positive.
INSTANTIATE_TEST_SUITE_P(ShapesAndAges, BetaLaw,
                         ::testing::Combine(::testing::Values(1.5, 2.0, 3.0, 4.5), ::testing::Values(1.2, 2.0, 5.0),
                                            ::testing::Values(0.5, 3.0, 10.0, 17.25, 19.9)));

// The hand values follow from the default blade parameters, with both shapes 2 and an expansion
// time of 10: the law is then 6 x (1 - x) / 10 with x = age / 10. Age 5 gives 6 * 0.25 / 10 =
// 0.15, age 2.5 gives 0.1125 and age 1 gives 0.054.
TEST(BetaLawEdges, HandValuesAndTheWindow) {
    AllometryParameters allometry;
    Metamer m = make(1, 1);
    EXPECT_EQ(m.beta_expansion_law(OrganType::BLADE, 5, 0), 1.0);  // no parameters yet
    m.load_allometry_parameters(allometry);
    // Cost is added to age before the window is applied, so 3 with a cost of 2 equals 5 without
    // one, and 2 with a cost of -5 falls before the window. Both ends are excluded: ages 0 and 10
    // give 0.
    struct Case {
        double age, cost, expected;
    } cases[] = {{5, 0, 0.15}, {3, 2, 0.15}, {2.5, 0, 0.1125}, {1, 0, 0.054}, {0, 0, 0.0},
                 {-1, 0, 0.0}, {10, 0, 0.0}, {12, 0, 0.0},     {2, -5, 0.0},
                 // Not yet aging: the heat-stress cost does not start the expansion.
                 {0, 5, 0.0},  {-2, 5, 0.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(m.beta_expansion_law(OrganType::BLADE, c.age, c.cost), c.expected, 1e-12)
            << "age " << c.age << ", cost " << c.cost;
    }
    // The density integrates to 1 over the window, but unit steps only sample it: the products a
    // (10 - a) for a from 1 to 9 add up to 165, and 165 * 0.006 = 0.99.
    double sum = 0;
    for (int age = 1; age <= 9; ++age) sum += m.beta_expansion_law(OrganType::BLADE, age, 0);
    EXPECT_NEAR(sum, 0.99, 1e-12);
    allometry.blade.bt_n = 3.0;
    // Traced: 0.5 squared times 0.5, times 12, divided by 10.
    EXPECT_NEAR(m.beta_expansion_law(OrganType::BLADE, 5, 0), 0.15, 1e-12);  // B(3, 2) = 1/12
}

// ------------------------------------------------------------ allometry

class Allometry : public ::testing::Test {
protected:
    // Every organ type needs a positive `a_a`, so all get one. The series has 1001 entries, which
    // makes step 1000 the last that can be asked for.
    Allometry() {
        for (OrganType type : ALL_ORGAN_TYPES) allometry.get_params(type).a_a = 0.2;
        for (int t = 0; t <= 1000; ++t) cum.push_back(0.5 * t);
    }
    // Metamers point to this object once it is loaded, so it has to outlive them.
    AllometryParameters allometry;
    std::vector<double> cum;
    // Empty unless a flower test fills it; the other organs age without any stage.
    StageList stages;
};

TEST_F(Allometry, DimensionsFromBiomassByOrganType) {
    allometry.blade.density = 0.01;
    allometry.petiole.density = 0.5;
    allometry.layer.density = 4.0;
    Metamer m = make(1, 1);
    m.load_allometry_parameters(allometry);
    m.organs(OrganType::BLADE)[0].biomass = 0.02;
    m.organs(OrganType::PETIOLE)[0].biomass = 1.0;
    m.organs(OrganType::LAYER)[0].biomass = 2.0;
    m.compute_all_allometry(5, cum, stages);
    const OrganState& blade = m.organs(OrganType::BLADE)[0];
    EXPECT_DOUBLE_EQ(blade.size, 2.0);
    EXPECT_EQ(blade.length, 0.0);
    EXPECT_EQ(blade.section_area, 0.0);
    const OrganState& petiole = m.organs(OrganType::PETIOLE)[0];
    EXPECT_DOUBLE_EQ(petiole.size, 2.0);
    EXPECT_NEAR(petiole.length, 200 / std::numbers::pi, 1e-9);
    EXPECT_NEAR(petiole.section_area, 0.04 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(petiole.length * petiole.section_area, 8.0, 1e-9);
    EXPECT_DOUBLE_EQ(m.organs(OrganType::LAYER)[0].size, 0.5);
    const OrganState& internode = m.organs(OrganType::INTERNODE)[0];  // no biomass: dimensions untouched
    EXPECT_EQ(internode.size, 0.0);
    EXPECT_EQ(internode.length, 0.0);
}

TEST_F(Allometry, AgeAndFunctionFromThermalTimeSinceCreation) {
    allometry.internode.tu_o = 5;
    MetamerSpec spec;
    spec.creation_time = 10;
    Metamer m(spec);
    m.load_allometry_parameters(allometry);
    // One metamer goes through all rows, so age and function must be worked out afresh at each
    // call, even when the step goes back from 21 to 3. An organ is functional from the step after
    // its creation up to and including an age of `tu_o`: 5.0 at step 20 still counts, 5.5 does
    // not.
    struct Case {
        int t;
        double age;
        bool functional;
    } cases[] = {{10, 0.0, false}, {11, 0.5, true}, {20, 5.0, true}, {21, 5.5, false}, {3, 0.0, false}};
    for (const Case& c : cases) {
        m.compute_all_allometry(c.t, cum, stages);
        EXPECT_DOUBLE_EQ(m.organs(OrganType::INTERNODE)[0].age, c.age) << "t " << c.t;
        EXPECT_EQ(m.organs(OrganType::INTERNODE)[0].is_functional, c.functional) << "t " << c.t;
    }
    // A delay can make the age negative: still functional, not yet expanding.
    allometry.blade.t_delay = 30;
    MetamerSpec early;
    early.creation_time = 5;
    Metamer leaf(early);
    leaf.load_allometry_parameters(allometry);
    // The gate compares the step with creation + t_delay: up to step 35 the
    // age is 0 and the leaf not functional, from step 36 on it counts.
    leaf.compute_all_allometry(35, cum, stages);
    EXPECT_EQ(leaf.organs(OrganType::BLADE)[0].age, 0.0);
    EXPECT_FALSE(leaf.organs(OrganType::BLADE)[0].is_functional);
    leaf.compute_all_allometry(36, cum, stages);
    // Steps 5 to 36 bring 31 * 0.5 = 15.5 degree days, from which the delay of 30 is taken.
    EXPECT_DOUBLE_EQ(leaf.organs(OrganType::BLADE)[0].age, 15.5 - 30);
    leaf.compute_all_allometry(45, cum, stages);  // 20 degree days since step 5
    EXPECT_DOUBLE_EQ(leaf.organs(OrganType::BLADE)[0].age, -10.0);
    EXPECT_TRUE(leaf.organs(OrganType::BLADE)[0].is_functional);
    EXPECT_EQ(leaf.beta_expansion_law(OrganType::BLADE, -10.0, 0), 0.0);
    // The size of the series is the first step past its end.
    EXPECT_THROW(leaf.compute_all_allometry(static_cast<int>(cum.size()), cum, stages), platform::IndexError);
    // A delay as large as a parameter file can give keeps the organ waiting;
    // the creation step plus the delay must not wrap around.
    allometry.blade.t_delay = std::numeric_limits<int>::max();
    leaf.compute_all_allometry(45, cum, stages);
    EXPECT_EQ(leaf.organs(OrganType::BLADE)[0].age, 0.0);
    EXPECT_FALSE(leaf.organs(OrganType::BLADE)[0].is_functional);
}

// A flower ages only if exactly one "DS" stage lies between its creation and the current step and
// an "FS" stage has followed it. Its clock then starts at that "FS" step, not at its creation.
TEST_F(Allometry, FlowersAgeOnlyInTheFloweringThatFollowsOneDormancy) {
    stages = {{0, "VS"}, {100, "FS"}, {200, "DS"}, {300, "VS"}, {400, "FS"}};
    allometry.female_flower.tu_o = 1000;
    // Builds a new metamer for each query, so no age or flag carries over from one expectation to
    // the next.
    auto flower_age = [&](int creation, int t) {
        MetamerSpec spec;
        spec.creation_time = creation;
        spec.n_female_flowers = 1;
        Metamer m(spec);
        m.load_allometry_parameters(allometry);
        m.organs(OrganType::FEMALE_FLOWER)[0].is_functional = false;  // the age alone sets it again
        m.compute_all_allometry(t, cum, stages);
        return std::pair{m.organs(OrganType::FEMALE_FLOWER)[0].age, m.organs(OrganType::FEMALE_FLOWER)[0].is_functional};
    };
    EXPECT_EQ(flower_age(150, 450), (std::pair{25.0, true}));  // from step 400 to 450
    // The dormancy at step 200 has passed, but the flowering at step 400 is still to come.
    EXPECT_EQ(flower_age(150, 350), (std::pair{0.0, false}));
    EXPECT_EQ(flower_age(250, 450), (std::pair{0.0, false}));  // no dormancy since creation
    EXPECT_EQ(flower_age(200, 450), (std::pair{25.0, true}));  // a dormancy from the creation step counts
    allometry.female_flower.t_delay = 10;
    EXPECT_EQ(flower_age(150, 450), (std::pair{15.0, true}));  // the delay in degree days
    // Ten steps after flowering are 5 degree days, less the delay of 10. Unlike the blade above,
    // the flower is not held at age 0 until as many steps as the delay have passed since its clock
    // started.
    EXPECT_EQ(flower_age(150, 410), (std::pair{-5.0, true}));
    allometry.female_flower.t_delay = 0;
    stages.emplace_back(500, "DS");
    stages.emplace_back(600, "FS");
    EXPECT_EQ(flower_age(150, 650).first, 0.0);  // two dormancies

    // An aborted flower ages on but never becomes functional again.
    MetamerSpec spec;
    // Same creation and step as the first expectation above, where the flower is functional at age
    // 25; only `is_aborted` differs, so it alone must keep the flag off.
    spec.creation_time = 150;
    spec.n_female_flowers = 1;
    Metamer aborted(spec);
    aborted.load_allometry_parameters(allometry);
    aborted.organs(OrganType::FEMALE_FLOWER)[0].is_aborted = true;
    aborted.compute_all_allometry(450, cum, stages);
    EXPECT_GT(aborted.organs(OrganType::FEMALE_FLOWER)[0].age, 0.0);
    EXPECT_FALSE(aborted.organs(OrganType::FEMALE_FLOWER)[0].is_functional);
}

// A crop without a dormancy cycle: flowers age from the flowering step, or
// from their own creation when that is later, whatever stages are passed.
TEST_F(Allometry, FlowersOfACropWithoutDormancyAgeFromFlowering) {
    stages = {{0, "VS"}, {100, "FS"}, {200, "DS"}, {300, "VS"}, {400, "FS"}};  // not looked at
    allometry.female_flower.tu_o = 1000;
    // A shorter life than the female flower's, so the same age can leave one functional and the
    // other not.
    allometry.male_flower.tu_o = 50;
    struct Case {
        int flowering_step, creation, t;
        double delay, age;
        bool functional;
        double male_age;
        bool male_functional;
    } cases[] = {
        {300, 120, 450, 0, 75.0, true, 75.0, false},  // from the flowering step; the male flower past its tu_o
        {300, 120, 400, 0, 50.0, true, 50.0, true},   // exactly tu_o: still functional
        {300, 120, 299, 0, 0.0, false, 0.0, false},   // before flowering
        {300, 120, 300, 0, 0.0, false, 0.0, false},   // at the flowering step itself
        {300, 400, 450, 0, 25.0, true, 25.0, true},   // created after flowering: from its creation
        {300, 400, 350, 0, 0.0, false, 0.0, false},   // not yet created
        {100, 250, 450, 0, 100.0, true, 100.0, false},  // no dormancy needed
        {300, 120, 450, 10, 65.0, true, 65.0, false},   // the delay in degree days
        {300, 120, 310, 10, -5.0, true, -5.0, true},    // a negative age counts as functional
        {1001, 120, 1000, 0, 0.0, false, 0.0, false},   // never flowered
    };
    // The clock starts at the later of flowering and creation: flowering at 300 and creation at
    // 400 give (450 - 400) / 2 = 25 at step 450. A flowering step of 1001, beyond the series,
    // stands for a plant that has not flowered.
    for (const Case& c : cases) {
        SCOPED_TRACE("flowering " + std::to_string(c.flowering_step) + ", created " + std::to_string(c.creation) +
                     ", t " + std::to_string(c.t));
        allometry.female_flower.t_delay = static_cast<int>(c.delay);
        allometry.male_flower.t_delay = static_cast<int>(c.delay);
        MetamerSpec spec;
        spec.creation_time = c.creation;
        spec.n_female_flowers = 1;
        spec.n_male_flowers = 1;
        Metamer m(spec);
        m.load_allometry_parameters(allometry);
        m.compute_all_allometry(c.t, cum, stages, FlowerAging::from_flowering(c.flowering_step));
        // Exact comparison works here because every age is a multiple of 0.5, which a double holds
        // without rounding.
        EXPECT_EQ(m.organs(OrganType::FEMALE_FLOWER)[0].age, c.age);
        EXPECT_EQ(m.organs(OrganType::FEMALE_FLOWER)[0].is_functional, c.functional);
        EXPECT_EQ(m.organs(OrganType::MALE_FLOWER)[0].age, c.male_age);
        EXPECT_EQ(m.organs(OrganType::MALE_FLOWER)[0].is_functional, c.male_functional);
        // The other organs keep their own clock.
        EXPECT_EQ(m.organs(OrganType::BLADE)[0].age, c.t > c.creation ? 0.5 * (c.t - c.creation) : 0.0);
    }
}

// The flag is recomputed at each call: it is true as long as some prunable organ is younger than
// its own `t_exp`. Raising the petiole's to 25 turns it back on at the same step, since 20 is less
// than 25. Flowers are not prunable, so a metamer with nothing else has nothing pending even at
// age 0.
TEST_F(Allometry, PendingExpansionWhileAnyPrunableOrganIsYoung) {
    Metamer m = make(1, 1, 1, 1);
    m.load_allometry_parameters(allometry);
    m.compute_all_allometry(0, cum, stages);
    EXPECT_TRUE(m.has_pending_expansion);  // blade of age 0
    m.compute_all_allometry(40, cum, stages);  // 20 degree days: every prunable organ at or past t_exp 10
    EXPECT_FALSE(m.has_pending_expansion);
    allometry.petiole.t_exp = 25;
    m.compute_all_allometry(40, cum, stages);
    EXPECT_TRUE(m.has_pending_expansion);
    Metamer flowers_only = make(1, 1, 0, 2, 0, false, false);
    flowers_only.load_allometry_parameters(allometry);
    flowers_only.compute_all_allometry(0, cum, stages);
    EXPECT_FALSE(flowers_only.has_pending_expansion);
    // Without loaded parameters the blade gets no size despite its biomass, and the metamer still
    // reports expansion as pending.
    Metamer unloaded = make(1, 1);
    unloaded.organs(OrganType::BLADE)[0].biomass = 1.0;
    unloaded.compute_all_allometry(40, cum, stages);
    EXPECT_TRUE(unloaded.has_pending_expansion);
    EXPECT_EQ(unloaded.organs(OrganType::BLADE)[0].size, 0.0);  // left untouched
}

}  // namespace
}  // namespace sylvara
