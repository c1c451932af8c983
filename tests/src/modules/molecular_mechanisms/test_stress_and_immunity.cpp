// The hormone pools, the water-stress and ABA model, the immune system's
// infection and priming answers and the bacterial-wilt pathogen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/errors.h"
#include "signalling_test_support.h"
#include "src/modules/molecular_mechanisms/abiotic_stress.h"
#include "src/modules/molecular_mechanisms/immune_system.h"
#include "tests/platform/numeric/cvode_reference.h"
#include "tests/support/error_of.h"

namespace {

using namespace signalling_test;
using sylvara::AbioticStressModel;
using sylvara::ImmuneSystemModel;
using sylvara::RegulatoryModel;
using test_support::error_of;

// dX/dt = flux - k (X - baseline) over one time unit by CVODE, tight
// tolerances: the equation the pools state.
double cvode_pool(double x0, double flux, double k, double baseline) {
    const platform::OdeRhs rate = [=](double, const Eigen::VectorXd& x, Eigen::VectorXd& dx) {
        dx(0) = flux - k * (x(0) - baseline);
    };
    Eigen::VectorXd start(1);
    start(0) = x0;
    const cvode_reference::Result r =
        cvode_reference::bdf(rate, 0.0, 1.0, start, 1e-11, Eigen::VectorXd::Constant(1, 1e-18));
    EXPECT_TRUE(r.success);
    return r.y(0);
}

TEST(HormonePools, TheClosedFormIsTheIntegralOfTheStatedEquation) {
    // The factors e^(-k) of the default rates.
    const struct {
        double k, factor;
    } defaults[] = {{0.052, 0.949329}, {0.025, 0.975310}, {0.45, 0.637628}, {0.25, 0.778801}};
    for (const auto& d : defaults) {
        SCOPED_TRACE(d.k);
        // Without flux the pool relaxes to its baseline by e^(-k).
        EXPECT_NEAR(sylvara::advance_hormone_pool(2.0, 0.0, d.k, 1.0) - 1.0, d.factor, 5e-7);
        EXPECT_EQ(sylvara::advance_hormone_pool(1.0, 0.0, d.k, 1.0), 1.0);
    }
    // 1e-6 of flux from 4e-6 with the ABA defaults.
    EXPECT_NEAR(sylvara::advance_hormone_pool(4e-6, 1e-6, 0.052, 4e-6), 4.97444e-06, 5e-12);
    // No catabolism adds the flux; a tiny rate is not lost to cancellation.
    EXPECT_EQ(sylvara::advance_hormone_pool(3e-6, 1e-6, 0.0, 4e-6), 4e-6);
    EXPECT_NEAR(sylvara::advance_hormone_pool(3e-6, 1e-6, 1e-12, 4e-6), 4e-6, 1e-18);
    const struct {
        double x0, flux, k, baseline;
    } cases[] = {{4e-6, 1e-4, 0.052, 4e-6},  {2e-3, 0.0, 0.025, 2e-6}, {5e-8, 1e-4, 0.45, 5e-8},
                 {1e-3, 1e-4, 0.25, 2.5e-6}, {0.0, 1e-3, 3.0, 0.0},    {1e-5, -1e-6, 0.1, 2e-6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        const double closed = sylvara::advance_hormone_pool(c.x0, c.flux, c.k, c.baseline);
        EXPECT_NEAR(closed, cvode_pool(c.x0, c.flux, c.k, c.baseline), 1e-9 * std::fabs(closed) + 1e-18);
    }
}

TEST(HormonePools, ParametersAreReadBySectionAndRefusedByKey) {
    const Value config = platform::parse_yaml("{aba: {rate_catabolism: 0.1}, sa: {}}");
    const auto aba = sylvara::read_hormone_pool(config, "aba", AbioticStressModel::ABA_DEFAULTS, "'p.yml'");
    EXPECT_EQ(aba.rate_catabolism, 0.1);
    EXPECT_EQ(aba.initial_concentration, 4e-06);
    const struct {
        const char* yaml;
        const char* message;
    } bad[] = {
        {"[1, 2]", "'p.yml' must be a mapping, got list"},
        {"{aba: 3}", "'aba' of 'p.yml' must be a mapping, got int"},
        {"{aba: {rate_catabolism: fast}}", "'aba.rate_catabolism' of 'p.yml' must be a number, got str"},
        {"{aba: {rate_catabolism: -0.1}}",
         "'aba.rate_catabolism' of 'p.yml' must be a finite number of at least 0, got -0.1"},
        {"{aba: {initial_concentration: .nan}}",
         "'aba.initial_concentration' of 'p.yml' must be a finite number of at least 0, got nan"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.yaml);
        try {
            sylvara::read_hormone_pool(platform::parse_yaml(b.yaml), "aba", AbioticStressModel::ABA_DEFAULTS,
                                       "'p.yml'");
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            EXPECT_EQ(std::string(e.what()), b.message);
        }
    }
}

// ---------------------------------------------------------------------------
// Water stress and the ABA pool

class Abiotic : public SignallingTest {
protected:
    std::pair<double, double> production_bounds(const sylvara::MetabolicModel& m) const {
        const Value& pair = m.constraints.at("regulatory_bounds").at("ABA_exchange").at("production_bounds");
        return {pair.as_list()[0].as_real(), pair.as_list()[1].as_real()};
    }
};

TEST_F(Abiotic, StressRewritesTheABAProductionBoundFromTheConfiguredOne) {
    RegulatoryModel regulatory(Value(Value::Map{}));
    const auto metabolic = leaf_model(&regulatory);
    AbioticStressModel model(*metabolic, regulatory, Value(Value::Map{}));
    ASSERT_TRUE(model._lb_ABA);
    const double lb = *model._lb_ABA;
    const std::pair<double, double> file_bounds = production_bounds(*metabolic);
    const struct {
        double value;
        bool stressed;
        double lower;  // of the bounds after the call
    } steps[] = {
        {1.0, false, file_bounds.first},
        {std::nextafter(1.0, 0.0), false, file_bounds.first},  // within the machine epsilon of 1
        {0.0, true, lb},
        {0.25, true, 0.75 * lb},
        {0.2, true, 0.8 * lb},
        {0.6, true, 0.4 * lb},   // from the configured bound, not the rewritten one
        {1.0, false, 0.4 * lb},  // no stress leaves the last rewrite
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        model.water_stress_response(s.value);
        EXPECT_EQ(model.state.water_stress, s.stressed);
        EXPECT_DOUBLE_EQ(production_bounds(*metabolic).first, s.lower);
        if (s.stressed) {
            EXPECT_EQ(production_bounds(*metabolic).second, 1000.0);
        }
    }
    // The next biosynthesis applies the rewritten bound while ABA production is on.
    regulatory.state.ABA_production = true;
    model.water_stress_response(0.0);
    metabolic->calculate_biosynthesis_flux(0.144, 1.0);
    EXPECT_NEAR(metabolic->state.ABA_flux, lb, 1e-12);
}

// A bounds file without regulatory_bounds, or without its production pair,
// is valid: stress then leaves the bounds alone.
TEST_F(Abiotic, WithoutAProductionBoundStressLeavesTheBounds) {
    RegulatoryModel regulatory(Value(Value::Map{}));
    const auto metabolic = leaf_model(&regulatory);
    for (const bool whole_section : {true, false}) {
        SCOPED_TRACE(whole_section);
        Value::Map& bounds = metabolic->constraints.as_map().at("regulatory_bounds").as_map();
        if (whole_section)
            metabolic->constraints.as_map().erase("regulatory_bounds");
        else
            bounds.at("ABA_exchange").as_map().erase("production_bounds");
        AbioticStressModel model(*metabolic, regulatory, Value(Value::Map{}));
        EXPECT_FALSE(model._lb_ABA);
        const Value before = metabolic->constraints;
        model.water_stress_response(0.0);
        EXPECT_TRUE(model.state.water_stress);
        EXPECT_EQ(metabolic->constraints, before);
        if (!whole_section) break;
        metabolic->constraints = platform::load_yaml_file("data/Zazed_Ezez/GEM_FBA/bounds_fba_leaf.yml");
    }
}

TEST_F(Abiotic, TheABAPoolFollowsTheFluxAndReachesTheMetabolicModel) {
    RegulatoryModel regulatory(Value(Value::Map{}));
    const auto metabolic = leaf_model(&regulatory);
    AbioticStressModel model(*metabolic, regulatory, platform::load_yaml_file(BUNDLED_ABIOTIC));
    EXPECT_EQ(model.state.ABA_concentration, 4e-06);
    EXPECT_EQ(metabolic->state.ABA_concentration, 1e-06);  // its own until the first step
    metabolic->state.ABA_flux = 1e-6;
    model.compute_ABA_concentration();
    EXPECT_NEAR(model.state.ABA_concentration, 4.97444e-06, 5e-12);
    EXPECT_EQ(metabolic->state.ABA_concentration, model.state.ABA_concentration);
    const double first = model.state.ABA_concentration;
    metabolic->state.ABA_flux = 0.0;
    model.compute_ABA_concentration();
    EXPECT_NEAR(model.state.ABA_concentration - 4e-6, (first - 4e-6) * std::exp(-0.052), 1e-18);
}

// The drought network sees the stress flag and the pool of the previous step.
TEST_F(Abiotic, TheDroughtNetworkAnswersTheStress) {
    RegulatoryModel regulatory(drought_config());
    const auto metabolic = leaf_model(&regulatory);
    AbioticStressModel model(*metabolic, regulatory, Value(Value::Map{}));
    model.water_stress_response(1.0);
    EXPECT_FALSE(regulatory.state.ABA_production);
    model.water_stress_response(0.5);
    EXPECT_TRUE(regulatory.state.ABA_production);
    EXPECT_FALSE(regulatory.state.stomatal_closure);  // the pool is still at 4e-06
    model.state.ABA_concentration = 2e-5;
    model.water_stress_response(0.5);
    EXPECT_TRUE(regulatory.state.stomatal_closure);
    EXPECT_TRUE(metabolic->regulatory_model()->stomatal_closure());
}

// ---------------------------------------------------------------------------
// The immune system

class Immune : public SignallingTest {
protected:
    void SetUp() override {
        SignallingTest::SetUp();
        regulatory = bundled_regulatory();
        metabolic = leaf_model(regulatory.get());
        abiotic = std::make_unique<AbioticStressModel>(*metabolic, *regulatory, Value(Value::Map{}));
    }
    std::unique_ptr<ImmuneSystemModel> immune(const Value& config = Value(Value::Map{})) {
        return std::make_unique<ImmuneSystemModel>(*metabolic, *regulatory, *abiotic, config, "'p.yml'");
    }
    std::unique_ptr<RegulatoryModel> regulatory;
    std::unique_ptr<sylvara::MetabolicModel> metabolic;
    std::unique_ptr<AbioticStressModel> abiotic;
};

TEST_F(Immune, HormonePoolsStartAtTheirInitialValuesAndFollowTheirFluxes) {
    const auto model = immune(platform::parse_yaml("{sa: {initial_concentration: 3.0e-06}}"));
    EXPECT_EQ(model->state.SA_concentration, 3e-6);
    EXPECT_EQ(model->state.JA_concentration, 5e-8);
    EXPECT_EQ(model->state.ET_concentration, 2.5e-6);
    metabolic->state.SA_flux = 1e-4;
    metabolic->state.JA_flux = 0.0;
    metabolic->state.ET_flux = 1e-4;
    metabolic->state.ROS_flux = 1e-3;
    model->compute_SA_concentration();
    model->compute_JA_concentration();
    model->compute_ET_concentration();
    model->compute_ROS_concentration();
    model->compute_ROS_concentration();
    EXPECT_DOUBLE_EQ(model->state.SA_concentration, sylvara::advance_hormone_pool(3e-6, 1e-4, 0.025, 2e-6));
    EXPECT_DOUBLE_EQ(model->state.JA_concentration, 5e-8);
    EXPECT_DOUBLE_EQ(model->state.ET_concentration, sylvara::advance_hormone_pool(2.5e-6, 1e-4, 0.25, 2.5e-6));
    EXPECT_DOUBLE_EQ(model->state.ROS_concentration, 2e-3);
}

// The five defence effects: primed values first, then unprimed ones, by the
// agent's group and the regulatory flags.
TEST_F(Immune, DefenceEffectsFollowFlagsPrimingAndTheAgentsGroup) {
    struct Case {
        const char* agent;
        bool ros, pr, callose, wounding, et_gene;  // regulatory flags after the network
        bool primed;                               // every priming flag
        double ROS, PR, Callose, Wounding, ET;
    };
    const Case cases[] = {
        {"Bacterial biotroph pathogen", true, true, true, true, true, false, 0.4, 0.05, 0, 0, 0},
        {"Bacterial biotroph pathogen", true, true, true, true, true, true, 0.5, 0.1, 0, 0, 0},
        {"Bacterial biotroph pathogen", false, false, false, false, false, true, 0.5, 0, 0, 0, 0},
        {"Bacterial necrotroph pathogen", true, true, true, true, true, false, 0.005, 0, 0.005, 0.025, 0.025},
        {"Bacterial necrotroph pathogen", false, true, true, true, true, true, 0, 0, 0.006, 0.05, 0.05},
        {"Fungal necrotroph pathogen", true, false, false, false, false, true, 0.005, 0, 0, 0, 0},
        // An agent of neither group: a little ROS, nothing else.
        {"BABA", true, true, true, true, true, true, 0.005, 0, 0, 0, 0},
        {"BABA", false, true, true, true, true, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + (c.primed ? " primed" : ""));
        regulatory = bundled_regulatory();
        metabolic = leaf_model(regulatory.get());
        abiotic = std::make_unique<AbioticStressModel>(*metabolic, *regulatory, Value(Value::Map{}));
        const auto model = immune();
        model->state.priming_ros = model->state.priming_PR = model->state.priming_callose =
            model->state.priming_wounding = model->state.priming_ET_gene = c.primed;
        model->infection_response(c.agent);
        // The effects as the flags stand after the network: set them and
        // answer again, with the load below the trigger so nothing runs.
        sylvara::RegulatoryState& f = regulatory->state;
        model->state.pathogen_concentration = 0.0;
        model->infection_response(c.agent);  // the trigger goes off and the network runs
        f.ros_production = c.ros;
        f.PR_gene_activation = c.pr;
        f.callose_deposition = c.callose;
        f.wounding_response = c.wounding;
        f.ET_gene_response = c.et_gene;
        f.ros_production_time_counter = 0;
        model->infection_response(c.agent);  // no change: no run, the flags stay
        EXPECT_DOUBLE_EQ(model->state.ROS_effect, c.ROS);
        EXPECT_DOUBLE_EQ(model->state.PR_protein_effect, c.PR);
        EXPECT_DOUBLE_EQ(model->state.Callose_effect, c.Callose);
        EXPECT_DOUBLE_EQ(model->state.Wounding_effect, c.Wounding);
        EXPECT_DOUBLE_EQ(model->state.ET_gene_effect, c.ET);
    }
}

TEST_F(Immune, TheFirstInfectionInoculatesAndABiotrophsROSBurstEndsAfterFiveCalls) {
    const auto model = immune();
    model->infection_response("Bacterial biotroph pathogen");
    EXPECT_TRUE(model->state.pathogen_presence);
    EXPECT_EQ(model->state.pathogen_concentration, 100.1);
    EXPECT_TRUE(regulatory->state.ros_production);
    EXPECT_EQ(model->state.ROS_effect, 0.4);
    model->state.pathogen_concentration = 150.0;
    for (int call = 2; call <= 5; ++call) model->infection_response("Bacterial biotroph pathogen");
    EXPECT_EQ(model->state.pathogen_concentration, 150.0);  // never inoculated again
    EXPECT_TRUE(regulatory->state.ros_production);
    model->infection_response("Bacterial biotroph pathogen");  // the sixth
    EXPECT_FALSE(regulatory->state.ros_production);
    EXPECT_EQ(model->state.ROS_effect, 0.0);
    EXPECT_EQ(regulatory->state.ros_production_time_counter, 6);

    // A necrotroph's counter grows without ending the burst.
    SetUp();
    const auto necrotroph = immune();
    for (int call = 1; call <= 7; ++call) necrotroph->infection_response("Fungal necrotroph pathogen");
    EXPECT_TRUE(regulatory->state.ros_production);
    EXPECT_EQ(necrotroph->state.ROS_effect, 0.005);
}

TEST_F(Immune, PrimingFlagsFollowTheHormonesWhileThePathogenIsYoung) {
    const auto model = immune(platform::parse_yaml("{priming_agents_half_life: {BABA: 24}}"));
    model->priming_response("BABA", 1.0);
    EXPECT_EQ(model->state.tau, 24.0);
    EXPECT_NEAR(model->state.priming_agent_concentration, 0.959189, 5e-7);  // decays from the step's end
    EXPECT_TRUE(model->state.priming_callose);                              // BABA -> IBI1 -> callose
    EXPECT_FALSE(model->state.priming_PR);                                  // SA at its initial 2e-06
    EXPECT_FALSE(model->state.priming_wounding);                            // no JA threshold: cleared

    const struct {
        double SA;
        std::int64_t presence;  // pathogen_duration_presence before the call
        bool before, after;
    } cases[] = {
        {2e-5, 0, false, true},           // above 1e-05, pathogen young
        {1e-5, 10, true, false},          // exactly at the threshold clears
        {1.0000001e-5, 70, false, true},  // 71 after the call's count: still primes
        {2e-5, 71, false, false},         // 72 after the count: a clear flag stays clear
        {2e-5, 80, true, true},           // and a set one stays set
        {1e-5, 80, true, false},
    };
    model->state.pathogen_presence = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.SA) + " " + std::to_string(c.presence));
        model->state.SA_concentration = c.SA;
        model->state.priming_PR = c.before;
        regulatory->state.pathogen_duration_presence = c.presence;
        model->priming_response("BABA", 0.0);
        EXPECT_EQ(regulatory->state.pathogen_duration_presence, c.presence + 1);
        EXPECT_EQ(model->state.priming_PR, c.after);
    }
}

