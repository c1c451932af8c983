/*
 * Turns water stress, hormone levels and agent concentrations into the on/off flags of a
 * regulatory state by running networks of species. The constructor parses the configuration and
 * creates the networks. The drought and immune calls share one global network: the first agent to
 * arrive loads it, and later agents merge their workbooks into it. Those calls write changed
 * inputs as start levels, run the network if something changed, and keep the last state as the
 * next start. Root elongation has its own network. Before a run the agents' entries can be checked
 * on a trial network; after a step the latest global run can be written to CSV files.
 */
#include "src/modules/molecular_mechanisms/regulatory_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/text/number_text.h"
#include "platform/text/text.h"
#include "platform/workbook/csv.h"
#include "platform/workbook/table.h"
#include "platform/workbook/workbook.h"

namespace sylvara {

namespace fs = std::filesystem;
using platform::Value;

namespace {

// The state fields an output check may name: the flags, then the two
// counters, which take 0 or 1 like a flag.
struct FieldRef {
    const char* name;
    // In a row of the table exactly one of the two member pointers is set; set_field tests this
    // one and otherwise takes the counter.
    bool RegulatoryState::*flag;
    std::int64_t RegulatoryState::*count;
};

// The row index identifies a field: the public name list is built in this order, an output check
// stores an index into that list, and set_field uses the same index here. Rows may be added or
// moved as long as the names keep coming from this table.
const std::vector<FieldRef>& field_refs() {
    static const std::vector<FieldRef> fields = {
        {"stomatal_closure", &RegulatoryState::stomatal_closure, nullptr},
        {"ros_production", &RegulatoryState::ros_production, nullptr},
        {"ros_production_time_counter", nullptr, &RegulatoryState::ros_production_time_counter},
        {"pathogen_duration_presence", nullptr, &RegulatoryState::pathogen_duration_presence},
        {"root_elongation", &RegulatoryState::root_elongation, nullptr},
        {"ABA_production", &RegulatoryState::ABA_production, nullptr},
        {"wounding_response", &RegulatoryState::wounding_response, nullptr},
        {"SA_production", &RegulatoryState::SA_production, nullptr},
        {"JA_production", &RegulatoryState::JA_production, nullptr},
        {"ET_production", &RegulatoryState::ET_production, nullptr},
        {"PR_gene_activation", &RegulatoryState::PR_gene_activation, nullptr},
        {"callose_deposition", &RegulatoryState::callose_deposition, nullptr},
        {"ET_gene_response", &RegulatoryState::ET_gene_response, nullptr},
        {"water_stress", &RegulatoryState::water_stress, nullptr},
    };
    return fields;
}

// The index must be below the table size and is not checked here. A counter is overwritten, not
// increased: one that stands at 7 becomes 1 for an active check and 0 for an inactive one.
void set_field(RegulatoryState& state, std::size_t field, bool value) {
    const FieldRef& ref = field_refs()[field];
    if (ref.flag)
        state.*ref.flag = value;
    else
        state.*ref.count = value ? 1 : 0;
}

// The three hormones of the immune-defence pathway.
struct Hormone {
    const char* name;
    std::optional<double> AgentConfig::*threshold;
    // Key under which the threshold stands in an agent's entry, kept for the error message when it
    // is missing.
    const char* threshold_key;
    bool RegulatoryState::*production;
    // Species that stands for the hormone in the global network; ids in an agent's hormone_species
    // list are compared with it.
    const char* species;
};
// The order SA, JA, ET must match the array of concentrations in compute_immune_defense, which is
// read with the same index.
constexpr Hormone HORMONES[] = {
    {"SA", &AgentConfig::SA_threshold, "SA_threshold", &RegulatoryState::SA_production, "M_salc_pl"},
    {"JA", &AgentConfig::JA_threshold, "JA_threshold", &RegulatoryState::JA_production, "M_ja_x"},
    {"ET", &AgentConfig::ET_threshold, "ET_threshold", &RegulatoryState::ET_production, "M_etle_c"},
};

// --- reading the configuration -----------------------------------------------

struct Reader {
    // Held by reference, so a Reader must not outlive the string. Those made here live on the
    // stack and refer to the model's own member.
    const std::string& source;

    std::string where(const std::string& key) const { return "'" + key + "' of " + source; }

