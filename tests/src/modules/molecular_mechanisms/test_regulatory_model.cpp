// The plant's regulatory model: configuration, the global network's set-up,
// merges and carried state, the drought, root-elongation and immune-defence
// pathways, and the network state files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/workbook/workbook_writer.h"
#include "signalling_test_support.h"
#include "tests/support/error_of.h"

namespace {

using namespace signalling_test;
using sylvara::RegulatoryModel;
using test_support::error_of;

// Whether the call ran the global network.
template <class F>
bool ran(RegulatoryModel& model, F&& call) {
    if (model.rsa_analysis) model.rsa_analysis->result_states_list().clear();
    call();
    return model.rsa_analysis && !model.rsa_analysis->result_states_list().empty();
}

class Regulatory : public SignallingTest {};

TEST_F(Regulatory, AnEmptyConfigurationHasNoNetworksAndDefaultFlags) {
    RegulatoryModel model(Value(Value::Map{}));
    EXPECT_FALSE(model.rsa_analysis);
    EXPECT_FALSE(model.rsa_analysis_root_elongation);
    EXPECT_TRUE(model.agents_config.empty());
    EXPECT_FALSE(model.state.stomatal_closure || model.state.ros_production || model.state.ABA_production);
    // No network to write: nothing happens.
    model.track_regulatory_network_states(1, folder);
    EXPECT_FALSE(fs::exists(folder / "rsa_results"));
}

TEST_F(Regulatory, MalformedConfigurationsAreRefusedByKey) {
    const struct {
        const char* yaml;
        const char* names;
    } cases[] = {
        {"[1, 2]", "must be a mapping"},
        {"{regulatory_networks: [a]}", "'regulatory_networks'"},
        {"{biotic_agents: {X: {trigger_species: p}}}", "'biotic_agents.X.trigger_species'"},
        {"{priming_agents: {X: {SA_threshold: high}}}", "'priming_agents.X.SA_threshold'"},
        {"{biotic_agents: {X: {pathway: 3}}}", "'biotic_agents.X.pathway'"},
        {"{biotic_agents: {X: {output_checks: {ros_production: RBOH}}}}",
         "'biotic_agents.X.output_checks.ros_production'"},
        {"{regulatory_networks: {root_elongation: {initial_states: x.xlsx}}}",
         "'regulatory_networks.root_elongation.sbml_file'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        try {
            RegulatoryModel model(platform::parse_yaml(c.yaml), "'reg.yml'");
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.names), std::string::npos) << message;
            if (std::string(c.yaml) != "[1, 2]") {
                EXPECT_NE(message.find("'reg.yml'"), std::string::npos) << message;
            }
        }
    }
}

// A priming agent replaces a biotic agent of the same name; the global
// network's file comes from immune_system when both entries give one.
TEST_F(Regulatory, AgentsAndTheGlobalNetworkFile) {
    RegulatoryModel model(platform::parse_yaml(
        "{biotic_agents: {A: {trigger_species: [a]}, B: {trigger_species: [b]}}, priming_agents: {B: "
        "{trigger_species: [p]}, C: {}}, regulatory_networks: {immune_system: {sbml_file: immune.xml}, "
        "Drought_tolerance_pathway: {sbml_file: drought.xml}}}"));
    EXPECT_EQ(model.agents_config.keys(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(*model.agents_config.at("B").trigger_species, std::vector<std::string>{"p"});
    EXPECT_EQ(model.global_rsa_sbml, "immune.xml");
    ASSERT_TRUE(model.rsa_analysis);
    // An empty entry is not configured.
    EXPECT_EQ(model.agent("C"), nullptr);
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.compute_immune_defense("C", 1, 0, 0, 0); }),
              "Unknown biotic agent: C. Available agents: ['A', 'B', 'C']");

    RegulatoryModel drought_only(
        platform::parse_yaml("{regulatory_networks: {Drought_tolerance_pathway: {sbml_file: drought.xml}}}"));
    EXPECT_EQ(drought_only.global_rsa_sbml, "drought.xml");
    EXPECT_FALSE(drought_only.hormone_crosstalk_WS);
}