// The amount added at a step drives the network at full size and decays
// only from the end of that step: 0.1 of BABA switches it on, the 0.037 it
// decays to within a step of tau 1 would not.
TEST_F(Immune, TheAddedAmountDrivesTheNetworkBeforeItDecays) {
    const auto model = immune(platform::parse_yaml("{priming_agents_half_life: {BABA: 1}}"));
    model->priming_response("BABA", 0.1);
    EXPECT_EQ(regulatory->initial_value_of("BABA_e"), 1);
    EXPECT_TRUE(regulatory->state.callose_deposition);
    EXPECT_TRUE(model->state.priming_callose);
    EXPECT_DOUBLE_EQ(model->state.priming_agent_concentration, 0.1 * std::exp(-1.0));
    // The next step adds nothing: the decayed amount switches it off.
    model->priming_response("BABA", 0.0);
    EXPECT_EQ(regulatory->initial_value_of("BABA_e"), 0);
    EXPECT_FALSE(model->state.priming_callose);
    // What is added joins what is left: a step without priming keeps the agent, decayed.
    EXPECT_DOUBLE_EQ(model->state.priming_agent_concentration, 0.1 * std::exp(-2.0));
    model->priming_response("BABA", 0.1);
    EXPECT_DOUBLE_EQ(model->state.priming_agent_concentration, (0.1 * std::exp(-2.0) + 0.1) * std::exp(-1.0));
}

