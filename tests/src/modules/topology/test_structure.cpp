// Demands, carbon allocation, the per-step structure update and the
// structure measures and summaries of the topology model, on hand-built
// plants whose organ states the tests set directly.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/topology/topology_model.h"
#include "tests/src/modules/topology/default_plant.h"
#include "tests/src/modules/topology/test_plant_inputs.h"
#include "src/parameters/parameters.h"

namespace sylvara {
namespace {

// Checks the plant model against numbers worked out by hand. Most tests share a fixture that
// builds a seed plant, adds metamers through grow, switches organs on with all_functional,
// overwrites the few states that matter and then calls one model function. A flat strategy and a
// fake biosynthesis source return constants, so an expected value depends on the model's own
// arithmetic. Order matters in a test body: all_functional also resets flags, so a test switches
// single organs off after it. Later tests run whole steps through update_structure, and the last
// one drives a default plant for 300 steps to check the mass balance.
constexpr double PI = std::numbers::pi;

// Sink strength `sink` for every type and an expansion factor of 1 for
// every functional organ (or `factor` when set); never grows the plant.
class FlatStrategy : public DevelopmentStrategy {
public:
    using DevelopmentStrategy::DevelopmentStrategy;
    double sink = 1.0;
    double factor = 1.0;
    int calls = 0;

    // Fills factors with one entry per functional organ of the type, in organ order, and skips the
    // others. The vector is cleared first because the caller passes it in and it may still hold
    // entries of an earlier query.
    double sink_strength_and_expansion(int, const Metamer& m, OrganType type, std::vector<double>& factors) override {
        ++calls;
        factors.clear();
        for (const OrganState& organ : m.organs(type)) {
            if (organ.is_functional) factors.push_back(factor);
        }
        return sink;
    }
    // Constant, and independent of the stage the model reports: the model's get_development_stage
    // answers from the stages list. Tests therefore bring on dormancy by editing stages, not
    // through this strategy.
    std::string_view get_development_stage(int) const override { return "VS"; }
    bool should_extend_main_axis(int, const Metamer&) override { return false; }
    bool should_add_lateral_branches(int, const Metamer&) override { return false; }
    AxisAngles define_axillary_axis_angles(int, const Metamer& parent, int) override {
        return parent.axillary_stem_angles;
    }
};

// Stands in for the metabolic model. It returns the same flux whatever it is asked and records the
// carbon and biomass of each query, so a test can check both what was asked and how the answer was
// turned into biomass.
class FakeBiosynthesis : public BiosynthesisFluxSource {
public:
    double flux = 2.0;
    std::vector<std::pair<double, double>> calls;
    double calculate_biosynthesis_flux(double carbon, double biomass) override {
        calls.emplace_back(carbon, biomass);
        return flux;
    }
};

// Fixture with a two-metamer seed plant: id 0 is the shoot seed at position 0, with internode,
// layer and cotyledon, and id 1 is the first root. The inputs are a base class, so they exist
// before the strategy and the model that take them. Tests change stages, cum, allometry or
// topology after construction and the model sees the change.
class Structure : public ::testing::Test, protected TestPlantInputs {
protected:
    // The inputs give a thermal increment of 2 per step, the factor 2 in the expected demands
    // below. The last model argument, 1.0, is the starting biomass. Output goes to log so that
    // tests can compare warnings and summaries literally.
    Structure() : TestPlantInputs(2000, 2.0), strategy(topology, view()) {
        model = std::make_unique<PlantTopologyModel>(topology, allometry, cum, strategy, stages, 1.0);
        model->out = &log;
    }
    // Adds one metamer under parent and returns its id. The sign of position picks the kind: 0 or
    // more gives an internode, a negative value gives a root. Leaves default to 1, so calls that
    // grow a root pass 0 explicitly.
    int grow(int parent, int age, int position, int leaves = 1, int female = 0, int male = 0) {
        MetamerSpec spec;
        spec.creation_time = model->t;
        spec.physiological_age = age;
        spec.position_on_axis = position;
        spec.n_leaves = leaves;
        spec.n_female_flowers = female;
        spec.n_male_flowers = male;
        spec.has_internode = position >= 0;
        spec.has_root = position < 0;
        return model->add_metamer(parent, Metamer(spec));
    }
    Metamer& at(int id) { return model->get_metamer(id); }
    OrganState& organ(int id, OrganType type, std::size_t k = 0) { return at(id).organs(type)[k]; }
    // Every organ of the plant functional, none expanding finished.
    void all_functional() {
        // The pending flag is set together with the organs because the demand calculation skips
        // the prunable types of a metamer whose flag is false. A test of finished expansion has to
        // clear the flag after this call.
        for (Metamer& m : model->metamer_registry) {
            m.has_pending_expansion = true;
            for (OrganState& o : m.all_organs()) o.is_functional = true;
        }
    }
    // Sums functional and non-functional organs alike, so a difference taken before and after an
    // allocation is exactly what the organs received.
    double organ_biomass_sum() const {
        double sum = 0.0;
        for (const Metamer& m : model->metamer_registry) {
            for (const OrganState& o : m.all_organs()) sum += o.biomass;
        }
        return sum;
    }

    // The model keeps a raw pointer to log and works with strategy. Both are declared before it,
    // so they are built first and destroyed after it.
    FlatStrategy strategy;
    std::ostringstream log;
    std::unique_ptr<PlantTopologyModel> model;
};

// ------------------------------------------------------------ series

TEST(OrganSeriesStorage, KeepsEveryPairAcrossGapsAndBlocks) {
    OrganSeries series;
    std::vector<std::pair<int, double>> expected;
    // The loop appends BLOCK + 10 pairs, enough to spill into a second block. At t = 100 the
    // stored step jumps from 99 to 105, so a run of consecutive steps ends there.
    for (int t = 3; t < 3 + static_cast<int>(OrganSeries::BLOCK) + 10; ++t) {
        const int step = t < 100 ? t : t + 5;  // a gap of steps in the middle
        series.append(1, step, 0.5 * t);
        expected.emplace_back(step, 0.5 * t);
    }
    series.append(1, 2, -1.0);  // a step out of order starts a run of its own
    expected.emplace_back(2, -1.0);
    EXPECT_EQ(series.at(1), expected);
    EXPECT_EQ(series.length(1), expected.size());
    // The second argument counts pairs in order of appending; it is not a step. Index BLOCK + 1
    // lies past the first block, and an index equal to the length already throws.
    EXPECT_EQ(series.value(1, OrganSeries::BLOCK + 1), expected[OrganSeries::BLOCK + 1].second);
    EXPECT_THROW(series.value(1, expected.size()), platform::IndexError);
    EXPECT_EQ(series.pair_count(), expected.size());
}

// ------------------------------------------------------------ demands

TEST_F(Structure, DevelopmentStageFollowsTheStagesReached) {
    // A stage holds from its step onwards, inclusive: 99 is still VS and 100 is FS. Before the
    // first entry, or with an empty list, the answer is VS. The last stage has no end, so step
    // 5000 is still DS.
    stages = {{100, "FS"}, {400, "DS"}};
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "VS"}, {99, "VS"}, {100, "FS"}, {399, "FS"}, {400, "DS"}, {5000, "DS"}};
    for (const auto& [t, stage] : cases) EXPECT_EQ(model->get_development_stage(t), stage) << t;
    stages.clear();
    EXPECT_EQ(model->get_development_stage(10), "VS");
}