// Drought: the trigger follows the stress with one step of memory; the ABA
// input switches on only under stress above the threshold and off only
// without stress at or below it.
TEST_F(Regulatory, DroughtHysteresis) {
    const struct {
        bool stress;
        double aba;
        bool runs;
        int W, A, J;
        bool closure, production;
    } steps[] = {
        {false, 4e-6, false, 0, 0, 0, false, false},  // sets the network up, runs nothing
        {true, 4e-6, true, 1, 0, 0, false, true},     // enters stress below the threshold
        {true, 1e-5, false, 1, 0, 0, false, true},    // at the threshold is not above it
        {true, 2e-5, true, 1, 1, 1, true, true},      // above it: crosstalk and ABA on, one run
        {true, 2e-5, false, 1, 1, 1, true, true},     // same inputs: nothing runs
        {false, 2e-5, true, 0, 1, 1, true, false},    // leaves stress, ABA still above: input stays on
        {false, 1e-5, true, 0, 0, 0, false, false},   // at the threshold without stress: off
        {false, 1e-5, false, 0, 0, 0, false, false},
    };
    RegulatoryModel model(drought_config());
    int index = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(index++);
        std::array<bool, 5> flags{};
        EXPECT_EQ(ran(model, [&] { flags = model.compute_drought_tolerance_pathway(s.stress, s.aba); }), s.runs);
        EXPECT_EQ(model.initial_value_of("W"), s.W);
        EXPECT_EQ(model.initial_value_of("A"), s.A);
        EXPECT_EQ(model.initial_value_of("J"), s.J);
        EXPECT_EQ(model.state.water_stress, s.stress);
        EXPECT_EQ(model.state.stomatal_closure, s.closure);
        EXPECT_EQ(model.state.ABA_production, s.production);
        EXPECT_EQ(flags[0], s.production);
        EXPECT_EQ(flags[2], s.closure);
    }
    EXPECT_EQ(model._initiated_agents, std::vector<std::string>{"water_stress"});
}

TEST_F(Regulatory, EnteringStressAboveTheThresholdSetsEveryInputBeforeOneRun) {
    RegulatoryModel model(drought_config());
    EXPECT_TRUE(ran(model, [&] { model.compute_drought_tolerance_pathway(true, 5e-5); }));
    EXPECT_EQ(model._continuity_base.at("W"), 1);
    EXPECT_EQ(model._continuity_base.at("A"), 1);
    EXPECT_EQ(model._continuity_base.at("J"), 1);
    EXPECT_TRUE(model.state.stomatal_closure);
    EXPECT_TRUE(model.state.ABA_production);
    // The final state is carried into the initial values.
    EXPECT_EQ(model.initial_value_of("Y"), 1);
}

// Without an immune_system entry the drought pathway switches no crosstalk
// hormone.
TEST_F(Regulatory, ADroughtOnlyConfigurationHasNoCrosstalk) {
    Value config = drought_config();
    Value& networks = config.as_map().at("regulatory_networks");
    networks.as_map().erase("immune_system");
    networks.as_map().at("Drought_tolerance_pathway").as_map().insert_or_assign("sbml_file", Value("net.xml"));
    RegulatoryModel model(config);
    model.compute_drought_tolerance_pathway(true, 5e-5);
    EXPECT_EQ(model.initial_value_of("A"), 1);
    EXPECT_EQ(model.initial_value_of("J"), 0);
}

