/*
 * Takes loosely typed start values, normalises them in place and hands them on as typed loop
 * settings. Both constructors fill the fields first; the construction steps then walk the table
 * from fields() twice, once to note empty values and once to convert. What goes wrong gathers in
 * two strings on the record, while a value of an impossible kind throws. The accessors at the end
 * check kinds again, because a failed conversion leaves the given value in place and the fields
 * are public.
 */
#include "morvex/mvc/view/inputs/basic_inputs.h"

#include <algorithm>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/keyword_args.h"
#include "platform/text/number_text.h"
#include "platform/text/text.h"

namespace morvex::mvc {

namespace {

// The name "time_step" becomes " - time step\n". The batch record searches for this exact form, so
// a change here must be made there too.
std::string field_line(const std::string& name) {
    std::string label = name;
    std::replace(label.begin(), label.end(), '_', ' ');
    return " - " + label + "\n";
}

// A real from a value that is not one yet; false when the text is no
// decimal number.
bool to_real(const platform::Value& value, const char* name, double& out) {
    if (value.is_int()) {
        out = value.as_real();
        return true;
    }
    if (value.is_text()) {
        // The notation test runs before the parse, so a text the parser might accept but that is
        // not decimal notation still counts as unconvertible.
        const std::string text = platform::trimmed(value.as_text());
        return platform::is_decimal_notation(text) && platform::parse_double(text, out);
    }
    // Reals also end here, so the caller has to filter them out first.
    throw platform::TypeError(std::string("The input ") + name +
                              " should be a number or a text holding one, not " + value.type_name() + ".");
}

}  // namespace

bool truth_value(const platform::Value& value) {
    switch (value.kind()) {
        case platform::Value::Kind::None: return false;
        case platform::Value::Kind::Bool: return value.as_bool();
        case platform::Value::Kind::Int: return value.as_int() != 0;
        case platform::Value::Kind::Real: return value.as_real() != 0.0;
        // Any non-empty text is true, so "false" and "0" both switch a flag on.
        case platform::Value::Kind::Text: return !value.as_text().empty();
        case platform::Value::Kind::List: return !value.as_list().empty();
        case platform::Value::Kind::Map: return !value.as_map().empty();
    }
    return false;
}

BasicInputs::BasicInputs(platform::Value selected_file_, platform::Value duration_, platform::Value time_step_,
                         platform::Value fba_threshold_, platform::Value biomass_threshold_,
                         platform::Value simulate_ph_, platform::Value unblock_sink_dm_)
    : BasicInputs(Deferred{}, std::move(selected_file_), std::move(duration_), std::move(time_step_),
                  std::move(fba_threshold_), std::move(biomass_threshold_), std::move(simulate_ph_),
                  std::move(unblock_sink_dm_)) {
    // While this constructor runs, the virtual fields() resolves to this class's version even for
    // a derived object. Extensions therefore use the Deferred constructor and call the steps from
    // their own body.
    run_construction_steps();
}

BasicInputs::BasicInputs(Deferred, platform::Value selected_file_, platform::Value duration_,
                         platform::Value time_step_, platform::Value fba_threshold_,
                         platform::Value biomass_threshold_, platform::Value simulate_ph_,
                         platform::Value unblock_sink_dm_)
    : selected_file(std::move(selected_file_)),
      duration(std::move(duration_)),
      time_step(std::move(time_step_)),
      fba_threshold(std::move(fba_threshold_)),
      biomass_threshold(std::move(biomass_threshold_)),
      simulate_ph(std::move(simulate_ph_)),
      unblock_sink_dm(std::move(unblock_sink_dm_)) {}

// The result holds references rather than copies, so it must be used up while the arguments and
// the mapping behind them still exist.
BasicInputs::BasicKeywords BasicInputs::required_basic_keywords(platform::KeywordArgs& args) {
    const platform::Value& file = args.required("selected_file");
    const platform::Value& duration = args.required("duration");
    const platform::Value& time_step = args.required("time_step");
    const platform::Value& fba_threshold = args.required("fba_threshold");
    const platform::Value& biomass_threshold = args.required("biomass_threshold");
    const platform::Value& simulate_ph = args.required("simulate_ph");
    const platform::Value& unblock_sink_dm = args.required("unblock_sink_dm");
    return {file, duration, time_step, fba_threshold, biomass_threshold, simulate_ph, unblock_sink_dm};
}

BasicInputs BasicInputs::from_mapping(const platform::Value& mapping) {
    platform::KeywordArgs args(mapping, "BasicInputs");
    const BasicKeywords k = required_basic_keywords(args);
    // Comes after the last required() call, since a key not yet asked for would count as unknown.
    args.finish();
    return BasicInputs(k.selected_file, k.duration, k.time_step, k.fba_threshold, k.biomass_threshold, k.simulate_ph,
                       k.unblock_sink_dm);
}

// Both passes skip the flags, so a flag given as false is not reported as missing and keeps
// whatever kind it came in.
const std::vector<std::string>& BasicInputs::ignored_attributes() {
    static const std::vector<std::string> names = {"missing_values_errors", "conversion_errors", "simulate_ph",
                                                   "unblock_sink_dm"};
    return names;
}

// The entries point into this object's own members, so the table is built afresh on each call and
// must not be kept beyond the object or used for a copy of it.
std::vector<BasicInputs::Field> BasicInputs::fields() {
    // The flags are listed so that the ignored names are what skips them.
    return {{"selected_file", &selected_file, FieldKind::Text},
            {"duration", &duration, FieldKind::Real},
            {"time_step", &time_step, FieldKind::Real},
            {"fba_threshold", &fba_threshold, FieldKind::Real},
            {"biomass_threshold", &biomass_threshold, FieldKind::Real},
            {"simulate_ph", &simulate_ph, FieldKind::Flag},
            {"unblock_sink_dm", &unblock_sink_dm, FieldKind::Flag}};
}

// The check has to see the values as given. A duration of "0" is non-empty text, so it passes and
// then becomes 0.0; with the steps swapped it would be reported as missing. A whole number 0 is
// reported, then converted as well.
void BasicInputs::run_construction_steps() {
    _check_missing_values(ignored_attributes());
    _convert_values_to_appropriate_type(ignored_attributes());
}

void BasicInputs::_check_missing_values(const std::vector<std::string>& ignored) {
    for (const Field& field : fields()) {
        if (std::find(ignored.begin(), ignored.end(), field.name) != ignored.end()) continue;
        // A none is left out here because the conversion pass throws for it in text, real and list
        // fields. Lines are appended, so running the check again on the same record repeats them.
        if (!field.value->is_none() && !truth_value(*field.value)) missing_values_errors += field_line(field.name);
    }
}

void BasicInputs::_convert_values_to_appropriate_type(const std::vector<std::string>& ignored) {
    for (const Field& field : fields()) {
        if (std::find(ignored.begin(), ignored.end(), field.name) != ignored.end()) continue;
        // Refers to the record's own member through the table's pointer, so the assignments below
        // change the record itself.
        platform::Value& value = *field.value;
        switch (field.kind) {
            case FieldKind::Real: {
                if (value.is_real()) break;
                double converted = 0.0;
                // A whole number 5 is stored as 5.0. On failure the field keeps its text, which
                // real_field later rejects by kind.
                if (to_real(value, field.name, converted)) value = converted;
                else conversion_errors += field_line(field.name);
                break;
            }
            case FieldKind::Text:
                if (value.is_text()) break;
                if (value.is_none())
                    throw platform::TypeError(std::string("The input ") + field.name + " should be a text, not None.");
                // Numbers, bools, lists and mappings are all replaced by their text form, so a
                // text field never adds a conversion error.
                value = value.str();
                break;
            case FieldKind::TextList:
                // Looks at the container alone; the elements are checked when the strain names are
                // read.
                if (!value.is_list())
                    throw platform::TypeError(std::string("The input ") + field.name +
                                              " should be a list of texts, not " + value.type_name() + ".");
                break;
            case FieldKind::Flag:
                break;
        }
    }
}

// The reference points into the record, so it holds only while the record lives and selected_file
// is not reassigned.
const std::string& BasicInputs::selected_file_name() const {
    if (!selected_file.is_text())
        throw platform::TypeError("The input selected_file should be a text, not " + selected_file.type_name() + ".");
    return selected_file.as_text();
}

// Converts nothing: even a whole number assigned to the field after construction is refused.
double BasicInputs::real_field(const platform::Value& value, const char* name) {
    if (!value.is_real())
        throw platform::TypeError(std::string("The input ") + name + " is not a number: " + value.repr() + ".");
    return value.as_real();
}

// The return type is the analysis record in the outer namespace, qualified because the plain name
// means this class here. Fields are read in order, so the first unconverted one is the one named
// in the error. No ranges are checked, and the workbook name is not carried over.
morvex::BasicInputs BasicInputs::analysis_inputs() const {
    morvex::BasicInputs inputs;
    inputs.duration = real_field(duration, "duration");
    inputs.time_step = real_field(time_step, "time_step");
    inputs.fba_threshold = real_field(fba_threshold, "fba_threshold");
    inputs.biomass_threshold = real_field(biomass_threshold, "biomass_threshold");
    inputs.simulate_ph = truth_value(simulate_ph);
    inputs.unblock_sink_dm = truth_value(unblock_sink_dm);
    inputs.growth_step_limit = growth_step_limit;
    return inputs;
}

}  // namespace morvex::mvc
