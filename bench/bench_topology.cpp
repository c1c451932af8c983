// Growing a synthetic plant to 20,000 metamers, and one step of a plant of
// that size: the growth loop, the organ allometry and the strategy's sink
// strengths and expansion factors of every organ type of every metamer.
// Also the memory of the per-organ histories of a 120-day hourly run with
// 2,000 measured organs, and one full structure step of a large plant.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <sstream>
#include <vector>

#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/topology/topology_model.h"
#include "src/parameters/parameters.h"

namespace sylvara {
namespace {

constexpr int TARGET = 20000;

// Every tip extends each step up to position 60; every fourth shoot and
// every fifth root metamer of ages 1 and 2 starts one lateral axis.
class SyntheticStrategy : public DevelopmentStrategy {
public:
    using DevelopmentStrategy::DevelopmentStrategy;
    bool growing = true;

    std::string_view get_development_stage(int) const override { return "VS"; }
    bool should_extend_main_axis(int, const Metamer& m) override {
        return growing && m.position_on_axis < 60 && m.position_on_axis > -60;
    }
    bool should_add_lateral_branches(int, const Metamer& m) override {
        if (!growing || m.physiological_age > 2) return false;
        return m.position_on_axis > 0 ? m.position_on_axis % 4 == 0 : m.position_on_axis % 5 == 0;
    }
    int has_axillary_stem(int, int, int) override { return 1; }
    FlowerCount get_flower_count(int, int age, int position) override {
        return position > 0 && age == 2 && position % 3 == 0 ? FlowerCount{1, 0} : FlowerCount{};
    }
    AxisAngles define_axillary_axis_angles(int, const Metamer& parent, int branch) override {
        return {parent.axillary_stem_angles.azimut + 35.0 * (branch + 1), parent.axillary_stem_angles.theta};
    }
};

struct Plant {
    std::vector<double> cum;
    StageList stages{{0, "VS"}};
    std::vector<double> heat;
    std::vector<std::pair<std::int64_t, std::int64_t>> years{{0, 0}};
    TopologyParameters topology;
    AllometryParameters allometry;
    std::unique_ptr<SyntheticStrategy> strategy;
    std::unique_ptr<PlantTopologyModel> model;

    Plant() : cum(100000), heat(100000, 0.01) {
        for (std::size_t t = 0; t < cum.size(); ++t) cum[t] = 0.5 * static_cast<double>(t);
        for (OrganType type : ALL_ORGAN_TYPES) allometry.get_params(type).a_a = 0.1;
        topology.reiteration_activity = {{1, false}};
        topology.max_physiological_age = 3;
        DevelopmentView view;
        view.cumulative_mptu = &cum;
        view.stages_reached = &stages;
        view.thermal_cost_heat_stress = &heat;
        view.years_reached = &years;
        strategy = std::make_unique<SyntheticStrategy>(topology, view, &allometry);
        model = std::make_unique<PlantTopologyModel>(topology, allometry, cum, *strategy, stages, 0.003);
    }