TEST_F(Regulatory, DroughtFailuresNameTheKeyOrSpecies) {
    RegulatoryModel none(Value(Value::Map{}));
    EXPECT_NE(error_of<platform::KeyError>([&] {
                  none.compute_drought_tolerance_pathway(true, 0);
              }).find("Drought_tolerance_pathway"),
              std::string::npos);
    Value config = drought_config();
    config.as_map().at("regulatory_networks").as_map().at("Drought_tolerance_pathway").as_map().erase("ABA_threshold");
    RegulatoryModel no_threshold(config);
    EXPECT_NE(error_of<platform::KeyError>([&] {
                  no_threshold.compute_drought_tolerance_pathway(true, 0);
              }).find("ABA_threshold"),
              std::string::npos);
    Value unknown = drought_config();
    unknown.as_map()
        .at("regulatory_networks")
        .as_map()
        .at("Drought_tolerance_pathway")
        .as_map()
        .insert_or_assign("trigger_species", platform::parse_yaml("[W, Nope]"));
    RegulatoryModel bad_species(unknown);
    EXPECT_NE(
        error_of<platform::ValueError>([&] { bad_species.compute_drought_tolerance_pathway(true, 0); }).find("'Nope'"),
        std::string::npos);
    // The species set before the failure keeps its value.
    EXPECT_EQ(bad_species.initial_value_of("W"), 1);
}

