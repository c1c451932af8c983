/*
 * Checks how parameter records are built from YAML mappings, and how the allometry record hands
 * out organ parameters. Text goes through parse_yaml into a Value, a record's from_mapping turns
 * that into typed fields, and the tests compare the fields or the message of the error raised. The
 * table-driven tests pick the record from the prefix of the case name through build_by_name, and
 * the carbon cases start from one complete mapping, so a single changed or dropped field is the
 * cause of the failure. Expected numbers are compared exactly, so changing a default in a record
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/parameters/parameters.h"
#include "tests/support/error_of.h"

namespace {

using platform::parse_yaml;
using platform::Value;
using namespace sylvara;

using test_support::error_of;

// A carbon file body with every required field.
std::string full_cdm_yaml() {
    // Each field gets its position in the list as its value, STc excepted: R is 1, Vcmax_25 is 6,
    // saturation_a is 30. Tests below compare against these positions, so inserting or reordering
    // names shifts the numbers they expect.
    std::string text;
    const char* names[] = {"R",     "Kc_25", "Hc",     "Ko_25", "Ho", "Vcmax_25", "HV",  "pO2", "HJ",  "fspec",
                           "STc",   "Hr",    "SSUmin", "SSUmax", "r_m", "Q10",    "T_ref", "p1", "p2",  "p3",
                           "p4",    "p5",    "p6",     "p7",    "p8", "p9", "sucrose_initial", "starch_initial",
                           "saturation_L", "saturation_a"};
    // The counter advances after each append, for STc as well, so STc uses up position 11 and Hr
    // still gets 12. A plain 11 for STc would be refused, because that field must lie between 0
    // and 1.
    int i = 1;
    // STc is a share of the starch pool: the share 0.11 stands for field 11.
    for (const char* name : names)
        text += std::string(name) + ": " + (std::string(name) == "STc" ? "0.11" : std::to_string(i)) + "\n", ++i;
    return text;
}

// --- defaults ---------------------------------------------------------------

TEST(ParameterDefaults, PhotothermalRecordFromEmptyMappingIsComplete) {
    // An empty mapping supplies no keys at all, so whatever the record holds afterwards comes from
    // its defaults.
    const PTMParameters p = PTMParameters::from_mapping(parse_yaml("{}"));
    EXPECT_EQ(p.base_temp, 10.0);
    EXPECT_EQ(p.opt_temp, 30.0);
    EXPECT_EQ(p.max_temp, 44.0);
    EXPECT_EQ(p.critical_temp, 40.0);
    EXPECT_EQ(p.f_crit, 3.0);
    EXPECT_FALSE(p.photoperiod_sensitive);
    EXPECT_EQ(p.critical_photoperiod, 12.5);
    EXPECT_EQ(p.optimal_photoperiod, 11.0);
    EXPECT_EQ(p.alpha, 1.0);
    EXPECT_EQ(p.phyllochron, 43.0);
    EXPECT_EQ(p.thermal_response, "linear");
    // Optional fields stay unset when the key is absent. That is a different state from holding 0,
    // so a reader has to test has_value before using them.
    EXPECT_FALSE(p.emergence.has_value());
    EXPECT_FALSE(p.disable_dormancy);
    EXPECT_EQ(p.chilling_max_T, 14.5);
    EXPECT_EQ(p.reverse_chilling_factor, -0.32);
    EXPECT_EQ(p.predormancy_period, 168.0);
    EXPECT_EQ(p.dormancy_onset_threshold, 160.0);
    EXPECT_EQ(p.wakeup_threshold, 140.0);
    EXPECT_EQ(p.dormancy_rearm_ceiling, 0.0);
    EXPECT_EQ(p.min_dormancy_transition_gap, 504.0);
    EXPECT_FALSE(p.vernalization_required);
    // The braces make a temporary list of copies of the optionals, which is enough for a check
    // that only reads them.
    for (const auto& optional : {p.TVmin, p.TVmax, p.Vsat, p.Fb, p.kappa, p.omega, p.xi})
        EXPECT_FALSE(optional.has_value());
    const std::vector<std::string> keys = {"VE", "VT", "R1", "R2", "R3", "R4", "R5", "R6"};
    // The keys are compared as an ordered list, so a default map with the same stages in another
    // order would fail here.
    EXPECT_EQ(p.stage_thresholds.keys(), keys);
    const std::vector<double> values = {120, 800, 850, 1050, 1250, 1450, 1650, 1900};
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(p.stage_thresholds.at(keys[i]), values[i]);
}

TEST(ParameterDefaults, CarbonRecordDefaultsTheLastSevenFields) {
    const CDMParameters p = CDMParameters::from_mapping(parse_yaml(full_cdm_yaml()));
    // The first and last required names hold 1 and 30, which shows that values reach the fields
    // matching their names. The YAML integers also arrive as reals.
    EXPECT_EQ(p.R, 1.0);
    EXPECT_EQ(p.saturation_a, 30.0);
    EXPECT_FALSE(p.end_product_inhibition);
    EXPECT_EQ(p.C_total_half, 1.0);
    EXPECT_EQ(p.C_total_n, 3.0);
    EXPECT_FALSE(p.demand_mobilization);
    EXPECT_EQ(p.mob_rate, 0.5);
    EXPECT_EQ(p.sucrose_mobilization_rate, 1.0);
    EXPECT_EQ(p.exudate_fraction_of_carbon_pool, 0.15);

    // The carbon model's view: every field by name, in field order.
    const Value m = p.to_mapping();
    // 30 required fields from the carbon text plus the 7 defaulted ones checked above give 37
    // entries, so the last index is 36. A field added to the record changes both numbers.
    ASSERT_EQ(m.as_map().size(), 37u);
    EXPECT_EQ(m.as_map().item_at(0).first, "R");
    EXPECT_EQ(m.as_map().item_at(36).first, "exudate_fraction_of_carbon_pool");
    EXPECT_EQ(m.at("exudate_fraction_of_carbon_pool").as_real(), 0.15);
    // The switch must come back as a boolean Value, so the comparison is made against Value(false)
    // and not through as_real.
    EXPECT_EQ(m.at("end_product_inhibition"), Value(false));
}

TEST(ParameterDefaults, OrganAllometryAndTopologyRecords) {
    // Unlike the carbon record, the organ record has no required field: an empty mapping is a
    // valid organ.
    const OrganParameters o = OrganParameters::from_mapping(parse_yaml("{}"));
    EXPECT_EQ(o.a_b, 1.0);
    EXPECT_EQ(o.a_a, 0.0);
    EXPECT_EQ(o.thickness, 1.0);
    EXPECT_EQ(o.density, 1.0);
    EXPECT_EQ(o.t_delay, 0);
    EXPECT_EQ(o.t_exp, 10.0);
    EXPECT_EQ(o.bt_n, 2.0);
    EXPECT_EQ(o.bt_p, 2.0);
    EXPECT_EQ(o.tu_o, 20);
    EXPECT_EQ(o.mean_radius_cm, 0.0);
    // Age maps are keyed by physiological age. The default covers ages 1 to 3, the same span as
    // the default max_physiological_age below.
    EXPECT_EQ(o.sink_strength, (AgeMap<double>{{1, 0.1}, {2, 0.1}, {3, 0.1}}));

    const TopologyParameters t = TopologyParameters::from_mapping(parse_yaml("{}"));
    EXPECT_EQ(t.max_thermal_time, 1000.0);
    EXPECT_EQ(t.max_physiological_age, 3);
    EXPECT_EQ(t.max_growth_units, (AgeMap<int>{{1, 10}, {2, 5}, {3, 3}}));
    // Roots start with the same growth unit limits as the entry above, {1: 10, 2: 5, 3: 3}; a
    // change to one default without the other breaks this line.
    EXPECT_EQ(t.max_growth_units_roots, t.max_growth_units);
    EXPECT_EQ(t.phyllochron, (AgeMap<double>{{1, 50.0}, {2, 60.0}, {3, 70.0}}));
    // This default has an entry for age 1 alone, so a lookup for age 2 or 3 has to cope with a
    // missing key.
    EXPECT_EQ(t.rhizochron, (AgeMap<double>{{1, 20.0}}));
    EXPECT_EQ(t.branching_angles, (AgeMap<double>{{1, 45.0}, {2, 60.0}, {3, 75.0}}));
    EXPECT_EQ(t.reiteration_order, (AgeMap<int>{{1, 2}, {2, 1}, {3, 0}}));
    EXPECT_EQ(t.structural_jumps, (AgeMap<int>{{1, 2}, {2, 3}, {3, 3}}));
    EXPECT_EQ(t.branching_activity, (AgeMap<bool>{{1, true}, {2, true}, {3, false}}));
    EXPECT_EQ(t.reiteration_activity, (AgeMap<bool>{{1, true}, {2, false}, {3, false}}));
    EXPECT_EQ(t.rest_cycles_a, (AgeMap<double>{{1, 2.0}, {2, 3.0}, {3, 4.0}}));
    EXPECT_EQ(t.rest_cycles_b, (AgeMap<double>{{1, 1.0}, {2, 1.0}, {3, 1.0}}));
    EXPECT_EQ(t.rhythm_ratio, (AgeMap<double>{{1, 1.0}, {2, 0.8}, {3, 0.6}}));
    EXPECT_EQ(t.leaves_per_gu, (AgeMap<int>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(t.female_flowers_per_gu, (AgeMap<int>{{1, 0}, {2, 1}, {3, 0}}));
    EXPECT_EQ(t.male_flowers_per_gu, (AgeMap<int>{{1, 0}, {2, 0}, {3, 1}}));
    EXPECT_EQ(t.pruning_flags, (AgeMap<bool>{{1, false}, {2, false}, {3, false}}));
    EXPECT_EQ(t.pruning_delays, (AgeMap<int>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(t.n_si, 5.0);
    EXPECT_EQ(t.kp_si, 0.8);
    EXPECT_EQ(t.layer_coefficient, 0.7);
    EXPECT_EQ(t.layer_hydraulic_scaling, 0.01);
    EXPECT_EQ(t.root_layer_coefficient, 0.7);
    EXPECT_EQ(t.root_layer_scaling, 0.01);
}

// Guards against defaults being shared between records. If two records pointed at one map, tuning
// one plant's thresholds or one organ's sink strength would silently alter the other.
TEST(ParameterDefaults, DefaultMapsAndOrganRecordsAreFreshCopies) {
    PTMParameters a;
    const PTMParameters b;
    a.stage_thresholds.at("VE") = 0.0;
    EXPECT_EQ(b.stage_thresholds.at("VE"), 120.0);

    // Repeats the check for records built through from_mapping, since filling in absent keys is a
    // separate path from default construction.
    TopologyParameters t1 = TopologyParameters::from_mapping(parse_yaml("{}"));
    const TopologyParameters t2 = TopologyParameters::from_mapping(parse_yaml("{}"));
    t1.phyllochron.at(1) = 1.0;
    EXPECT_EQ(t2.phyllochron.at(1), 50.0);

    // Here the copies live inside one object: blade and petiole begin with equal values but must
    // own separate sink strength maps.
    AllometryParameters allometry;
    allometry.blade.t_exp = 94;
    allometry.blade.sink_strength.at(1) = 0.9;
    EXPECT_EQ(allometry.petiole.t_exp, 10.0);
    EXPECT_EQ(allometry.petiole.sink_strength.at(1), 0.1);
}

// --- keyword construction errors ----------------------------------------------

struct KeywordErrorCase {
    // The part before the first underscore selects the record, as in "Organ_unknown" for Organ.
    // The whole string also becomes the test name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    const char* yaml;
    const char* expected;  // part of the message
};

class RecordKeywordErrors : public ::testing::TestWithParam<KeywordErrorCase> {};

// The built record is discarded, because callers are interested in the exception that from_mapping
// lets out. A prefix that matches no branch builds nothing and throws nothing, so a new record
// type needs its own line here before cases can use it.
Value build_by_name(const std::string& record, const Value& mapping) {
    if (record == "PTM") PTMParameters::from_mapping(mapping);
    if (record == "CDM") CDMParameters::from_mapping(mapping);
    if (record == "Organ") OrganParameters::from_mapping(mapping);
    if (record == "Topology") TopologyParameters::from_mapping(mapping);
    if (record == "PPM") PPMParameters::from_mapping(mapping);
    return {};
}

TEST_P(RecordKeywordErrors, NamesTheOffendingKey) {
    const KeywordErrorCase& c = GetParam();
    // For "CDM_missing_R" find returns 3 and substr keeps "CDM".
    const std::string record = std::string(c.name).substr(0, std::string(c.name).find('_'));
    const Value mapping = parse_yaml(c.yaml);
    // The table mixes unknown keys, missing fields and values of the wrong kind, so the check asks
    // for the general platform::Error. Later tests pin down TypeError for missing fields and
    // ValueError for unusable numbers.
    const std::string message = error_of<platform::Error>([&] { build_by_name(record, mapping); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
}

// The expected texts name the offending key, and for age maps the offending age as well. The count
// 66 in the last case is the full number of photoperiodism fields and must follow the record if
// fields are added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordKeywordErrors,
    ::testing::Values(
        KeywordErrorCase{"PTM_unknown", "{base_temp: 8, growth_rate: 2}", "unexpected keyword argument 'growth_rate'"},
        KeywordErrorCase{"CDM_missing_R", "{Kc_25: 1}", "'R'"},
        KeywordErrorCase{"Organ_unknown", "{t_exp: 5, colour: green}", "unexpected keyword argument 'colour'"},
        KeywordErrorCase{"Organ_fractional_t_delay", "{t_delay: 1.5}", "'t_delay'"},
        KeywordErrorCase{"Topology_age_not_integer", "{phyllochron: {one: 50}}",
                         "field 'phyllochron': physiological age 'one' is not an integer"},
        KeywordErrorCase{"Topology_age_real", "{max_growth_units: {1.5: 3}}", "physiological age '1.5'"},
        KeywordErrorCase{"Topology_map_not_mapping", "{leaves_per_gu: 3}", "'leaves_per_gu'"},
        KeywordErrorCase{"Topology_wrong_value_kind", "{reiteration_activity: {1: 3}}", "'reiteration_activity'"},
        KeywordErrorCase{"Topology_fractional_count", "{leaves_per_gu: {1: 1.5}}", "'leaves_per_gu'"},
        KeywordErrorCase{"PTM_threshold_not_number", "{stage_thresholds: {VE: soon}}", "'stage_thresholds'"},
        KeywordErrorCase{"PPM_empty", "{}", "missing 66 required positional arguments"}),
    [](const ::testing::TestParamInfo<KeywordErrorCase>& info) { return std::string(info.param.name); });

// A number a record cannot use: not finite, or outside what its quantity
// can be. The carbon cases change one field of a complete carbon mapping.
struct NumberCase {
    const char* name;  // record, then what is wrong
    // The key may be absent from the starting mapping, as with the PTM cases, or already present,
    // as with Vcmax_25 in the carbon mapping.
    const char* key;
    const char* value;     // YAML text of the value
    const char* expected;  // the end of the message
};

class RecordNumberChecks : public ::testing::TestWithParam<NumberCase> {};

TEST_P(RecordNumberChecks, AreRefusedNamingTheFieldAndTheValue) {
    const NumberCase& c = GetParam();
    const std::string record = std::string(c.name).substr(0, std::string(c.name).find('_'));
    // The carbon record needs its 30 required fields first, otherwise the missing-field error
    // would hide the number check. The other records used in this table accept an empty mapping.
    Value mapping = record == "CDM" ? parse_yaml(full_cdm_yaml()) : parse_yaml("{}");
    // Parsing "v: " plus the text gives the value the type it would have in a real file. The
    // message then keeps the spelling of that type: R given as 0 reports "got 0", while Kc_25
    // given as 0.0 reports "got 0.0".
    mapping.as_map().insert_or_assign(c.key, parse_yaml(std::string("v: ") + c.value).at("v"));
    const std::string message = error_of<platform::ValueError>([&] { build_by_name(record, mapping); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
}

// Finiteness comes before the sign in what is reported: p9 set to -.inf is called not finite. Zero
// is refused for fields such as R, Q10 and density, while Vcmax_25 and sink strengths are refused
// only below zero. A bad map entry is named with its key in brackets, so {2: -0.1} gives
// sink_strength[2].
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordNumberChecks,
    ::testing::Values(
        NumberCase{"CDM_nan_Vcmax", "Vcmax_25", ".nan",
                   "CDMParameters field 'Vcmax_25' must be a finite number, got nan"},
        NumberCase{"CDM_inf_unread_field", "p9", "-.inf", "field 'p9' must be a finite number, got -inf"},
        NumberCase{"CDM_zero_gas_constant", "R", "0", "field 'R' must be greater than 0, got 0"},
        NumberCase{"CDM_zero_Kc", "Kc_25", "0.0", "field 'Kc_25' must be greater than 0, got 0.0"},
        NumberCase{"CDM_zero_Ko", "Ko_25", "0", "field 'Ko_25' must be greater than 0"},
        NumberCase{"CDM_zero_Q10", "Q10", "0", "field 'Q10' must be greater than 0"},
        NumberCase{"CDM_negative_Vcmax", "Vcmax_25", "-1", "field 'Vcmax_25' must not be negative, got -1"},
        NumberCase{"CDM_negative_sucrose", "sucrose_initial", "-0.5", "field 'sucrose_initial' must not be negative"},
        NumberCase{"CDM_negative_respiration", "r_m", "-0.01", "field 'r_m' must not be negative"},
        NumberCase{"CDM_starch_share_above_one", "STc", "1.5", "field 'STc' must lie between 0 and 1, got 1.5"},
        NumberCase{"CDM_zero_inhibition_half", "C_total_half", "0", "field 'C_total_half' must be greater than 0"},
        NumberCase{"CDM_exudate_share_above_one", "exudate_fraction_of_carbon_pool", "2",
                   "field 'exudate_fraction_of_carbon_pool' must lie between 0 and 1"},
        NumberCase{"CDM_negative_mobilisation", "mob_rate", "-1", "field 'mob_rate' must not be negative"},
        NumberCase{"PTM_nan_base_temp", "base_temp", ".nan", "PTMParameters field 'base_temp' must be a finite number"},
        NumberCase{"PTM_inf_emergence", "emergence", ".inf", "field 'emergence' must be a finite number"},
        NumberCase{"PTM_nan_threshold", "stage_thresholds", "{VE: .nan}",
                   "field 'stage_thresholds[VE]' must be a finite"},
        NumberCase{"PTM_negative_alpha", "alpha", "-1", "field 'alpha' must not be negative"},
        NumberCase{"PTM_nan_vernalization", "TVmin", ".nan", "field 'TVmin' must be a finite number"},
        NumberCase{"Organ_negative_density", "density", "-0.25",
                   "OrganParameters field 'density' must be greater than 0"},
        NumberCase{"Organ_zero_density", "density", "0", "field 'density' must be greater than 0, got 0"},
        NumberCase{"Organ_nan_sink", "sink_strength", "{1: .nan}", "field 'sink_strength[1]' must be a finite number"},
        NumberCase{"Organ_negative_sink", "sink_strength", "{2: -0.1}",
                   "field 'sink_strength[2]' must not be negative"},
        NumberCase{"Organ_zero_beta_shape", "bt_n", "0", "field 'bt_n' must be greater than 0"},
        NumberCase{"Organ_negative_radius", "mean_radius_cm", "-0.1", "field 'mean_radius_cm' must not be negative"},
        NumberCase{"Topology_nan_phyllochron", "phyllochron", "{1: .nan}", "field 'phyllochron[1]' must be a finite"},
        NumberCase{"Topology_negative_rhizochron", "rhizochron", "{1: -20}",
                   "field 'rhizochron[1]' must not be negative"},
        NumberCase{"Topology_inf_coefficient", "layer_coefficient", ".inf",
                   "field 'layer_coefficient' must be a finite"}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// Sharing a name with the parameterised suite causes no clash, as googletest registers that one
// under the prefix Cases.
TEST(RecordNumberChecks, PhotoperiodismFieldsMustBeFinite) {
    std::string text;
    // 53 numbered fields and the 12 named ones make 65. The NaN in BCO is the 66th, so no field is
    // missing and the number check is what fails.
    for (int i = 1; i <= 53; ++i) text += "v" + std::to_string(i) + ": 1\n";
    for (const char* name : {"mu1", "mu2", "mu3", "mu4", "mu5", "vCOm", "vCOp", "kCOp", "VCO", "KCO", "vFT", "kFT"})
        text += std::string(name) + ": 2\n";
    const std::string message =
        error_of<platform::ValueError>([&] { PPMParameters::from_mapping(parse_yaml(text + "BCO: .nan\n")); });
    EXPECT_NE(message.find("PPMParameters field 'BCO' must be a finite number, got nan"), std::string::npos)
        << message;
}

// The counterpart of the refusals above: limits are inclusive where the message says "between" or
// "must not be negative".
TEST(RecordNumberChecks, TheEdgesOfEachRangeAreAccepted) {
    Value mapping = parse_yaml(full_cdm_yaml());
    for (const char* key : {"STc", "exudate_fraction_of_carbon_pool", "sucrose_mobilization_rate"}) {
        // The lower edge is given as an integer and the upper as a real, so both number kinds are
        // exercised. Each key is left at 1.0 when the loop moves on, which is itself an accepted
        // value.
        mapping.as_map().insert_or_assign(key, Value(0));
        EXPECT_NO_THROW(CDMParameters::from_mapping(mapping)) << key << " 0";
        mapping.as_map().insert_or_assign(key, Value(1.0));
        EXPECT_NO_THROW(CDMParameters::from_mapping(mapping)) << key << " 1";
    }
    mapping.as_map().insert_or_assign("Vcmax_25", Value(0));
    // A negative reference temperature is legitimate, so T_ref must be checked for finiteness
    // without a sign rule. The base temperature of -5 below makes the same point for the
    // photothermal record.
    mapping.as_map().insert_or_assign("T_ref", Value(-40.0));
    EXPECT_NO_THROW(CDMParameters::from_mapping(mapping));
    const OrganParameters organ = OrganParameters::from_mapping(parse_yaml("{a_a: 0, sink_strength: {1: 0}}"));
    EXPECT_EQ(organ.a_a, 0.0);
    EXPECT_EQ(PTMParameters::from_mapping(parse_yaml("{base_temp: -5, reverse_chilling_factor: -1}")).base_temp, -5.0);
}

TEST(RecordKeywords, CarbonFileWithoutOneRequiredFieldNamesIt) {
    // Fields no model reads are still required.
    for (const char* dropped : {"R", "Hr", "SSUmax", "p8", "p9", "saturation_a"}) {
        // The mapping is rebuilt on each pass, so exactly one field is missing at a time and the
        // message can be expected to say "missing 1" in the singular.
        Value mapping = parse_yaml(full_cdm_yaml());
        mapping.as_map().erase(dropped);
        const std::string message = error_of<platform::TypeError>([&] { CDMParameters::from_mapping(mapping); });
        EXPECT_NE(message.find("missing 1 required positional argument: '" + std::string(dropped) + "'"),
                  std::string::npos)
            << message;
    }
}

TEST(RecordKeywords, PhotoperiodismNeedsAllSixtySixFields) {
    std::string text;
    for (int i = 1; i <= 53; ++i) text += "v" + std::to_string(i) + ": 1\n";
    for (const char* name : {"mu1", "mu2", "mu3", "mu4", "mu5", "vCOm", "vCOp", "kCOp", "VCO", "KCO", "vFT", "kFT"})
        text += std::string(name) + ": 2\n";
    // The text holds 65 of the 66 fields at this point, so BCO is the one the error must name.
    const std::string message = error_of<platform::TypeError>([&] { PPMParameters::from_mapping(parse_yaml(text)); });
    EXPECT_NE(message.find("'BCO'"), std::string::npos) << message;

    // Adding the last field turns the same text into a valid record. v53, kFT and BCO sample the
    // three groups of values 1, 2 and 3.5.
    const PPMParameters p = PPMParameters::from_mapping(parse_yaml(text + "BCO: 3.5\n"));
    EXPECT_EQ(p.v53, 1.0);
    EXPECT_EQ(p.kFT, 2.0);
    EXPECT_EQ(p.BCO, 3.5);
}

TEST(RecordKeywords, GivenValuesAreKeptWithIntegerAgeKeysInFileOrder) {
    const TopologyParameters t =
        TopologyParameters::from_mapping(parse_yaml("{phyllochron: {3: 7, 1: 5.5}, reiteration_activity: {2: yes}}"));
    // Keys keep the order of the file, 3 before 1, and are not sorted. Given maps also replace the
    // default instead of merging with it, so age 2 is gone from phyllochron.
    EXPECT_EQ(t.phyllochron.keys(), (std::vector<int>{3, 1}));
    EXPECT_EQ(t.phyllochron.at(1), 5.5);
    EXPECT_EQ(t.phyllochron.at(3), 7.0);
    // The YAML word yes is read as true, and the default entries for ages 1 and 3 do not reappear.
    EXPECT_EQ(t.reiteration_activity, (AgeMap<bool>{{2, true}}));
    // Age 2 was not given, so the fallback passed as the last argument comes back, not the default
    // of 60.
    EXPECT_EQ(age_value_or(t.phyllochron, 2, 0.0), 0.0);

    // t_exp is real: a fractional expansion time is kept; integer fields
    // take whole reals.
    const OrganParameters organ = OrganParameters::from_mapping(parse_yaml("{t_exp: 12.5, tu_o: 30.0}"));
    EXPECT_EQ(organ.t_exp, 12.5);
    EXPECT_EQ(organ.tu_o, 30);
    // A whole real such as 4.0 is accepted for an integer count, whereas 1.5 is refused in the
    // keyword cases above.
    EXPECT_EQ(TopologyParameters::from_mapping(parse_yaml("{max_growth_units: {1: 4.0}}")).max_growth_units.at(1), 4);
}

// The bounds on organ counts and physiological ages are inclusive.
TEST(RecordKeywords, OrganCountsAndAgesAtTheirBoundsAreAccepted) {
    // Each value sits exactly on its limit, 100 for the age and 10000 for the organ counts, so a
    // strict comparison in the record would fail here.
    const TopologyParameters t = TopologyParameters::from_mapping(
        parse_yaml("{max_physiological_age: 100, leaves_per_gu: {1: 10000}, female_flowers_per_gu: {1: 10000}, "
                   "male_flowers_per_gu: {1: 10000}}"));
    EXPECT_EQ(t.max_physiological_age, 100);
    EXPECT_EQ(t.leaves_per_gu.at(1), 10000);
    EXPECT_EQ(t.female_flowers_per_gu.at(1), 10000);
    EXPECT_EQ(t.male_flowers_per_gu.at(1), 10000);
}

TEST(RecordKeywords, StageThresholdCompletion) {
    // Null and empty mean different things: null asks for the default thresholds, while an empty
    // mapping is kept as a map without stages.
    const PTMParameters null_map = PTMParameters::from_mapping(parse_yaml("{stage_thresholds: null}"));
    EXPECT_EQ(null_map.stage_thresholds, default_stage_thresholds());
    const PTMParameters empty_map = PTMParameters::from_mapping(parse_yaml("{stage_thresholds: {}}"));
    EXPECT_TRUE(empty_map.stage_thresholds.empty());
    // A given map is taken as it stands, with stage names outside the default set allowed and no
    // default stages added.
    const PTMParameters given = PTMParameters::from_mapping(parse_yaml("{stage_thresholds: {ES: 5, VS: 2.5}}"));
    EXPECT_EQ(given.stage_thresholds.keys(), (std::vector<std::string>{"ES", "VS"}));
    EXPECT_EQ(given.stage_thresholds.at("VS"), 2.5);
    // The integer 1 is converted to the real 1.0 in the optional field, and an explicit null
    // leaves TVmin unset just as an absent key does.
    const PTMParameters emerged = PTMParameters::from_mapping(parse_yaml("{emergence: 1, TVmin: null}"));
    EXPECT_EQ(emerged.emergence, 1.0);
    EXPECT_FALSE(emerged.TVmin.has_value());
}

// --- allometry lookups -----------------------------------------------------------

TEST(AllometryLookup, GetParamsReturnsTheFieldOfEachOrganType) {
    AllometryParameters allometry;
    // The order must match ALL_ORGAN_TYPES, since both are read with the same index. A new organ
    // type needs an entry here too, or the loop would run past the end of this array.
    OrganParameters* fields[] = {&allometry.blade,         &allometry.petiole,     &allometry.internode,
                                 &allometry.female_flower, &allometry.male_flower, &allometry.layer,
                                 &allometry.root,          &allometry.cotyledon,   &allometry.root_layer};
    for (std::size_t i = 0; i < N_ORGAN_TYPES; ++i) {
        OrganParameters& params = allometry.get_params(ALL_ORGAN_TYPES[i]);
        // Addresses are compared because freshly built organs can hold equal values; equality of
        // contents would not show which field was returned.
        EXPECT_EQ(&params, fields[i]) << organ_type_name(ALL_ORGAN_TYPES[i]);
        params.density = 2.0 + static_cast<double>(i);  // a change through the result shows in the field
        EXPECT_EQ(fields[i]->density, 2.0 + static_cast<double>(i));
    }
    const std::string message =
        error_of<platform::KeyError>([&] { allometry.get_params(static_cast<OrganType>(12)); });
    EXPECT_NE(message.find("12"), std::string::npos) << message;
}

TEST(AllometryLookup, SinkStrengthByAgeWithZeroWhenAbsent) {
    AllometryParameters allometry;
    EXPECT_EQ(allometry.get_sink_strength(OrganType::BLADE, 1), 0.1);
    // The default map stops at age 3, so age 4 yields zero sink strength instead of an error.
    EXPECT_EQ(allometry.get_sink_strength(OrganType::BLADE, 4), 0.0);
    // Assigning a new map drops the default ages 2 and 3, which is why age 2 reads 0.0 two lines
    // down and not 0.1.
    allometry.root.sink_strength = {{1, 0.5}};
    EXPECT_EQ(allometry.get_sink_strength(OrganType::ROOT, 1), 0.5);
    EXPECT_EQ(allometry.get_sink_strength(OrganType::ROOT, 2), 0.0);
    // Zero stands in for a missing age, not for an unknown organ type: that still raises KeyError,
    // even for an age that organs normally have.
    EXPECT_THROW(allometry.get_sink_strength(static_cast<OrganType>(0), 1), platform::KeyError);
}

}  // namespace
