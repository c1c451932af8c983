/*
 * Converts one run's history between its in-memory form and JSON, and decides when two records are
 * equal. Writing goes from the record to the time map, then to each state and its flux balance
 * results; reading retraces that path with one reader per writer, so the field names on both sides
 * must stay the same. Readers check the kind and length of what they take before they use it, and
 * a bad message ends in an exception, not in a half-filled record. No state is shared between
 * calls.
 */
#include "morvex/analysis/high_throughput/high_throughput_result.h"

#include <typeinfo>

#include "platform/core/errors.h"

namespace morvex {

namespace {

using nlohmann::json;

// Returns a reference into `object`, so the message must outlive what is read from it. The kind is
// tested first because find() on a JSON value that is not an object simply gives end(), which
// would report a wrong kind as a missing field. `what` names the enclosing part in the error text.
const json& member(const json& object, const char* key, const char* what) {
    if (!object.is_object()) throw platform::TypeError(std::string(what) + " is not a mapping");
    auto it = object.find(key);
    if (it == object.end()) throw platform::KeyError(std::string(what) + " has no field '" + key + "'");
    return *it;
}

// Whole numbers pass as well as fractions, so a JSON 3 is read as 3.0; texts, booleans and null
// are refused.
double number(const json& value, const char* what) {
    if (!value.is_number()) throw platform::TypeError(std::string(what) + " is not a number");
    return value.get<double>();
}

// Maps travel as two parallel lists, so their order survives.
json map_to_json(const platform::OrderedMap<std::string, double>& map) {
    // A JSON object of this library sorts its keys. With the lists, a map holding b = 1 then a = 2
    // becomes ids [b, a] and values [1, 2], and b is still first after the trip.
    json ids = json::array();
    json values = json::array();
    for (const auto& [id, value] : map) {
        ids.push_back(id);
        values.push_back(value);
    }
    return json{{"ids", std::move(ids)}, {"values", std::move(values)}};
}

platform::OrderedMap<std::string, double> map_from_json(const json& message, const char* what) {
    const json& ids = member(message, "ids", what);
    const json& values = member(message, "values", what);
    // The loop below reads both lists with one index, so unequal lengths must be refused before it
    // starts.
    if (!ids.is_array() || !values.is_array() || ids.size() != values.size())
        throw platform::TypeError(std::string(what) + " does not hold one value per identifier");
    platform::OrderedMap<std::string, double> map;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i].is_string()) throw platform::TypeError(std::string(what) + " has an identifier that is not a text");
        map.insert_or_assign(ids[i].get<std::string>(), number(values[i], what));
    }
    return map;
}

// Each key here is read back under the same name by fba_result_from_json, which has no default for
// any of them: a field renamed or dropped on one side makes the reading fail.
json fba_result_to_json(const FBAResult& result) {
    return json{{"atpm_ratio", result.atpm_ratio},
                {"optimal_growth_rate", result.optimal_growth_rate},
                {"uptake_fluxes", map_to_json(result.uptake_fluxes)},
                {"secretion_fluxes", map_to_json(result.secretion_fluxes)},
                {"internal_fluxes", map_to_json(result.internal_fluxes)},
                {"growth_status", result.growth_status}};
}

// The three flux maps are read with their own label, so an error inside one says which map was
// bad, while a field that is missing altogether is reported against the flux balance result.
std::shared_ptr<FBAResult> fba_result_from_json(const json& message) {
    const char* what = "flux balance result";
    auto result = std::make_shared<FBAResult>();
    result->atpm_ratio = number(member(message, "atpm_ratio", what), what);
    result->optimal_growth_rate = number(member(message, "optimal_growth_rate", what), what);
    result->uptake_fluxes = map_from_json(member(message, "uptake_fluxes", what), "uptake fluxes");
    result->secretion_fluxes = map_from_json(member(message, "secretion_fluxes", what), "secretion fluxes");
    result->internal_fluxes = map_from_json(member(message, "internal_fluxes", what), "internal fluxes");
    const json& status = member(message, "growth_status", what);
    if (!status.is_string()) throw platform::TypeError("growth status is not a text");
    result->growth_status = status.get<std::string>();
    return result;
}

json state_to_json(const MorvexResult& state) {
    json rsa_ids = json::array();
    json rsa_bounds = json::array();
    for (const auto& [id, bounds] : state.rsa_results()) {
        rsa_ids.push_back(id);
        // The two bounds keep their positions as a list of two, since the reader takes element 0
        // and element 1 back into the same places.
        rsa_bounds.push_back(json::array({bounds[0], bounds[1]}));
    }
    json organisms = json::array();
    json fba = json::array();
    for (const auto& [name, result] : state.fba_results()) {
        organisms.push_back(name);
        // An organism without a result is written as null instead of being left out, so the two
        // lists stay equally long and the organism is still there after reading.
        fba.push_back(result ? fba_result_to_json(*result) : json());
    }
    return json{{"rsa_results", {{"ids", std::move(rsa_ids)}, {"bounds", std::move(rsa_bounds)}}},
                {"fba_results", {{"organisms", std::move(organisms)}, {"results", std::move(fba)}}},
                {"metabolite_concentration", map_to_json(state.metabolite_concentration())},
                {"biomass_concentration", map_to_json(state.biomass_concentration())},
                {"medium", state.medium()},
                {"volume", state.volume()},
                {"ph", state.ph()}};
}