    // Does not return, so callers can use the value straight after the type test without an else
    // branch.
    [[noreturn]] void wrong(const std::string& key, const Value& value, const char* wanted) const {
        throw platform::TypeError(where(key) + " must be " + wanted + ", got " + value.type_name());
    }
    // The reference points into the value passed in and is valid as long as that value is.
    const Value::Map& map(const Value& value, const std::string& key) const {
        if (!value.is_map()) wrong(key, value, "a mapping");
        return value.as_map();
    }
    // A map that YAML gave as nothing under its key counts as empty.
    const Value::Map* optional_map(const Value::Map& parent, const std::string& name, const std::string& key) const {
        const Value* value = parent.find(name);
        if (!value || value->is_none()) return nullptr;
        return &map(*value, key);
    }
    // Nothing is converted: a YAML number where a text is expected is an error, not its digits as
    // text.
    std::string text(const Value& value, const std::string& key) const {
        if (!value.is_text()) wrong(key, value, "a text");
        return value.as_text();
    }
    std::optional<std::string> optional_text(const Value::Map& parent, const std::string& name,
                                             const std::string& key) const {
        const Value* value = parent.find(name);
        if (!value || value->is_none()) return std::nullopt;
        return text(*value, key);
    }
    std::vector<std::string> text_list(const Value& value, const std::string& key) const {
        // A key written with nothing after it gives an empty list; a null item inside a list is
        // still an error.
        if (value.is_none()) return {};
        if (!value.is_list()) wrong(key, value, "a list of species identifiers");
        std::vector<std::string> out;
        for (const Value& item : value.as_list()) {
            if (!item.is_text()) wrong(key, item, "a list of texts");
            out.push_back(item.as_text());
        }
        return out;
    }
    // Unlike the other optional readers, a key that is present but null gives an empty list here,
    // not an absent one. An agent with a bare "trigger_species:" therefore passes the later test
    // for a missing key and has no triggers.
    std::optional<std::vector<std::string>> optional_list(const Value::Map& parent, const std::string& name,
                                                          const std::string& key) const {
        const Value* value = parent.find(name);
        if (!value) return std::nullopt;
        return text_list(*value, key);
    }
    std::optional<double> optional_number(const Value::Map& parent, const std::string& name,
                                          const std::string& key) const {
        const Value* value = parent.find(name);
        if (!value || value->is_none()) return std::nullopt;
        if (!value->is_number()) wrong(key, *value, "a number");
        const double number = value->as_real();
        // With NaN both "above" and "at or below" would be false, so a threshold of NaN could
        // switch a hormone neither on nor off.
        if (std::isnan(number)) throw platform::ValueError(where(key) + " must be a number, got nan");
        return number;
    }
    OutputChecks output_checks(const Value::Map& parent, const std::string& key) const {
        OutputChecks checks;
        const Value::Map* map_of = optional_map(parent, "output_checks", key + ".output_checks");
        if (!map_of) return checks;
        const auto& names = regulatory_state_field_names();
        for (const auto& [field, species] : *map_of) {
            // Parsed before the field name is looked up, so a malformed list is an error even
            // under a name that is then ignored.
            std::vector<std::string> ids = text_list(species, key + ".output_checks." + field);
            const auto it = std::find(names.begin(), names.end(), field);
            // A check that names no field of the state is ignored.
            if (it == names.end()) continue;
            // The position in the name list is also the row in field_refs, which is what set_field
            // expects.
            checks.push_back({static_cast<std::size_t>(it - names.begin()), std::move(ids)});
        }
        return checks;
    }
};

// Reads one agent's entry without asking for completeness: missing keys stay unset, and the calls
// that need them, or check_agents_for_run, report them with the agent's name.
AgentConfig read_agent(const Reader& r, const Value& entry, const std::string& key) {
    AgentConfig agent;
    if (entry.is_none()) return agent;
    const Value::Map& map = r.map(entry, key);
    // An entry written as an empty mapping stays in the list but is treated by agent() like a name
    // that is not configured.
    agent.empty = map.empty();
    agent.initial_states = r.optional_text(map, "initial_states", key + ".initial_states");
    agent.trigger_species = r.optional_list(map, "trigger_species", key + ".trigger_species");
    agent.output_checks = r.output_checks(map, key);
    // Text and list are stored apart because they act differently later: a text selects the form
    // of the immune response record, a list does not, even when it holds a single name.
    if (const Value* pathway = map.find("pathway"); pathway && !pathway->is_none()) {
        if (pathway->is_text())
            agent.pathway_text = pathway->as_text();
        else if (pathway->is_list())
            agent.pathway_list = r.text_list(*pathway, key + ".pathway");
        else
            r.wrong(key + ".pathway", *pathway, "\"SA\", \"JA\", \"ET\", \"none\" or a list of these");
    }
    agent.SA_threshold = r.optional_number(map, "SA_threshold", key + ".SA_threshold");
    agent.JA_threshold = r.optional_number(map, "JA_threshold", key + ".JA_threshold");
    agent.ET_threshold = r.optional_number(map, "ET_threshold", key + ".ET_threshold");
    // Null counts as absent here, which turns hormone switching off for the agent; for
    // trigger_species null means an empty list.
    if (const Value* hormones = map.find("hormone_species"); hormones && !hormones->is_none())
        agent.hormone_species = r.text_list(*hormones, key + ".hormone_species");
    return agent;
}

// A text of blanks counts as empty, so a cell that only looks empty does not stop the reading with
// an error.
bool is_empty_cell(const platform::Cell& cell) {
    return cell.is_empty() || (cell.is_text() && platform::trimmed(cell.as_text()).empty());
}

// The rows of an initial-states workbook that carry an id and a level, the
// level cut toward zero.
std::vector<std::pair<std::string, int>> read_initial_levels(const fs::path& path) {
    const platform::Table table = platform::read_sheet(path, std::size_t{0});
    std::vector<std::pair<std::string, int>> rows;
    // Returns ahead of the column checks, so an empty sheet adds no levels and is not reported for
    // missing columns.
    if (table.empty()) return rows;
    const std::string where = "the initial states workbook " + platform::quoted_text(path.string());
    const std::optional<std::size_t> id_column = table.find_column("Id");
    const std::optional<std::size_t> level_column = table.find_column("Initial Level");
    if (!id_column) throw platform::ValueError("The column \"Id\" is missing from " + where);
    if (!level_column) throw platform::ValueError("The column \"Initial Level\" is missing from " + where);
    for (std::size_t row = 0; row < table.row_count(); ++row) {
        const platform::Cell& id = table.at(row, *id_column);
        const platform::Cell& level = table.at(row, *level_column);
        // A row is skipped when either cell is blank; a level that is filled in but unreadable is
        // an error instead.
        if (is_empty_cell(id) || is_empty_cell(level)) continue;
        double number = 0.0;
        if (level.is_number()) {
            number = level.as_number();
        } else if (level.is_bool()) {
            number = level.str() == "True" ? 1.0 : 0.0;
        } else if (!level.is_text() || !platform::parse_double(platform::trimmed(level.as_text()), number)) {
            // NaN marks a level that could not be read, so that it meets the same error below as
            // an infinite or too large one.
            number = std::nan("");
        }
        // The limit is the largest 32-bit int. Converting a double outside the range of int is
        // undefined in C++, so the test must come before the cast.
        if (!std::isfinite(number) || std::fabs(number) > 2147483647.0)
            throw platform::ValueError("The \"Initial Level\" of row " + std::to_string(row) + " (cell " +
                                       platform::cell_reference(row + 1, *level_column) + ") of " + where +
                                       " is not a whole number: " + platform::quoted_text(level.str()));
        // Cutting toward zero makes 1.9 a 1 and -0.7 a 0. The merge below uses levels of exactly 1
        // after the cut, so 1.9 counts as on.
        rows.emplace_back(id.str(), static_cast<int>(std::trunc(number)));
    }
    return rows;
}

// An agent's workbook merged into the global network: a file of the network
// folder, named as the set-up names its files, since a folder part would
// reach a file anywhere.
fs::path merged_workbook_path(const std::string& folder, const std::string& name) {
    // Checked when a network folder is set. With an empty folder the join below gives the name
    // itself, which may then be a path of its own.
    if (!folder.empty() && !platform::is_plain_file_name(name))
        throw platform::ValueError("The initial states workbook name " + platform::quoted_text(name) +
                                   " should be a plain file name in the folder " + platform::quoted_text(folder) +
                                   ", without a folder part");
    return fs::path(folder) / name;
}

// Passed for every quantity argument of run_rsa in this code: inputs reach the networks through
// start levels, not as quantities. Being static, the map outlives the calls it is passed to.
const morvex::QuantityMap& no_quantities() {
    static const morvex::QuantityMap empty;
    return empty;
}

// A species is active when either of its two bounds is not zero: (0, 1) is active, (0, 0) is not.
// A species absent from the results counts as inactive.
bool is_active(const morvex::RSAResults& results, const std::string& species) {
    const auto* bounds = results.find(species);
    return bounds && ((*bounds)[0] != 0.0 || (*bounds)[1] != 0.0);
}

// An empty list gives false, so a check without species switches its field off at each run that
// uses it.
bool any_active(const morvex::RSAResults& results, const std::vector<std::string>& species) {
    return std::any_of(species.begin(), species.end(), [&](const std::string& id) { return is_active(results, id); });
}

// Pairs ids with levels by position, so the states must be in the order of the species list. If
// the lengths differ, the extra part of the longer one is left out.
SpeciesLevels levels_of(const morvex::RSAAnalysis& network, const morvex::StateMap& states) {
    SpeciesLevels levels;
    const auto& species = network.species();
    for (std::size_t i = 0; i < species.size() && i < states.size(); ++i)
        levels.insert_or_assign(species.item_at(i).first, states[i]);
    return levels;
}

// The start level is held twice, in the species and in the network's vector by position, and both
// are written here to keep them equal. The vector is first grown to the species count, so a valid
// species position is also in range there.
void set_initial_value(morvex::RSAAnalysis& network, std::size_t position, int value) {
    network.species().item_at(position).second.set_initial_value(value);
    morvex::StateMap& initial = network.initial_values();
    if (initial.size() < network.species().size()) initial.resize(network.species().size());
    initial[position] = value;
}

// The format must hold a single long long conversion, hence the cast. With "t%04lld" 7 gives
// "t0007"; four is a minimum width, so 12345 gives "t12345" uncut.
std::string padded(const char* format, std::int64_t value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, static_cast<long long>(value));
    return buffer;
}

// A diff file; without rows it is one empty line, as a table with no
// columns writes.
void write_diff(const fs::path& path, const std::vector<std::string>& columns,
                const std::vector<std::array<std::string, 3>>& rows, const std::vector<std::array<int, 2>>& values) {
    if (rows.empty()) {
        platform::write_file_atomically(path, "\n");
        return;
    }
    platform::Table table = platform::Table::with_columns(columns);
    // The two lists run in parallel, one entry per species. Of a row's texts the first, the id, is
    // written; the other two columns come from the values.
    for (std::size_t i = 0; i < rows.size(); ++i)
        table.add_row({platform::Cell::text(rows[i][0]), platform::Cell::integer(values[i][0]),
                       platform::Cell::integer(values[i][1])});
    platform::write_csv(path, table);
}

}  // namespace