// The result has one row per metamer and one column per organ type, scaled so that all entries sum
// to 1. The unscaled values stay on the organs and their sum in total_demand, so share times
// total_demand gives a raw demand back.
TEST_F(Structure, DemandsAreSharesSummingToOneAndOrgansKeepTheirRawDemand) {
    const int a = grow(0, 1, 1, 2);
    grow(1, 1, -2, 0);
    all_functional();
    organ(a, OrganType::BLADE, 1).is_functional = false;
    // A leftover demand on a dead organ. It must be neither overwritten nor counted: the metamer's
    // blade demand has to come out as 2, not 2 + 7 = 9.
    organ(a, OrganType::BLADE, 1).demand = 7.0;
    const OrganDemands demands = model->calculate_organ_demands(5);
    ASSERT_EQ(demands.size(), model->metamer_registry.size());
    double sum = 0.0;
    for (const auto& row : demands) {
        for (double v : row) sum += v;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // Sink 1 × factor 1 × thermal increment 2 per functional blade.
    EXPECT_EQ(organ(a, OrganType::BLADE).demand, 2.0);
    EXPECT_EQ(organ(a, OrganType::BLADE, 1).demand, 7.0);  // not functional: untouched
    EXPECT_NEAR(demands[static_cast<std::size_t>(a)][organ_index(OrganType::BLADE)] * model->total_demand, 2.0,
                1e-12);
    EXPECT_GT(model->total_demand, 0.0);
}

// In stage DS the calculation returns a full-size matrix of zeros and a total of 0. It does not
// visit the organs, so the blade keeps the 3.0 written before the call.
TEST_F(Structure, DormancyGivesNoDemandAndLeavesOrgansAlone) {
    const int a = grow(0, 1, 1);
    all_functional();
    organ(a, OrganType::BLADE).demand = 3.0;
    stages = {{0, "DS"}};
    const OrganDemands demands = model->calculate_organ_demands(5);
    for (const auto& row : demands) {
        for (double v : row) EXPECT_EQ(v, 0.0);
    }
    EXPECT_EQ(model->total_demand, 0.0);
    EXPECT_EQ(organ(a, OrganType::BLADE).demand, 3.0);
}

// Flowers are not among the prunable types, so they go on demanding when the metamer's expansion
// flag is off, while blades, internodes and the other prunable types drop to 0.
TEST_F(Structure, FinishedExpansionSkipsPrunableTypesOnly) {
    const int a = grow(0, 1, 1, 1, 1, 1);
    all_functional();
    at(a).has_pending_expansion = false;
    const OrganDemands demands = model->calculate_organ_demands(5);
    const auto& row = demands[static_cast<std::size_t>(a)];
    for (OrganType type : PRUNABLE_ORGAN_TYPES) EXPECT_EQ(row[organ_index(type)], 0.0) << to_string(type);
    EXPECT_GT(row[organ_index(OrganType::FEMALE_FLOWER)], 0.0);
    EXPECT_GT(row[organ_index(OrganType::MALE_FLOWER)], 0.0);
}

TEST_F(Structure, StepZeroAndStepsWithoutThermalTimeHaveNoDemand) {
    grow(0, 1, 1);
    all_functional();
    model->calculate_organ_demands(0);
    EXPECT_EQ(model->total_demand, 0.0);
    // Equal cumulative values at steps 5 and 6 make the increment 0, and demand is a product with
    // that increment. Step 0 has no step before it to take a difference from. A step past the end
    // of the series throws instead of reading beyond it.
    cum[6] = cum[5];
    model->calculate_organ_demands(6);
    EXPECT_EQ(model->total_demand, 0.0);
    EXPECT_THROW(model->calculate_organ_demands(static_cast<int>(cum.size())), platform::IndexError);
}

TEST_F(Structure, LayerDemandNeedsLivingLeavesWhileRootLayerDoesNot) {
    const int shoot = grow(0, 1, 1, 0);
    const int root = grow(1, 1, -2, 0);
    all_functional();
    // The grown metamers have no leaves, so the seed's cotyledon is the last living leaf. With it
    // switched off the shoot layer gets no demand, whatever the size of its internode.
    at(0).organs(OrganType::COTYLEDON)[0].is_functional = false;
    for (int id : {shoot, root}) {
        OrganType carrier = id == shoot ? OrganType::INTERNODE : OrganType::ROOT;
        organ(id, carrier).length = 10.0;
        // A section of 0.25 × PI means a radius of 0.5, since PI × r² = 0.25 × PI. With length 10
        // the sleeve surface is 2 × PI × 0.5 × 10 = 10 PI, and the root layer's demand is 10 PI ×
        // 0.05 × 2 = PI, about 3.14.
        organ(id, carrier).section_area = 0.25 * PI;
    }
    model->calculate_organ_demands(5);
    EXPECT_EQ(organ(shoot, OrganType::LAYER).demand, 0.0);
    // Sink × surface × 0.05 × increment, with the root sleeve of radius 0.5.
    EXPECT_NEAR(organ(root, OrganType::ROOT_LAYER).demand, 1.0 * (2 * PI * 0.5 * 10) * 0.05 * 2, 1e-12);
}

TEST_F(Structure, LayerDemandScalesWithLeafAreaOverThePlantSurface) {
    const int shoot = grow(0, 1, 1);
    all_functional();
    organ(shoot, OrganType::INTERNODE).length = 10.0;
    organ(shoot, OrganType::INTERNODE).section_area = 0.25 * PI;
    // Leaf area over plant surface is 40 / 20 = 2, which doubles the plain sleeve demand from PI
    // to 2 PI, about 6.28. Both totals are fields stored on the model, so the test can set them
    // without measuring the plant.
    model->total_leaf_area = 40.0;
    model->tot_layer_surface = 20.0;
    model->calculate_organ_demands(5);
    const double surface = 2 * PI * 0.5 * 10;
    EXPECT_NEAR(organ(shoot, OrganType::LAYER).demand, 1.0 * 40.0 / 20.0 * surface * 0.05 * 2, 1e-12);
    // No plant surface recorded yet: the plain sleeve formula, never a division by 0.
    model->tot_layer_surface = 0.0;
    model->calculate_organ_demands(5);
    EXPECT_NEAR(organ(shoot, OrganType::LAYER).demand, surface * 0.05 * 2, 1e-12);
}

// ------------------------------------------------------------ allocation

TEST_F(Structure, AllocationWithoutMetabolicModelFormsCarbonOver1point3AtMost) {
    const int a = grow(0, 1, 1, 2, 1);
    grow(1, 1, -2, 0);
    all_functional();
    organ(a, OrganType::BLADE, 1).is_functional = false;  // its half goes to nobody
    organ(a, OrganType::FEMALE_FLOWER).age = 0.5;         // too young to receive
    const double before = organ_biomass_sum();
    model->allocate_regular_organs(model->calculate_organ_demands(5), PlantTopologyModel::CARBON_PER_BIOMASS);
    EXPECT_NEAR(model->new_biomass, 1.0, 1e-12);
    EXPECT_LT(model->allocated_biomass, 1.0);
    EXPECT_NEAR(organ_biomass_sum() - before, model->allocated_biomass, 1e-12);
    double shares = 0.0;
    // organ_type_demand holds each organ type's part of the whole demand, summed over the
    // metamers, so the types together must give 1.
    for (double s : model->organ_type_demand) shares += s;
    EXPECT_NEAR(shares, 1.0, 1e-12);
    EXPECT_EQ(organ(a, OrganType::BLADE, 1).biomass, 0.0);
    EXPECT_EQ(organ(a, OrganType::FEMALE_FLOWER).biomass, 0.0);
}

// Biomass is shared in three stages: to the organ type, to the metamer by its part of that type,
// then evenly over the metamer's blades. The last divisor is 2, the blades present, not the one
// that works, so the dead blade's half is never handed out.
TEST_F(Structure, TheFunctionalBladeOfTwoGetsHalfOfTheMetamersBladeBiomass) {
    const int a = grow(0, 1, 1, 2);
    all_functional();
    organ(a, OrganType::BLADE, 1).is_functional = false;
    const OrganDemands demands = model->calculate_organ_demands(5);
    model->allocate_regular_organs(demands, PlantTopologyModel::CARBON_PER_BIOMASS);
    const double blade_type = model->organ_type_demand[organ_index(OrganType::BLADE)];
    const double metamer_share = demands[static_cast<std::size_t>(a)][organ_index(OrganType::BLADE)];
    // The blade type's share cancels out, leaving metamer_share / 2. It is written in full to
    // follow the stages of the allocation. A grown blade starts at 0, so its biomass is the amount
    // received.
    EXPECT_NEAR(organ(a, OrganType::BLADE).biomass, 1.0 * blade_type * metamer_share / blade_type / 2, 1e-12);
}

// A flower at age exactly 1 has its biomass replaced by the amount given (5 becomes 0.5), an older
// one adds it (5.5) and a younger one ignores it (5). The comparison is on the exact value 1.0, so
// 1.2 already accumulates.
TEST_F(Structure, FlowerAgeDecidesReplaceAccumulateOrNothing) {
    struct Case {
        double age;
        double expected;  // start biomass 5, amount given 0.5 per flower
    };
    const Case cases[] = {{1.0, 0.5}, {1.2, 5.5}, {2.0, 5.5}, {0.5, 5.0}, {0.0, 5.0}};
    for (const Case& c : cases) {
        const int id = grow(0, 1, 1, 0, 1);
        all_functional();
        OrganState& flower = organ(id, OrganType::FEMALE_FLOWER);
        flower.age = c.age;
        flower.biomass = 5.0;
        // The demand matrix is written by hand and must have one row per metamer, so it is sized
        // after grow. Giving the single flower a share of 1 sends it the full 0.5 g of new
        // biomass.
        OrganDemands demands(model->metamer_registry.size());
        demands[static_cast<std::size_t>(id)][organ_index(OrganType::FEMALE_FLOWER)] = 1.0;
        model->allocate_regular_organs(demands, 0.5 * PlantTopologyModel::CARBON_PER_BIOMASS);
        EXPECT_DOUBLE_EQ(flower.biomass, c.expected) << "age " << c.age;
    }
}

// With a biosynthesis source, blade carbon goes through the flux while other organs keep the fixed
// conversion. Of 2.0 carbon the blade gets 1.0. The leaf biomass of 0 is raised to 1e-06 before
// the query, and the blade then forms flux × that biomass = 2e-06.
TEST_F(Structure, MetabolicModelFormsLeafBiomassFromTheFlooredLeafBiomass) {
    const int a = grow(0, 1, 1);
    all_functional();
    OrganDemands demands(model->metamer_registry.size());
    demands[static_cast<std::size_t>(a)][organ_index(OrganType::BLADE)] = 0.5;
    demands[static_cast<std::size_t>(a)][organ_index(OrganType::INTERNODE)] = 0.5;
    FakeBiosynthesis fba;
    model->leaf_biomass = 0.0;
    model->allocate_regular_organs(demands, 2.0, &fba);
    ASSERT_EQ(fba.calls.size(), 1u);  // the cotyledon's carbon is 0: not asked
    EXPECT_EQ(fba.calls[0], (std::pair<double, double>{1.0, 1e-06}));
    EXPECT_NEAR(organ(a, OrganType::BLADE).biomass, 2.0 * 1e-06, 1e-18);
    // The internode also gets 1.0 of carbon but bypasses the source: 1.0 / 0.52 is about 1.92.
    EXPECT_NEAR(organ(a, OrganType::INTERNODE).biomass, 1.0 / PlantTopologyModel::CARBON_PER_BIOMASS, 1e-12);
}

TEST_F(Structure, OneGramOfCarbonFormsAPlausibleDryMass) {
    // The allocation is handed g C. Dry mass is about 45 % carbon and growth
    // respiration costs a quarter to a third of the substrate, so 1 g C forms
    // roughly 1.5 to 2 g of dry mass, never less than 1 g nor more than 2.5 g.
    const int a = grow(0, 1, 1);
    all_functional();
    OrganDemands demands(model->metamer_registry.size());
    // A share of 1 on one internode and none elsewhere sends the whole gram of carbon to a single
    // functional organ, so nothing is left unallocated and the gain shows the bare conversion.
    demands[static_cast<std::size_t>(a)][organ_index(OrganType::INTERNODE)] = 1.0;
    const double before = organ(a, OrganType::INTERNODE).biomass;
    model->allocate_regular_organs(demands, 1.0);
    const double formed = organ(a, OrganType::INTERNODE).biomass - before;
    EXPECT_GT(formed, 1.5);
    EXPECT_LT(formed, 2.2);
    // Pins the conversion itself: the divisor is 1.3 × 0.4 = 0.52, so 1 g of carbon forms about
    // 1.923 g, inside the band checked above.
    EXPECT_NEAR(formed, 1.0 / (1.3 * 0.4), 1e-12);
}

// total_biomass is updated in two ways. When the step before has recorded compartments it becomes
// their sum plus the new allocation; at step 1, or when no such record exists, the allocation is
// added to the running total.
TEST_F(Structure, TotalBiomassCountsOnlyWhatOrgansReceived) {
    const int a = grow(0, 1, 1, 2);
    all_functional();
    organ(a, OrganType::BLADE, 1).is_functional = false;
    model->total_biomass = 10.0;
    // Step 1 adds to the running total, even with compartments of step 0.
    model->above_ground_biomass.set(0, 7.0);
    model->below_ground_biomass.set(0, 2.0);
    model->t = 1;
    model->allocate_carbon(1, PlantTopologyModel::CARBON_PER_BIOMASS);
    EXPECT_NEAR(model->total_biomass, 10.0 + model->allocated_biomass, 1e-12);
    EXPECT_LT(model->allocated_biomass, model->new_biomass);
    // Later steps rebuild it from the compartments of the step before.
    model->above_ground_biomass.set(1, 3.0);
    model->below_ground_biomass.set(1, 1.0);
    model->t = 2;
    all_functional();
    model->allocate_carbon(2, PlantTopologyModel::CARBON_PER_BIOMASS);
    EXPECT_NEAR(model->total_biomass, 4.0 + model->allocated_biomass, 1e-12);
    // A first step after a late emergence has no compartments before it.
    const double before = model->total_biomass;
    // Step 39 has no compartment entries, because the last ones stored are for step 1. The total
    // must carry on from its previous value rather than fail on the lookup or restart from 0.
    model->t = 40;
    all_functional();
    model->allocate_carbon(40, PlantTopologyModel::CARBON_PER_BIOMASS);
    EXPECT_NEAR(model->total_biomass, before + model->allocated_biomass, 1e-12);
}

TEST_F(Structure, NoDemandAllocatesNothing) {
    grow(0, 1, 1);
    all_functional();
    stages = {{0, "DS"}};
    // The total is still refreshed in a step without demand: it becomes 2.0 + 0.5 from step 4,
    // although the 10 units of carbon form no biomass and no organ changes.
    model->above_ground_biomass.set(4, 2.0);
    model->below_ground_biomass.set(4, 0.5);
    const double before = organ_biomass_sum();
    model->allocate_carbon(5, 10.0);
    EXPECT_EQ(model->new_biomass, 0.0);
    EXPECT_EQ(model->total_biomass, 2.5);
    EXPECT_EQ(organ_biomass_sum(), before);
}

// The argument weighs two ways of sharing the total layer biomass. At 0 each internode gets an
// equal part, 3 / 3 = 1. At 1 a layer gets the total times the fraction of the plant's living
// leaves at or above it, so b, with one leaf of two, gets 3 × 1/2 = 1.5.
TEST_F(Structure, LayerRedistributionSharesHydraulicAndUniformParts) {
    const int a = grow(0, 1, 1, 1);
    const int b = grow(a, 1, 2, 1);
    all_functional();
    // The cotyledon would count as a third living leaf and change the fractions, so it is switched
    // off to leave the two blades.
    at(0).organs(OrganType::COTYLEDON)[0].is_functional = false;
    for (int id : {0, a, b}) organ(id, OrganType::LAYER).biomass = 1.0;  // total 3 over 3 internodes
    model->redistribute_layer_biomass(0.0);
    for (int id : {0, a, b}) EXPECT_DOUBLE_EQ(organ(id, OrganType::LAYER).biomass, 1.0);
    // The redistribution reads the layers' biomass as its input and writes the result back to the
    // same fields, so the layers are reset before each call.
    for (int id : {0, a, b}) organ(id, OrganType::LAYER).biomass = 1.0;
    model->redistribute_layer_biomass(1.0);
    // Leaves above: node 0 carries both, a both, b one, of two.
    EXPECT_DOUBLE_EQ(organ(0, OrganType::LAYER).biomass, 3.0);
    EXPECT_DOUBLE_EQ(organ(a, OrganType::LAYER).biomass, 3.0);
    EXPECT_DOUBLE_EQ(organ(b, OrganType::LAYER).biomass, 1.5);
    for (int id : {0, a, b}) organ(id, OrganType::LAYER).biomass = 0.0;
    model->redistribute_layer_biomass(0.5);
    for (int id : {0, a, b}) EXPECT_EQ(organ(id, OrganType::LAYER).biomass, 0.0);
    // A single layer above 1e10 is capped and reported. The log is compared as a whole, which also
    // proves that the earlier calls wrote no warning.
    organ(a, OrganType::LAYER).biomass = 2e10;
    model->redistribute_layer_biomass(0.0);
    EXPECT_EQ(log.str(), "Warning: Organ biomass overflow detected: 20000000000.0, capping at 1e10\n");
}

// ------------------------------------------------------------ leaf metrics

TEST_F(Structure, LeafMetricsNumberTheFirstLeafOfEachMetamer) {
    allometry.blade.t_exp = 10;
    const int a = grow(0, 1, 1, 3);
    const int b = grow(a, 1, 2, 1);
    const int c = grow(b, 1, 3, 0);  // no leaf
    (void)c;
    all_functional();
    OrganState& cot = organ(0, OrganType::COTYLEDON);
    cot.size = 4.0;
    cot.biomass = 0.4;
    organ(a, OrganType::BLADE).age = 11;
    organ(a, OrganType::BLADE).size = 30;
    organ(a, OrganType::BLADE).biomass = 0.3;
    organ(a, OrganType::BLADE, 1).size = 99;  // further blades are not measured
    organ(b, OrganType::BLADE).age = 10;      // age equal to t_exp: not mature
    organ(b, OrganType::BLADE).size = 5;
    organ(b, OrganType::BLADE).biomass = 0.1;
    organ(b, OrganType::BLADE).is_functional = false;
    model->get_individual_leaves_area(7);
    model->get_leaf_biomass(7);
    model->get_individual_leaf_biomass(7);
    EXPECT_EQ(model->leaves_area.size(), 3u);
    EXPECT_EQ(model->leaves_area.at(1), (std::vector<std::pair<int, double>>{{7, 4.0}}));
    EXPECT_EQ(model->leaves_area.at(2), (std::vector<std::pair<int, double>>{{7, 30.0}}));
    EXPECT_EQ(model->leaves_area.at(3), (std::vector<std::pair<int, double>>{{7, 0.0}}));
    EXPECT_EQ(model->leaves_biomass.at(3), (std::vector<std::pair<int, double>>{{7, 0.0}}));
    EXPECT_EQ(model->number_functional_leaves.at(7), 1.0);  // the cotyledon does not count
    // The stats read count, mean, minimum, maximum and cover functional blades older than t_exp.
    // Only a's blade qualifies, since b is dead and its age of 10 does not exceed the limit.
    EXPECT_EQ(model->leaf_area_stats, (OrganStats{1, 30, 30, 30}));
    // A different measure from the mean inside leaf_area_stats: 15.0 here against 30 there, for
    // the same step and the same mature blade.
    EXPECT_EQ(model->mean_area_mature_leaf.at(7), 15.0);
    // The sum is 0.4 + 0.3 + 0.1, so the total includes b's dead blade even though the per-leaf
    // series records 0 for it.
    EXPECT_NEAR(model->leaf_biomass, 0.8, 1e-12);  // non-functional leaves count here
    // A later step without a mature blade keeps the record, mean 0.
    organ(a, OrganType::BLADE).is_functional = false;
    model->get_individual_leaves_area(8);
    EXPECT_EQ(model->leaf_area_stats, (OrganStats{1, 30, 30, 30}));
    EXPECT_EQ(model->mean_area_mature_leaf.at(8), 0.0);
    EXPECT_EQ(model->leaves_area.at(2), (std::vector<std::pair<int, double>>{{7, 30.0}, {8, 0.0}}));
    // Mature blades all above the starting minimum leave it at 10000.
    organ(a, OrganType::BLADE).is_functional = true;
    organ(a, OrganType::BLADE).size = 20000;
    model->get_individual_leaves_area(9);
    EXPECT_EQ(model->leaf_area_stats, (OrganStats{1, 20000, 10000, 20000}));
}

// ------------------------------------------------------------ dimensions

TEST_F(Structure, HeightDepthAndInternodeDimensions) {
    allometry.internode.t_exp = 10;
    const int a = grow(0, 1, 1);
    const int b = grow(a, 1, 2);
    const int branch = grow(a, 2, 1);
    const int r1 = grow(1, 1, -2, 0);
    all_functional();
    const double lengths[] = {2, 3, 5};
    int k = 0;
    for (int id : {0, a, b}) organ(id, OrganType::INTERNODE).length = lengths[k++];
    organ(b, OrganType::INTERNODE).is_functional = false;
    organ(branch, OrganType::INTERNODE).length = 50;
    organ(1, OrganType::ROOT).length = 4;
    organ(r1, OrganType::ROOT).length = 6;
    OrganState& in = organ(a, OrganType::INTERNODE);
    in.length = 4;
    // A section of PI is a radius of 1 and so a diameter of 2. The relative dimension is length
    // over diameter, 4 / 2 = 2. The seed's section of 0 checks that this division yields 0 instead
    // of an infinite value.
    in.section_area = PI;
    in.age = 11;
    in.biomass = 0.5;
    organ(b, OrganType::INTERNODE).biomass = 0.25;
    organ(0, OrganType::INTERNODE).section_area = 0;
    model->get_plant_height(3);
    model->get_root_depth(3);
    model->get_individual_internode_dimensions(3);
    EXPECT_EQ(model->plant_height, 2 + 4 + 5);
    EXPECT_EQ(model->root_depth, -10);
    EXPECT_EQ(model->internodes_diameter.at(2), (std::vector<std::pair<int, double>>{{3, 2.0}}));
    EXPECT_EQ(model->internodes_relative_dimension.at(2), (std::vector<std::pair<int, double>>{{3, 2.0}}));
    EXPECT_EQ(model->internodes_length.at(3), (std::vector<std::pair<int, double>>{{3, 0.0}}));
    EXPECT_EQ(model->internodes_relative_dimension.at(1), (std::vector<std::pair<int, double>>{{3, 0.0}}));
    // Counts the seed's internode, a's and the branch's; b's is dead.
    EXPECT_EQ(model->number_functional_internodes.at(3), 3.0);
    EXPECT_EQ(model->internode_length_stats, (OrganStats{1, 4, 4, 4}));
    EXPECT_EQ(model->mean_length_mature_internode.at(3), 4.0);
    // 0.75 is the biomass set on a and b. The remaining third is what the seed's internode holds
    // from the start.
    EXPECT_NEAR(model->internode_biomass.at(3), 0.75 + 1.0 / 3, 1e-12);  // the dead one's biomass counts
}

TEST_F(Structure, StemDiameterAndMaximalDimensions) {
    // The seed alone gives no entry for the step at all, whereas a first stem metamer of length 0
    // gives an entry of 0.0. Readers of stem_diameter have to allow for both.
    model->get_stem_diameter(1);
    EXPECT_FALSE(model->stem_diameter.contains(1));
    const int a = grow(0, 1, 1);
    organ(a, OrganType::INTERNODE).length = 0;
    model->get_stem_diameter(2);
    EXPECT_EQ(model->stem_diameter.at(2), 0.0);
    organ(a, OrganType::INTERNODE).length = 4;
    organ(a, OrganType::INTERNODE).section_area = 1;
    organ(a, OrganType::LAYER).size = 12;
    model->get_stem_diameter(3);
    // Wood volume 4 × 1 plus layer volume 12 is 16; over a length of 4 that is a section of 4,
    // hence a diameter of 2 × sqrt(4 / PI), about 2.26. A layer's size is a volume, not a
    // thickness.
    EXPECT_DOUBLE_EQ(model->stem_diameter.at(3), 2 * std::sqrt(4 / PI));

    at(a).coordinates = {3.0, 0.0, -2.0};  // shoot below ground: height stays 0
    at(1).coordinates = {1.5, 0.0, 4.0};   // root above ground: depth stays 0
    const int r = grow(1, 1, -2, 0);
    at(r).coordinates = {0.5, 0.0, -7.0};
    // Height and depth start from ground level 0, so coordinates on the wrong side of it cannot
    // move them. Width has no such filter: the buried shoot still sets 3.0 and the raised root
    // 1.5.
    model->get_maximal_plant_dimensions(4);
    EXPECT_EQ(model->max_height_plant.at(4), 0.0);
    EXPECT_EQ(model->max_width_plant.at(4), 3.0);
    EXPECT_EQ(model->max_depth_roots.at(4), -7.0);
    EXPECT_EQ(model->max_width_roots.at(4), 1.5);
}

// ------------------------------------------------------------ flowers

TEST_F(Structure, FlowerMetricsOfFunctionalAndMatureFlowers) {
    allometry.female_flower.t_exp = 10;
    const int a = grow(0, 1, 1, 0, 2);
    const int b = grow(a, 1, 2, 0, 1);
    const int c = grow(b, 1, 3, 0, 1);
    all_functional();
    // In this positional form the first value is biomass, the second age and the sixth
    // is_functional. A change in the order of OrganState's fields would alter these rows.
    organ(a, OrganType::FEMALE_FLOWER) = {2.0, 11, 0, 0, 0, true, 0};
    organ(a, OrganType::FEMALE_FLOWER, 1) = {50.0, 11, 0, 0, 0, true, 0};  // second of the metamer: not measured
    organ(b, OrganType::FEMALE_FLOWER) = {4.0, 11, 0, 0, 0, true, 0};
    organ(c, OrganType::FEMALE_FLOWER) = {8.0, 11, 0, 0, 0, false, 0};
    model->get_individual_female_flowers(9);
    model->get_individual_male_flowers(9);
    // Counts the first functional flower of each metamer, 2 + 4 = 6, without the 50 of a's second
    // flower or the 8 of c's dead one. The dead flower still keeps its number, 3, and is recorded
    // as 0.
    EXPECT_EQ(*model->f_flower_biomass, 6.0);
    EXPECT_EQ(model->f_flowers_biomass_stats, (OrganStats{2, 3, 2, 4}));
    EXPECT_EQ(model->female_flowers.at(3), (std::vector<std::pair<int, double>>{{9, 0.0}}));
    EXPECT_TRUE(model->male_flowers.empty());
    // Without male flowers the optional is still filled, with 0.0, so it reads as measured and
    // empty rather than as not yet measured.
    EXPECT_EQ(*model->m_flower_biomass, 0.0);
    EXPECT_EQ(model->m_flowers_biomass_stats, (OrganStats{0, 0, 0, 0}));
}

// ------------------------------------------------------------ compartments

TEST_F(Structure, BiomassByCompartment) {
    allometry.root.t_exp = 5;
    allometry.petiole.t_exp = 5;
    const int a = grow(0, 1, 1, 2, 1, 1);
    const int r = grow(1, 1, -2, 0);
    all_functional();
    for (Metamer& m : model->metamer_registry) {
        for (OrganState& o : m.all_organs()) o.biomass = 0.0;
    }
    // Biomasses are distinct powers of two, so a sum shows exactly which organs went into it: 255
    // is 1 through 128, and 48 is internode 16 plus layer 32.
    const auto set = [&](int id, OrganType type, double biomass, std::size_t k = 0) {
        organ(id, type, k).biomass = biomass;
    };
    set(0, OrganType::COTYLEDON, 1);
    set(a, OrganType::BLADE, 2);
    set(a, OrganType::PETIOLE, 4);
    set(a, OrganType::PETIOLE, 8, 1);
    set(a, OrganType::INTERNODE, 16);
    set(a, OrganType::LAYER, 32);
    set(a, OrganType::FEMALE_FLOWER, 64);
    set(a, OrganType::MALE_FLOWER, 128);
    set(r, OrganType::ROOT, 256);
    set(r, OrganType::ROOT_LAYER, 512);
    set(1, OrganType::ROOT, 1024);
    organ(1, OrganType::ROOT).is_functional = false;
    organ(r, OrganType::ROOT).age = 6;
    organ(r, OrganType::ROOT).length = 3;
    organ(a, OrganType::PETIOLE).age = 6;
    organ(a, OrganType::PETIOLE).length = 2;
    model->get_above_ground_biomass(2);
    model->get_below_ground_biomass(2);
    model->get_plant_biomass(2);
    model->get_vegetative_biomass(2);
    model->get_stem_biomass(2);
    model->get_layer_biomass(2);
    model->get_root_layer_biomass(2);
    model->get_root_unit_biomass(2);
    model->get_petiole_biomass(2);
    EXPECT_EQ(model->above_ground_biomass.at(2), 255);
    // 256 + 512 without the 1024 of the first root, which is not functional. Plant biomass then is
    // 255 + 768 = 1023.
    EXPECT_EQ(model->below_ground_biomass.at(2), 768);
    EXPECT_EQ(model->plant_biomass.at(2), 1023);
    EXPECT_EQ(model->vegetative_biomass.at(2), 1023 - 64 - 128);
    EXPECT_EQ(model->stem_and_branches_biomass.at(2), 48);
    EXPECT_EQ(model->layer_biomass.at(2), 32);
    EXPECT_EQ(model->root_layer_biomass.at(2), 512);
    EXPECT_EQ(model->root_unit_biomass.at(2), 256);
    EXPECT_EQ(model->number_functional_root_units.at(2), 1);
    EXPECT_EQ(model->root_length_stats, (OrganStats{1, 3, 3, 3}));
    EXPECT_EQ(model->petiole_biomass.at(2), 4);  // first petiole only
    EXPECT_EQ(model->petiole_length_stats, (OrganStats{1, 2, 2, 2}));
    EXPECT_EQ(model->mean_length_mature_petiole.at(2), 2);

    // Arbitrary values replace the three stored fields to show that the respiration biomass is the
    // plain sum of exactly these: 0.5 + 0.25 + 2.0 = 2.75.
    model->leaf_biomass = 0.5;
    model->f_flower_biomass = 0.25;
    model->root_biomass = 2.0;
    model->get_respiration_maintenance_biomass(2);
    EXPECT_EQ(model->respiration_maintenance_biomass.at(2), 2.75);
}

// ------------------------------------------------------------ wood classes

TEST_F(Structure, BranchBiomassByDiameterClass) {
    // Chain the main stem up to position 36; metamers at 35 and 36 matter.
    int parent = 0;
    std::vector<int> stem(37, 0);
    // Grows the chain and records each id under its position, so stem[35] is the metamer at
    // position 35. The stem carries no leaves, because a leaf moves a metamer's wood to the twig
    // class.
    for (int pos = 1; pos <= 36; ++pos) stem[static_cast<std::size_t>(pos)] = parent = grow(parent, 1, pos, 0);
    const int leafy_stem = grow(stem[10], 2, 1, 1);  // primary branch with a leaf
    const int thick = grow(leafy_stem, 2, 2, 0);     // diameter 5
    const int thin3 = grow(stem[20], 2, 1, 0);
    const int third = grow(thin3, 3, 1, 0);          // diameter 2, age 3
    const int bare3 = grow(third, 3, 2, 0);          // no length, age 3
    const int dead = grow(stem[30], 2, 1, 1);
    all_functional();
    for (Metamer& m : model->metamer_registry) {
        for (OrganState& o : m.all_organs()) o.biomass = 0.0;
        if (!m.organs(OrganType::INTERNODE).empty()) m.organs(OrganType::INTERNODE)[0].length = 0;
    }
    // Sets the biomass and, for a positive diameter, a length and the section PI × d² / 4 that
    // gives this diameter back. With 0 the length stays 0 and the internode has no diameter.
    const auto wood = [&](int id, double w, double diameter) {
        organ(id, OrganType::INTERNODE).biomass = w;
        if (diameter > 0) {
            organ(id, OrganType::INTERNODE).length = 1;
            organ(id, OrganType::INTERNODE).section_area = PI * diameter * diameter / 4;
        }
    };
    wood(stem[35], 1, 1);
    wood(stem[36], 2, 1);
    wood(leafy_stem, 4, 1);
    organ(leafy_stem, OrganType::BLADE).biomass = 8;
    wood(thick, 16, 5);
    wood(third, 32, 2);
    wood(bare3, 64, 0);
    wood(dead, 128, 1);
    organ(dead, OrganType::INTERNODE).is_functional = false;
    organ(0, OrganType::INTERNODE).biomass = 1000;  // position 0: never counted
    // Sorts the same wood in two independent ways: by trunk, twig and 5 cm limit, and by stem,
    // primary and higher branches with a 2 cm limit. The totals of the two groups therefore
    // overlap and must not be added together.
    model->get_branch_biomass_by_diameter(5);
    EXPECT_EQ(model->trunk_biomass.at(5), 1);
    EXPECT_EQ(model->branches_lt5_biomass.at(5), 2 + 32);  // position 36 is no trunk
    // The leafy internode's 4 plus its blade's 8. Carrying a leaf decides the class, whatever the
    // diameter.
    EXPECT_EQ(model->twigs_and_leaves_biomass.at(5), 12);
    EXPECT_EQ(model->branches_gt5_biomass.at(5), 16);       // exactly 5 cm
    EXPECT_EQ(model->stem_biomass.at(5), 3);
    // 4 + 16, wood only: the blade's 8 is left out here, as is the dead branch's 128.
    EXPECT_EQ(model->primary_branches_biomass.at(5), 20);
    // A diameter of exactly 2 belongs to the upper class, just as exactly 5 does in the other
    // grouping. The branch without a length, 64, falls in the lower one.
    EXPECT_EQ(model->np_branches_gt2_biomass.at(5), 32);
    EXPECT_EQ(model->np_branches_lt2_biomass.at(5), 64);
}

// ------------------------------------------------------------ surfaces

TEST_F(Structure, RootLayerSurfaceMicrobiotaVolumeAndDiameterOfTheWorkedExample) {
    OrganState& root = organ(1, OrganType::ROOT);
    root.length = 10;
    root.section_area = 0.25 * PI;
    organ(1, OrganType::ROOT_LAYER).size = 7.5 * PI;
    organ(0, OrganType::INTERNODE).length = 10;  // position 0: no layer surface
    model->get_total_layer_surface(3);
    model->get_total_root_layer_surface(3);
    EXPECT_EQ(model->total_layer_surface.at(3), 0.0);
    EXPECT_NEAR(model->total_root_layer_surface.at(3), 20 * PI, 1e-9);
    EXPECT_NEAR(model->tot_root_layer_surface, 20 * PI, 1e-9);
    // Equals a sleeve between radius 1 and radius 6 around the length of 10: PI × (36 - 1) × 10 =
    // 350 PI.
    EXPECT_NEAR(model->total_root_microbiota_volume.at(3), 350 * PI, 1e-9);
    EXPECT_NEAR(model->max_root_diameter.at(3), 2.0, 1e-12);
    // A carrier without length: nothing, while a layer of volume 0 on a
    // carrier of length gives the carrier's own lateral surface.
    root.length = 0;
    const int shoot = grow(0, 1, 1);
    organ(shoot, OrganType::INTERNODE).length = 3;
    organ(shoot, OrganType::INTERNODE).section_area = PI;
    organ(shoot, OrganType::LAYER).size = 0;
    model->get_total_layer_surface(4);
    model->get_total_root_layer_surface(4);
    EXPECT_NEAR(model->tot_layer_surface, 2 * PI * 1 * 3, 1e-12);
    EXPECT_NEAR(model->get_layer_diameter(at(shoot)), 2.0, 1e-12);
    EXPECT_EQ(model->total_root_layer_surface.at(4), 0.0);
    EXPECT_EQ(model->max_root_diameter.at(4), 0.0);
    EXPECT_NEAR(model->total_root_layer_surface.at(3), 20 * PI, 1e-9);  // earlier step untouched
}

// ------------------------------------------------------------ reports

TEST_F(Structure, SummaryMatchesTheReferenceText) {
    // Allows age 3 although no metamer has it: the summary leaves out ages with no nodes, so no
    // PA3 appears in the expected text.
    topology.max_physiological_age = 3;
    // 12 shoot metamers: the seed, 9 more of age 1 with 3 leaves, 2 of age 2.
    int parent = 0;
    // Nine metamers with 3 leaves, two branches with 1 and the seed's cotyledon make the 30 leaves
    // of the first line.
    for (int pos = 1; pos <= 9; ++pos) parent = grow(parent, 1, pos, 3);
    grow(parent, 2, 1, 1);
    grow(parent, 2, 1, 1);
    int root = 1;
    for (int pos = -2; pos >= -5; --pos) root = grow(root, 1, pos, 0);
    all_functional();
    model->plant_height = 12.3456;
    model->total_biomass = 3.5;
    model->root_depth = -4.25;
    model->root_biomass = 1.25;
    model->internode_length_stats = {4, 2.3456, 1.0, 3.999};
    // The minimum is a whole number and prints as 10000, while the maximum is a real number and
    // prints as 20000.0. The stats keep that difference and the text shows it.
    model->leaf_area_stats = {2, 12.3456, 10000, 20000};
    // Male flowers fill the FLOWER row and female ones the FRUIT row. Masses are rounded to three
    // decimals, lengths and areas to two.
    model->m_flowers_biomass_stats = {1, 0.12345, 0.12345, 0.12345};
    for (StepSeries* s : {&model->above_ground_biomass, &model->internode_biomass, &model->layer_biomass,
                          &model->total_leaf_biomass, &model->below_ground_biomass, &model->root_unit_biomass,
                          &model->root_layer_biomass}) {
        // The nearest double to 2.675 lies slightly below it, so rounding to two decimals gives
        // 2.67. A formatter that rounds the decimal text half up would print 2.68 and fail here.
        s->set(150, 2.675);
    }
    const std::string expected =
        "[t=  150]  SHOOT  nodes=  12  leaves=  30 flowers=   0 height= 12.346 cm width= ND,  biomass=   3.500 g"
        "   |  PA1:10  PA2:2\n"
        "         ROOT   nodes=   5  depth= -4.250 cm  width= ND   root_biomass=   1.250 g   |  PA1:5\n"
        "         INTERNODE length: \t n=4; \t mean=2.35; \t min=1.0; \t max=4.0\n"
        "         ROOT UNIT length: \t n=0; \t mean=0; \t min=0; \t max=0\n"
        "         LEAF area: \t \t n=2; \t mean=12.35; \t min=10000; \t max=20000.0\n"
        "         PETIOLE length: \t n=0; \t mean=0; \t min=0; \t max=0\n"
        "         FLOWER mass: \t n=1; \t mean=0.123; \t min=0.123; \t max=0.123\n"
        "         FRUIT mass: \t n=0; \t mean=0; \t min=0; \t max=0\n"
        "         AGB total=2.67 \t internode=2.67 \t layer=2.67 \t leaf = 2.67\n"
        "         BGB total=2.67 \t root unit=2.67 \t root layer=2.67\n";
    EXPECT_EQ(model->topology_summary(150), expected);
    model->print_topology_summary(150);
    EXPECT_EQ(log.str(), expected);
}

TEST_F(Structure, SummaryOfASmallPlantPadsTheStepAndShowsEmptyLists) {
    // Only seeds and nothing functional: whole-number zeros for empty sums.
    for (Metamer& m : model->metamer_registry) {
        for (OrganState& o : m.all_organs()) o.is_functional = false;
    }
    for (StepSeries* s : {&model->above_ground_biomass, &model->internode_biomass, &model->layer_biomass,
                          &model->total_leaf_biomass, &model->below_ground_biomass, &model->root_unit_biomass,
                          &model->root_layer_biomass}) {
        s->set(7, 0.0);
    }
    const std::string text = model->topology_summary(7);
    EXPECT_EQ(text.substr(0, 9), "[t=    7]");
    // Each series holds 0.0, yet some print as 0 and others as 0.0. Totals taken over functional
    // organs have nothing to add and show a whole 0; internode and leaf biomass also count dead
    // organs, so they stay real numbers.
    EXPECT_NE(text.find("AGB total=0 \t internode=0.0 \t layer=0 \t leaf = 0.0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("BGB total=0 \t root unit=0 \t root layer=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("|  PA1:1\n         ROOT   nodes=   1"), std::string::npos) << text;
}

TEST_F(Structure, PlantStatisticsAndStructureListing) {
    topology.max_physiological_age = 2;
    const int a = grow(0, 1, 1);
    all_functional();
    const auto stats = model->get_plant_statistics();
    // The key order is part of the check. The pair for age 2 is present with zeros although no
    // metamer has that age, whereas the text listing below leaves the empty age out.
    const std::vector<std::string> keys = {"total_biomass", "total_nodes", "total_leaf_area", "living_leaves",
                                           "current_t",     "nodes_p1",    "biomass_p1",      "nodes_p2",
                                           "biomass_p2"};
    EXPECT_EQ(stats.keys(), keys);
    EXPECT_EQ(stats.at("total_nodes"), 3);
    EXPECT_EQ(stats.at("living_leaves"), 2);  // cotyledon and blade
    EXPECT_EQ(stats.at("current_t"), 0);
    EXPECT_EQ(stats.at("nodes_p1"), 3);
    EXPECT_EQ(stats.at("nodes_p2"), 0);
    EXPECT_EQ(stats.at("biomass_p2"), 0);
    const std::string text = model->plant_structure_text();
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the header.
    EXPECT_EQ(text.rfind("\nPlant Structure (Time step 0):\nTotal Nodes: 3\nTotal Biomass: 1.000\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nPhysiological Age 1:\n  Node 0: Metamer(t=0, p=1, pos=0,"), std::string::npos);
    EXPECT_NE(text.find("  Node " + std::to_string(a) + ": "), std::string::npos);
    EXPECT_EQ(text.find("Physiological Age 2"), std::string::npos);
}

// ------------------------------------------------------------ the step

TEST_F(Structure, StepWritesTimingsAndSummaryEveryFiftiethStep) {
    // Step 50 is a reporting step and step 51 is not. The timings must appear in the order the
    // phases run: topology, allocation, metrics. The summary follows the last timing directly.
    model->update_structure(50, 0.1);
    const std::string text = log.str();
    const auto first = text.find("update_topology completed in ");
    const auto second = text.find("allocate_carbon completed in ");
    const auto third = text.find("calculate metrics completed in ");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(text.find("seconds\n[t=   50]  SHOOT"), std::string::npos) << text;
    log.str("");
    model->update_structure(51, 0.1);
    EXPECT_EQ(log.str(), "");
}

// The maintenance-respiration biomass of a step sums that step's leaf and
// developing-fruit biomass, which the step's metrics store before it.
TEST_F(Structure, RespirationBiomassReadsTheLeafAndFlowerBiomassOfItsOwnStep) {
    for (OrganType type : ALL_ORGAN_TYPES) allometry.get_params(type).tu_o = 1000000;
    grow(0, 1, 1, 1, 1);
    double previous_leaf = model->leaf_biomass;
    double previous_flower = 0.0;
    for (int t = 1; t <= 4; ++t) {
        model->update_structure(t, 0.1);
        const double flower = model->f_flower_biomass.value_or(0.0);
        ASSERT_NE(model->leaf_biomass, previous_leaf) << "step " << t;  // so that an old value would show
        // The flower is compared only from step 2 on, since step 1 may leave it at the 0.0 it
        // began with: a flower younger than age 1 receives nothing.
        if (t > 1) {
            ASSERT_NE(flower, previous_flower) << "step " << t;
        }
        EXPECT_DOUBLE_EQ(model->respiration_maintenance_biomass.at(t),
                         model->leaf_biomass + model->root_biomass + flower)
            << "step " << t;
        previous_leaf = model->leaf_biomass;
        previous_flower = flower;
    }
}

// Past 1e15 in all, the layers' total is capped (and reported) at every
// further metamer, and the redistribution shares the capped total.
TEST_F(Structure, TotalLayerBiomassIsCappedBeforeItIsShared) {
    constexpr int LAYERS = 100'001;  // of 1e10 each: 1e15 is passed at the last one
    for (int k = 0; k < LAYERS + 1; ++k) {
        MetamerSpec spec;
        spec.n_leaves = 0;
        spec.position_on_axis = 1;
        model->add_metamer(0, Metamer(spec));  // all on the seed: leaves above stay cheap to count
    }
    int id = 0;
    for (Metamer& m : model->metamer_registry) {
        for (OrganState& layer : m.organs(OrganType::LAYER)) {
            layer.is_functional = true;
            layer.biomass = id == 0 ? 0.0 : 1e10;
        }
        ++id;
    }
    // After 100,000 full layers the sum is exactly 1e15 and passes. The next one brings it to
    // 1.00001e15, which is reported and cut back to 1e15; the last one exceeds it again by the
    // same amount, hence two identical lines.
    model->redistribute_layer_biomass(0.0);
    // Metamer LAYERS (1.00001e15) and the one after it (1e15 + 1e10) each pass it.
    EXPECT_EQ(log.str(),
              "Warning: Total layer biomass overflow detected: 1000010000000000.0\n"
              "Warning: Total layer biomass overflow detected: 1000010000000000.0\n");
    const double internodes = 1 + LAYERS + 1;  // the seed's and one per metamer
    // 1e15 / 100003 is about 9.9997e9, just under the cap of 1e10 for a single layer, so no third
    // warning appears.
    EXPECT_DOUBLE_EQ(model->get_metamer(5).organs(OrganType::LAYER)[0].biomass, 1e15 / internodes);
}

TEST_F(Structure, FirstStepFillsTheSkippedHistoryWithZeros) {
    // Starting at step 25 must leave the histories indexed by step: entry 0 is the starting
    // biomass, entries 1 to 24 are filled with 0 and entry 25 is the real value. The following
    // step then appends a single entry.
    model->update_structure(25, 0.0);
    ASSERT_EQ(model->biomass_history.size(), 26u);
    ASSERT_EQ(model->total_leaf_area_history.size(), 26u);
    EXPECT_EQ(model->biomass_history[0], 1.0);
    for (int t = 1; t < 25; ++t) EXPECT_EQ(model->biomass_history[static_cast<std::size_t>(t)], 0.0);
    EXPECT_EQ(model->biomass_history[25], model->total_biomass);
    EXPECT_EQ(model->total_leaf_area_history[25], model->total_leaf_area);
    model->update_structure(26, 0.0);
    EXPECT_EQ(model->biomass_history.size(), 27u);
    EXPECT_EQ(model->total_leaf_area_history.size(), 27u);
}

TEST_F(Structure, RatiosOfTheStepGuardTheirDivisors) {
    for (OrganType type : ALL_ORGAN_TYPES) allometry.get_params(type).tu_o = 1000000;
    grow(1, 1, -2, 0);
    model->update_structure(3, 0.2);
    // No shoot metamer beyond the seed: the seed's internode is the only one.
    const double agb = model->above_ground_biomass.at(3);
    // This and the later assertions require positive divisors, so the comparisons below test the
    // actual quotients and not the value used when a divisor is 0.
    ASSERT_GT(agb, 0.0);
    EXPECT_DOUBLE_EQ(model->BGB_to_AGB_ratio.at(3), model->below_ground_biomass.at(3) / agb);
    const double internodes = model->number_functional_internodes.at(3);
    const double roots = model->number_functional_root_units.at(3);
    ASSERT_GT(roots, 0.0);
    EXPECT_DOUBLE_EQ(model->functional_leaves_per_root_units.at(3), model->number_functional_leaves.at(3) / roots);
    ASSERT_GT(internodes, 0.0);
    EXPECT_DOUBLE_EQ(model->functional_root_units_per_internodes.at(3), roots / internodes);
    EXPECT_DOUBLE_EQ(model->functional_leaves_per_internodes.at(3), model->number_functional_leaves.at(3) / internodes);
    const double root_surface = model->total_root_layer_surface.at(3);
    ASSERT_GT(root_surface, 0.0);
    EXPECT_DOUBLE_EQ(model->functional_leafarea_per_rootlayersurf.at(3), model->total_leaf_area / root_surface);
}

TEST_F(Structure, LayerSurfaceRatiosStartAfterStep200) {
    for (OrganType type : ALL_ORGAN_TYPES) allometry.get_params(type).tu_o = 1000000;
    const int a = grow(0, 1, 1);
    all_functional();
    organ(a, OrganType::INTERNODE).biomass = 1.0;
    // The limit is exclusive: step 200 still records 0.0 and step 201 is the first with a real
    // ratio. The surface is asserted positive at both steps, so the zero at 200 comes from the
    // step number and not from a missing surface.
    for (int t : {200, 201}) {
        model->update_structure(t, 0.5);
        ASSERT_GT(model->total_layer_surface.at(t), 0.0) << "step " << t;
    }
    EXPECT_EQ(model->functional_leaves_per_layersurf.at(200), 0.0);
    EXPECT_EQ(model->functional_leafarea_per_layersurf.at(200), 0.0);
    EXPECT_DOUBLE_EQ(model->functional_leafarea_per_layersurf.at(201),
                     model->total_leaf_area / model->total_layer_surface.at(201));
    EXPECT_DOUBLE_EQ(model->functional_leaves_per_layersurf.at(201),
                     model->number_functional_leaves.at(201) / model->total_layer_surface.at(201));
}

TEST_F(Structure, WaterViewReportsLeafAreaAndHeight) {
    const int a = grow(0, 1, 1, 2);
    all_functional();
    organ(a, OrganType::BLADE).size = 3.0;
    organ(a, OrganType::BLADE, 1).size = 4.0;
    organ(0, OrganType::COTYLEDON).size = 0.5;
    model->plant_height = 7.5;
    const TopologyWaterView view(*model);
    const PlantTopologyView& water = view;
    // 3.0 + 4.0 + 0.5: unlike the per-leaf metrics, the view's area includes the second blade and
    // the cotyledon.
    EXPECT_EQ(water.total_leaf_area(), 7.5);
    EXPECT_EQ(water.plant_height(), 7.5);
    // No step has run yet, so the increment is absent rather than 0.
    EXPECT_FALSE(water.root_biomass_increment().has_value());
}

// ------------------------------------------------------------ a run

TEST(StructureRun, ThreeHundredStepsConserveMassAndFillEveryMeasure) {
    DefaultPlant plant;
    PlantTopologyModel& model = plant.model;
    std::ostringstream sink;
    model.out = &sink;
    const auto held = [&] {
        double sum = 0.0;
        for (const Metamer& m : model.metamer_registry) {
            for (const OrganState& o : m.all_organs()) sum += o.biomass;
        }
        return sum;
    };
    double allocated = 0.0;
    const double start = held();
    for (int t = 1; t <= 300; ++t) {
        // Carbon cycles from 0.002 to 0.014 over seven steps, so the balance is tested with a
        // changing supply.
        const double carbon = 0.002 * (1 + (t % 7));
        const double before = held();
        model.update_structure(t, carbon);
        // Growth, ageing and the layer redistribution all happen inside the step, yet the biomass
        // held by organs may change only by what was allocated.
        EXPECT_NEAR(held() - before, model.allocated_biomass, 1e-12) << "step " << t;
        EXPECT_LE(model.allocated_biomass, carbon / PlantTopologyModel::CARBON_PER_BIOMASS + 1e-15) << "step " << t;
        allocated += model.allocated_biomass;
        // An extra demand calculation between steps must not move any biomass. The per-step check
        // would miss that, since it starts from a fresh sum, but the comparison with the start
        // after the loop catches it.
        model.calculate_organ_demands(t);
    }
    EXPECT_GT(allocated, 0.1);
    // Looser than the limit within a step, because rounding adds up over 300 steps.
    EXPECT_NEAR(held() - start, allocated, 1e-9);
    EXPECT_EQ(model.above_ground_biomass.size(), 300u);
    EXPECT_EQ(model.BGB_to_AGB_ratio.size(), 300u);
    EXPECT_GT(model.plant_height, 0.0);
    EXPECT_GT(model.max_height_plant.at(300), 0.0);  // coordinates follow the growth
    EXPECT_LT(model.max_depth_roots.at(300), 0.0);
    // One more than the 300 step series above, because the history also holds the starting value
    // at index 0.
    EXPECT_EQ(model.biomass_history.size(), 301u);
    EXPECT_NE(sink.str().find("[t=  300]"), std::string::npos);
}

}  // namespace
}  // namespace sylvara