TEST_F(Immune, APrimingAgentNeedsAPositiveTimeConstant) {
    const auto none = immune();
    EXPECT_EQ(error_of<platform::KeyError>([&] { none->priming_response("BABA", 1.0); }),
              "The priming agent 'BABA' has no decay time constant: 'priming_agents_half_life.BABA' of 'p.yml' is "
              "missing");
    for (const char* tau : {"0", "-5"}) {
        const Value config = platform::parse_yaml(std::string("{priming_agents_half_life: {BABA: ") + tau + "}}");
        EXPECT_NE(error_of<platform::ValueError>([&] {
                      sylvara::priming_time_constant(config, "BABA", "'p.yml'");
                  }).find("must be more than 0 hours"),
                  std::string::npos);
    }
    const auto forever = immune(platform::parse_yaml("{priming_agents_half_life: {BABA: .inf}}"));
    forever->priming_response("BABA", 2.0);
    EXPECT_EQ(forever->state.priming_agent_concentration, 2.0);
    // Every bundled priming agent has one.
    const Value bundled = platform::load_yaml_file(BUNDLED_ABIOTIC);
    const Value regulatory_file = platform::load_yaml_file(BUNDLED_REGULATORY);
    for (const auto& [agent, entry] : regulatory_file.at("priming_agents").as_map())
        EXPECT_GT(sylvara::priming_time_constant(bundled, agent, BUNDLED_ABIOTIC), 0.0) << agent;
}