// Fills a local state through its setters and returns it at the end, so an exception from any
// field leaves the caller with no partly read state.
MorvexResult state_from_json(const json& message) {
    const char* what = "community state";
    MorvexResult state;
    const json& rsa = member(message, "rsa_results", what);
    const json& rsa_ids = member(rsa, "ids", "regulatory results");
    const json& rsa_bounds = member(rsa, "bounds", "regulatory results");
    if (!rsa_ids.is_array() || !rsa_bounds.is_array() || rsa_ids.size() != rsa_bounds.size())
        throw platform::TypeError("regulatory results do not hold one bound pair per identifier");
    RegulatoryResults regulatory;
    for (std::size_t i = 0; i < rsa_ids.size(); ++i) {
        const json& pair = rsa_bounds[i];
        // The pair must be a list before its size means anything, and the size must be exactly 2:
        // a list of three bounds is refused, not cut short.
        if (!rsa_ids[i].is_string() || !pair.is_array() || pair.size() != 2)
            throw platform::TypeError("regulatory results hold a bound pair that is not two numbers");
        regulatory.insert_or_assign(rsa_ids[i].get<std::string>(),
                                    std::array<double, 2>{number(pair[0], "bound"), number(pair[1], "bound")});
    }
    state.set_rsa_results(std::move(regulatory));
    const json& fba = member(message, "fba_results", what);
    const json& organisms = member(fba, "organisms", "flux balance results");
    const json& results = member(fba, "results", "flux balance results");
    if (!organisms.is_array() || !results.is_array() || organisms.size() != results.size())
        throw platform::TypeError("flux balance results do not hold one result per organism");
    FBAResults fba_results;
    for (std::size_t i = 0; i < organisms.size(); ++i) {
        if (!organisms[i].is_string()) throw platform::TypeError("an organism name is not a text");
        // The null written for an organism without a result becomes a null pointer again; passing
        // it to fba_result_from_json would throw, as null is not a mapping.
        fba_results.insert_or_assign(organisms[i].get<std::string>(),
                                     results[i].is_null() ? nullptr : fba_result_from_json(results[i]));
    }
    state.set_fba_results(std::move(fba_results));
    state.set_metabolite_concentration(
        map_from_json(member(message, "metabolite_concentration", what), "metabolite concentrations"));
    state.set_biomass_concentration(
        map_from_json(member(message, "biomass_concentration", what), "biomass concentrations"));
    const json& medium = member(message, "medium", what);
    // Iterating over a JSON object yields its values, so without this test a mapping of texts
    // would be taken for a list.
    if (!medium.is_array()) throw platform::TypeError("the medium is not a list");
    std::vector<std::string> ids;
    for (const json& id : medium) {
        if (!id.is_string()) throw platform::TypeError("the medium holds an identifier that is not a text");
        ids.push_back(id.get<std::string>());
    }
    state.set_medium(std::move(ids));
    state.set_volume(number(member(message, "volume", what), "volume"));
    state.set_ph(number(member(message, "ph", what), "pH"));
    return state;
}

}  // namespace

bool same_morvex_results(const MorvexResults& a, const MorvexResults& b) {
    // Equal times also mean equally many states, so index i is valid in both histories below. This
    // comparison must therefore stay first.
    if (a.times() != b.times()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a.state(i) != b.state(i)) return false;
    return true;
}

// Time i and state i belong together; the reader pairs them again by position alone.
json morvex_results_to_json(const MorvexResults& morvex_results) {
    json states = json::array();
    for (std::size_t i = 0; i < morvex_results.size(); ++i) states.push_back(state_to_json(morvex_results.state(i)));
    return json{{"times", morvex_results.times()}, {"states", std::move(states)}};
}

std::shared_ptr<MorvexResults> morvex_results_from_json(const json& message) {
    const char* what = "run results";
    const json& times = member(message, "times", what);
    const json& states = member(message, "states", what);
    // One state per time is required here because the loop below indexes `states` by the position
    // in `times`.
    if (!times.is_array() || !states.is_array() || times.size() != states.size())
        throw platform::TypeError("run results do not hold one state per time");
    auto results = std::make_shared<MorvexResults>();
    results->reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        results->insert_or_assign(number(times[i], "time"), state_from_json(states[i]));
    return results;
}

HighThroughputResult::HighThroughputResult(std::shared_ptr<const MorvexResults> morvex_results)
    : morvex_results_(std::move(morvex_results)) {
    // The test is on the member, because the parameter has been moved from and is empty by now.
    // Since null is refused here, the accessors, to_json and equals can dereference the pointer
    // without a test.
    if (!morvex_results_) throw platform::TypeError("The morvex_results attribute should be of type dict.");
}

nlohmann::json HighThroughputResult::to_json() const {
    return json{{"morvex_results", morvex_results_to_json(*morvex_results_)}};
}

HighThroughputResult HighThroughputResult::from_json(const nlohmann::json& message) {
    return HighThroughputResult(morvex_results_from_json(member(message, "morvex_results", "result record")));
}

// typeid looks at the actual kind of both objects, so a base record and a derived one differ
// whichever stands on the left.
bool HighThroughputResult::equals(const HighThroughputResult& other) const {
    if (typeid(*this) != typeid(other)) return false;
    // Records that share one history are equal at once; only separate histories are walked state
    // by state.
    return morvex_results_ == other.morvex_results_ || same_morvex_results(*morvex_results_, *other.morvex_results_);
}

}  // namespace morvex