// Built once from field_refs, so that an index found here is valid there without a second list to
// maintain.
const std::vector<std::string>& regulatory_state_field_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const FieldRef& ref : field_refs()) out.emplace_back(ref.name);
        return out;
    }();
    return names;
}

// ---------------------------------------------------------------------------
// Construction

RegulatoryModel::RegulatoryModel(const Value& config_in, std::string source_in)
    : config(config_in), source(std::move(source_in)) {
    // Refers to the member, not to the parameter, whose text has been moved away by now.
    const Reader r{source};
    if (!config.is_map()) throw platform::TypeError(source + " must be a mapping, got " + config.type_name());
    const Value::Map& top = config.as_map();
    // A missing path becomes an empty one, in which case merged workbooks are looked up by their
    // names alone.
    network_path = r.optional_text(top, "regulatory_network_path", "regulatory_network_path").value_or("");
    for (const char* group : {"biotic_agents", "priming_agents"}) {
        const Value::Map* agents = r.optional_map(top, group, group);
        if (!agents) continue;
        for (const auto& [name, entry] : *agents) {
            // A priming agent replaces a biotic agent of the same name, in
            // the biotic agent's place.
            agents_config.insert_or_assign(name, read_agent(r, entry, std::string(group) + "." + name));
        }
    }
    // A missing or null section is passed on as an empty mapping: the model can be built without
    // networks, and the calls that need one throw.
    const Value* networks = top.find("regulatory_networks");
    _load_networks_from_config(networks && !networks->is_none() ? *networks : Value(Value::Map{}));
}

