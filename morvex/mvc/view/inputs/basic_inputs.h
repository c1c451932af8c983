#pragma once
// What one start of the microbial simulator is asked to do, as a front end
// or the plant coupling hands it over: values of any kind, normalised when
// the record is built.
//
// Building never fails on a missing or unconvertible value: a value that
// tests false (empty text, zero, empty list; not a none) gets a line
// " - {field name}" in missing_values_errors, and a value that cannot take
// its field's kind keeps what was given and gets the same line in
// conversion_errors; check_input_errors reports both before a run. A real
// field takes a whole number or a text in decimal notation (blanks around
// it allowed; no "inf" or "nan"). Only a value of a kind no field can hold
// (a none, a bool, a list or a mapping for a real; a none for a text) ends
// the construction with a TypeError naming the field. The two flags are
// taken as given and read by their truth value.

#include <string>
#include <vector>

#include "morvex/analysis/basic_inputs.h"
#include "platform/core/value.h"

namespace platform {
class KeywordArgs;
}

namespace morvex::mvc {

class BasicInputs {
public:
    BasicInputs(platform::Value selected_file, platform::Value duration, platform::Value time_step,
                platform::Value fba_threshold, platform::Value biomass_threshold, platform::Value simulate_ph,
                platform::Value unblock_sink_dm);
    // The same fields by name; an unknown or missing key is a TypeError.
    static BasicInputs from_mapping(const platform::Value& mapping);
    virtual ~BasicInputs() = default;

    platform::Value selected_file;
    platform::Value duration;
    platform::Value time_step;
    platform::Value fba_threshold;
    platform::Value biomass_threshold;
    platform::Value simulate_ph;
    platform::Value unblock_sink_dm;
    std::string missing_values_errors;
    std::string conversion_errors;
    // Not one of the keywords: the plant coupling sets it (see
    // morvex::BasicInputs); 0 is one solve per step.
    double growth_step_limit = 0.0;

    // The workbook as text; the loop's settings with the flags by their
    // truth value. A real field that did not convert is a TypeError naming
    // it (check_input_errors refuses such a record first).
    const std::string& selected_file_name() const;
    morvex::BasicInputs analysis_inputs() const;

    void _check_missing_values(const std::vector<std::string>& ignored_attributes);
    void _convert_values_to_appropriate_type(const std::vector<std::string>& ignored_attributes);

protected:
    // The seven keywords every inputs record takes, read in their order.
    struct BasicKeywords {
        const platform::Value& selected_file;
        const platform::Value& duration;
        const platform::Value& time_step;
        const platform::Value& fba_threshold;
        const platform::Value& biomass_threshold;
        const platform::Value& simulate_ph;
        const platform::Value& unblock_sink_dm;
    };
    static BasicKeywords required_basic_keywords(platform::KeywordArgs& args);

    enum class FieldKind { Text, Real, TextList, Flag };
    struct Field {
        const char* name;
        platform::Value* value;
        FieldKind kind;
    };

    struct Deferred {};
    // Sets the fields without the construction steps: an extension runs
    // them once its own fields are set.
    BasicInputs(Deferred, platform::Value selected_file, platform::Value duration, platform::Value time_step,
                platform::Value fba_threshold, platform::Value biomass_threshold, platform::Value simulate_ph,
                platform::Value unblock_sink_dm);
    void run_construction_steps();
    // Every field in declaration order, an extension's after these.
    virtual std::vector<Field> fields();

    static const std::vector<std::string>& ignored_attributes();
    static double real_field(const platform::Value& value, const char* name);
};

// The truth of a value as a flag: false, zero, empty text, list or mapping,
// and none are false.
bool truth_value(const platform::Value& value);

}  // namespace morvex::mvc
