/*
 * Exercises the flux-balance model of a leaf end to end, from construction out of an SBML file and
 * a YAML bounds file to the log rows and the carbon pools fed by its results. The fixture gives a
 * test its own folder and a way to write an altered bounds file. The tests then drive the two
 * model copies, one for photosynthesis and one for leaf biomass, through the two calculate calls
 * and read back reaction bounds, recorded state, warnings and logs. Bounds and state persist
 * between calls on one model, so the order of calls inside a test is part of what it checks. The
 * data paths are relative, so the tests must run from the folder that holds "data".
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "morvex/custom_exceptions/custom_exceptions.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/core/yaml_io.h"
#include "src/modules/molecular_mechanisms/metabolic_model.h"
#include "tests/support/error_of.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using platform::Value;
using sylvara::MetabolicModel;
using sylvara::ProductionFlag;

namespace {

const std::string MODEL_DIR = "data/Zazed_Ezez/GEM_FBA";
const std::string MODEL_FILE = "leaf_core.sbml";
const std::string BOUNDS = "data/Zazed_Ezez/GEM_FBA/bounds_fba_leaf.yml";

class Signals : public sylvara::RegulatorySignals {
public:
    bool closure = false;
    std::map<ProductionFlag, bool> flags;
    bool stomatal_closure() const override { return closure; }
    bool production(ProductionFlag flag) const override {
        // A flag that was never set reads as false. The lookup goes through find because
        // operator[] would insert an entry, which a const method cannot do.
        auto it = flags.find(flag);
        return it != flags.end() && it->second;
    }
};

// Copies the two bounds into a pair, so a single comparison covers both sides and a failure prints
// them together. Uptake is a negative flux, so for an exchange the first number limits uptake and
// the second limits release.
std::pair<double, double> bounds_of(platform::cbm::Model& model, const std::string& id) {
    const auto& r = model.reaction(id);
    return {r.lower_bound, r.upper_bound};
}

// Owns a folder that is made before a test and deleted with everything in it afterwards. Altered
// bounds files, altered leaf models and logs go there, which keeps the bundled data unchanged.
class Metabolic : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test_support::fresh_test_folder("torvalin_metabolic_");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The bundled bounds with one change, written to a file of the test.
    std::string bounds_with(const std::function<void(Value::Map&)>& change) {
        Value config = platform::load_yaml_file(BOUNDS);
        change(config.as_map());
        const fs::path path = dir / "bounds.yml";
        platform::write_yaml_file(path, config);
        return path.string();
    }
    fs::path dir;
};

}  // namespace

// Exact comparison is right here because the values are plain initial constants, not results of a
// calculation. The starting ABA concentration of 1e-06 is also the lower ABA threshold in the CO2
// tests below, so a fresh model with closed stomata gets the least restricted closed bound, -2.0.
TEST(MetabolicState, StartsAtItsInitialValues) {
    sylvara::MetabolicState state;
    EXPECT_TRUE(state.is_light);
    EXPECT_EQ(state.ABA_concentration, 1e-06);
    for (double v : {state.photosynthesis_rate, state.sucrose_flux, state.starch_flux, state.leaf_biomass_formation,
                     state.root_biomass_formation, state.ABA_flux, state.CO2_flux, state.ROS_flux, state.SA_flux,
                     state.JA_flux, state.ET_flux, state.SA_concentration, state.JA_concentration,
                     state.ET_concentration})
        EXPECT_EQ(v, 0.0);
}

TEST_F(Metabolic, MissingModelFileNamesThePath) {
    try {
        // The bounds file is a good one, so only the leaf model can be at fault. Logging is
        // switched on to show that the log folder is created before the model file is looked for.
        MetabolicModel model((dir / "nowhere").string(), "leaf.sbml", BOUNDS, true, (dir / "logs").string());
        FAIL() << "no error";
    } catch (const platform::FileNotFoundError& e) {
        // Compares the whole message, so the folder and file name have to be joined as a path and
        // not merely mentioned.
        EXPECT_EQ(std::string(e.what()), "Could not find FBA model at " + (dir / "nowhere" / "leaf.sbml").string());
    }
    EXPECT_TRUE(fs::is_directory(dir / "logs"));  // the logs were made first
}

// Both copies close every exchange and reopen exactly what the file names;
// the leaf-biomass copy also closes photon uptake and starch.
TEST_F(Metabolic, ContextsCloseAndReopenExactlyTheNamedReactions) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    // Expected bounds are read from the loaded configuration instead of being written out here, so
    // the test follows the bundled file when its numbers change.
    const Value& file_bounds = model.constraints.at("reactions_bounds");
    for (platform::cbm::Model* copy : {&model.photosynthesis_model(), &model.leaf_biomass_model()}) {
        const bool leaf = copy == &model.leaf_biomass_model();
        for (const auto& reaction : copy->reactions()) {
            const std::pair<double, double> now{reaction.lower_bound, reaction.upper_bound};
            // The order of these branches carries the rule. The leaf-biomass exceptions come first
            // because they override whatever the file says; the file's own pairs come next because
            // they reopen exchanges; only what is left is judged by its prefix or by being a
            // boundary.
            if (leaf && (reaction.id == "EX_photon_e" || reaction.id == "EX_starch_h")) {
                EXPECT_EQ(now, std::make_pair(0.0, 0.0)) << reaction.id;
            } else if (const Value* pair = file_bounds.find(reaction.id)) {
                EXPECT_EQ(now, std::make_pair(pair->as_list()[0].as_real(), pair->as_list()[1].as_real()))
                    << reaction.id;
            } else if (reaction.id.rfind("EX_", 0) == 0 || reaction.is_boundary()) {
                EXPECT_EQ(now, std::make_pair(0.0, 0.0)) << reaction.id;
            } else {
                EXPECT_NE(now, std::make_pair(0.0, 0.0)) << reaction.id;  // untouched
            }
        }
    }
    // ASSERT stops the test here when the objective has no term, since the next statement indexes
    // the first one.
    ASSERT_EQ(model.photosynthesis_model().objective().terms.size(), 1u);
    EXPECT_EQ(model.photosynthesis_model().objective().terms[0].reaction,
              model.photosynthesis_model().reaction_index("EX_sucrose_e"));
    EXPECT_EQ(model.leaf_biomass_model().objective().terms[0].reaction,
              model.leaf_biomass_model().reaction_index("Leaf_biomass"));
    // The equation constraints belong to the photosynthesis copy alone. If they leaked into the
    // biomass copy, they would tie its fluxes to ratios meant for sugar export.
    EXPECT_EQ(model.photosynthesis_model().constraints().size(), 2u);
    EXPECT_TRUE(model.leaf_biomass_model().constraints().empty());
}

TEST_F(Metabolic, PhotonBoundsInLightAndDarkness) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    auto& copy = model.photosynthesis_model();
    // This lit call with "av" sets the RBC_h cap to the rate, 1.0, and leaves LEF_h at 1000. The
    // last two checks of the test depend on those caps.
    auto light = model.calculate_photosynthesis_fluxes(1.0, "av", true);
    EXPECT_EQ(bounds_of(copy, "EX_photon_e"), std::make_pair(-1000.0, 0.0));
    EXPECT_TRUE(model.state.is_light);
    EXPECT_GT(light.first, 0.0);
    // Passes the other factor, "aj", on purpose. Had the dark call applied its factor, LEF_h would
    // drop to 1.0 and RBC_h would go back to 1000, and the checks at the end would see it.
    auto dark = model.calculate_photosynthesis_fluxes(1.0, "aj", false);
    EXPECT_EQ(bounds_of(copy, "EX_photon_e"), std::make_pair(0.0, 0.0));
    EXPECT_FALSE(model.state.is_light);
    EXPECT_NEAR(dark.first, 0.0, 1e-9);  // no light, no export
    EXPECT_NEAR(dark.second, 0.0, 1e-9);
    // Darkness leaves the caps of the last lit call.
    EXPECT_EQ(bounds_of(copy, "RBC_h").second, 1.0);
    EXPECT_EQ(bounds_of(copy, "LEF_h").second, 1000.0);
}

// "aj" puts the rate on LEF_h and any other non-empty factor tried here, even the unknown "xx",
// puts it on RBC_h; the reaction not chosen goes back to 1000. The rows run on one model, so a cap
// that failed to reset would show in the next row.
TEST_F(Metabolic, LimitingFactorCaps) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    auto& copy = model.photosynthesis_model();
    struct Case {
        double rate;
        const char* factor;
        double lef, rbc;
    };
    // Each row starts from the caps the row before left.
    // A rate of 0 caps at 0; only a call without a factor keeps the caps.
    for (const Case& c : {Case{1.5, "aj", 1.5, 1000}, Case{1.5, "av", 1000, 1.5}, Case{0.0, "aj", 0.0, 1000},
                          Case{2.0, "", 0.0, 1000}, Case{0.8, "xx", 1000, 0.8}, Case{0.0, "av", 1000, 0.0},
                          Case{-0.3, "av", 1000, 0.0}}) {
        model.calculate_photosynthesis_fluxes(c.rate, c.factor, true);
        EXPECT_EQ(bounds_of(copy, "LEF_h").second, c.lef) << c.rate << c.factor;
        EXPECT_EQ(bounds_of(copy, "RBC_h").second, c.rbc) << c.rate << c.factor;
    }
}

TEST_F(Metabolic, SucroseAndStarchAreTheSumsOfTheirReactions) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    auto [sucrose, starch] = model.calculate_photosynthesis_fluxes(1.0, "av", true);
    // The returned pair and the recorded state must be the same numbers, so these are compared
    // exactly. The starch ratio below comes out of the solver and needs a tolerance.
    EXPECT_EQ(sucrose, model.state.sucrose_flux);
    EXPECT_EQ(starch, model.state.starch_flux);
    EXPECT_NEAR(starch, 0.1 * sucrose, 1e-9);  // the partition constraint of the file
    EXPECT_EQ(model.state.photosynthesis_rate, 1.0);

    // Two listed reactions are summed; an empty list sums to 0.
    const std::string two = bounds_with([](Value::Map& c) {
        c.insert_or_assign("sucrose_exchange_reactions", Value(Value::List{Value("EX_sucrose_e"), Value("SUCt_ce")}));
        c.insert_or_assign("starch_exchange_reactions", Value(Value::List{}));
    });
    MetabolicModel summed(MODEL_DIR, MODEL_FILE, two, false);
    auto [s2, st2] = summed.calculate_photosynthesis_fluxes(1.0, "av", true);
    // The first model serves as the reference: with an export of s from one reaction, the two
    // listed reactions must give 2s. The starch total is an exact 0.0 because nothing is added to
    // it.
    EXPECT_NEAR(s2, 2 * sucrose, 1e-9);
    EXPECT_EQ(st2, 0.0);
}

TEST_F(Metabolic, CO2BoundFollowsStomataAndABA) {
    Signals signals;
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false, "unused", &signals);
    auto& copy = model.photosynthesis_model();
    model.calculate_photosynthesis_fluxes(1.0, "av", true);
    // With open stomata the default pair from the file applies, whatever the ABA concentration is.
    EXPECT_EQ(bounds_of(copy, "EX_co2_e"), std::make_pair(-1000.0, 1000.0));  // the file's default bounds
    signals.closure = true;
    struct Case {
        double aba, lower;
    };
    // The file's bounds: -2.0 at the lower ABA threshold, -0.2 at the upper one.
    for (const Case& c :
         {Case{1e-06, -2.0}, Case{5e-07, -2.0}, Case{2.5e-06, -1.1}, Case{4e-06, -0.2}, Case{1e-05, -0.2}}) {
        // The state is a public input as well as an output: the concentration written here is read
        // by the next call, with no other step needed.
        model.state.ABA_concentration = c.aba;
        model.calculate_photosynthesis_fluxes(1.0, "av", true);
        EXPECT_DOUBLE_EQ(bounds_of(copy, "EX_co2_e").first, c.lower) << c.aba;
        // Closed stomata set the upper bound to 0, so the leaf can take CO2 up but cannot release
        // it.
        EXPECT_EQ(bounds_of(copy, "EX_co2_e").second, 0.0) << c.aba;
    }
    // The recorded CO2 flux is the solution's.
    model.state.ABA_concentration = 1e-06;
    // The uptake must lie between the interpolated bound and zero. Setting ABA back to 1e-06 first
    // matters, because the loop left it at 1e-05, where the bound would be -0.2.
    model.calculate_photosynthesis_fluxes(2.0, "av", true);
    EXPECT_LT(model.state.CO2_flux, 0.0);  // uptake
    EXPECT_GE(model.state.CO2_flux, -2.0);
}

// Setting the CO2 bounds and recording the CO2 flux are separate steps. Without signals the first
// is skipped, while the flux is still read from the solution.
TEST_F(Metabolic, WithoutRegulatoryModelTheCO2BoundsStayButTheFluxIsRecorded) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    model.calculate_photosynthesis_fluxes(1.0, "av", true);
    EXPECT_EQ(bounds_of(model.photosynthesis_model(), "EX_co2_e"), std::make_pair(-1000.0, 1000.0));
    EXPECT_LT(model.state.CO2_flux, 0.0);
}

TEST_F(Metabolic, BiosynthesisSucroseLimitAndHormoneGating) {
    Signals signals;
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false, "unused", &signals);
    auto& copy = model.leaf_biomass_model();
    const double growth = model.calculate_biosynthesis_flux(0.144, 1.0);
    // The available carbon becomes an uptake limit, so it appears as a negative lower bound. A
    // carbon amount of 0.144 with biomass 1.0 gives 1 up to rounding, and the exact comparison
    // also pins the order of the floating-point operations; a regrouped formula could give 1.0 and
    // fail.
    EXPECT_EQ(bounds_of(copy, "EX_sucrose_e"), std::make_pair(-0.9999999999999998, 0.0));
    EXPECT_GT(growth, 0.0);
    // A production flag that is false closes the reaction completely, unlike a missing regulatory
    // model, which leaves the context bounds in place.
    EXPECT_EQ(bounds_of(copy, "EX_aba_e"), std::make_pair(0.0, 0.0));  // no production
    EXPECT_EQ(model.state.ABA_flux, 0.0);

    signals.flags[ProductionFlag::ABA_production] = true;
    signals.flags[ProductionFlag::ros_production] = true;
    const double with_hormones = model.calculate_biosynthesis_flux(0.144, 1.0);
    // Production is forced through a positive lower bound. Since growth is maximised and hormones
    // compete with it for carbon, the solver makes no more than it must, and the fluxes below come
    // out at exactly those lower bounds, within tolerance.
    EXPECT_EQ(bounds_of(copy, "EX_aba_e"), std::make_pair(1e-04, 1000.0));
    EXPECT_EQ(bounds_of(copy, "RBOH_c"), std::make_pair(1e-03, 1000.0));
    // SA has no flag set, so it stays closed while ABA and ROS are on; each flag acts only on its
    // own reaction.
    EXPECT_EQ(bounds_of(copy, "EX_sa_e"), std::make_pair(0.0, 0.0));
    EXPECT_NEAR(model.state.ABA_flux, 1e-04, 1e-12);
    EXPECT_NEAR(model.state.ROS_flux, 1e-03, 1e-12);
    EXPECT_LT(with_hormones, growth);  // the hormones cost carbon

    // The stress signalling's rewrite of the production pair applies next call.
    model.constraints.as_map().find("regulatory_bounds")->as_map().find("ABA_exchange")->as_map().insert_or_assign(
        "production_bounds", Value(Value::List{Value(2e-04), Value(1000.0)}));
    model.calculate_biosynthesis_flux(0.144, 1.0);
    EXPECT_EQ(bounds_of(copy, "EX_aba_e").first, 2e-04);
    // Turning the flag off must also undo the rewritten pair, since a remaining lower bound of
    // 2e-04 would go on forcing production.
    signals.flags[ProductionFlag::ABA_production] = false;
    model.calculate_biosynthesis_flux(0.144, 1.0);
    EXPECT_EQ(bounds_of(copy, "EX_aba_e"), std::make_pair(0.0, 0.0));
}

// A regulatory entry taken out of `constraints` after construction, or made
// something other than a map, is ignored as an absent one is: its reaction
// keeps the bounds it has, and the other entries still apply.
TEST_F(Metabolic, RegulatoryEntryRemovedAfterConstructionIsIgnored) {
    struct Case {
        const char* what;
        std::function<void(Value::Map&)> change;  // on the regulatory_bounds map
        std::pair<double, double> co2_bounds;     // with the stomata closed
        std::pair<double, double> aba_bounds;     // with ABA production on
    };
    // These are the bounds the model has before any regulation, so finding them after a call means
    // that the entry was skipped and not replaced by some default.
    const std::pair<double, double> file_co2{-1000.0, 1000.0};
    const std::pair<double, double> context_aba{0.0, 1000.0};  // as the set-up left them
    const std::pair<double, double> closed{-2.0, 0.0};  // the file's bound at the lower ABA threshold
    // Each row removes one thing and states both resulting pairs, so it also shows that the entry
    // that is still there keeps working. The first row is the control that proves both signals
    // take effect when nothing is removed.
    const std::vector<Case> cases = {
        {"nothing removed", [](Value::Map&) {}, closed, {1e-04, 1000.0}},
        {"CO2 entry erased", [](Value::Map& r) { r.erase("CO2_exchange"); }, file_co2, {1e-04, 1000.0}},
        {"ABA entry erased", [](Value::Map& r) { r.erase("ABA_exchange"); }, closed, context_aba},
        {"ABA entry a number", [](Value::Map& r) { r.insert_or_assign("ABA_exchange", Value(3.0)); }, closed,
         context_aba},
        {"every entry erased", [](Value::Map& r) { r = Value::Map(); }, file_co2, context_aba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Signals signals;
        signals.closure = true;
        signals.flags[ProductionFlag::ABA_production] = true;
        // A new model for each row, because bounds and configuration changed by one row would
        // otherwise carry over into the next.
        MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false, "unused", &signals);
        // The change is made after the constructor has run, so the checks made while loading the
        // file cannot catch it and the calculate calls have to cope with it themselves.
        c.change(model.constraints.as_map().find("regulatory_bounds")->as_map());
        model.calculate_photosynthesis_fluxes(1.0, "av", true);
        EXPECT_EQ(bounds_of(model.photosynthesis_model(), "EX_co2_e"), c.co2_bounds);
        model.calculate_biosynthesis_flux(0.144, 1.0);
        EXPECT_EQ(bounds_of(model.leaf_biomass_model(), "EX_aba_e"), c.aba_bounds);
    }
    // The whole section gone, or no longer a map.
    for (const Value& replacement : {Value(), Value(1.0)}) {
        Signals signals;
        signals.closure = true;
        MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false, "unused", &signals);
        model.constraints.as_map().insert_or_assign("regulatory_bounds", replacement);
        model.calculate_photosynthesis_fluxes(1.0, "av", true);
        EXPECT_EQ(bounds_of(model.photosynthesis_model(), "EX_co2_e"), file_co2);
        EXPECT_GT(model.calculate_biosynthesis_flux(0.144, 1.0), 0.0);
    }
}

// A solve that is not optimal returns the minimal growth, makes no hormone
// (the hormone fluxes of the last good solve would go on feeding the
// pools), warns once and is counted.
TEST_F(Metabolic, FailedSolvesAreNotPassedOffAsResults) {
    Signals signals;
    const std::string path =
        bounds_with([](Value::Map& c) { c.insert_or_assign("biosynthesis_minimal_growth", Value(0.02)); });
    MetabolicModel model(MODEL_DIR, MODEL_FILE, path, true, (dir / "logs").string(), &signals);
    // One good solve comes first, so the failure below is call 2 and the number in the warning is
    // shown to count calls, not failures.
    model.calculate_biosynthesis_flux(0.144, 1.0);
    signals.flags[ProductionFlag::ABA_production] = true;
    signals.flags[ProductionFlag::ros_production] = true;
    // The fluxes are given values that no solve here would produce. The zeros checked later must
    // then have been written by the failing call and cannot be left over from the start.
    model.state.ABA_flux = 0.5;
    model.state.ROS_flux = model.state.SA_flux = model.state.JA_flux = model.state.ET_flux = 0.25;
    testing::internal::CaptureStdout();
    // A sucrose limit too small for the forced hormone production.
    EXPECT_EQ(model.calculate_biosynthesis_flux(1e-9, 1.0), 0.02);
    EXPECT_EQ(model.calculate_biosynthesis_flux(1e-9, 1.0), 0.02);
    const std::string out = testing::internal::GetCapturedStdout();
    // Two calls failed but the captured text holds a single line, so the second failure went into
    // the count only. The summary below confirms that both were counted.
    EXPECT_EQ(out,
              "Warning: FBA optimization failed with status: infeasible (biosynthesis call 2; later failures of "
              "this kind are counted in the run's summary)\n");
    for (const double flux : {model.state.ABA_flux, model.state.ROS_flux, model.state.SA_flux, model.state.JA_flux,
                              model.state.ET_flux})
        EXPECT_EQ(flux, 0.0);
    EXPECT_EQ(model.failed_solves_summary(), "FBA solves not optimal: biosynthesis: infeasible 2");
    // Both rows are logged with their status.
    const std::string log = platform::read_file(model.biosynthesis_logger()->log_path());
    EXPECT_NE(log.find(",infeasible,"), std::string::npos);

    // Photosynthesis: no export for a failed step, and the CO2 flux of the
    // last good solve is kept.
    model.calculate_photosynthesis_fluxes(1.0, "av", true);
    // Keeps the value of the good solve, and the check that it is below 0 makes sure that keeping
    // it can be told apart from resetting it to 0.
    const double co2 = model.state.CO2_flux;
    ASSERT_LT(co2, 0.0);
    // Both bounds are negative, so an uptake of at least 900 is forced. The calculate call does
    // not reset this reaction, which is why the pair is still in force when the next solve runs.
    model.photosynthesis_model().set_bounds("EX_nh3_e", -1000.0, -900.0);  // ammonium that nothing can use
    testing::internal::CaptureStdout();
    auto fluxes = model.calculate_photosynthesis_fluxes(1.0, "av", true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fluxes, std::make_pair(0.0, 0.0));
    EXPECT_EQ(model.state.sucrose_flux, 0.0);
    EXPECT_EQ(model.state.CO2_flux, co2);
    // Three solves have failed by now, two for biosynthesis and one for photosynthesis, yet there
    // are two entries: failures are grouped, not listed one by one.
    EXPECT_EQ(model.failed_solves().size(), 2u);
}

// The signals ask for closed stomata and ABA production, but the file gives no reactions to apply
// them to. Both solves must still work, and the CO2 and ABA fluxes must keep their initial 0.0.
TEST_F(Metabolic, BoundsFileWithoutRegulatoryEntries) {
    Signals signals;
    signals.closure = true;
    signals.flags[ProductionFlag::ABA_production] = true;
    const std::string path = bounds_with([](Value::Map& c) {
        c.erase("regulatory_bounds");
        c.erase("co2_exchange_reactions");
        c.erase("h2o_exchange_reactions");
        c.erase("ROS_reaction_production");
    });
    MetabolicModel model(MODEL_DIR, MODEL_FILE, path, true, (dir / "logs").string(), &signals);
    model.calculate_photosynthesis_fluxes(1.0, "av", true);
    EXPECT_GT(model.calculate_biosynthesis_flux(0.144, 1.0), 0.0);
    EXPECT_EQ(model.state.CO2_flux, 0.0);
    EXPECT_EQ(model.state.ABA_flux, 0.0);
    const std::string photo = platform::read_file(model.photosynthesis_logger()->log_path());
    // The header is everything before the first CRLF. Its flux columns are built from the
    // configuration, so the CO2 and hormone columns that the bundled file brings are absent here.
    EXPECT_EQ(photo.substr(0, photo.find("\r\n")),
              "timestamp,objective_value,status,net_photosynthesis_rate,limiting_factor,is_light,sucrose_flux,"
              "starch_flux,time optimization,flux_EX_sucrose_e,flux_EX_starch_h,flux_LEF_h");
    const std::string bio = platform::read_file(model.biosynthesis_logger()->log_path());
    EXPECT_EQ(bio.substr(0, bio.find("\r\n")),
              "timestamp,objective_value,status,sucrose constraint,available carbon,available biomass,"
              "solution status,flux_EX_sucrose_e,flux_EX_starch_h,flux_Leaf_biomass");
}

TEST_F(Metabolic, LogRowsOfTheBundledModel) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, true, (dir / "logs").string());
    model.calculate_photosynthesis_fluxes(1.0, "av", true);
    model.calculate_biosynthesis_flux(0.144, 1.0);
    const std::string bio = platform::read_file(model.biosynthesis_logger()->log_path());
    EXPECT_EQ(bio.substr(0, bio.find("\r\n")),
              "timestamp,objective_value,status,sucrose constraint,available carbon,available biomass,"
              "solution status,flux_EX_sucrose_e,flux_EX_starch_h,flux_Leaf_biomass,flux_EX_co2_e,flux_EX_aba_e,"
              "flux_RBOH_c,flux_EX_sa_e,flux_EX_ja_e,flux_EX_eth_e");
    // Skips the header and its two-character line end to reach the first data row.
    const std::string row = bio.substr(bio.find("\r\n") + 2);
    // The match starts after the objective value, so it does not depend on the time stamp or on
    // the growth itself. The numbers are the uptake limit, the carbon and biomass passed in, the
    // status again, and then the sucrose flux, which uses the whole limit.
    EXPECT_NE(row.find(",optimal,0.9999999999999998,0.144,1.0,optimal,-0.9999999999999998,0.0,"), std::string::npos)
        << row;
    const std::string photo = platform::read_file(model.photosynthesis_logger()->log_path());
    const std::string photo_row = photo.substr(photo.find("\r\n") + 2);
    EXPECT_NE(photo_row.find(",optimal,1.0,av,True,"), std::string::npos) << photo_row;
    // The first 15 characters of the name vary from run to run and are skipped, so only the fixed
    // ending is compared.
    EXPECT_EQ(model.photosynthesis_logger()->log_filename().substr(15), "_photosynthesis.csv");
}

TEST_F(Metabolic, ConstructionErrorsReachTheCaller) {
    // An equation the parser refuses.
    const std::string bad_equation = bounds_with([](Value::Map& c) {
        c.find("equation_bounds")->as_map().insert_or_assign("broken", Value("RBO_h == RBC_h"));
    });
    EXPECT_THROW(MetabolicModel(MODEL_DIR, MODEL_FILE, bad_equation, false), morvex::WrongEquationFormatError);
    const std::string unknown = bounds_with([](Value::Map& c) {
        // This equation parses, unlike the one before, but names a reaction that the model lacks.
        // That is why a different exception type is expected.
        c.find("equation_bounds")->as_map().insert_or_assign("unknown", Value("RBO_h = NOPE"));
    });
    EXPECT_THROW(MetabolicModel(MODEL_DIR, MODEL_FILE, unknown, false), platform::ValueError);
    const std::string no_context = bounds_with([](Value::Map& c) { c.erase("photosynthesis_context"); });
    EXPECT_THROW(MetabolicModel(MODEL_DIR, MODEL_FILE, no_context, false), platform::KeyError);
    const fs::path empty = dir / "empty.yml";
    // An empty file exists and can be read but holds no map, so it is told apart from the missing
    // file in the last check.
    platform::write_file_atomically(empty, "");
    EXPECT_THROW(MetabolicModel(MODEL_DIR, MODEL_FILE, empty.string(), false), platform::ValueError);
    EXPECT_THROW(MetabolicModel(MODEL_DIR, MODEL_FILE, (dir / "missing.yml").string(), false),
                 platform::FileNotFoundError);
}

// One way to spoil the bounds file, with the piece of the message that must name the key or
// reaction at fault. The file's path is checked separately because it is known only at run time.
struct BoundsFileCase {
    const char* name;
    std::function<void(Value::Map&)> change;
    const char* expected;  // the message up to the file's name
};

// A bounds file that cannot be used is refused when the model is built,
// naming the file and the key or reaction, not at the first solve.
TEST_F(Metabolic, BoundsFileFaultsNameTheFileAndTheKey) {
    // Builds a change that gives one reaction a new pair. The inner lambda captures by value
    // because it runs after this one has returned, when references to the parameters would dangle.
    auto set_bounds = [](const char* reaction, Value pair) {
        return [=](Value::Map& c) { c.find("reactions_bounds")->as_map().insert_or_assign(reaction, pair); };
    };
    const BoundsFileCase cases[] = {
        {"no_photon_uptake", [](Value::Map& c) { c.erase("photon_uptake"); }, "'photon_uptake': missing from"},
        {"no_reaction_bounds", [](Value::Map& c) { c.erase("reactions_bounds"); }, "'reactions_bounds': missing from"},
        {"reaction_bounds_not_a_map",
         [](Value::Map& c) { c.insert_or_assign("reactions_bounds", Value(Value::List{Value("EX_co2_e")})); },
         "'reactions_bounds' in the flux bounds file"},
        {"equations_not_a_map",
         [](Value::Map& c) { c.insert_or_assign("equation_bounds", Value(Value::List{Value("RBO_h = 0.0*RBC_h")})); },
         "'equation_bounds' in the flux bounds file"},
        {"text_bound", set_bounds("LEF_h", Value(Value::List{Value("low"), Value(10)})),
         "The bounds of reaction LEF_h in the flux bounds file"},
        {"nan_bound", set_bounds("LEF_h", Value(Value::List{Value(0), Value(std::nan(""))})),
         "The bounds of reaction LEF_h in the flux bounds file"},
        // GLPK aborts on such magnitudes.
        {"huge_bound", set_bounds("LEF_h", Value(Value::List{Value(0), Value(1e308)})),
         "The bounds of reaction LEF_h in the flux bounds file"},
        // Read only when a solve fails, or when the signals call for them.
        {"text_minimal_growth", [](Value::Map& c) { c.insert_or_assign("biosynthesis_minimal_growth", Value("low")); },
         "'biosynthesis_minimal_growth' in the flux bounds file"},
        {"text_threshold",
         [](Value::Map& c) {
             // Checks an entry nested two levels down; the expected text shows that the key is
             // reported with its full dotted path.
             c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map().insert_or_assign(
                 "ABA_thresholds", Value(Value::List{Value("low"), Value(1.0)}));
         },
         "'regulatory_bounds.CO2_exchange.ABA_thresholds' in the flux bounds file"},
        // The CO2 bound is interpolated between the thresholds only once the
        // stomata close, which may be late in a run.
        {"thresholds_longer_than_bounds",
         [](Value::Map& c) {
             // Three thresholds against the two CO2 bounds of the file leave one threshold without
             // a bound, so the message names both lists.
             c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map().insert_or_assign(
                 "ABA_thresholds", Value(Value::List{Value(1e-06), Value(2e-06), Value(4e-06)}));
         },
         "'regulatory_bounds.CO2_exchange.ABA_thresholds' and 'regulatory_bounds.CO2_exchange.CO2_bounds' in the "
         "flux bounds file"},
        {"bounds_without_thresholds",
         [](Value::Map& c) {
             auto& entry = c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map();
             // Here the mismatch comes from the other side: three bounds with no list of
             // thresholds to go with them.
             entry.erase("ABA_thresholds");
             entry.insert_or_assign("CO2_bounds", Value(Value::List{Value(-2.0), Value(-1.0), Value(-0.2)}));
         },
         "'regulatory_bounds.CO2_exchange.ABA_thresholds' and 'regulatory_bounds.CO2_exchange.CO2_bounds' in the "
         "flux bounds file"},
        {"no_thresholds",
         [](Value::Map& c) {
             auto& entry = c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map();
             // The two lists have the same length, 0, so a comparison of lengths alone would
             // accept them. They are still refused, as there is nothing to interpolate.
             entry.insert_or_assign("ABA_thresholds", Value(Value::List{}));
             entry.insert_or_assign("CO2_bounds", Value(Value::List{}));
         },
         "'regulatory_bounds.CO2_exchange.ABA_thresholds' and 'regulatory_bounds.CO2_exchange.CO2_bounds' in the "
         "flux bounds file"},
        // Under closed stomata the interpolated bound is the lower one, the
        // upper being 0; an infinite one interpolates to no number.
        {"co2_bound_above_zero",
         [](Value::Map& c) {
             c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map().insert_or_assign(
                 "CO2_bounds", Value(Value::List{Value(-2.0), Value(0.5)}));
         },
         "'regulatory_bounds.CO2_exchange.CO2_bounds' in the flux bounds file"},
        {"co2_bound_infinite",
         [](Value::Map& c) {
             c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map().insert_or_assign(
                 "CO2_bounds", Value(Value::List{Value(-INFINITY), Value(-0.2)}));
         },
         "'regulatory_bounds.CO2_exchange.CO2_bounds' in the flux bounds file"},
        {"co2_bound_too_large",
         [](Value::Map& c) {
             // Unlike the case before, this number is finite, so a test for infinity would not
             // catch it; the size itself has to be limited.
             c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map().insert_or_assign(
                 "CO2_bounds", Value(Value::List{Value(-1e300), Value(-0.2)}));
         },
         "'regulatory_bounds.CO2_exchange.CO2_bounds' in the flux bounds file"},
        {"decreasing_thresholds",
         [](Value::Map& c) {
             // The values are the usual two in reverse order. Interpolation needs rising
             // thresholds to find the interval a concentration falls in.
             c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map().insert_or_assign(
                 "ABA_thresholds", Value(Value::List{Value(4e-06), Value(1e-06)}));
         },
         "'regulatory_bounds.CO2_exchange.ABA_thresholds' in the flux bounds file"},
        {"nan_production_bounds",
         [](Value::Map& c) {
             c.find("regulatory_bounds")->as_map().find("SA_exchange")->as_map().insert_or_assign(
                 "production_bounds", Value(Value::List{Value(std::nan("")), Value(1.0)}));
         },
         "The bounds of regulatory_bounds.SA_exchange.production_bounds in the flux bounds file"},
        // Applied only once the networks call for salicylic acid.
        {"crossing_production_bounds",
         [](Value::Map& c) {
             c.find("regulatory_bounds")->as_map().find("SA_exchange")->as_map().insert_or_assign(
                 "production_bounds", Value(Value::List{Value(1.0), Value(0.0)}));
         },
         "The bounds of regulatory_bounds.SA_exchange.production_bounds in the flux bounds file"},
        {"crossing_default_bounds",
         [](Value::Map& c) {
             c.find("regulatory_bounds")->as_map().find("CO2_exchange")->as_map().insert_or_assign(
                 "default_bounds", Value(Value::List{Value(0.0), Value(-1000.0)}));
         },
         "The bounds of regulatory_bounds.CO2_exchange.default_bounds in the flux bounds file"},
    };
    for (const BoundsFileCase& c : cases) {
        // The file is written and used within one pass, which matters because each pass writes to
        // the same path.
        const std::string path = bounds_with(c.change);
        const std::string message =
            test_support::error_of<platform::Error>([&] { MetabolicModel(MODEL_DIR, MODEL_FILE, path, false); });
        // Two separate searches, one for the key and one for the quoted path, so both have to
        // appear but the wording around them is free.
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << c.name << ": " << message;
    }
    // An infinite bound leaves its side open, as in SBML.
    const std::string open = bounds_with(set_bounds("LEF_h", Value(Value::List{Value(0), Value(INFINITY)})));
    // The counterpart of the "huge_bound" case: 1e308 is a finite number and is refused, while
    // infinity means that there is no bound and is accepted.
    EXPECT_NO_THROW(MetabolicModel(MODEL_DIR, MODEL_FILE, open, false));
}

// A leaf model whose stoichiometry GLPK cannot hold is refused when it is
// read, naming the file and the reaction; it used to abort the solver.
TEST_F(Metabolic, ALeafModelWithAHugeStoichiometryIsRefusedNamingTheReaction) {
    std::string xml = platform::read_file(MODEL_DIR + "/" + MODEL_FILE);
    const std::size_t reaction = xml.find("<reaction ");
    ASSERT_NE(reaction, std::string::npos);
    // The 15 added is the length of the searched text up to and including the opening quote, so
    // the position is the first character of the value. The replacement then covers everything up
    // to the closing quote.
    const std::size_t at = xml.find("stoichiometry=\"", reaction) + 15;
    xml.replace(at, xml.find('"', at) - at, "1e308");
    platform::write_file_atomically(dir / MODEL_FILE, xml);
    // The reaction's start lies before the edited value, so its position still holds after the
    // replacement. The id is read from the file instead of being written here, so the test does
    // not depend on which reaction comes first.
    const std::size_t id_at = xml.find("id=\"", reaction) + 4;
    const std::string id = xml.substr(id_at, xml.find('"', id_at) - id_at);
    const std::string message = test_support::error_of<platform::ValueError>(
        [&] { MetabolicModel(dir.string(), MODEL_FILE, BOUNDS, false); });
    EXPECT_NE(message.find("'" + (dir / MODEL_FILE).string() + "'"), std::string::npos) << message;
    // The value written as 1e308 is reported as 1e+308, since the message prints the parsed number
    // and not the text of the file.
    EXPECT_NE(message.find("reaction '" + id + "' has the stoichiometry 1e+308"), std::string::npos) << message;
}

// A reaction named "SINK_..." is closed in both copies like an exchange,
// even when it is an ordinary reaction of the model.
TEST_F(Metabolic, SinkReactionsAreClosedInBothCopies) {
    std::string xml = platform::read_file(MODEL_DIR + "/" + MODEL_FILE);
    const std::string old_id = "<reaction id=\"CEF_h\"";
    const std::size_t at = xml.find(old_id);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, old_id.size(), "<reaction id=\"SINK_CEF_h\"");
    platform::write_file_atomically(dir / MODEL_FILE, xml);
    MetabolicModel model(dir.string(), MODEL_FILE, BOUNDS, false);
    for (platform::cbm::Model* copy : {&model.photosynthesis_model(), &model.leaf_biomass_model()}) {
        // Makes sure that the reaction is not a boundary, so its closing can only come from the
        // "SINK_" prefix. LEF_h, which has neither that prefix nor "EX_", is the control that
        // stays open.
        ASSERT_FALSE(copy->reaction("SINK_CEF_h").is_boundary());
        EXPECT_EQ(bounds_of(*copy, "SINK_CEF_h"), std::make_pair(0.0, 0.0));
        EXPECT_NE(bounds_of(*copy, "LEF_h"), std::make_pair(0.0, 0.0));
    }
}

TEST_F(Metabolic, UnknownFileReactionIsReportedOncePerCopy) {
    const std::string path = bounds_with([](Value::Map& c) {
        c.find("reactions_bounds")->as_map().insert_or_assign("NOT_A_REACTION", Value(Value::List{Value(0), Value(1)}));
    });
    testing::internal::CaptureStdout();
    MetabolicModel model(MODEL_DIR, MODEL_FILE, path, false);
    // Run inside the capture to show that a calculation adds no warning of its own; the two lines
    // come from setting up the two copies.
    model.calculate_biosynthesis_flux(0.144, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Reaction NOT_A_REACTION not found in model\n"
              "Warning: Reaction NOT_A_REACTION not found in model\n");
}

TEST_F(Metabolic, LoggingOffWritesNothing) {
    // A log folder is passed although logging is off, so the last check can show that the folder
    // is not created either.
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false, (dir / "logs").string());
    EXPECT_EQ(model.photosynthesis_logger(), nullptr);
    EXPECT_EQ(model.biosynthesis_logger(), nullptr);
    model.calculate_photosynthesis_fluxes(1.0, "av", true);
    model.calculate_biosynthesis_flux(0.144, 1.0);
    EXPECT_FALSE(fs::exists(dir / "logs"));
}

// The bundled leaf: every reaction but the boundaries and the biomass drain
// balances its elements and charge.
TEST(BundledLeafModel, ReactionsAreMassAndChargeBalanced) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    const platform::cbm::Model& leaf = model.photosynthesis_model();
    // Counts the atoms of a flat formula without brackets. An element is one character plus the
    // lower-case letters after it, and a missing number means 1: "CO2" gives C 1 and O 2, and
    // "C12H22O11" gives C 12, H 22 and O 11. An element that occurs twice is added up.
    auto elements = [](const std::string& formula) {
        std::map<std::string, double> counts;
        for (std::size_t i = 0; i < formula.size();) {
            std::string element(1, formula[i++]);
            while (i < formula.size() && std::islower(static_cast<unsigned char>(formula[i]))) element += formula[i++];
            // Runs to the end of the digits, so "12" is read as one number. If no digit follows,
            // the position stays equal to i and the count is 1.
            std::size_t digits = i;
            while (digits < formula.size() && std::isdigit(static_cast<unsigned char>(formula[digits]))) ++digits;
            counts[element] += digits > i ? std::stod(formula.substr(i, digits - i)) : 1.0;
            i = digits;
        }
        return counts;
    };
    int checked = 0;
    for (const auto& reaction : leaf.reactions()) {
        // Boundary reactions move matter across the edge of the system, and the biomass drain
        // turns metabolites into growth, so neither can balance.
        if (reaction.is_boundary() || reaction.id == "Leaf_biomass") continue;
        std::map<std::string, double> net;
        double charge = 0.0;
        for (const auto& [m, coefficient] : reaction.stoichiometry) {
            const auto& metabolite = leaf.metabolite(static_cast<std::size_t>(m));
            ASSERT_TRUE(metabolite.has_charge) << metabolite.id;
            // Coefficients are signed, with opposite signs for what is consumed and what is
            // produced, so for a balanced reaction each element sums to 0. For 2 H2 + O2 -> 2 H2O,
            // H gives -4 + 4 and O gives -2 + 2.
            for (const auto& [element, count] : elements(metabolite.formula)) net[element] += coefficient * count;
            charge += coefficient * metabolite.charge;
        }
        for (const auto& [element, amount] : net) EXPECT_NEAR(amount, 0.0, 1e-9) << reaction.id << " " << element;
        EXPECT_NEAR(charge, 0.0, 1e-9) << reaction.id;
        ++checked;
    }
    // Guards against an empty pass: if the loop skipped nearly everything, the balance checks
    // above would succeed without having tested much.
    EXPECT_GT(checked, 70);
    EXPECT_EQ(leaf.exchanges().size(), 11u);
}

// The carbon balance on the bundled leaf and parameters through a day and a
// night: the export the metabolic model gives becomes pool carbon, and every
// gram is accounted for.
namespace {

// An hour of the bundled leaf at 22 °C, lit from 6 to 20 h, under `par`.
sylvara::CarbonBalanceInputs leaf_hour(double par, double hour) {
    sylvara::CarbonBalanceInputs in;
    in.temperature = 22.0;
    in.CO2 = 40.0;
    in.PAR = par;
    in.sunrise = 6;
    in.sunset = 20;
    in.functional_area = 200.0;
    // The step is given in days. The 1.0 keeps the division in floating point; 1 / 24 in integers
    // would be 0.
    in.timestep = 1.0 / 24;
    in.respiration_maintenance_biomass = 1.5;
    in.total_demand = 0.004;
    in.leaf_thickness = 0.005;
    in.hour = hour;
    return in;
}

}  // namespace

TEST(BundledLeafModel, CarbonBalanceOverADay) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    const Value params = platform::load_yaml_file("data/Zazed_Ezez/parameters_carbon_dynamic.yml");
    sylvara::CarbonDynamicModel carbon(params, 200.0, 0.0, 6, 20, model);
    // The pools do not start empty, so their starting content has to be taken off again in the
    // final balance.
    const double start = carbon.sucrose_carbon() + carbon.starch_carbon();
    double made = 0, spent = 0, pools = start;
    for (int hour = 0; hour < 24; ++hour) {
        // Hours 6 to 19 are lit, which makes 14 hours of light and 10 of darkness. This matches
        // the sunrise of 6 and sunset of 20 given to the carbon model and to the inputs.
        const sylvara::CarbonBalanceInputs in = leaf_hour(hour >= 6 && hour < 20 ? 900.0 : 0.0, hour);
        const sylvara::CarbonDynamicResults r = carbon.carbon_balance(in);
        ASSERT_GE(r.sucrose_carbon, 0.0);
        ASSERT_GE(r.starch_carbon, 0.0);
        if (in.PAR > 0) {
            EXPECT_GT(r.result_sucrose, 0.0) << hour;
            // The fixed ratio of starch to sucrose from the equation constraints must survive the
            // way through the carbon model.
            EXPECT_NEAR(r.result_starch, 0.1 * r.result_sucrose, 1e-9) << hour;
        }
        made += r.sucrose_synthesis + r.starch_synthesis;
        // The last term is the part of the transient carbon beyond the total demand. Leaving it
        // out would make carbon seem to vanish in the hours that have such a surplus.
        spent += r.carbon_growth + r.rmtot + r.exudate_carbon + (r.carbon_transient - r.totdem);
        pools = r.total_carbon;
    }
    EXPECT_GT(made, 0.0);
    // What was made must equal what was spent plus the change of the pools. The tolerance scales
    // with the amount made because rounding errors grow with the sums.
    EXPECT_NEAR(made, spent + pools - start, 1e-9 * made);
    // A failed photosynthesis solve reports zero export, and a day of zeros could still balance,
    // so the absence of failures is checked on its own.
    EXPECT_TRUE(model.failed_solves().empty());
}

TEST_F(Metabolic, PhotonProductionBoundsAndMissingHormoneReactions) {
    Signals signals;
    const std::string path = bounds_with([](Value::Map& c) {
        Value::Map& regulatory = c.find("regulatory_bounds")->as_map();
        // ABA points to a reaction that the model does not have, while JA gets an extra pair for
        // light. One run thus covers a hormone that cannot be applied next to one that can.
        regulatory.find("ABA_exchange")->as_map().insert_or_assign("reaction_id", Value("NO_SUCH_REACTION"));
        regulatory.find("JA_exchange")->as_map().insert_or_assign(
            "photon_production_bounds", Value(Value::List{Value(-5.0), Value(0.0)}));
    });
    MetabolicModel model(MODEL_DIR, MODEL_FILE, path, false, "unused", &signals);
    auto& copy = model.leaf_biomass_model();
    signals.flags[ProductionFlag::ABA_production] = true;
    signals.flags[ProductionFlag::JA_production] = true;
    // A value that no solve wrote. It must still be there afterwards, which shows that a missing
    // reaction leaves the recorded flux alone and does not reset it to 0.
    model.state.ABA_flux = 0.25;
    testing::internal::CaptureStdout();
    model.calculate_biosynthesis_flux(0.144, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: ABA_exchange reaction NO_SUCH_REACTION not found in model\n");
    EXPECT_EQ(model.state.ABA_flux, 0.25);  // no flux for it in the solution
    // Photon uptake is closed in the biomass copy by its set-up, so -5.0 can only come from the
    // pair added to the JA entry.
    EXPECT_EQ(bounds_of(copy, "EX_photon_e"), std::make_pair(-5.0, 0.0));
    EXPECT_EQ(bounds_of(copy, "EX_ja_e"), std::make_pair(1e-04, 1000.0));
    // A flag turning false closes the hormone but not the light.
    signals.flags[ProductionFlag::JA_production] = false;
    // ABA production is still on with its unknown reaction, so output is captured again to keep
    // the test log quiet; the text is dropped.
    testing::internal::CaptureStdout();
    model.calculate_biosynthesis_flux(0.144, 1.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bounds_of(copy, "EX_ja_e"), std::make_pair(0.0, 0.0));
    EXPECT_EQ(bounds_of(copy, "EX_photon_e"), std::make_pair(-5.0, 0.0));
}

TEST_F(Metabolic, WithoutRegulatoryModelHormonesKeepTheContextBounds) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    model.calculate_biosynthesis_flux(0.144, 1.0);
    // The pair 0 to 1000 allows production without forcing it. With the regulatory model the same
    // reaction would be either closed or held at a positive minimum.
    EXPECT_EQ(bounds_of(model.leaf_biomass_model(), "EX_aba_e"), std::make_pair(0.0, 1000.0));
    EXPECT_EQ(bounds_of(model.leaf_biomass_model(), "RBOH_c"), std::make_pair(0.0, 1000.0));
    // The state still follows the solution: nothing forces production.
    EXPECT_NEAR(model.state.ABA_flux, 0.0, 1e-9);
}

// A lit hour without light (PAR 0, as at a sunrise hour or a gap in the
// weather) has a net assimilation of exactly 0: the leaf makes no sucrose
// or starch then, whatever the hours before it made or whether any came
// before it at all.
TEST(BundledLeafModel, ALitHourWithoutLightMakesNoSugar) {
    MetabolicModel model(MODEL_DIR, MODEL_FILE, BOUNDS, false);
    const Value params = platform::load_yaml_file("data/Zazed_Ezez/parameters_carbon_dynamic.yml");
    sylvara::CarbonDynamicModel carbon(params, 200.0, 6.0, 6, 20, model);
    // The first dark step has no history and the last one follows a lit step, so leftovers from
    // the hour at PAR 900 would show up in the third pass.
    for (const double par : {0.0, 900.0, 0.0}) {
        const sylvara::CarbonBalanceInputs in = leaf_hour(par, 7.0);
        const sylvara::CarbonDynamicResults r = carbon.carbon_balance(in);
        if (par > 0) {
            EXPECT_GT(r.sucrose_synthesis, 0.0);
            continue;
        }
        // The rate is compared exactly because a rate of 0 has to reach the metabolic model as a
        // cap of 0, as in the rows of LimitingFactorCaps. The sugar values come from a solver and
        // get a small tolerance.
        EXPECT_EQ(r.net_rate, 0.0);
        EXPECT_NEAR(r.result_sucrose, 0.0, 1e-12);
        EXPECT_NEAR(r.result_starch, 0.0, 1e-12);
        EXPECT_NEAR(r.sucrose_synthesis + r.starch_synthesis, 0.0, 1e-12);
    }
}