// ---------------------------------------------------------------------------
// The pathogen

TEST(Pathogen, TheEffectIsAHillCurveOfEPS) {
    const struct {
        double eps, effect, tolerance;
    } points[] = {
        {0.0, 3.67e-18, 1e-20}, {1.0, 0.0514, 5e-5}, {3.5315, 0.5, 5e-5}, {10.0, 0.917, 5e-4}, {100.0, 0.99956, 5e-6}};
    for (const auto& p : points) EXPECT_NEAR(sylvara::pathogen_effect_of_eps(p.eps), p.effect, p.tolerance) << p.eps;
}

TEST_F(Immune, TheWiltPathogenGrowsMakesEPSAndIsClearedAtATrace) {
    const auto model = immune();
    auto& s = model->state;
    s.pathogen_concentration = 100.1;
    model->calculate_ralstonia_mechanism();
    EXPECT_NEAR(s.pathogen_concentration, 123.4233, 5e-5);
    int step = 1;
    while (s.pathogen_concentration <= 60000000.0) {
        EXPECT_EQ(s.EPS_concentration, 0.0) << step;
        model->calculate_ralstonia_mechanism();
        ++step;
    }
    EXPECT_EQ(step, 64);  // first above the threshold after 64 steps
    EXPECT_EQ(s.EPS_concentration, 0.0);
    const double load = s.pathogen_concentration;
    model->calculate_ralstonia_mechanism();  // the 65th makes EPS from the load it starts with
    EXPECT_DOUBLE_EQ(s.EPS_concentration, 1e-12 * load);
    EXPECT_DOUBLE_EQ(s.pathogen_effect, sylvara::pathogen_effect_of_eps(s.EPS_concentration));

    // Exactly at the threshold: no EPS.
    s = sylvara::ImmuneSystemState{};
    s.pathogen_concentration = 60000000.0;
    model->calculate_ralstonia_mechanism();
    EXPECT_EQ(s.EPS_concentration, 0.0);

    // Defences of 0.5 take 0.0125 to 0.0091625, a trace: cleared, and it stays so.
    s = sylvara::ImmuneSystemState{};
    s.pathogen_concentration = 0.0125;
    s.ROS_effect = 0.5;
    model->calculate_ralstonia_mechanism();
    EXPECT_EQ(s.pathogen_concentration, 0.0);
    s.ROS_effect = 0.0;
    model->calculate_ralstonia_mechanism();
    EXPECT_EQ(s.pathogen_concentration, 0.0);
    // Defences that just balance the growth hold a load of exactly 0.01: cleared too.
    s = sylvara::ImmuneSystemState{};
    s.pathogen_concentration = 0.01;
    s.ROS_effect = 0.233;
    model->calculate_ralstonia_mechanism();
    EXPECT_EQ(s.pathogen_concentration, 0.0);
    s.pathogen_concentration = 0.0100001;
    model->calculate_ralstonia_mechanism();
    EXPECT_EQ(s.pathogen_concentration, 0.0100001);

    // The growth term takes the effect the previous call left, not the one
    // this call's EPS gives.
    s = sylvara::ImmuneSystemState{};
    s.pathogen_concentration = 1000.0;
    s.pathogen_effect = 0.5;
    model->calculate_ralstonia_mechanism();
    EXPECT_DOUBLE_EQ(s.pathogen_concentration, 1000.0 * (1.0 + 0.233 - 0.125));
    EXPECT_LT(s.pathogen_effect, 1e-17);

    // A wilted plant slowly loses its pathogen: 0.233 - 0.25 per step.
    s = sylvara::ImmuneSystemState{};
    s.pathogen_concentration = 1000.0;
    s.pathogen_effect = 1.0;
    s.EPS_concentration = 1e9;
    model->calculate_ralstonia_mechanism();
    EXPECT_DOUBLE_EQ(s.pathogen_concentration, 1000.0 * (1.0 - 0.017));
}