// The root-elongation network is loaded here with its files. The global one is only created: which
// workbook it is loaded with depends on the agent that arrives first, so that step waits for
// _init_agent.
void RegulatoryModel::_load_networks_from_config(const Value& networks_config) {
    const Reader r{source};
    const Value::Map& networks = r.map(networks_config, "regulatory_networks");

    if (const Value::Map* entry = r.optional_map(networks, "root_elongation", "regulatory_networks.root_elongation")) {
        const std::string key = "regulatory_networks.root_elongation";
        RootElongationConfig c;
        // Missing and null both count as absent, and the error carries the full key, such as
        // 'regulatory_networks.root_elongation.sbml_file'.
        const auto required = [&](const char* name) {
            std::optional<std::string> value = r.optional_text(*entry, name, key + "." + name);
            if (!value) throw platform::KeyError("'" + key + "." + name + "' is missing from " + source);
            return *value;
        };
        c.sbml_file = required("sbml_file");
        c.initial_states = required("initial_states");
        c.trigger_species =
            r.optional_list(*entry, "trigger_species", key + ".trigger_species").value_or(std::vector<std::string>{});
        // When absent, this and the threshold keep the defaults of the config struct; the drought
        // pathway below has no such fallback and its call throws.
        if (auto v = r.optional_text(*entry, "ABA_species", key + ".ABA_species")) c.ABA_species = *v;
        if (auto v = r.optional_number(*entry, "ABA_threshold", key + ".ABA_threshold")) c.ABA_threshold = *v;
        // This network reads just these two checks, as plain lists. A missing one becomes empty,
        // which any_active reads as inactive.
        if (const Value::Map* checks = r.optional_map(*entry, "output_checks", key + ".output_checks")) {
            c.ABA_production_species = r.optional_list(*checks, "ABA_production", key + ".output_checks.ABA_production")
                                           .value_or(std::vector<std::string>{});
            c.root_elongation_species =
                r.optional_list(*checks, "root_elongation", key + ".output_checks.root_elongation")
                    .value_or(std::vector<std::string>{});
        }
        rsa_analysis_root_elongation = std::make_unique<morvex::RSAAnalysis>(network_path);
        rsa_analysis_root_elongation->setup_sbml_qual_model(c.sbml_file, c.initial_states);
        // Moved last, since the set-up above still needs the file names. If that set-up throws,
        // the config stays unset and compute_root_elongation refuses to run.
        root_elongation_config = std::move(c);
    }

    // A network created below has no model loaded yet, so the next agent must take the full set-up
    // path and not the merge.
    _initiated_agents.clear();

    const Value::Map* immune = r.optional_map(networks, "immune_system", "regulatory_networks.immune_system");
    const Value::Map* drought =
        r.optional_map(networks, "Drought_tolerance_pathway", "regulatory_networks.Drought_tolerance_pathway");
    // Tests for the key, not the map: an entry that is present but null still creates the network.
    // With both entries present immune_system decides the SBML file, and the drought entry's own
    // file name does not become the global one.
    if (networks.contains("immune_system")) {
        global_rsa_sbml = immune ? r.optional_text(*immune, "sbml_file", "regulatory_networks.immune_system.sbml_file")
                                 : std::nullopt;
        hormone_crosstalk_WS = immune ? r.optional_list(*immune, "hormone_crosstalk_WS",
                                                        "regulatory_networks.immune_system.hormone_crosstalk_WS")
                                            .value_or(std::vector<std::string>{})
                                      : std::vector<std::string>{};
        rsa_analysis = std::make_unique<morvex::RSAAnalysis>(network_path);
    } else if (networks.contains("Drought_tolerance_pathway")) {
        global_rsa_sbml =
            drought ? r.optional_text(*drought, "sbml_file", "regulatory_networks.Drought_tolerance_pathway.sbml_file")
                    : std::nullopt;
        rsa_analysis = std::make_unique<morvex::RSAAnalysis>(network_path);
    }
    // Not part of the choice above: with an immune_system entry too, the drought pathway runs on
    // that shared network and still needs its settings. A null entry is stored with nothing set,
    // so the later error names the missing key.
    if (networks.contains("Drought_tolerance_pathway")) {
        const std::string key = "regulatory_networks.Drought_tolerance_pathway";
        DroughtPathwayConfig c;
        if (drought) {
            c.sbml_file = r.optional_text(*drought, "sbml_file", key + ".sbml_file");
            c.initial_states = r.optional_text(*drought, "initial_states", key + ".initial_states");
            c.trigger_species = r.optional_list(*drought, "trigger_species", key + ".trigger_species")
                                    .value_or(std::vector<std::string>{});
            c.ABA_species = r.optional_text(*drought, "ABA_species", key + ".ABA_species");
            c.ABA_threshold = r.optional_number(*drought, "ABA_threshold", key + ".ABA_threshold");
            c.output_checks = r.output_checks(*drought, key);
        }
        aba_pathway_config = std::move(c);
    }
}