    // One step of what runs per metamer: growth, allometry, sink queries.
    double step(std::vector<double>& factors) {
        model->t += 1;
        model->update_topology();
        model->update_all_organ_allometry();
        double sum = 0.0;
        for (const Metamer& m : model->metamer_registry) {
            for (OrganType type : ALL_ORGAN_TYPES) {
                sum += strategy->sink_strength_and_expansion(model->t, m, type, factors);
                for (double f : factors) sum += f;
            }
        }
        return sum;
    }
};

void BM_GrowTo20000Metamers(benchmark::State& state) {
    std::vector<double> factors;
    long long steps = 0;
    double bytes_per_metamer = 0.0;
    for (auto _ : state) {
        Plant plant;
        // Heap in use by the plant itself: grown minus seeded, malloc's own
        // overhead included.
        const auto before = mallinfo2().uordblks;
        long long n = 0;
        while (plant.model->node_counter < TARGET) {
            plant.model->t += 1;
            plant.model->update_topology();
            ++n;
        }
        const auto after = mallinfo2().uordblks;
        bytes_per_metamer = static_cast<double>(after - before) / (plant.model->node_counter - 2);
        steps = n;
        benchmark::DoNotOptimize(plant.model->node_counter);
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["heap_bytes_per_metamer"] = bytes_per_metamer;
    state.counters["bytes_per_metamer_struct"] = static_cast<double>(sizeof(Metamer));
}
BENCHMARK(BM_GrowTo20000Metamers)->Unit(benchmark::kMillisecond);

void BM_StepOfA20000MetamerPlant(benchmark::State& state) {
    Plant plant;
    std::vector<double> factors;
    while (plant.model->node_counter < TARGET) plant.model->update_topology(), plant.model->t += 1;
    plant.strategy->growing = false;
    const int metamers = plant.model->node_counter;
    for (auto _ : state) benchmark::DoNotOptimize(plant.step(factors));
    state.counters["metamers"] = metamers;
}
BENCHMARK(BM_StepOfA20000MetamerPlant)->Unit(benchmark::kMicrosecond);

void BM_GrowthLoopOnlyOfA20000MetamerPlant(benchmark::State& state) {
    Plant plant;
    while (plant.model->node_counter < TARGET) plant.model->update_topology(), plant.model->t += 1;
    plant.strategy->growing = false;
    for (auto _ : state) {
        plant.model->t += 1;
        plant.model->update_topology();
    }
    state.counters["metamers"] = plant.model->node_counter;
}
BENCHMARK(BM_GrowthLoopOnlyOfA20000MetamerPlant)->Unit(benchmark::kMicrosecond);

// 120 days on the hourly grid.
constexpr int RUN_STEPS = 120 * 24 + 1;

// Heap taken by the organ histories (the seven per-organ series) of a run
// of RUN_STEPS steps on a plant whose `metamers` shoot metamers are all
// there from the first step, each with `leaves` blades and an internode.
// The seed's cotyledon and internode are measured too.
void organ_history_run(benchmark::State& state, int metamers, int leaves) {
    double megabytes = 0.0;
    double pairs = 0.0;
    double organs = 0.0;
    for (auto _ : state) {
        Plant plant;
        PlantTopologyModel& model = *plant.model;
        int parent = 0;
        for (int i = 0; i < metamers; ++i) {
            MetamerSpec spec;
            spec.position_on_axis = i + 1;
            spec.n_leaves = leaves;
            parent = model.add_metamer(parent, Metamer(spec));
        }
        for (Metamer& m : model.metamer_registry) {
            for (OrganState& o : m.all_organs()) {
                o.is_functional = true;
                o.size = o.length = o.section_area = o.biomass = 1.0;
            }
        }
        const auto before = mallinfo2().uordblks;
        for (int t = 1; t <= RUN_STEPS; ++t) {
            model.get_individual_leaves_area(t);
            model.get_individual_leaf_biomass(t);
            model.get_individual_female_flowers(t);
            model.get_individual_male_flowers(t);
            model.get_individual_internode_dimensions(t);
        }
        const auto after = mallinfo2().uordblks;
        megabytes = static_cast<double>(after - before) / (1024.0 * 1024.0);
        pairs = static_cast<double>(model.leaves_area.pair_count() + model.leaves_biomass.pair_count() +
                                    model.female_flowers.pair_count() + model.male_flowers.pair_count() +
                                    model.internodes_length.pair_count() + model.internodes_diameter.pair_count() +
                                    model.internodes_relative_dimension.pair_count());
        organs = static_cast<double>(model.leaves_area.size() + model.internodes_length.size());
    }
    state.counters["measured_organs"] = organs;
    state.counters["steps"] = RUN_STEPS;
    state.counters["pairs"] = pairs;
    state.counters["heap_MB"] = megabytes;
}

// 1,000 metamers with a leaf and an internode each: 2,000 organs.
void BM_OrganHistories120DaysHourly_1000LeavesAnd1000Internodes(benchmark::State& state) {
    organ_history_run(state, 999, 1);
}
BENCHMARK(BM_OrganHistories120DaysHourly_1000LeavesAnd1000Internodes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The costliest 2,000 organs: internodes, which keep three series each.
void BM_OrganHistories120DaysHourly_2000Internodes(benchmark::State& state) {
    organ_history_run(state, 1999, 0);
}
BENCHMARK(BM_OrganHistories120DaysHourly_2000Internodes)->Unit(benchmark::kMillisecond)->Iterations(1);

// One update_structure step of a plant grown to 20,000 metamers: growth
// loop, demands, allocation, allometry, coordinates and every measure.
void BM_StructureStepOfA20000MetamerPlant(benchmark::State& state) {
    Plant plant;
    std::ostringstream sink;
    plant.model->out = &sink;
    while (plant.model->node_counter < TARGET) plant.model->update_topology(), plant.model->t += 1;
    plant.strategy->growing = false;
    int t = plant.model->t;
    for (auto _ : state) {
        // Steps off the 50-step grid skip the summary.
        if (++t % 50 == 0) ++t;
        plant.model->update_structure(t, 0.5);
        plant.model->calculate_organ_demands(t);
    }
    state.counters["metamers"] = plant.model->node_counter;
}
BENCHMARK(BM_StructureStepOfA20000MetamerPlant)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sylvara

BENCHMARK_MAIN();