// A step of several hours (a period of the day-and-night grid) moves every
// pool, the priming agent and the pathogen as that many hourly steps do:
// their rates are per hour on either grid.
TEST_F(Immune, AStepOfHoursIsThatManyHours) {
    const auto by_hour = immune(platform::parse_yaml("{priming_agents_half_life: {BABA: 240}}"));
    const auto by_period = immune(platform::parse_yaml("{priming_agents_half_life: {BABA: 240}}"));
    AbioticStressModel abiotic_by_period(*metabolic, *regulatory, Value(Value::Map{}));
    metabolic->state.SA_flux = 1e-4;
    metabolic->state.JA_flux = 2e-5;
    metabolic->state.ET_flux = 1e-4;
    metabolic->state.ROS_flux = 1e-3;
    metabolic->state.ABA_flux = 3e-5;
    for (auto* m : {by_hour.get(), by_period.get()}) {
        m->state.pathogen_concentration = 1e6;
        m->state.ROS_effect = 0.05;
        m->state.priming_agent_concentration = 2.0;
        m->state.tau = 240.0;
    }
    for (const double hours : {12.0, 11.0, 13.0}) {
        SCOPED_TRACE(hours);
        for (int h = 0; h < static_cast<int>(hours); ++h) {
            by_hour->compute_SA_concentration();
            by_hour->compute_JA_concentration();
            by_hour->compute_ET_concentration();
            by_hour->compute_ROS_concentration();
            by_hour->_compute_priming_agent_concentration();
            by_hour->calculate_ralstonia_mechanism();
            abiotic->compute_ABA_concentration();
        }
        by_period->compute_SA_concentration(hours);
        by_period->compute_JA_concentration(hours);
        by_period->compute_ET_concentration(hours);
        by_period->compute_ROS_concentration(hours);
        by_period->_compute_priming_agent_concentration(hours);
        by_period->calculate_ralstonia_mechanism(hours);
        abiotic_by_period.compute_ABA_concentration(hours);
        const sylvara::ImmuneSystemState& a = by_hour->state;
        const sylvara::ImmuneSystemState& b = by_period->state;
        EXPECT_NEAR(b.SA_concentration / a.SA_concentration, 1.0, 1e-12);
        EXPECT_NEAR(b.JA_concentration / a.JA_concentration, 1.0, 1e-12);
        EXPECT_NEAR(b.ET_concentration / a.ET_concentration, 1.0, 1e-12);
        EXPECT_NEAR(b.ROS_concentration / a.ROS_concentration, 1.0, 1e-12);
        EXPECT_NEAR(b.priming_agent_concentration / a.priming_agent_concentration, 1.0, 1e-12);
        EXPECT_NEAR(abiotic_by_period.state.ABA_concentration / abiotic->state.ABA_concentration, 1.0, 1e-12);
        EXPECT_EQ(b.pathogen_concentration, a.pathogen_concentration);
        EXPECT_EQ(b.EPS_concentration, a.EPS_concentration);
    }
    // The pathogen grew past its EPS threshold within the steps.
    EXPECT_GT(by_period->state.EPS_concentration, 0.0);
    // Half an hour is half of an hourly step.
    by_period->state.pathogen_concentration = 1000.0;
    by_period->state.ROS_effect = 0.0;
    by_period->state.pathogen_effect = 0.0;
    by_period->state.EPS_concentration = 0.0;
    by_period->calculate_ralstonia_mechanism(0.5);
    EXPECT_NEAR(by_period->state.pathogen_concentration, 1000.0 * (1.0 + 0.5 * 0.233), 1e-6);
    // The closed form over hours with no catabolism adds the flux per hour.
    EXPECT_EQ(sylvara::advance_hormone_pool(3e-6, 1e-6, 0.0, 4e-6, 12.0), 3e-6 + 12e-6);
    // Priming decay over a period: e^(-12/24) with tau 24 h.
    by_period->state.priming_agent_concentration = 1.0;
    by_period->state.tau = 24.0;
    by_period->_compute_priming_agent_concentration(12.0);
    EXPECT_DOUBLE_EQ(by_period->state.priming_agent_concentration, std::exp(-0.5));
}

TEST_F(Immune, TheSimplerGrowthStepHasNoClearance) {
    const auto model = immune();
    model->state.pathogen_concentration = 100.0;
    model->calculate_pathogen_concentration(10.0);
    EXPECT_DOUBLE_EQ(model->state.pathogen_concentration, 100.235);
    model->state.pathogen_concentration = 1e-3;
    model->state.Callose_effect = 0.5;
    model->calculate_pathogen_concentration(10.0);
    EXPECT_NEAR(model->state.pathogen_concentration, 1e-3 * (1.0 + 0.00235 - 0.5), 1e-15);
}

}  // namespace
