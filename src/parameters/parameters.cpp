/*
 * Turns the YAML parameter files of a simulation into typed, range-checked records, and sizes the
 * arrays that hold its results. SylvaraConfig::from_config_file drives the reading: it loads the
 * master file, settles the cultivar, fills it into the path of each model's file, loads those
 * files, and only then builds the records. Each from_mapping wraps its mapping in a KeywordArgs,
 * takes the fields by name and calls finish() after the last one. Errors raised while a record is
 * built pass through with_context, which puts the file, and for allometry also the organ, in front
 * of the message.
 */
#include "src/parameters/parameters.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/core/errors.h"
#include "platform/core/keyword_args.h"
#include "platform/core/yaml_io.h"
#include "platform/text/number_text.h"

namespace sylvara {

using platform::KeywordArgs;
using platform::Range;
using platform::Value;

// Stands in when a file leaves the stage map out or sets it to null. The thresholds rise from
// stage to stage, from 120 for VE to 1900 for R6.
StageThresholds default_stage_thresholds() {
    return {{"VE", 120.0}, {"VT", 800.0}, {"R1", 850.0}, {"R2", 1050.0},
            {"R3", 1250.0}, {"R4", 1450.0}, {"R5", 1650.0}, {"R6", 1900.0}};
}

namespace {

// Refuses what an int cannot hold instead of letting the cast change it: 3000000000 raises a
// ValueError that names the record and the field.
int narrow_int(const KeywordArgs& args, const std::string& key, std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw platform::ValueError(args.owner() + " field '" + key + "' is out of range: " +
                                   platform::int_text(value));
    return static_cast<int>(value);
}

// An integer, or a real with a whole value (files often write 5.0 for 5);
// a fractional value is refused.
int whole_int(const KeywordArgs& args, const std::string& key, const Value& v, const std::string& wanted) {
    if (v.is_int()) return narrow_int(args, key, v.as_int());
    // Infinity equals its own floor, so it has to be ruled out first, and the 1e15 bound keeps the
    // cast to int64 defined. 5.0 gives 5; 5.5 and 1e16 fall through to the type error; 1e12 passes
    // this test and is then refused by narrow_int.
    if (v.is_real() && std::isfinite(v.as_real()) && v.as_real() == std::floor(v.as_real()) &&
        std::fabs(v.as_real()) < 1e15)
        return narrow_int(args, key, static_cast<std::int64_t>(v.as_real()));
    // Nothing is returned after this call, so the function relies on wrong_type() throwing.
    args.wrong_type(key, v, wanted);
}

// Only a key that optional() does not find gives `fallback`; a value that is null goes on to
// whole_int and is refused there.
int int_field(KeywordArgs& args, const std::string& key, int fallback) {
    const Value* v = args.optional(key);
    return v ? whole_int(args, key, *v, "an integer") : fallback;
}

// Absent and null both give an empty optional, which then replaces whatever the record's field
// held before. Fields read this way therefore have no numeric default.
std::optional<double> optional_real(KeywordArgs& args, const std::string& key) {
    const Value* v = args.optional(key);
    if (!v || v->is_none()) return std::nullopt;
    if (!v->is_number()) args.wrong_type(key, *v, "a number or null");
    args.check_range(key, v->as_real(), Range::Any, v->repr());
    return v->as_real();
}

// The value of one entry of an age map, by the map's element type; a number
// must be finite and lie in `range`.
template <class T>
T age_entry(const KeywordArgs& args, const std::string& key, const Value& v, std::int64_t age, Range range);

// A range error names the single entry, such as sink_strength[2], while a wrong type is reported
// against the key of the whole map.
template <>
double age_entry<double>(const KeywordArgs& args, const std::string& key, const Value& v, std::int64_t age,
                         Range range) {
    if (!v.is_number()) args.wrong_type(key, v, "a mapping of ages to numbers");
    args.check_range(key + "[" + platform::int_text(age) + "]", v.as_real(), range, v.repr());
    return v.as_real();
}

// The range is ignored for integers: apart from the limits of int, bounds on the values have to be
// checked by the caller once the map is read.
template <>
int age_entry<int>(const KeywordArgs& args, const std::string& key, const Value& v, std::int64_t, Range) {
    return whole_int(args, key, v, "a mapping of ages to integers");
}

template <>
bool age_entry<bool>(const KeywordArgs& args, const std::string& key, const Value& v, std::int64_t, Range) {
    if (!v.is_bool()) args.wrong_type(key, v, "a mapping of ages to booleans");
    return v.as_bool();
}

// A map keyed by physiological age. The reader keeps map keys as text, so
// each key must read as an integer.
template <class T>
AgeMap<T> age_map(KeywordArgs& args, const std::string& key, AgeMap<T> fallback, Range range = Range::Any) {
    // A map in the file replaces `fallback` as a whole and is not merged with it. If the default
    // holds ages 1 and 2 and the file gives only 1, the result has no entry for 2. An empty map in
    // the file gives an empty result.
    const Value* v = args.optional(key);
    if (!v) return fallback;
    if (!v->is_map()) args.wrong_type(key, *v, "a mapping keyed by physiological age");
    AgeMap<T> out;
    for (const auto& [age_text, entry] : v->as_map()) {
        std::int64_t age = 0;
        // Ages are limited to int because the map is keyed by int; the cast in the insert below
        // can then not change the number.
        if (!platform::parse_int(age_text, age) || age < std::numeric_limits<int>::min() ||
            age > std::numeric_limits<int>::max())
            throw platform::ValueError(args.owner() + " field '" + key + "': physiological age " +
                                       platform::quoted_text(age_text) + " is not an integer");
        // Uniqueness is tested on the parsed number, since keys that differ as text can still
        // stand for one integer. The entry is read before the insert is tried, so a bad value is
        // reported ahead of a repeated age.
        if (!out.try_insert(static_cast<int>(age), age_entry<T>(args, key, entry, age, range)))
            throw platform::ValueError(args.owner() + " field '" + key + "': physiological age " +
                                       platform::int_text(age) + " is given twice");
    }
    return out;
}

// Absent or null gives the default table. A map in the file takes its place entirely, so a file
// that names only R1 yields a table with one stage, not the defaults with R1 changed.
StageThresholds stage_threshold_map(KeywordArgs& args, const std::string& key) {
    const Value* v = args.optional(key);
    if (!v || v->is_none()) return default_stage_thresholds();
    if (!v->is_map()) args.wrong_type(key, *v, "a mapping of stage names to thresholds");
    StageThresholds out;
    for (const auto& [stage, threshold] : v->as_map()) {
        if (!threshold.is_number()) args.wrong_type(key, threshold, "a mapping of stage names to numbers");
        args.check_range(key + "[" + stage + "]", threshold.as_real(), Range::Any, threshold.repr());
        out.insert_or_assign(stage, threshold.as_real());
    }
    return out;
}

// Rethrows an error of the same kind with `where` in front of its message,
// so a record error names the file (and organ) it came from.
template <class F>
auto with_context(const std::string& where, F&& build) {
    // Each kind is caught on its own so that the new exception keeps it and callers can still tell
    // a missing key from a bad value. Exceptions of other types pass through without the prefix.
    // Nested calls stack their prefixes with the outermost first, as in "file: organ: message".
    try {
        return build();
    } catch (const platform::TypeError& e) {
        throw platform::TypeError(where + ": " + e.what());
    } catch (const platform::ValueError& e) {
        throw platform::ValueError(where + ": " + e.what());
    } catch (const platform::KeyError& e) {
        throw platform::KeyError(where + ": " + e.what());
    }
}

// What each required carbon parameter may hold. The gas constant and the
// Michaelis constants divide, Q10 is raised to a power, pools, rates and
// ratios cannot be negative, and STc is a share of the starch pool.
Range cdm_range(std::string_view name) {
    // The names are compared as text with the field names that CDMParameters::from_mapping turns
    // into strings. A field renamed there but not here would drop to Range::Any without any error.
    static constexpr std::string_view positive[] = {"R", "Kc_25", "Ko_25", "Q10"};
    static constexpr std::string_view non_negative[] = {"Vcmax_25", "pO2", "SSUmin", "r_m", "p1",
                                                        "sucrose_initial", "starch_initial"};
    for (std::string_view n : positive)
        if (n == name) return Range::Positive;
    for (std::string_view n : non_negative)
        if (n == name) return Range::NonNegative;
    return name == "STc" ? Range::Fraction : Range::Any;
}

}  // namespace

// ---------------------------------------------------------------------------

PPMParameters PPMParameters::from_mapping(const Value& mapping) {
    KeywordArgs args(mapping, "PPMParameters");
    PPMParameters p;
// The field list expands to one read per field, with the member's name as the key. No fallback is
// passed, unlike in the optional reads of the other records. A field added to the list is read
// with no change here.
#define SYLVARA_PPM_READ(name) p.name = args.finite_real(#name, Range::Any);
    SYLVARA_PPM_FIELDS(SYLVARA_PPM_READ)
#undef SYLVARA_PPM_READ
    args.finish();
    return p;
}

CDMParameters CDMParameters::from_mapping(const Value& mapping) {
    KeywordArgs args(mapping, "CDMParameters");
    CDMParameters p;
// The listed fields are read without a fallback and take their range from cdm_range. The ones
// after them pass p's own initial value as the fallback, so that each default is written in one
// place, the record itself.
#define SYLVARA_CDM_READ(name) p.name = args.finite_real(#name, cdm_range(#name));
    SYLVARA_CDM_REQUIRED_FIELDS(SYLVARA_CDM_READ)
#undef SYLVARA_CDM_READ
    p.end_product_inhibition = args.boolean("end_product_inhibition", p.end_product_inhibition);
    p.C_total_half = args.finite_real("C_total_half", p.C_total_half, Range::Positive);
    p.C_total_n = args.finite_real("C_total_n", p.C_total_n, Range::Positive);
    p.demand_mobilization = args.boolean("demand_mobilization", p.demand_mobilization);
    p.mob_rate = args.finite_real("mob_rate", p.mob_rate, Range::NonNegative);
    p.sucrose_mobilization_rate =
        args.finite_real("sucrose_mobilization_rate", p.sucrose_mobilization_rate, Range::Fraction);
    p.exudate_fraction_of_carbon_pool =
        args.finite_real("exudate_fraction_of_carbon_pool", p.exudate_fraction_of_carbon_pool, Range::Fraction);
    args.finish();
    return p;
}

// Writes the same keys that from_mapping reads. The required ones come from the shared field list
// and follow it by themselves; an optional field is written out by hand in both functions and has
// to be added to both.
Value CDMParameters::to_mapping() const {
    Value::Map m;
#define SYLVARA_CDM_WRITE(name) m.insert_or_assign(#name, Value(name));
    SYLVARA_CDM_REQUIRED_FIELDS(SYLVARA_CDM_WRITE)
#undef SYLVARA_CDM_WRITE
    m.insert_or_assign("end_product_inhibition", Value(end_product_inhibition));
    m.insert_or_assign("C_total_half", Value(C_total_half));
    m.insert_or_assign("C_total_n", Value(C_total_n));
    m.insert_or_assign("demand_mobilization", Value(demand_mobilization));
    m.insert_or_assign("mob_rate", Value(mob_rate));
    m.insert_or_assign("sucrose_mobilization_rate", Value(sucrose_mobilization_rate));
    m.insert_or_assign("exudate_fraction_of_carbon_pool", Value(exudate_fraction_of_carbon_pool));
    return Value(std::move(m));
}

// No field is required here: the plain ones fall back to the record's initial values, the stage
// map to default_stage_thresholds(), and the optional reals to no value at all.
PTMParameters PTMParameters::from_mapping(const Value& mapping) {
    KeywordArgs args(mapping, "PTMParameters");
    PTMParameters p;
    p.base_temp = args.finite_real("base_temp", p.base_temp, Range::Any);
    p.opt_temp = args.finite_real("opt_temp", p.opt_temp, Range::Any);
    p.max_temp = args.finite_real("max_temp", p.max_temp, Range::Any);
    p.critical_temp = args.finite_real("critical_temp", p.critical_temp, Range::Any);
    p.f_crit = args.finite_real("f_crit", p.f_crit, Range::Any);
    p.photoperiod_sensitive = args.boolean("photoperiod_sensitive", p.photoperiod_sensitive);
    p.critical_photoperiod = args.finite_real("critical_photoperiod", p.critical_photoperiod, Range::NonNegative);
    p.optimal_photoperiod = args.finite_real("optimal_photoperiod", p.optimal_photoperiod, Range::NonNegative);
    p.alpha = args.finite_real("alpha", p.alpha, Range::NonNegative);
    p.phyllochron = args.finite_real("phyllochron", p.phyllochron, Range::Any);
    p.thermal_response = args.text("thermal_response", p.thermal_response);
    p.stage_thresholds = stage_threshold_map(args, "stage_thresholds");
    p.emergence = optional_real(args, "emergence");
    p.disable_dormancy = args.boolean("disable_dormancy", p.disable_dormancy);
    p.chilling_max_T = args.finite_real("chilling_max_T", p.chilling_max_T, Range::Any);
    p.reverse_chilling_factor = args.finite_real("reverse_chilling_factor", p.reverse_chilling_factor, Range::Any);
    p.predormancy_period = args.finite_real("predormancy_period", p.predormancy_period, Range::NonNegative);
    p.dormancy_onset_threshold = args.finite_real("dormancy_onset_threshold", p.dormancy_onset_threshold, Range::Any);
    p.wakeup_threshold = args.finite_real("wakeup_threshold", p.wakeup_threshold, Range::Any);
    p.dormancy_rearm_ceiling = args.finite_real("dormancy_rearm_ceiling", p.dormancy_rearm_ceiling, Range::Any);
    p.min_dormancy_transition_gap =
        args.finite_real("min_dormancy_transition_gap", p.min_dormancy_transition_gap, Range::NonNegative);
    p.vernalization_required = args.boolean("vernalization_required", p.vernalization_required);
    // These stay empty when they are absent or null, so that code using the record can tell "not
    // given" from a zero.
    p.TVmin = optional_real(args, "TVmin");
    p.TVmax = optional_real(args, "TVmax");
    p.Vsat = optional_real(args, "Vsat");
    p.Fb = optional_real(args, "Fb");
    p.kappa = optional_real(args, "kappa");
    p.omega = optional_real(args, "omega");
    p.xi = optional_real(args, "xi");
    args.finish();
    return p;
}

OrganParameters OrganParameters::from_mapping(const Value& mapping) {
    KeywordArgs args(mapping, "OrganParameters");
    // Every organ starts from the same initial values. What tells a blade from a root comes only
    // from the mapping, as this function is not told which organ it reads.
    OrganParameters p;
    p.a_b = args.finite_real("a_b", p.a_b, Range::Any);
    p.a_a = args.finite_real("a_a", p.a_a, Range::NonNegative);
    p.thickness = args.finite_real("thickness", p.thickness, Range::Any);
    p.density = args.finite_real("density", p.density, Range::Positive);
    p.t_delay = int_field(args, "t_delay", p.t_delay);
    p.t_exp = args.finite_real("t_exp", p.t_exp, Range::NonNegative);
    p.bt_n = args.finite_real("bt_n", p.bt_n, Range::Positive);
    p.bt_p = args.finite_real("bt_p", p.bt_p, Range::Positive);
    p.tu_o = int_field(args, "tu_o", p.tu_o);
    p.mean_radius_cm = args.finite_real("mean_radius_cm", p.mean_radius_cm, Range::NonNegative);
    // AllometryParameters::get_sink_strength looks ages up in this map. An entry may be zero but
    // not negative, and an age left out counts as 0 there.
    p.sink_strength = age_map<double>(args, "sink_strength", p.sink_strength, Range::NonNegative);
    args.finish();
    return p;
}

// Goes through the const overload so that there is one switch to maintain. Casting const away
// again is valid because this overload is called on a non-const object, and the result is one of
// its own members.
OrganParameters& AllometryParameters::get_params(OrganType organ_type) {
    return const_cast<OrganParameters&>(static_cast<const AllometryParameters&>(*this).get_params(organ_type));
}

const OrganParameters& AllometryParameters::get_params(OrganType organ_type) const {
    switch (organ_type) {
        case OrganType::BLADE: return blade;
        case OrganType::PETIOLE: return petiole;
        case OrganType::INTERNODE: return internode;
        case OrganType::FEMALE_FLOWER: return female_flower;
        case OrganType::MALE_FLOWER: return male_flower;
        case OrganType::LAYER: return layer;
        case OrganType::ROOT: return root;
        case OrganType::COTYLEDON: return cotyledon;
        case OrganType::ROOT_LAYER: return root_layer;
    }
    // Reached by a value that has no case above. It throws, so that a caller never gets another
    // organ's parameters in place of the missing ones.
    throw platform::KeyError("no allometry parameters for organ type " +
                             platform::int_text(static_cast<int>(organ_type)));
}

// An age without an entry gives 0.0 and is no error, whereas an organ type that get_params does
// not know still throws.
double AllometryParameters::get_sink_strength(OrganType organ_type, int physiological_age) const {
    return age_value_or(get_params(organ_type).sink_strength, physiological_age, 0.0);
}

TopologyParameters TopologyParameters::from_mapping(const Value& mapping) {
    KeywordArgs args(mapping, "TopologyParameters");
    TopologyParameters p;
    p.max_thermal_time = args.finite_real("max_thermal_time", p.max_thermal_time, Range::Any);
    p.max_physiological_age = int_field(args, "max_physiological_age", p.max_physiological_age);
    p.max_growth_units = age_map<int>(args, "max_growth_units", p.max_growth_units);
    p.max_growth_units_roots = age_map<int>(args, "max_growth_units_roots", p.max_growth_units_roots);
    // The chrons are held to zero or more while the file is read. Maps read without a range
    // argument get Range::Any.
    p.phyllochron = age_map<double>(args, "phyllochron", p.phyllochron, Range::NonNegative);
    p.rhizochron = age_map<double>(args, "rhizochron", p.rhizochron, Range::NonNegative);
    p.branching_angles = age_map<double>(args, "branching_angles", p.branching_angles);
    p.reiteration_order = age_map<int>(args, "reiteration_order", p.reiteration_order);
    p.structural_jumps = age_map<int>(args, "structural_jumps", p.structural_jumps);
    p.branching_activity = age_map<bool>(args, "branching_activity", p.branching_activity);
    p.reiteration_activity = age_map<bool>(args, "reiteration_activity", p.reiteration_activity);
    p.rest_cycles_a = age_map<double>(args, "rest_cycles_a", p.rest_cycles_a);
    p.rest_cycles_b = age_map<double>(args, "rest_cycles_b", p.rest_cycles_b);
    p.rhythm_ratio = age_map<double>(args, "rhythm_ratio", p.rhythm_ratio);
    p.leaves_per_gu = age_map<int>(args, "leaves_per_gu", p.leaves_per_gu);
    p.female_flowers_per_gu = age_map<int>(args, "female_flowers_per_gu", p.female_flowers_per_gu);
    p.male_flowers_per_gu = age_map<int>(args, "male_flowers_per_gu", p.male_flowers_per_gu);
    p.pruning_flags = age_map<bool>(args, "pruning_flags", p.pruning_flags);
    p.pruning_delays = age_map<int>(args, "pruning_delays", p.pruning_delays);
    p.n_si = args.finite_real("n_si", p.n_si, Range::Any);
    p.kp_si = args.finite_real("kp_si", p.kp_si, Range::Any);
    p.layer_coefficient = args.finite_real("layer_coefficient", p.layer_coefficient, Range::Any);
    p.layer_hydraulic_scaling = args.finite_real("layer_hydraulic_scaling", p.layer_hydraulic_scaling, Range::Any);
    p.root_layer_coefficient = args.finite_real("root_layer_coefficient", p.root_layer_coefficient, Range::Any);
    p.root_layer_scaling = args.finite_real("root_layer_scaling", p.root_layer_scaling, Range::Any);
    args.finish();
    // The limits are tested once all fields have been read, so a field's own type or range error
    // is reported first. The maximum itself is allowed; one more throws.
    if (p.max_physiological_age > MAX_PHYSIOLOGICAL_AGE) {
        throw platform::ValueError("max_physiological_age must be at most " + platform::int_text(MAX_PHYSIOLOGICAL_AGE) +
                                   ", got " + platform::int_text(p.max_physiological_age));
    }
    // Pairing each map with its key lets one loop check all three and name the exact entry, such
    // as leaves_per_gu[2]. The maps are held by pointer, which avoids copying them into the list;
    // they belong to p, which outlives the loop.
    for (const auto& [key, counts] : {std::pair{"leaves_per_gu", &p.leaves_per_gu},
                                      std::pair{"female_flowers_per_gu", &p.female_flowers_per_gu},
                                      std::pair{"male_flowers_per_gu", &p.male_flowers_per_gu}}) {
        for (const auto& [age, count] : *counts) {
            if (count > MAX_ORGANS_PER_GROWTH_UNIT) {
                throw platform::ValueError(std::string(key) + "[" + platform::int_text(age) + "] must be at most " +
                                           platform::int_text(MAX_ORGANS_PER_GROWTH_UNIT) +
                                           " organs per growth unit, got " + platform::int_text(count));
            }
        }
    }
    return p;
}

// ---------------------------------------------------------------------------
// Master configuration.

void check_cultivar_name(const std::string& cultivar) {
    // The cultivar is filled into file paths: it must stay one name inside
    // the folder it is filled into. Any other text ("San Marzano") is a name.
    const char* why = nullptr;
    // Compares ranges directly because std::isalpha depends on the locale and is undefined for
    // negative char values, which bytes of non-ASCII text can have.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The first rule that matches gives the reason, so "../x" is refused for its separator and not
    // for its dots. "C:x" has neither and is caught by the drive test, and "a..b" is refused
    // although its dots are inside the name. The cast to unsigned char in the last test lets bytes
    // from 0x80 up pass, so UTF-8 names are accepted; as negative values they would count as
    // control characters.
    if (cultivar.empty())
        why = "it is empty";
    else if (cultivar.find_first_of("/\\") != std::string::npos)
        why = "it holds a path separator";
    else if (cultivar.find("..") != std::string::npos)
        why = "it holds '..'";
    else if (cultivar.size() >= 2 && letter(cultivar[0]) && cultivar[1] == ':')
        why = "it starts with a drive prefix";
    else if (std::any_of(cultivar.begin(), cultivar.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        why = "it holds a control character";
    if (why)
        throw platform::ValueError("Invalid cultivar name " + platform::quoted_text(cultivar) + ": " + why +
                                   "; a cultivar is filled into file paths and must be a single name");
}

// Works in one pass from left to right: "{{x}}/{cultivar}.yaml" with the cultivar Roma gives
// "{x}/Roma.yaml". The inserted name is not scanned again, so braces inside a cultivar stay as
// they are.
std::string resolve_path_template(const std::string& path_template, const std::string& cultivar) {
    std::string out;
    // Enough room for a template with one placeholder; further ones may only cost a reallocation.
    out.reserve(path_template.size() + cultivar.size());
    for (std::size_t i = 0; i < path_template.size(); ++i) {
        const char c = path_template[i];
        if (c == '{') {
            if (i + 1 < path_template.size() && path_template[i + 1] == '{') {
                out += '{';
                ++i;
                continue;
            }
            // The name is the text between the braces: for "{cultivar}" at position 0, close is 9
            // and the name is the 8 characters from position 1. An empty "{}" gets past the search
            // and fails as an unknown placeholder.
            const std::size_t close = path_template.find('}', i + 1);
            if (close == std::string::npos)
                throw platform::ValueError("Single '{' encountered in path template " +
                                           platform::quoted_text(path_template));
            const std::string name = path_template.substr(i + 1, close - i - 1);
            if (name != "cultivar")
                throw platform::KeyError(platform::quoted_text(name) + ": unknown placeholder in path template " +
                                         platform::quoted_text(path_template) + " (only {cultivar} is filled in)");
            out += cultivar;
            // Moves to the closing brace, and the loop's own step then goes past it. Otherwise the
            // name would be copied as plain text and its brace taken for a stray one.
            i = close;
        } else if (c == '}') {
            // The brace that ends a placeholder is consumed together with its name above, so a '}'
            // seen here is either half of a doubled pair or an error.
            if (i + 1 < path_template.size() && path_template[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            throw platform::ValueError("Single '}' encountered in path template " +
                                       platform::quoted_text(path_template));
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// A mapping entry that must be present, as a KeyError naming it and where.
const Value& required_entry(const Value& parent, const std::string& key, const std::string& where) {
    // A section with nothing under it is read from YAML as null and not as an empty map. Testing
    // the parent first lets the message say that the section is empty instead of blaming the key.
    if (!parent.is_map())
        throw platform::KeyError(platform::quoted_text(key) + ": " + where + " is " +
                                 (parent.is_none() ? std::string("empty") : "not a mapping (" + parent.type_name() + ")"));
    // A key whose value is null counts as present, so callers have to deal with null themselves.
    // The reference points into `parent`, which must outlive it.
    if (const Value* v = parent.find(key)) return *v;
    throw platform::KeyError(platform::quoted_text(key) + ": missing from " + where);
}

// Text of a scalar as the path template filling would show it.
std::string scalar_text(const Value& v, const std::string& what) {
    // YAML reads an unquoted 42 or true as a number or a boolean, and a cultivar or file may be
    // written that way, so these are turned into text. Null, lists and maps raise a TypeError.
    if (v.is_text()) return v.as_text();
    if (v.is_number() || v.is_bool()) return v.str();
    throw platform::TypeError(what + " must be a text, got " + v.type_name() + " " + v.repr());
}

}  // namespace

// Any failure leaves by exception, so a caller never sees a half-filled configuration. The
// cultivar has to be settled before the first path is resolved, since the templates are filled
// with it.
SylvaraConfig SylvaraConfig::from_config_file(const std::string& config_path,
                                              const std::optional<std::string>& cultivar_override) {
    namespace fs = std::filesystem;
    const Value master = platform::load_yaml_file(config_path);
    const std::string master_where = "the master configuration " + config_path;
    // Relative parameter paths start from the folder of the master file and not from the working
    // directory. If the master is given as a bare file name this is empty, and the paths are then
    // used as they stand.
    const fs::path base_folder = fs::path(config_path).parent_path();

    // This and `models` below refer into `master`, which therefore has to stay alive and unchanged
    // until the function returns.
    const Value& simulation = required_entry(master, "simulation", master_where);
    // required_entry only makes sure that the key exists; its value may still be null or a scalar,
    // on which the lookups below would make no sense.
    if (!simulation.is_map())
        throw platform::TypeError("'simulation' of " + master_where + " must be a mapping, got " +
                                  simulation.type_name());
    std::string cultivar;
    // The override comes first, then the master file, then "default". An empty override counts as
    // not given: "" with Roma in the file results in Roma. With a real override the file's entry
    // is not looked at, not even for its type.
    if (cultivar_override && !cultivar_override->empty()) {
        cultivar = *cultivar_override;
    } else if (const Value* v = simulation.find("cultivar"); v && !v->is_none()) {
        cultivar = scalar_text(*v, "simulation.cultivar of " + master_where);
    }
    // Empty text counts as no cultivar, as for the override.
    if (cultivar.empty()) cultivar = "default";
    // Comes before any path is built and applies to an override just as to a name from the file.
    check_cultivar_name(cultivar);

    // Its type is not tested here: required_entry does that when the first model's section is
    // looked up in it.
    const Value& models = required_entry(master, "models", master_where);
    // Finds the path of one model's file. With the master at conf/master.yaml, the cultivar Roma
    // and the entry "{cultivar}/cdm.yaml", the result is conf/Roma/cdm.yaml; an absolute entry is
    // kept without the folder.
    auto params_path = [&](const std::string& model) {
        const Value& section = required_entry(models, model, "'models' of " + master_where);
        const Value& file = required_entry(section, "params_file", "'models." + model + "' of " + master_where);
        const std::string key = "models." + model + ".params_file of " + master_where;
        const std::string text = scalar_text(file, key);
        // The file system would read the path only up to the NUL.
        if (text.find('\0') != std::string::npos)
            throw platform::ValueError(key + " holds a NUL character, which no path can contain");
        // Filling the template cannot bring a NUL back in, because check_cultivar_name has already
        // refused control characters.
        const std::string resolved = resolve_path_template(text, cultivar);
        const fs::path path(resolved);
        if (path.is_absolute() || base_folder.empty()) return path;
        return base_folder / path;
    };
    // Each file is read whole (and closed) before the next one is looked up.
    auto load = [&](const std::string& model) {
        const fs::path path = params_path(model);
        // The path travels with the data so that errors found later, while the record is built,
        // can still name the file.
        return std::make_pair(path.string(), platform::load_yaml_file(path));
    };
    // An empty file gives no record; it is named here rather than by the
    // record's complaint about a missing mapping.
    auto filled = [](const std::pair<std::string, Value>& data, const char* model) -> const Value& {
        // The result refers into `data`, so it is meant for the loaded pairs below, which live
        // until the function returns.
        if (data.second.is_none())
            throw platform::ValueError("The " + std::string(model) + " parameter file " +
                                       platform::quoted_text(data.first) + " is empty");
        return data.second;
    };

    // The order of these loads decides which file is reported when several are missing.
    const auto cdm_data = load("carbon_dynamic");
    const auto topology_data = load("topology");
    const auto allometry_data = load("allometry");
    const auto photothermal_data = load("photothermal");
    std::optional<std::pair<std::string, Value>> ppm_data;
    // This model is optional, and without its key nothing is loaded. Once the key is there, its
    // params_file must be given and readable like that of the others.
    if (models.is_map() && models.find("photoperiodism")) ppm_data = load("photoperiodism");

    SylvaraConfig config;
    // with_context runs each lambda at once, so capturing locals by reference is enough.
    config.photothermal_params = with_context(photothermal_data.first, [&] {
        return _load_photothermal_params(filled(photothermal_data, "photothermal"));
    });
    config.cdm = with_context(cdm_data.first,
                              [&] { return CDMParameters::from_mapping(filled(cdm_data, "carbon_dynamic")); });
    config.topology = with_context(
        topology_data.first, [&] { return TopologyParameters::from_mapping(filled(topology_data, "topology")); });
    config.allometry = with_context(allometry_data.first, [&] {
        return _load_allometry_parameters(filled(allometry_data, "allometry"));
    });
    // An empty file or an empty map means that there are no such parameters, and ppm is left
    // unset. That is why this file does not go through filled(), which would refuse it. Any other
    // content, a bare scalar included, is handed to from_mapping.
    if (ppm_data && !ppm_data->second.is_none() && !(ppm_data->second.is_map() && ppm_data->second.as_map().empty()))
        config.ppm = with_context(ppm_data->first, [&] { return PPMParameters::from_mapping(ppm_data->second); });
    // Without the key crop_name keeps its initial value. A null is not treated as absent here,
    // unlike for the cultivar, and raises a TypeError.
    if (const Value* crop = simulation.find("crop"))
        config.crop_name = scalar_text(*crop, "simulation.crop of " + master_where);
    config.cultivar_name = cultivar;
    // The sources keep the content of the files as it was read, without the defaults that the
    // typed records fill in.
    config.topology_source = topology_data.second;
    config.allometry_source = allometry_data.second;
    return config;
}

PTMParameters SylvaraConfig::_load_photothermal_params(const Value& ptm_data) {
    return PTMParameters::from_mapping(ptm_data);
}

AllometryParameters SylvaraConfig::_load_allometry_parameters(const Value& allometry_data) {
    AllometryParameters allometry;
    // Entry i is filled from ORGAN_KEYS[i], so both lists need the same order and length. Two
    // members swapped here would load one organ's numbers into the other without any error.
    OrganParameters* targets[] = {&allometry.blade, &allometry.petiole, &allometry.internode,
                                  &allometry.female_flower, &allometry.male_flower, &allometry.layer,
                                  &allometry.root, &allometry.cotyledon, &allometry.root_layer};
    for (std::size_t i = 0; i < AllometryParameters::ORGAN_KEYS.size(); ++i) {
        const std::string key(AllometryParameters::ORGAN_KEYS[i]);
        // Each organ must have its key in the file, although its fields may be left to their
        // defaults. This lookup stays outside the inner with_context because its message already
        // names the key.
        const Value& organ = required_entry(allometry_data, key, "the allometry file");
        *targets[i] = with_context(key, [&] { return OrganParameters::from_mapping(organ); });
    }
    return allometry;
}

// ---------------------------------------------------------------------------

SimulationArrays::SimulationArrays(std::int64_t size) : input_size(size) {
    // Has to come before the cast, which would turn -1 into the largest size_t value and ask for
    // that many entries. Zero is accepted and leaves the series empty.
    if (size < 0)
        throw platform::ValueError("SimulationArrays: input_size must not be negative, got " +
                                   platform::int_text(size));
    const auto n = static_cast<std::size_t>(size);
// The lists give each series its own starting value but the same length n, so an index that is
// valid in one is valid in the others. organ_type_demand is itself a group of series and is sized
// separately, with zeros.
#define SYLVARA_ARRAY_INIT(name, initial) name.assign(n, initial);
    SYLVARA_ARRAY_SERIES_BEFORE_DEMAND(SYLVARA_ARRAY_INIT)
    SYLVARA_ARRAY_SERIES_AFTER_DEMAND(SYLVARA_ARRAY_INIT)
#undef SYLVARA_ARRAY_INIT
    for (auto& series : organ_type_demand) series.assign(n, 0.0);
}

// Gives the name, member pointer and starting value of each listed series, in list order, so that
// callers can walk over them without naming each one. It expands the same lists as the
// constructor, which keeps the two in step. organ_type_demand has no entry and must be handled
// apart.
const std::vector<SimulationArrays::SeriesField>& SimulationArrays::series_fields() {
#define SYLVARA_ARRAY_FIELD(name, initial) SeriesField{#name, &SimulationArrays::name, initial},
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::vector<SeriesField> fields = {
        SYLVARA_ARRAY_SERIES_BEFORE_DEMAND(SYLVARA_ARRAY_FIELD) SYLVARA_ARRAY_SERIES_AFTER_DEMAND(SYLVARA_ARRAY_FIELD)};
#undef SYLVARA_ARRAY_FIELD
    return fields;
}

}  // namespace sylvara