bool RegulatoryModel::production(ProductionFlag flag) const {
    switch (flag) {
        case ProductionFlag::ABA_production:
            return state.ABA_production;
        case ProductionFlag::ros_production:
            return state.ros_production;
        case ProductionFlag::SA_production:
            return state.SA_production;
        case ProductionFlag::JA_production:
            return state.JA_production;
        case ProductionFlag::ET_production:
            return state.ET_production;
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

// Null stands both for a name that is not configured and for an entry that is empty, so callers
// report the two alike.
const AgentConfig* RegulatoryModel::agent(const std::string& name) const {
    const AgentConfig* entry = agents_config.find(name);
    return entry && !entry->empty ? entry : nullptr;
}

// Throws in every case. The names come from the whole list, so an agent whose entry is empty is
// reported as unknown and still appears among those available.
void RegulatoryModel::unknown_agent(const std::string& name) const {
    std::string names;
    for (const auto& item : agents_config) {
        if (!names.empty()) names += ", ";
        names += platform::quoted_text(item.first);
    }
    throw platform::ValueError("Unknown biotic agent: " + name + ". Available agents: [" + names + "]");
}

// ---------------------------------------------------------------------------
// The global network

bool RegulatoryModel::initiated(const std::string& agent_name) const {
    // The names stand in order of arrival. A list that is not empty also means that the global
    // network has been loaded.
    return std::find(_initiated_agents.begin(), _initiated_agents.end(), agent_name) != _initiated_agents.end();
}

// Turns an id into the index used for both the species and their start levels. The lookup answers
// an unknown id with a position past the end; that becomes an error here, before it can be used as
// an index.
std::size_t RegulatoryModel::global_position(const std::string& species_id) const {
    if (!rsa_analysis) throw platform::ValueError("No global regulatory network is configured in " + source);
    const std::size_t position = rsa_analysis->species().position(species_id);
    if (position >= rsa_analysis->species().size())
        throw platform::ValueError("The species " + platform::quoted_text(species_id) + " named in " + source +
                                   " is not a species of the global regulatory network " +
                                   platform::quoted_text(global_rsa_sbml.value_or("")));
    return position;
}

// After a run this is the level the species ended on, not the workbook's, because
// run_global_network writes the last state back as start levels.
int RegulatoryModel::initial_value_of(const std::string& species_id) const {
    return rsa_analysis->species().item_at(global_position(species_id)).second.initial_value();
}

void RegulatoryModel::_set_rsa_initial_value(const std::string& species_id, int value) {
    set_initial_value(*rsa_analysis, global_position(species_id), value);
}

// Does not record the agent. The callers add its name after this returns, so the test for an empty
// list sees earlier agents alone and a failed set-up is tried again at the next call.
void RegulatoryModel::_init_agent(const std::string& initial_states_file) {
    if (!rsa_analysis) throw platform::ValueError("No global regulatory network is configured in " + source);
    if (!_initiated_agents.empty()) {
        _merge_initial_states(initial_states_file);
        return;
    }
    if (!global_rsa_sbml)
        throw platform::KeyError("'sbml_file' of the global regulatory network is missing from " + source);
    rsa_analysis->setup_sbml_qual_model(*global_rsa_sbml, initial_states_file);
}

void RegulatoryModel::_merge_initial_states(const std::string& initial_states_file) {
    // The folder and the name are joined as a path, as the set-up joins them.
    const fs::path path = merged_workbook_path(network_path, initial_states_file);
    for (const auto& [id, level] : read_initial_levels(path)) {
        // Merging can only raise a species from 0 to 1. A workbook level of 1 over a current 0
        // gives 1; a 0 over a 1 changes nothing, and neither does a 2. What earlier agents and
        // runs have reached is thus kept.
        if (level != 1) continue;
        const std::size_t position = rsa_analysis->species().position(id);
        if (position >= rsa_analysis->species().size()) continue;
        if (rsa_analysis->species().item_at(position).second.initial_value() != 0) continue;
        set_initial_value(*rsa_analysis, position, 1);
    }
}

void RegulatoryModel::_update_regulatory_state_from_results(const morvex::RSAResults& rsa_results,
                                                            const OutputChecks& output_checks) {
    // Fields that these checks do not name keep their value, so a flag set by one agent's run
    // stays until a run whose checks name it.
    for (const OutputCheck& check : output_checks)
        set_field(state, check.field, any_active(rsa_results, check.species));
}

morvex::RSAResults RegulatoryModel::run_global_network(const OutputChecks& output_checks,
                                                       const std::string* agent_name) {
    // Recorded before the run because the write-back below replaces the start levels; the state
    // files need the levels this run began with.
    _continuity_base.clear();
    for (const auto& [id, species] : rsa_analysis->species())
        _continuity_base.insert_or_assign(id, species.initial_value());
    morvex::RSAResults results =
        rsa_analysis->run_rsa(morvex::RSAInputs{no_quantities(), no_quantities()}, no_quantities());
    // Drought runs pass no name, so their results serve the flags and are not kept.
    if (agent_name) rsa_results_immune_sys.insert_or_assign(*agent_name, results);
    _update_regulatory_state_from_results(results, output_checks);
    // A copy: the last state may be the initial-values map itself.
    const morvex::StateMap last = rsa_analysis->result_states_list().back();
    // Makes the end of this run the start of the next, so the network continues from where it was
    // instead of from the workbooks. Inputs that must change have to be written again by the
    // callers.
    for (std::size_t position = 0; position < last.size(); ++position)
        set_initial_value(*rsa_analysis, position, last[position]);
    return results;
}

// ---------------------------------------------------------------------------
// Drought tolerance and root elongation

std::array<bool, 5> RegulatoryModel::compute_drought_tolerance_pathway(bool water_stress, double ABA) {
    if (!aba_pathway_config || !rsa_analysis)
        throw platform::KeyError("'regulatory_networks.Drought_tolerance_pathway' is missing from " + source);
    const DroughtPathwayConfig& c = *aba_pathway_config;
    const std::string key = "'regulatory_networks.Drought_tolerance_pathway.";
    // Both keys are tested before the network is touched, so a missing one does not leave it
    // loaded without the agent being recorded.
    if (!c.ABA_species) throw platform::KeyError(key + "ABA_species' is missing from " + source);
    if (!c.ABA_threshold) throw platform::KeyError(key + "ABA_threshold' is missing from " + source);
    // Without an immune_system entry no hormone follows the ABA input.
    static const std::vector<std::string> none;
    const std::vector<std::string>& crosstalk = hormone_crosstalk_WS ? *hormone_crosstalk_WS : none;

    // Happens at the first call even without stress, so "water_stress" can be the agent that loads
    // the network and others then merge into it. The set-up alone does not cause a run.
    if (!initiated("water_stress")) {
        if (!c.initial_states) throw platform::KeyError(key + "initial_states' is missing from " + source);
        _init_agent(*c.initial_states);
        _initiated_agents.push_back("water_stress");
    }

    bool run = false;
    // Acts on changes, not on the value itself: for stress given as off, on, on, off over four
    // calls, the triggers are written at the second and the fourth. Between these calls the runs
    // may move them freely.
    if (!state.water_stress && water_stress) {
        for (const std::string& id : c.trigger_species) _set_rsa_initial_value(id, 1);
        state.water_stress = true;
        run = true;
    } else if (state.water_stress && !water_stress) {
        for (const std::string& id : c.trigger_species) _set_rsa_initial_value(id, 0);
        state.water_stress = false;
        run = true;
    }

    // An ABA equal to the threshold does not count as activated.
    const bool threshold_activated = ABA > *c.ABA_threshold;
    const bool state_not_activated = initial_value_of(*c.ABA_species) != 1;
    // Switching on needs stress and ABA above the threshold, switching off needs neither; in
    // between the inputs are left alone. With a threshold of 5, stress and ABA 6 switch on; if the
    // stress then ends at ABA 6 nothing is written here, and at ABA 5 an input still at 1 goes to
    // 0. The stress flag was updated just above, so this call's value counts.
    if (state.water_stress && threshold_activated && state_not_activated) {
        for (const std::string& id : crosstalk) _set_rsa_initial_value(id, 1);
        _set_rsa_initial_value(*c.ABA_species, 1);
        run = true;
    } else if (!state.water_stress && !threshold_activated && !state_not_activated) {
        for (const std::string& id : crosstalk) _set_rsa_initial_value(id, 0);
        _set_rsa_initial_value(*c.ABA_species, 0);
        run = true;
    }

    // One run covers both changes. Without a change the flags of earlier runs are returned.
    if (run) run_global_network(c.output_checks);
    // Five values of one type: a changed order would still compile, so callers depend on this
    // sequence.
    return {state.ABA_production, state.ros_production, state.stomatal_closure, state.JA_production,
            state.ET_production};
}

// Runs its network at every call, first with ABA off to see whether ABA is produced, then again
// with ABA on if production and concentration allow it. At or below the threshold root_elongation
// is not written and the earlier value is returned. ABA_production is the same flag that the
// drought checks can set, so the later writer decides.
bool RegulatoryModel::compute_root_elongation(int water_stress, double ABA) {
    if (!root_elongation_config || !rsa_analysis_root_elongation)
        throw platform::KeyError("'regulatory_networks.root_elongation' is missing from " + source);
    const RootElongationConfig& c = *root_elongation_config;
    morvex::RSAAnalysis& network = *rsa_analysis_root_elongation;
    const auto position = [&](const std::string& id) {
        const std::size_t p = network.species().position(id);
        if (p >= network.species().size())
            throw platform::ValueError("The species " + platform::quoted_text(id) + " named in " + source +
                                       " is not a species of the root-elongation network " +
                                       platform::quoted_text(c.sbml_file));
        return p;
    };
    // The argument itself becomes the start level of the triggers, so it should be a level the
    // network knows, such as 0 or 1.
    for (const std::string& id : c.trigger_species) set_initial_value(network, position(id), water_stress);
    const std::size_t aba = position(c.ABA_species);
    // The second run of an earlier call may have left this at 1, which would distort the test for
    // production.
    set_initial_value(network, aba, 0);
    morvex::RSAResults results = network.run_rsa(morvex::RSAInputs{no_quantities(), no_quantities()}, no_quantities());
    state.ABA_production = any_active(results, c.ABA_production_species);
    if (ABA > c.ABA_threshold) {
        if (state.ABA_production) {
            // The second run differs from the first in this input, set here by hand; the triggers
            // were written above and are not set again.
            set_initial_value(network, aba, 1);
            results = network.run_rsa(morvex::RSAInputs{no_quantities(), no_quantities()}, no_quantities());
            state.root_elongation = any_active(results, c.root_elongation_species);
        } else {
            state.root_elongation = false;
        }
    }
    return state.root_elongation;
}

// ---------------------------------------------------------------------------
// Immune defence

std::vector<int> RegulatoryModel::compute_immune_defense(const std::string& agent_name, double concentration, double SA,
                                                         double JA, double ET, double baseline_JA, double baseline_ET) {
    const AgentConfig* found = agent(agent_name);
    if (!found) unknown_agent(agent_name);
    const AgentConfig& a = *found;
    if (!rsa_analysis) throw platform::ValueError("No global regulatory network is configured in " + source);
    const std::string key = "'" + agent_name + "' entry";
    if (!a.trigger_species) throw platform::KeyError("'trigger_species' of the " + key + " is missing from " + source);
    // Static, so that the reference below has a lasting object to refer to when no crosstalk list
    // is configured.
    static const std::vector<std::string> none;
    const std::vector<std::string>& crosstalk = hormone_crosstalk_WS ? *hormone_crosstalk_WS : none;
    const std::vector<std::string>& triggers = *a.trigger_species;
    bool run = false;

    // First contact: the network is loaded or merged, the levels are applied without comparing
    // them with anything, and a run always follows.
    if (!initiated(agent_name)) {
        if (!a.initial_states)
            throw platform::KeyError("'initial_states' of the " + key + " is missing from " + source);
        _init_agent(*a.initial_states);
        SpeciesLevels applied;
        for (const std::string& id : triggers) {
            const std::size_t p = global_position(id);
            // Turns the concentration into one of the species' discrete levels. The levels are
            // collected first and written further down.
            applied.insert_or_assign(
                id, rsa_analysis->species().item_at(p).second.get_state_from_quantitative_value(concentration));
        }
        state.trigger_species.insert_or_assign(agent_name, applied);
        // Crosstalk species are raised here when the agent arrives during water stress with JA or
        // ET above its baseline. A later rise of JA or ET does not come back to this step.
        if (state.water_stress && (JA > baseline_JA || ET > baseline_ET))
            for (const std::string& id : crosstalk) _set_rsa_initial_value(id, 1);
        // Recorded once the steps that can fail on a wrong file or id are done; an error before
        // this point leaves the agent to be set up anew.
        _initiated_agents.push_back(agent_name);
        // Written after the crosstalk species, so for an id on both lists the trigger level holds.
        for (const auto& [id, level] : applied) _set_rsa_initial_value(id, level);
        run = true;
    } else {
        SpeciesLevels& stored = state.trigger_species[agent_name];
        for (const std::string& id : triggers) {
            const std::size_t p = global_position(id);
            const int level =
                rsa_analysis->species().item_at(p).second.get_state_from_quantitative_value(concentration);
            const int* before = stored.find(id);
            // Compared with the level last applied, not with the network's start level, which the
            // write-back may have changed. Two concentrations that fall in the same level cause no
            // new run.
            if (before && *before == level) continue;
            stored.insert_or_assign(id, level);
            _set_rsa_initial_value(id, level);
            run = true;
        }
    }

    // A list takes precedence over the text; the text "none" leaves the list of pathways empty, so
    // no hormone is switched below.
    std::vector<std::string> pathways;
    if (a.pathway_list)
        pathways = *a.pathway_list;
    else if (a.pathway_text != "none")
        pathways = {a.pathway_text};

    if (a.hormone_species) {
        // In the order of HORMONES, which the loop below walks with the same index.
        const double concentrations[] = {SA, JA, ET};
        std::set<std::string> switch_on, switch_off;
        for (std::size_t h = 0; h < 3; ++h) {
            const Hormone& hormone = HORMONES[h];
            if (std::find(pathways.begin(), pathways.end(), hormone.name) == pathways.end()) continue;
            const std::optional<double>& threshold = a.*hormone.threshold;
            // Asked for only when the hormone belongs to the agent's pathways; others may lack a
            // threshold.
            if (!threshold)
                throw platform::KeyError("'" + std::string(hormone.threshold_key) + "' of the " + key +
                                         " is missing from " + source);
            // Switching on also needs the production flag from earlier runs. With a threshold of
            // 2, a concentration of 3 with production switches on, 3 without production does
            // neither, and 2 switches off.
            if (concentrations[h] > *threshold && state.*hormone.production)
                switch_on.insert(hormone.species);
            else if (concentrations[h] <= *threshold)
                switch_off.insert(hormone.species);
        }
        // The agent's own list decides which species may be written. A species that already has
        // the wanted level is passed over, so it causes no run.
        for (const std::string& id : *a.hormone_species) {
            if (switch_on.count(id)) {
                if (initial_value_of(id) != 1) {
                    _set_rsa_initial_value(id, 1);
                    run = true;
                }
            } else if (switch_off.count(id)) {
                if (initial_value_of(id) != 0) {
                    _set_rsa_initial_value(id, 0);
                    run = true;
                }
            }
        }
    }

    // Agent levels and hormones share one run, and the name files its results under the agent.
    // This must precede the return, which reads flags and levels that the run updates.
    if (run) run_global_network(a.output_checks, &agent_name);
    return _get_immune_response_outputs(a);
}

// The form of the record depends on the pathway: four values for JA and SA, three for ET, two
// otherwise. For JA and SA the third value is a species level, not a flag; after a run it is the
// level the species ended on.
std::vector<int> RegulatoryModel::_get_immune_response_outputs(const AgentConfig& a) const {
    // A list of pathways is treated as no single pathway and gives the two-value record, even if
    // it names only "SA".
    const std::string pathway = a.pathway_list ? std::string() : a.pathway_text;
    if (pathway == "JA")
        return {state.wounding_response, state.ros_production, initial_value_of("M_ja_x"), state.JA_production};
    if (pathway == "SA")
        return {state.PR_gene_activation, state.ros_production, initial_value_of("M_salc_pl"), state.SA_production};
    if (pathway == "ET") return {state.ET_production, state.ET_gene_response, state.ros_production};
    return {state.callose_deposition, state.ros_production};
}

// ---------------------------------------------------------------------------
// Checks before a run

void RegulatoryModel::check_agents_for_run(const std::vector<std::string>& agents) const {
    // Without agents no network is needed. The code below also relies on a first element being
    // there.
    if (agents.empty()) return;
    if (!rsa_analysis)
        throw platform::ValueError(source +
                                   " configures no global regulatory network ('immune_system' or "
                                   "'Drought_tolerance_pathway' under 'regulatory_networks'), which "
                                   "the run's water stress, priming or pathogen needs");
    if (!global_rsa_sbml)
        throw platform::KeyError("'sbml_file' of the global regulatory network is missing from " + source);
    // The workbook each agent brings in, and the species its entry names.
    struct Need {
        std::string workbook;
        std::vector<std::string> species;
    };
    // Filled in the order of the agents, so an index here is valid there too.
    std::vector<Need> needs;
    for (const std::string& name : agents) {
        Need need;
        // This name means the drought pathway and is not looked up among the configured agents.
        if (name == "water_stress") {
            const std::string key = "'regulatory_networks.Drought_tolerance_pathway";
            if (!aba_pathway_config) throw platform::KeyError(key + "' is missing from " + source);
            const DroughtPathwayConfig& c = *aba_pathway_config;
            if (!c.initial_states) throw platform::KeyError(key + ".initial_states' is missing from " + source);
            if (!c.ABA_species) throw platform::KeyError(key + ".ABA_species' is missing from " + source);
            if (!c.ABA_threshold) throw platform::KeyError(key + ".ABA_threshold' is missing from " + source);
            need.workbook = *c.initial_states;
            need.species = c.trigger_species;
            need.species.push_back(*c.ABA_species);
        } else {
            const AgentConfig* a = agent(name);
            if (!a) unknown_agent(name);
            const std::string key = "'" + name + "' entry";
            if (!a->initial_states)
                throw platform::KeyError("'initial_states' of the " + key + " is missing from " + source);
            if (!a->trigger_species)
                throw platform::KeyError("'trigger_species' of the " + key + " is missing from " + source);
            need.workbook = *a->initial_states;
            need.species = *a->trigger_species;
            // The record every call returns reads this pathway's species.
            if (!a->pathway_list && (a->pathway_text == "SA" || a->pathway_text == "JA"))
                need.species.emplace_back(a->pathway_text == "SA" ? "M_salc_pl" : "M_ja_x");
            // Repeats the conditions under which compute_immune_defense asks for a threshold or
            // writes a hormone species. A change there must be made here as well, or a run could
            // stop midway on something this check let pass.
            if (a->hormone_species) {
                std::vector<std::string> pathways;
                if (a->pathway_list)
                    pathways = *a->pathway_list;
                else if (a->pathway_text != "none")
                    pathways = {a->pathway_text};
                for (const Hormone& hormone : HORMONES) {
                    if (std::find(pathways.begin(), pathways.end(), hormone.name) == pathways.end()) continue;
                    if (!(a->*hormone.threshold))
                        throw platform::KeyError("'" + std::string(hormone.threshold_key) + "' of the " + key +
                                                 " is missing from " + source);
                    if (std::find(a->hormone_species->begin(), a->hormone_species->end(), hormone.species) !=
                        a->hormone_species->end())
                        need.species.emplace_back(hormone.species);
                }
            }
        }
        // Added to each agent, since both the drought and the immune call may write these species.
        if (hormone_crosstalk_WS)
            need.species.insert(need.species.end(), hormone_crosstalk_WS->begin(), hormone_crosstalk_WS->end());
        needs.push_back(std::move(need));
    }

    // A separate network, so the model's own stays unloaded and the first agent of the run still
    // finds it as the constructor left it.
    morvex::RSAAnalysis trial(network_path);
    trial.setup_sbml_qual_model(*global_rsa_sbml, needs.front().workbook);
    // The drought pathway runs from the first step; without it, which agent
    // comes first, and so sets the network up, depends on the run's timings:
    // every workbook must then serve either way.
    const bool first_is_fixed = agents.front() == "water_stress";
    // Starts at 1 because the trial has already used the first workbook. The levels read are
    // dropped: the call matters for the errors it throws on a bad name, column or level.
    for (std::size_t i = 1; i < needs.size(); ++i) {
        read_initial_levels(merged_workbook_path(network_path, needs[i].workbook));
        if (!first_is_fixed)
            morvex::RSAAnalysis(network_path).setup_sbml_qual_model(*global_rsa_sbml, needs[i].workbook);
    }
    // Stops at the first unknown id, and names the agent whose entry needs it.
    for (std::size_t i = 0; i < needs.size(); ++i)
        for (const std::string& id : needs[i].species)
            if (!trial.species().contains(id))
                throw platform::ValueError("The species " + platform::quoted_text(id) + " named for " +
                                           platform::quoted_text(agents[i]) + " in " + source +
                                           " is not a species of the global regulatory network " +
                                           platform::quoted_text((fs::path(network_path) / *global_rsa_sbml).string()));
}

// ---------------------------------------------------------------------------
// State files

void RegulatoryModel::track_regulatory_network_states(std::int64_t t, const fs::path& results_dir) {
    if (!rsa_analysis) return;
    // The base is filled by run_global_network, so an empty one means there is no run to write.
    if (_continuity_base.empty()) return;
    const std::vector<morvex::StateMap>& list = rsa_analysis->result_states_list();
    std::vector<SpeciesLevels> states;
    // The first state comes from the levels recorded before the run, since the start levels have
    // since been overwritten. The loop therefore leaves out the list's own first state.
    states.push_back(_continuity_base);
    for (std::size_t i = 1; i < list.size(); ++i) states.push_back(levels_of(*rsa_analysis, list[i]));
    const SpeciesLevels& start = states.front();
    const SpeciesLevels& final_state = states.back();
    const auto& [previous_start, previous_final] = _prev_rsa_states;
    // Nothing is written when a run begins and ends as the last one written did, so steps without
    // a change leave no folder. States in between are not compared.
    if (start == previous_start && final_state == previous_final) return;
    // A copy is needed: previous_final refers into _prev_rsa_states, which the next line
    // overwrites.
    const SpeciesLevels earlier_final = previous_final;
    _prev_rsa_states = {start, final_state};

    // The first time there is no earlier end state, so the run is compared with its own start.
    const SpeciesLevels& comparison = earlier_final.empty() ? start : earlier_final;
    std::vector<std::array<std::string, 3>> last_rows;
    std::vector<std::array<int, 2>> last_values;
    // Lists species whose final level differs from the comparison. One that went from 0 to 1 gives
    // the values 0 and 1; an id missing from the comparison counts as having been 0.
    for (const auto& [id, level] : final_state) {
        const int* before = comparison.find(id);
        if (before && *before == level) continue;
        last_rows.push_back({id, "", ""});
        last_values.push_back({before ? *before : 0, level});
    }
    std::vector<std::array<std::string, 3>> first_rows;
    std::vector<std::array<int, 2>> first_values;
    // Shows what was changed between two runs, such as a trigger switched on: the earlier end
    // against this start. The first time it has no rows.
    if (!earlier_final.empty()) {
        for (const auto& [id, level] : start) {
            const int* before = earlier_final.find(id);
            if (before && *before == level) continue;
            first_rows.push_back({id, "", ""});
            first_values.push_back({before ? *before : 0, level});
        }
    }

    const fs::path folder = results_dir / "rsa_results" / padded("t%04lld", t);
    fs::create_directories(folder);
    // One file per state, numbered from state_000.csv, which holds the levels before the run.
    for (std::size_t i = 0; i < states.size(); ++i) {
        platform::Table table = platform::Table::with_columns({"species", "value"});
        for (const auto& [id, level] : states[i])
            table.add_row({platform::Cell::text(id), platform::Cell::integer(level)});
        platform::write_csv(folder / padded("state_%03lld.csv", static_cast<std::int64_t>(i)), table);
    }
    // A folder written twice in one step keeps the later run's states only.
    std::vector<fs::path> stale;
    // Stale files are collected first and removed after the loop, because the standard leaves open
    // what an iterator sees of files removed while it is walking the folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Eleven characters are the shortest possible name: six for "state_", one digit and four
        // for ".csv". The length test comes first so that the substrings stay in range.
        if (name.size() < 11 || name.rfind("state_", 0) != 0 || name.substr(name.size() - 4) != ".csv") continue;
        // For "state_012.csv", 13 characters long, this takes 3 characters from position 6, "012".
        const std::string digits = name.substr(6, name.size() - 10);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::int64_t index = 0;
        // With four states written, numbers from 4 up belong to an earlier, longer run. A number
        // that cannot be parsed leaves its file in place.
        if (!platform::parse_int(digits, index) || index < static_cast<std::int64_t>(states.size())) continue;
        stale.push_back(entry.path());
    }
    for (const fs::path& path : stale) fs::remove(path);
    // Written for each folder even without differences, so both files are there to be read.
    write_diff(folder / "last_to_last_diff.csv", {"species", "prev_last", "last"}, last_rows, last_values);
    write_diff(folder / "last_to_first_diff.csv", {"species", "prev_last", "first"}, first_rows, first_values);
}

}  // namespace sylvara