// Output checks: a species counts when a bound of its results is not 0;
// a missing species or an empty list gives false; unknown fields are ignored.
TEST_F(Regulatory, OutputChecksSetTheNamedFields) {
    RegulatoryModel model(Value(Value::Map{}));
    morvex::RSAResults results;
    results.insert_or_assign("off", std::array<double, 2>{0.0, 0.0});
    results.insert_or_assign("half", std::array<double, 2>{0.0, 0.5});
    const auto field = [](const char* name) {
        const auto& names = sylvara::regulatory_state_field_names();
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    model.state.PR_gene_activation = true;
    model._update_regulatory_state_from_results(results, {{field("stomatal_closure"), {"off"}},
                                                          {field("ros_production"), {"off", "half"}},
                                                          {field("SA_production"), {"missing"}},
                                                          {field("PR_gene_activation"), {}},
                                                          {field("pathogen_duration_presence"), {"half"}}});
    EXPECT_FALSE(model.state.stomatal_closure);
    EXPECT_TRUE(model.state.ros_production);
    EXPECT_FALSE(model.state.SA_production);
    EXPECT_FALSE(model.state.PR_gene_activation);
    EXPECT_EQ(model.state.pathogen_duration_presence, 1);
}

// A merge raises species from 0 to 1 where the workbook says 1, never
// lowers one, ignores other levels, unknown ids and empty rows, and cuts a
// fraction toward zero.
TEST_F(Regulatory, MergingAnAgentsWorkbookOnlyRaisesFromZeroToOne) {
    RegulatoryModel model(drought_config());
    model.compute_drought_tolerance_pathway(false, 0.0);  // sets the network up from ws.xlsx
    model._set_rsa_initial_value("X", 1);
    model._set_rsa_initial_value("Y", 2);
    platform::Table table = platform::Table::with_columns({"Id", "Initial Level"});
    const auto row = [&](platform::Cell id, platform::Cell level) { table.add_row({id, level}); };
    row(platform::Cell::text("W"), platform::Cell::real(1.7));   // 0 -> 1, cut toward zero
    row(platform::Cell::text("X"), platform::Cell::integer(0));  // 1 stays 1
    row(platform::Cell::text("Y"), platform::Cell::integer(1));  // 2 stays 2
    row(platform::Cell::text("A"), platform::Cell::integer(2));  // a level other than 1
    row(platform::Cell::text("nobody"), platform::Cell::integer(1));
    row(platform::Cell(), platform::Cell::integer(1));
    row(platform::Cell::text("J"), platform::Cell());
    platform::write_workbook(folder / "agent.xlsx", "Sheet1", table);
    model._merge_initial_states("agent.xlsx");
    EXPECT_EQ(model.initial_value_of("W"), 1);
    EXPECT_EQ(model.initial_value_of("X"), 1);
    EXPECT_EQ(model.initial_value_of("Y"), 2);
    EXPECT_EQ(model.initial_value_of("A"), 0);
    EXPECT_EQ(model.initial_value_of("J"), 0);
    // Each species stays once in the dense initial values, at its value.
    const auto& species = model.rsa_analysis->species();
    ASSERT_EQ(model.rsa_analysis->initial_values().size(), species.size());
    for (std::size_t i = 0; i < species.size(); ++i)
        EXPECT_EQ(model.rsa_analysis->initial_values()[i], species.item_at(i).second.initial_value());
}

// The merged workbook is found by a path join, also without a trailing
// separator on the folder.
TEST_F(Regulatory, TheMergedWorkbookIsFoundByAPathJoin) {
    Value config = drought_config();
    config.as_map().insert_or_assign("regulatory_network_path", Value(folder.string()));
    plant_networks::write_initial_levels(folder / "agent.xlsx", {{"X", 1}});
    RegulatoryModel model(config);
    model.compute_drought_tolerance_pathway(false, 0.0);
    model._merge_initial_states("agent.xlsx");
    EXPECT_EQ(model.initial_value_of("X"), 1);
}

// A merged workbook, like the one that sets the network up, is a file of
// the network folder: a name with a folder part is refused, before the run
// too, and nothing is merged.
TEST_F(Regulatory, AMergedWorkbookNameHasNoFolderPart) {
    fs::create_directories(folder / "sub");
    plant_networks::write_initial_levels(folder / "sub" / "agent.xlsx", {{"X", 1}});
    const std::string names[] = {"sub/agent.xlsx", "../" + folder.filename().string() + "/sub/agent.xlsx",
                                 (folder / "sub" / "agent.xlsx").string()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        RegulatoryModel model(drought_config(", biotic_agents: {Blight: {initial_states: '" + name +
                                             "', trigger_species: [W]}}"));
        const std::string before_run =
            error_of<platform::ValueError>([&] { model.check_agents_for_run({"water_stress", "Blight"}); });
        EXPECT_NE(before_run.find("'" + name + "'"), std::string::npos) << before_run;
        model.compute_drought_tolerance_pathway(false, 0.0);  // sets the network up from ws.xlsx
        const std::string message = error_of<platform::ValueError>([&] { model._merge_initial_states(name); });
        EXPECT_NE(message.find("'" + name + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("plain file name"), std::string::npos) << message;
        EXPECT_EQ(model.initial_value_of("X"), 0);
    }
}

TEST_F(Regulatory, RootElongationFollowsWaterStressAndABA) {
    plant_networks::write_qual_network(folder / "root.xml", plant_networks::root_elongation_network());
    plant_networks::LevelRows rows;
    for (const auto& s : plant_networks::root_elongation_network().species) rows.emplace_back(s.id, 0);
    plant_networks::write_initial_levels(folder / "root.xlsx", rows);
    RegulatoryModel model(platform::parse_yaml(
        "{regulatory_network_path: '" + folder.string() +
        "', regulatory_networks: {root_elongation: {sbml_file: root.xml, initial_states: root.xlsx, "
        "trigger_species: [Water_deficit_e], ABA_threshold: 1.0e-05, output_checks: {ABA_production: [NCED_r], "
        "root_elongation: [Root_elongation_r]}}}}"));
    const struct {
        int stress;
        double aba;
        bool production, elongation;
    } cases[] = {
        {1, 1e-5, true, false},                          // at the threshold: production only, the flag keeps its value
        {1, 2e-5, true, true},                           // above it: the second run elongates the root
        {0, 2e-5, false, false},                         // no stress: no production, no elongation
        {1, 2e-5, true, true},   {1, 1e-5, true, true},  // keeps the earlier value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stress) + " " + std::to_string(c.aba));
        EXPECT_EQ(model.compute_root_elongation(c.stress, c.aba), c.elongation);
        EXPECT_EQ(model.state.ABA_production, c.production);
        EXPECT_EQ(model.state.root_elongation, c.elongation);
    }
    // The network keeps no state: the ABA species is reset at every call.
    EXPECT_EQ(model.rsa_analysis_root_elongation->species().at("M_aba_c").initial_value(), 0);
}

// ---------------------------------------------------------------------------
// Immune defence on the bundled global network

TEST_F(Regulatory, TheBundledConfigurationServesEveryAgent) {
    const auto model = bundled_regulatory();
    ASSERT_TRUE(model->rsa_analysis_root_elongation);
    std::vector<std::string> agents = {"water_stress"};
    for (const auto& item : model->agents_config) agents.push_back(item.first);
    EXPECT_NO_THROW(model->check_agents_for_run(agents));
    EXPECT_EQ(error_of<platform::ValueError>([&] { model->check_agents_for_run({"Nematode"}); }),
              "Unknown biotic agent: Nematode. Available agents: ['Bacterial biotroph pathogen', 'Bacterial "
              "necrotroph pathogen', 'Fungal necrotroph pathogen', 'BABA', 'MeJA']");
}

// Which agent sets the network up depends on the run's timings, so a
// workbook that would fail the set-up is refused before the run whatever
// its place in the list.
TEST_F(Regulatory, ALaterAgentsWorkbookMustAlsoSetTheNetworkUp) {
    fs::copy("data/Zazed_Ezez/regulatory_networks", folder / "networks");
    plant_networks::write_initial_levels(folder / "networks" / "initial_states_bacterial_necrotroph.xlsx",
                                         {{"WAK1_pm", 2}});
    Value config = platform::load_yaml_file(BUNDLED_REGULATORY);
    config.as_map().insert_or_assign("regulatory_network_path", Value((folder / "networks").string() + "/"));
    const RegulatoryModel model(config, "'reg.yml'");
    for (const std::vector<std::string>& agents : {std::vector<std::string>{"Bacterial necrotroph pathogen"},
                                                   std::vector<std::string>{"BABA", "Bacterial necrotroph pathogen"}}) {
        SCOPED_TRACE(agents.size());
        EXPECT_NE(error_of<platform::ValueError>([&] { model.check_agents_for_run(agents); })
                      .find("initial_states_bacterial_necrotroph.xlsx"),
                  std::string::npos);
    }
    // After the drought pathway, which always comes first, it is only merged.
    EXPECT_NO_THROW(model.check_agents_for_run({"water_stress", "BABA", "Bacterial necrotroph pathogen"}));
}

// An agent of pathway "SA" or "JA" reads its hormone species after every
// call, so a network without it is refused before the run, not at the
// infection step.
TEST_F(Regulatory, APathwaysHormoneSpeciesIsCheckedBeforeTheRun) {
    const struct {
        const char* pathway;
        const char* species;  // read by the call; none for the others
    } cases[] = {{"SA", "M_salc_pl"}, {"JA", "M_ja_x"}, {"ET", nullptr}, {"none", nullptr}, {"[SA, JA]", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pathway);
        const std::string agent =
            "{initial_states: ws.xlsx, trigger_species: [W], pathway: " + std::string(c.pathway) + "}";
        RegulatoryModel model(drought_config(", biotic_agents: {Blight: " + agent + "}"));
        if (c.species) {
            const std::string message =
                error_of<platform::ValueError>([&] { model.check_agents_for_run({"Blight"}); });
            EXPECT_NE(message.find(std::string("'") + c.species + "'"), std::string::npos) << message;
            EXPECT_NE(message.find("'Blight'"), std::string::npos) << message;
        } else {
            EXPECT_NO_THROW(model.check_agents_for_run({"Blight"}));
            EXPECT_NO_THROW(model.compute_immune_defense("Blight", 1.0, 0.0, 0.0, 0.0));
        }
    }
}

TEST_F(Regulatory, HormoneSpeciesFollowTheirThresholdsAndProductionFlags) {
    const auto model = bundled_regulatory();
    const std::string agent = "Bacterial biotroph pathogen";  // pathway SA, threshold 1e-05
    const double load = 100.1;
    // First call: sets the network up, triggers on, PRR -> SA production.
    EXPECT_TRUE(ran(*model, [&] { model->compute_immune_defense(agent, load, 0.0, 0.0, 0.0); }));
    EXPECT_EQ(model->state.trigger_species.at(agent).at("p_flg22_e"), 1);
    EXPECT_TRUE(model->state.SA_production);
    EXPECT_TRUE(model->state.ros_production);
    EXPECT_EQ(model->initial_value_of("M_salc_pl"), 0);
    EXPECT_TRUE(model->rsa_results_immune_sys.contains(agent));

    const struct {
        double SA;
        bool production;  // SA_production before the call
        bool runs;
        int species;
    } calls[] = {
        {2e-5, true, true, 1},    // above the threshold with production: on
        {2e-5, true, false, 1},   // nothing changes
        {1e-5, true, true, 0},    // exactly at the threshold: off
        {2e-5, false, false, 0},  // above it without production: neither
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.SA);
        model->state.SA_production = c.production;
        std::vector<int> out;
        EXPECT_EQ(ran(*model, [&] { out = model->compute_immune_defense(agent, load, c.SA, 0.0, 0.0); }), c.runs);
        EXPECT_EQ(model->initial_value_of("M_salc_pl"), c.species);
        ASSERT_EQ(out.size(), 4u);  // PR, ROS, M_salc_pl, SA production
        EXPECT_EQ(out[2], c.species);
        EXPECT_EQ(out[0], model->state.PR_gene_activation ? 1 : 0);
    }
    // A load below the trigger's interval switches the trigger off and runs.
    EXPECT_TRUE(ran(*model, [&] { model->compute_immune_defense(agent, 50.0, 0.0, 0.0, 0.0); }));
    EXPECT_EQ(model->initial_value_of("p_flg22_e"), 0);
}

// A later agent merges its workbook into the network the first one set up;
// the water-stress crosstalk applies at its first call only, and only when
// JA or ET is strictly above its baseline.
TEST_F(Regulatory, LaterAgentsMergeAndMeetTheWaterStressCrosstalk) {
    for (const double JA : {5e-8, 6e-8}) {
        SCOPED_TRACE(JA);
        const auto model = bundled_regulatory();
        model->compute_drought_tolerance_pathway(true, 0.0);
        EXPECT_EQ(model->initial_value_of("IBI1_c"), 0);
        const std::vector<int> out = model->compute_immune_defense("BABA", 1.0, 0.0, JA, 0.0, 5e-8, 2.5e-6);
        EXPECT_EQ(out.size(), 4u);  // pathway SA
        EXPECT_EQ(model->initial_value_of("IBI1_c"), 1);
        EXPECT_EQ(model->initial_value_of("M_ja_x"), JA > 5e-8 ? 1 : 0);
        EXPECT_TRUE(model->state.callose_deposition);
        EXPECT_EQ(model->_initiated_agents, (std::vector<std::string>{"water_stress", "BABA"}));
        // Later calls do not apply the crosstalk again.
        model->_set_rsa_initial_value("M_ja_x", 0);
        model->compute_immune_defense("BABA", 0.05, 0.0, JA, 0.0, 5e-8, 2.5e-6);
        EXPECT_EQ(model->initial_value_of("M_ja_x"), 0);
    }
    // A hormone species that is also a crosstalk species ends with the
    // hormone step's value: JA at or below the necrotroph's threshold.
    const auto model = bundled_regulatory();
    model->compute_drought_tolerance_pathway(true, 0.0);
    model->compute_immune_defense("Bacterial necrotroph pathogen", 100.1, 0.0, 6e-8, 0.0, 5e-8, 2.5e-6);
    EXPECT_EQ(model->initial_value_of("M_ja_x"), 0);
    EXPECT_EQ(model->initial_value_of("WAK1_pm"), 1);
}

// ---------------------------------------------------------------------------
// State files

std::string text_of(const fs::path& path) { return platform::read_file(path); }

TEST_F(Regulatory, StateFilesOfARunAndTheirDifferences) {
    RegulatoryModel model(drought_config());
    model.compute_drought_tolerance_pathway(false, 0.0);
    model.track_regulatory_network_states(3, folder);  // nothing has run yet
    EXPECT_FALSE(fs::exists(folder / "rsa_results"));

    model.compute_drought_tolerance_pathway(true, 0.0);  // W on: W, X, then Y
    model.track_regulatory_network_states(7, folder);
    const fs::path step = folder / "rsa_results" / "t0007";
    EXPECT_EQ(text_of(step / "state_000.csv"), "species,value\nW,1\nA,0\nJ,0\nNCED,0\nCLOSE,0\nX,0\nY,0\n");
    EXPECT_EQ(text_of(step / "state_001.csv"), "species,value\nW,1\nA,0\nJ,0\nNCED,1\nCLOSE,0\nX,1\nY,0\n");
    EXPECT_EQ(text_of(step / "state_002.csv"), "species,value\nW,1\nA,0\nJ,0\nNCED,1\nCLOSE,0\nX,1\nY,1\n");
    EXPECT_FALSE(fs::exists(step / "state_003.csv"));
    // At the first write the final state is compared with the start state.
    EXPECT_EQ(text_of(step / "last_to_last_diff.csv"), "species,prev_last,last\nNCED,0,1\nX,0,1\nY,0,1\n");
    EXPECT_EQ(text_of(step / "last_to_first_diff.csv"), "\n");

    // No run in between: nothing is written.
    model.track_regulatory_network_states(8, folder);
    EXPECT_FALSE(fs::exists(folder / "rsa_results" / "t0008"));

    // A run whose start changed: the final state is compared with the one
    // written last, the start with it too.
    model.compute_drought_tolerance_pathway(false, 0.0);  // W off: NCED, X, then Y go off
    model.track_regulatory_network_states(10000, folder);
    const fs::path later = folder / "rsa_results" / "t10000";
    EXPECT_EQ(text_of(later / "last_to_last_diff.csv"), "species,prev_last,last\nW,1,0\nNCED,1,0\nX,1,0\nY,1,0\n");
    EXPECT_EQ(text_of(later / "last_to_first_diff.csv"), "species,prev_last,first\nW,1,0\n");



    // A run from another start that ends where the last written one ended
    // (its states cut to that end): written all the same.
    RegulatoryModel steady(drought_config());
    const fs::path other = folder / "steady";
    steady.compute_drought_tolerance_pathway(true, 0.0);
    steady.track_regulatory_network_states(1, other);
    const morvex::StateMap first_final = steady.rsa_analysis->result_states_list().back();
    steady.compute_drought_tolerance_pathway(true, 5e-5);  // A and J set on at the start
    auto& list = steady.rsa_analysis->result_states_list();
    list.resize(1);
    list.push_back(first_final);
    steady.track_regulatory_network_states(2, other);
    const fs::path again = other / "rsa_results" / "t0002";
    EXPECT_EQ(text_of(again / "last_to_last_diff.csv"), "\n");
    EXPECT_NE(text_of(again / "last_to_first_diff.csv").find("\nA,0,1\n"), std::string::npos);
}

// A second write into a step's folder leaves none of the first write's
// higher-numbered states behind.
TEST_F(Regulatory, ALaterWriteIntoAStepFolderKeepsOnlyItsOwnStates) {
    RegulatoryModel model(drought_config());
    model.compute_drought_tolerance_pathway(true, 0.0);
    model.track_regulatory_network_states(5, folder);
    const fs::path step = folder / "rsa_results" / "t0005";
    ASSERT_TRUE(fs::exists(step / "state_002.csv"));
    std::ofstream(step / "state_1000.csv") << "stale\n";
    std::ofstream(step / "notes.txt") << "kept\n";
    // A run whose start is already steady: one state only.
    model.compute_drought_tolerance_pathway(true, 5e-5);  // A and J on, CLOSE follows
    model.rsa_analysis->result_states_list().resize(1);
    model.track_regulatory_network_states(5, folder);
    EXPECT_TRUE(fs::exists(step / "state_000.csv"));
    EXPECT_FALSE(fs::exists(step / "state_001.csv"));
    EXPECT_FALSE(fs::exists(step / "state_002.csv"));
    EXPECT_FALSE(fs::exists(step / "state_1000.csv"));
    EXPECT_TRUE(fs::exists(step / "notes.txt"));
}

}  // namespace
