/*
 * Loads a regulatory network in SBML-qual form together with a table of initial levels, steps it
 * synchronously until a state map repeats, and turns the repeating maps into a lower and an upper
 * bound per species. Set-up comes first: it checks the document, writes the table's levels into
 * it, builds species_ from it and compiles the rules into programs_. State maps, initial_values_
 * and programs_ are all indexed by a species' position in species_, so the four must stay aligned.
 * run_rsa then derives the first states from concentrations and growth rates, searches for the
 * attractor and translates it.
 */
#include "morvex/analysis/rsa/rsa_analysis.h"

#include <sbml/SBMLTypes.h>
#include <sbml/packages/qual/common/QualExtensionTypes.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <unordered_map>
#include <utility>

#include "platform/cbm/sbml_reader.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "platform/text/number_text.h"
#include "platform/text/text.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace {

void log_debug(const std::string& message) { logger().debug(message); }
void log_warning(const std::string& message) { logger().warning(message); }
void log_error(const std::string& message) { logger().error(message); }

std::string default_regulatory_networks_folder() { return paths::regnets_dir(); }

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

// A transition without an id is named by its place in the file, counted from 1: index 0 gives
// "number 1".
std::string transition_name(const Transition& transition, unsigned int index) {
    return transition.isSetId() ? in_quotes(transition.getId()) : "number " + std::to_string(index + 1);
}

// Builds the result in a second string, so text that was put in is not searched again. `from` must
// not be empty: the search position would then stay where it is and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        out.append(text, start, found - start);
        out.append(to);
        start = found + from.size();
    }
    out.append(text, start);
    text = std::move(out);
}

// A transition may set several species at once, so its outputs are searched one by one. Both the
// rules and the default value of a species are picked with this test, which keeps the two drawn
// from the same transitions.
bool lists_output(const Transition& transition, const std::string& species_id) {
    for (unsigned int k = 0; k < transition.getNumOutputs(); ++k) {
        if (transition.getOutput(k)->getQualitativeSpecies() == species_id) return true;
    }
    return false;
}

// Every transition names species of the network, has a default term when it
// has outputs, gives every term a result level, and sets no species above
// its maximum level; no initial level in the file is above its species'
// maximum.
void check_network(const QualModelPlugin& qual, const std::string& path) {
    const std::string where = " in " + in_quotes(path);
    for (unsigned int s = 0; s < qual.getNumQualitativeSpecies(); ++s) {
        const QualitativeSpecies& species = *qual.getQualitativeSpecies(s);
        // The levels are compared only when the file gives both; a species without a maximum level
        // has no limit to break.
        if (species.isSetInitialLevel() && species.isSetMaxLevel() &&
            species.getInitialLevel() > species.getMaxLevel()) {
            throw platform::ValueError("The qualitative species " + in_quotes(species.getId()) + where +
                                       " has the initial level " + std::to_string(species.getInitialLevel()) +
                                       ", above its maximum level " + std::to_string(species.getMaxLevel()));
        }
    }
    for (unsigned int t = 0; t < qual.getNumTransitions(); ++t) {
        const Transition& transition = *qual.getTransition(t);
        const std::string name = "The transition " + transition_name(transition, t) + where;
        for (unsigned int k = 0; k < transition.getNumInputs(); ++k) {
            const std::string& id = transition.getInput(k)->getQualitativeSpecies();
            if (qual.getQualitativeSpecies(id) == nullptr) {
                throw platform::ValueError(name + " names the qualitative species " + in_quotes(id) +
                                           " as an input, which the network does not hold");
            }
        }
        for (unsigned int k = 0; k < transition.getNumOutputs(); ++k) {
            const std::string& id = transition.getOutput(k)->getQualitativeSpecies();
            if (qual.getQualitativeSpecies(id) == nullptr) {
                throw platform::ValueError(name + " names the qualitative species " + in_quotes(id) +
                                           " as an output, which the network does not hold");
            }
        }
        // Without outputs a transition sets no species, so its terms are not examined. For the
        // others the checks below guarantee a default term with a result level, which
        // _set_rsa_species_default_value dereferences without testing.
        if (transition.getNumOutputs() == 0) continue;
        const DefaultTerm* default_term = transition.getDefaultTerm();
        if (default_term == nullptr) throw platform::ValueError(name + " has no default term");
        if (!default_term->isSetResultLevel())
            throw platform::ValueError(name + " has a default term without a result level");
        // Gathers the default level and each function term's level, since any of them can become
        // the state of each output. With a default of 0, terms of 1 and 2 and an output whose
        // maximum is 1, the level 2 is refused.
        std::vector<int> levels{default_term->getResultLevel()};
        for (unsigned int k = 0; k < transition.getNumFunctionTerms(); ++k) {
            const FunctionTerm& term = *transition.getFunctionTerm(k);
            if (!term.isSetResultLevel()) {
                throw platform::ValueError(name + " has a function term without a result level (term " +
                                           std::to_string(k + 1) + ")");
            }
            levels.push_back(term.getResultLevel());
        }
        for (unsigned int k = 0; k < transition.getNumOutputs(); ++k) {
            const QualitativeSpecies& output =
                *qual.getQualitativeSpecies(transition.getOutput(k)->getQualitativeSpecies());
            if (!output.isSetMaxLevel()) continue;
            for (int level : levels) {
                if (level > output.getMaxLevel()) {
                    throw platform::ValueError(name + " sets the qualitative species " + in_quotes(output.getId()) +
                                               " to the level " + std::to_string(level) + ", above its maximum level " +
                                               std::to_string(output.getMaxLevel()));
                }
            }
        }
    }
}

// Text made of blanks alone counts as empty, so such a row is skipped with a warning and not
// refused as a bad level.
bool is_empty_cell(const platform::Cell& cell) {
    return cell.is_empty() || (cell.is_text() && platform::trimmed(cell.as_text()).empty());
}

// A whole number that fits a level, given as a number or as its digits.
std::optional<int> level_from_cell(const platform::Cell& cell) {
    std::int64_t level = 0;
    if (cell.is_number()) {
        const double value = cell.as_number();
        // The finite test and the range test come before the cast, because converting a double
        // that the integer type cannot hold is undefined. 2.0 passes as 2, while 2.5 differs from
        // its floor and is refused.
        if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 2147483647.0) return std::nullopt;
        level = static_cast<std::int64_t>(value);
    } else if (cell.is_text()) {
        if (!platform::parse_int(platform::trimmed(cell.as_text()), level)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text can spell a number that fits 64 bits but not an int, so the range is tested again
    // before narrowing.
    if (level < std::numeric_limits<int>::min() || level > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(level);
}

// Equal state maps give equal hashes, but different maps may share one, so a match is only a hint
// and _run_update_steps still compares the maps. The cast through unsigned int turns a negative
// state into a 32-bit value first: -1 enters as 4294967295.
std::size_t state_hash(const StateMap& states) noexcept {
    std::size_t seed = states.size();
    for (int state : states) hash_combine(seed, static_cast<std::size_t>(static_cast<unsigned int>(state)));
    return seed;
}

std::string multiple_rules_message(const std::string& species_id) {
    return "RSA error:\n- Multiple update rules are valid for species " + species_id +
           " at the same time.\n- Please check the transitions for this species in the sbml file.";
}

}  // namespace

// A base path given here takes precedence in both forms of setup_sbml_qual_model; without one,
// each form uses its own folder.
RSAAnalysis::RSAAnalysis(std::optional<std::string> regulatory_network_files_base_path)
    : _regulatory_network_files_base_path(std::move(regulatory_network_files_base_path)) {}

// The model lives on the heap behind document_, so a move hands over the pointer and qual_plugin_
// still points at the same plugin.
RSAAnalysis::RSAAnalysis(RSAAnalysis&&) noexcept = default;
RSAAnalysis& RSAAnalysis::operator=(RSAAnalysis&&) noexcept = default;
RSAAnalysis::~RSAAnalysis() = default;

// --- set-up ---

void RSAAnalysis::setup_sbml_qual_model(const std::string& regulatory_network_file_name,
                                        const std::string& initial_values_file_name) {
    log_debug("setting up model");
    const std::string folder = _regulatory_network_files_base_path ? *_regulatory_network_files_base_path
                                                                   : default_regulatory_networks_folder();
    setup_from_folder(folder, regulatory_network_file_name, initial_values_file_name);
}

void RSAAnalysis::setup_sbml_qual_model(const std::string& regulatory_network_file_name,
                                        const std::string& initial_values_file_name,
                                        const std::string& regulatory_networks_folder) {
    log_debug("setting up model");
    // The base path from the constructor wins even over the folder passed in this call; the
    // argument counts only when no base path was given.
    const std::string folder =
        _regulatory_network_files_base_path ? *_regulatory_network_files_base_path : regulatory_networks_folder;
    setup_from_folder(folder, regulatory_network_file_name, initial_values_file_name);
}

void RSAAnalysis::setup_from_folder(const std::string& folder, const std::string& regulatory_network_file_name,
                                    const std::string& initial_values_file_name) {
    // Names in a folder are looked for there only: a folder part or an
    // absolute path would open a file from anywhere.
    if (!folder.empty()) {
        // Both names are tested before any path is built. With an empty folder the test is skipped
        // and the names are used as paths just as they stand.
        for (const std::string* name : {&regulatory_network_file_name, &initial_values_file_name})
            if (!platform::is_plain_file_name(*name))
                throw platform::ValueError("The regulatory network file name " + in_quotes(*name) +
                                           " should be a plain file name in the folder " + in_quotes(folder) +
                                           ", without a folder part");
    }
    const std::string network_path = (std::filesystem::path(folder) / regulatory_network_file_name).string();
    const std::string values_path = (std::filesystem::path(folder) / initial_values_file_name).string();
    // Looks for both files before reading either, so one error can list everything that is
    // missing.
    const std::vector<std::string> missing = _check_existing_regulatory_network_files(network_path, values_path);
    if (!missing.empty()) {
        std::string message = "The following regulatory network files are missing : \n";
        for (const std::string& path : missing) message += "- " + path + "\n";
        throw platform::FileNotFoundError(message);
    }

    // The new document stays local until it and the initial values have loaded. If either step
    // throws, it is discarded and the object keeps the network it had.
    std::unique_ptr<SBMLDocument> document = _load_sbml_qual_model_from_file(network_path);
    // The loader has already confirmed with a dynamic_cast that this plugin exists and has this
    // type, so a static_cast is enough.
    auto* qual = static_cast<QualModelPlugin*>(document->getModel()->getPlugin("qual"));
    // Must run before the species are built: it overwrites the initial levels inside the document,
    // and _initialize_rsa_analysis_species reads them from there.
    _load_species_initial_values_from_file(values_path, *qual);

    // From here on the object itself changes. qual_plugin_ points into the document that document_
    // owns, so the two are always replaced together.
    document_ = std::move(document);
    qual_plugin_ = qual;
    network_file_ = network_path;
    // Marked before the species change: if a step below throws, the flag stays set and the next
    // run compiles the rules again and does not use programs made for other species.
    programs_stale_ = true;
    // The order matters: compiling resolves species names to positions in species_, and the
    // initial values are sized and filled from it.
    _initialize_rsa_analysis_species();
    compile_programs();
    _initialize_rsa_analysis_initial_values();
}

// Returns the paths that were not found, in argument order. The error_code form of exists does not
// throw on a failed lookup but returns false, so a path that cannot be examined is also listed as
// missing.
std::vector<std::string> RSAAnalysis::_check_existing_regulatory_network_files(
    const std::string& regulatory_network_file_name, const std::string& initial_values_file_name) {
    std::vector<std::string> missing;
    for (const std::string* path : {&regulatory_network_file_name, &initial_values_file_name}) {
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec)) missing.push_back(*path);
    }
    return missing;
}

std::unique_ptr<SBMLDocument> RSAAnalysis::_load_sbml_qual_model_from_file(const std::string& sbml_file_name) {
    // The checks models get: libSBML would wait on a FIFO and recurse down
    // a deeply nested formula until the stack gives out.
    platform::cbm::check_sbml_file(sbml_file_name, "regulatory network file", "regulatory network");
    std::unique_ptr<SBMLDocument> document;
    {
        // The turn is held for the read alone; the inner block ends it before the errors are
        // examined.
        const platform::cbm::SbmlReadTurn turn;
        document.reset(readSBMLFromFile(sbml_file_name.c_str()));
    }
    const std::string where = "The regulatory network file " + in_quotes(sbml_file_name);
    std::string reason;
    if (document) {
        for (unsigned int k = 0; k < document->getNumErrors(); ++k) {
            const SBMLError* error = document->getError(k);
            const bool severe = error->getSeverity() >= LIBSBML_SEV_ERROR;
            // A severe error is fatal when no model came out or when the XML itself is broken.
            // Other severe errors are tolerated as long as there is a model, and check_network
            // then tests what the analysis depends on. The first fatal message becomes the reason.
            if (severe && (document->getModel() == nullptr || error->getCategory() == LIBSBML_CAT_XML)) {
                reason = platform::trimmed(error->getMessage());
                break;
            }
        }
    }
    if (!document || document->getModel() == nullptr || !reason.empty()) {
        throw platform::ValueError(where + " could not be read: " + (reason.empty() ? "it holds no model" : reason));
    }
    // A dynamic_cast of a null pointer is null, so one test covers both a model without the qual
    // package and a plugin of another type.
    auto* qual = dynamic_cast<QualModelPlugin*>(document->getModel()->getPlugin("qual"));
    if (qual == nullptr) {
        throw platform::ValueError(where + " is not an SBML-qual network: its model has no qual package");
    }
    check_network(*qual, sbml_file_name);
    return document;
}

// Copies the levels of the first sheet into the model, over those the SBML file gave. Rows with a
// gap or an unknown id are logged and skipped, while a level that is no integer or lies above the
// maximum throws. When an id appears twice, the later row wins. A throw can leave earlier rows
// written, which does no harm in set-up because the document is then discarded.
void RSAAnalysis::_load_species_initial_values_from_file(const std::string& initial_species_file_name,
                                                         QualModelPlugin& regulatory_network_model_qual_plugin) {
    const platform::Table table = platform::read_sheet(initial_species_file_name, std::size_t{0});
    // An empty sheet is accepted, and the initial levels from the SBML file stand.
    if (table.empty()) return;
    const std::string where = "the initial values file " + table.source();
    const std::optional<std::size_t> id_column = table.find_column("Id");
    const std::optional<std::size_t> level_column = table.find_column("Initial Level");
    // The two columns are found by their headings, so their order and any further columns do not
    // matter. Past this loop both optionals hold a value and can be dereferenced.
    for (const auto& [column, name] : {std::pair{id_column, "Id"}, std::pair{level_column, "Initial Level"}}) {
        if (!column) throw platform::ValueError("The column \"" + std::string(name) + "\" is missing from " + where);
    }
    for (std::size_t index = 0; index < table.row_count(); ++index) {
        const platform::Cell& id_cell = table.at(index, *id_column);
        const platform::Cell& level_cell = table.at(index, *level_column);
        if (is_empty_cell(id_cell) || is_empty_cell(level_cell)) {
            log_warning("The following row is missing an id or an initial level value : " + std::to_string(index));
            continue;
        }
        const std::string id = id_cell.str();
        QualitativeSpecies* species = regulatory_network_model_qual_plugin.getQualitativeSpecies(id);
        if (species == nullptr) {
            log_warning(
                "The xml file does not contain the qualitative species id mentioned in the initial values file : " +
                id);
            continue;
        }
        const std::string cell = "The \"Initial Level\" of row " + std::to_string(index) + " (cell " +
                                 platform::cell_reference(index + 1, *level_column) + ") of " + where;
        const std::optional<int> level = level_from_cell(level_cell);
        if (!level) throw platform::ValueError(cell + " is not an integer: " + in_quotes(level_cell.str()));
        // check_network compared the levels of the SBML file before this table was read, so the
        // maximum has to be enforced again for the new values.
        if (species->isSetMaxLevel() && *level > species->getMaxLevel()) {
            throw platform::ValueError(cell + ", " + std::to_string(*level) + ", is above the maximum level " +
                                       std::to_string(species->getMaxLevel()) + " of the qualitative species " +
                                       in_quotes(id));
        }
        species->setInitialLevel(*level);
    }
}

// Works in two passes: the first plans the position of each species, the second builds the species
// and tests their rules against that plan. The second must add species in the order of the first,
// or a condition would be checked against positions that the map does not have.
void RSAAnalysis::_initialize_rsa_analysis_species() {
    // Conditions may name species that come later in the file: check them
    // against the positions the finished map will give.
    platform::OrderedMap<std::string, std::size_t> planned;
    // Species already held keep their positions, and new ones follow in file order. If species_
    // holds A and B and the network lists B and C, the plan is A 0, B 1, C 2; the loop below skips
    // B and adds C at 2.
    for (const auto& item : species_) planned.insert_or_assign(item.first, planned.size());
    for (unsigned int k = 0; k < qual_plugin_->getNumQualitativeSpecies(); ++k) {
        planned.try_insert(qual_plugin_->getQualitativeSpecies(k)->getId(), planned.size());
    }
    const RuleCondition::SpeciesLookup planned_position =
        [&planned](std::string_view id) -> std::optional<std::size_t> {
        const std::size_t* position = planned.find(std::string(id));
        return position ? std::optional<std::size_t>(*position) : std::nullopt;
    };

    for (unsigned int k = 0; k < qual_plugin_->getNumQualitativeSpecies(); ++k) {
        const QualitativeSpecies& qualitative_species = *qual_plugin_->getQualitativeSpecies(k);
        const std::string& id = qualitative_species.getId();
        // A species held from an earlier set-up is kept whole, with its initial value,
        // translations, rules and default, even when the new network describes it differently.
        if (species_.contains(id)) continue;
        RSASpecies rsa_species = _create_rsa_species(id, qualitative_species.getInitialLevel());
        _set_rsa_species_translations(qualitative_species.getNotesString(), rsa_species);
        _set_rsa_species_rules(rsa_species, planned_position);
        _set_rsa_species_default_value(rsa_species);
        // Stored only once complete, so a throw from the steps above leaves no half-built species
        // in the map.
        species_.insert_or_assign(id, std::move(rsa_species));
    }
}

// Reads the state translations from the species' notes. Each has the form "STATE n:interval" and
// ends at the next marker, at the first '<' or at a second colon. From "STATE 1:x:y</p>" it takes
// the state 1 and the interval text "x". A state given twice keeps its later interval.
void RSAAnalysis::_set_rsa_species_translations(const std::string& notes, RSASpecies& rsa_species) const {
    // Without translations the map stays empty, and _get_species_bounds then uses the state
    // numbers themselves as bounds.
    if (notes.find("STATE") == std::string::npos) return;
    const std::string where =
        " of the species " + in_quotes(rsa_species.identifier()) + " in " + in_quotes(network_file_);
    constexpr std::string_view marker = "STATE ";
    std::size_t start = notes.find(marker);
    while (start != std::string::npos) {
        const std::size_t piece_start = start + marker.size();
        const std::size_t next = notes.find(marker, piece_start);
        // The piece ends where the next marker starts, so several translations may stand in one
        // element of the notes.
        std::string_view piece = std::string_view(notes).substr(
            piece_start, next == std::string::npos ? std::string::npos : next - piece_start);
        // Cuts off the markup after the translation. When there is no '<', find returns npos and
        // substr keeps the whole piece.
        piece = piece.substr(0, piece.find('<'));
        start = next;

        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) {
            throw platform::ValueError("The state translation " + in_quotes("STATE " + std::string(piece)) + where +
                                       " has no ':' after its state");
        }
        const std::string state_text = platform::trimmed(piece.substr(0, colon));
        std::int64_t state = 0;
        // The value is parsed as 64 bits and then compared with the limits of int, so a number too
        // large for a state is refused and not silently narrowed.
        if (!platform::parse_int(state_text, state) || state < std::numeric_limits<int>::min() ||
            state > std::numeric_limits<int>::max()) {
            throw platform::ValueError("The state " + in_quotes(state_text) + " of a translation" + where +
                                       " is not an integer");
        }
        std::string_view interval = piece.substr(colon + 1);
        // Anything after a second colon is left out of the interval.
        interval = interval.substr(0, interval.find(':'));
        // The parser sees only the interval text, so its error is thrown again with the state, the
        // species and the file added.
        try {
            rsa_species.translations().insert_or_assign(
                static_cast<int>(state), RSASpeciesConstraint::create_species_constraint_from_string(interval));
        } catch (const platform::ValueError& e) {
            throw platform::ValueError("The translation of the state " + std::to_string(state) + where + ": " +
                                       e.what());
        }
    }
}

// Adds one update rule per function term of each transition that lists the species as an output,
// in file order. Rules from several transitions end up in one list, and a run allows at most one
// of them to hold at a time.
void RSAAnalysis::_set_rsa_species_rules(RSASpecies& rsa_species,
                                         const RuleCondition::SpeciesLookup& planned_position) const {
    for (unsigned int t = 0; t < qual_plugin_->getNumTransitions(); ++t) {
        const Transition& transition = *qual_plugin_->getTransition(t);
        if (!lists_output(transition, rsa_species.identifier())) continue;
        for (unsigned int k = 0; k < transition.getNumFunctionTerms(); ++k) {
            const FunctionTerm& term = *transition.getFunctionTerm(k);
            std::string rule_string = _get_update_rule_string(term.getMath());
            // A trial compilation whose result is thrown away. It runs against the planned
            // positions because species_ is still growing, and it reports a bad rule while the
            // transition can still be named. The conditions used in a run come from
            // compile_programs.
            try {
                (void)RuleCondition::compile(rule_string, planned_position);
            } catch (const platform::ValueError& e) {
                throw platform::ValueError("The update rule " + in_quotes(rule_string) + " of the species " +
                                           in_quotes(rsa_species.identifier()) + " (transition " +
                                           transition_name(transition, t) + ") in " + in_quotes(network_file_) +
                                           " cannot be evaluated: " + e.what());
            }
            rsa_species.update_rules().push_back(_create_update_rule(term.getResultLevel(), std::move(rule_string)));
        }
    }
}

// Turns a formula tree into the text that RuleCondition compiles, with the operators spelled as
// words. "(A == 1) && !(B != 2)" becomes "(A == 1) and not(B != 2)". A missing formula, or one
// libSBML cannot write out, gives an empty string.
std::string RSAAnalysis::_get_update_rule_string(const ASTNode* math) {
    if (math == nullptr) return {};
    char* formula = SBML_formulaToL3String(math);
    if (formula == nullptr) return {};
    std::string text(formula);
    // libSBML hands over a C string that the caller must release with free, so it is copied first.
    std::free(formula);
    replace_all(text, "&&", "and");
    replace_all(text, "||", "or");
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '!' that stands alone is a negation. One followed by '=' belongs to "!=" and must
        // survive, which is why a plain replacement as for the other two operators would not do.
        if (text[i] == '!' && (i + 1 >= text.size() || text[i + 1] != '=')) {
            out += "not";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Sets the level a species takes when none of its rules holds. If several transitions list the
// species, each overwrites the one before, so the last in the file decides. A species that is
// nobody's output keeps the default it was created with.
void RSAAnalysis::_set_rsa_species_default_value(RSASpecies& rsa_species) const {
    for (unsigned int t = 0; t < qual_plugin_->getNumTransitions(); ++t) {
        const Transition& transition = *qual_plugin_->getTransition(t);
        if (lists_output(transition, rsa_species.identifier())) {
            rsa_species.set_default_value(transition.getDefaultTerm()->getResultLevel());
        }
    }
}

// Fills the vector by position from each species' own initial value, which also discards whatever
// an earlier run had written there.
void RSAAnalysis::_initialize_rsa_analysis_initial_values() {
    initial_values_.resize(species_.size());
    for (std::size_t position = 0; position < species_.size(); ++position) {
        initial_values_[position] = species_.item_at(position).second.initial_value();
    }
}

void RSAAnalysis::compile_programs() {
    // Compiled into a local vector that replaces programs_ only at the end. If a rule fails, the
    // old programs and the stale flag are left as they were. Species without rules keep an empty
    // entry, so the positions still match species_.
    std::vector<std::vector<CompiledRule>> programs(species_.size());
    for (std::size_t position = 0; position < species_.size(); ++position) {
        const RSASpecies& rsa_species = species_.item_at(position).second;
        for (const UpdateRule& rule : rsa_species.update_rules()) {
            try {
                programs[position].push_back({rule.result_value(), _get_rsa_species_formula(rule)});
            } catch (const platform::ValueError& e) {
                throw platform::ValueError("The update rule " + in_quotes(rule.update_rule_string()) +
                                           " of the species " + in_quotes(rsa_species.identifier()) +
                                           " cannot be evaluated: " + e.what());
            }
        }
    }
    programs_ = std::move(programs);
    programs_stale_ = false;
}

// Looks up one species in a state map. An unknown id and a map too short to reach the position are
// reported as different errors; the second can happen with a map made when species_ held fewer
// species.
int RSAAnalysis::state_of(const StateMap& states, std::string_view species_id) const {
    const std::size_t position = species_.position(std::string(species_id));
    if (position >= species_.size()) {
        throw platform::KeyError("The regulatory network has no species " + in_quotes(std::string(species_id)));
    }
    if (position >= states.size())
        throw platform::IndexError("The state map holds no state for " + in_quotes(std::string(species_id)));
    return states[position];
}

// --- run ---

RSAResults RSAAnalysis::run_rsa(const RSAInputs& old_morvex_result, const QuantityMap& organisms_growth_rates) {
    const QuantityMap& metabolites = old_morvex_result.metabolite_concentration;
    const QuantityMap& biomass = old_morvex_result.biomass_concentration;
    // Must come before the preparation, which appends the first state map. Maps left from an
    // earlier run would otherwise count as already reached and could end the search with a wrong
    // attractor.
    _reset_results();
    // Besides the flag, a differing count shows that species_ has changed since the last
    // compilation, in which case programs_ could be indexed past its end.
    if (programs_stale_ || programs_.size() != species_.size()) compile_programs();
    _prepare_rsa_analysis(metabolites, biomass, organisms_growth_rates);
    log_debug("running rsa");
    _run_update_steps(_synchronous_step_limit());
    log_debug("rsa done");
    return _get_attractor_translations();
}

void RSAAnalysis::_reset_results() {
    result_states_list_ = {};
    attractor_ = {};
}

// Builds the first state map of a run. Metabolites are matched to species as "M_" plus their id
// and organisms by their plain name, and both are given as quantities. Growth is given as a level
// of its own species, "Starvation_" plus the cleaned organism name plus "_e".
void RSAAnalysis::_prepare_rsa_analysis(const QuantityMap& external_metabolites_concentrations,
                                        const QuantityMap& organisms_biomass_concentrations,
                                        const QuantityMap& organisms_growth_rates) {
    QuantityMap quantitative_values = _format_metabolites_concentrations(external_metabolites_concentrations);
    for (const auto& [organism, concentration] : organisms_biomass_concentrations) {
        quantitative_values.insert_or_assign(organism, concentration);
    }
    LevelMap qualitative_values;
    for (const auto& [organism, growth_rate] : _format_growth_rates(organisms_growth_rates)) {
        // The level is 1 only for a growth rate of exactly zero; even a rate of 1e-12 gives 0.
        qualitative_values.insert_or_assign("Starvation_" + organism + "_e", growth_rate == 0.0 ? 1 : 0);
    }
    _set_initial_values(quantitative_values, qualitative_values);
    // The update loop starts from the last map in the list, so the list must hold this one before
    // the loop runs.
    result_states_list_.push_back(initial_values_);
}

QuantityMap RSAAnalysis::_format_metabolites_concentrations(const QuantityMap& external_metabolites_concentrations) {
    QuantityMap formatted;
    for (const auto& [metabolite, concentration] : external_metabolites_concentrations) {
        formatted.insert_or_assign("M_" + metabolite, concentration);
    }
    return formatted;
}

// Maps an organism name to the spelling used in species ids: outer blanks go, '/', '-', '.' and
// inner blanks become '_', and parentheses and '+' are dropped. "E. coli (K-12)" becomes
// "E__coli_K_12", with two underscores where the dot and the blank stood.
std::string RSAAnalysis::character_translations(std::string_view organism_identifier) {
    const std::string trimmed = platform::trimmed(organism_identifier);
    std::string out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '/' || c == '-' || c == '.' || c == ' ') {
            out += '_';
        } else if (c != '(' && c != ')' && c != '+') {
            out += c;
        }
    }
    return out;
}

QuantityMap RSAAnalysis::_format_growth_rates(const QuantityMap& organisms_growth_rates) {
    QuantityMap formatted;
    for (const auto& [organism, growth_rate] : organisms_growth_rates) {
        // Names that differ only in the replaced characters fall together, as "a-b" and "a.b" both
        // give "a_b"; the later growth rate then wins.
        formatted.insert_or_assign(character_translations(organism), growth_rate);
    }
    return formatted;
}

// Compiles a rule against the final positions in species_. Because the condition refers to species
// by position, it fits only state maps laid out in the same order.
RuleCondition RSAAnalysis::_get_rsa_species_formula(const UpdateRule& update_rule) const {
    return RuleCondition::compile(
        update_rule.update_rule_string(), [this](std::string_view id) -> std::optional<std::size_t> {
            const std::size_t position = species_.position(std::string(id));
            return position < species_.size() ? std::optional<std::size_t>(position) : std::nullopt;
        });
}

// Multiplies the numbers of different values each species with rules can take. One species with
// the values 0 and 1 and another with 0, 1 and 2 give 2 * 3 = 6 maps, hence a limit of 7 steps.
std::size_t RSAAnalysis::_synchronous_step_limit() const {
    // After the first step every species holds one of its rules' results or
    // its default (or, without rules, its first state), so at most this
    // many distinct state maps follow the initial one.
    std::size_t distinct_states = 1;
    for (std::size_t position = 0; position < species_.size(); ++position) {
        const RSASpecies& rsa_species = species_.item_at(position).second;
        if (rsa_species.update_rules().empty()) continue;
        std::vector<int> values{rsa_species.default_value()};
        for (const UpdateRule& rule : rsa_species.update_rules()) {
            bool seen = false;
            // Rules that share a result, or repeat the default, add no new state and are counted
            // once.
            for (int value : values) seen = seen || value == rule.result_value();
            if (!seen) values.push_back(rule.result_value());
        }
        // Tested by division before multiplying, so the product cannot overflow: the limit is
        // returned as soon as the next product would exceed it. values holds at least the default,
        // so the divisor is not zero.
        if (distinct_states > MAX_SYNCHRONOUS_STEPS / values.size()) return MAX_SYNCHRONOUS_STEPS;
        distinct_states *= values.size();
    }
    // The extra step is the one that must repeat. The initial map may lie outside the counted
    // ones, so with 2 possible maps the third step at the latest meets one again.
    return std::min(distinct_states + 1, MAX_SYNCHRONOUS_STEPS);
}

// Steps the network until a map comes up that the list already holds, then keeps the cycle in
// attractor_. Every map reached stays in result_states_list_, in order. The list must not be empty
// on entry, and programs_ must match species_.
void RSAAnalysis::_run_update_steps(std::size_t step_limit) {
    const std::size_t species_count = species_.size();
    // State maps already reached, by content hash, as positions in the list.
    std::unordered_multimap<std::size_t, std::size_t> reached;
    for (std::size_t k = 0; k < result_states_list_.size(); ++k) reached.emplace(state_hash(result_states_list_[k]), k);

    StateMap new_states(species_count);
    for (std::size_t step = 0; step < step_limit; ++step) {
        // Taken anew in every step and not used after the push_back below, which may move the maps
        // in memory.
        const StateMap& last_states = result_states_list_.back();
        const std::span<const int> previous(last_states);
        // Each rule reads the previous map while results go to new_states, so all species change
        // at once and their order has no influence on the outcome.
        for (std::size_t position = 0; position < species_count; ++position) {
            const std::vector<CompiledRule>& rules = programs_[position];
            // A species that no rule governs holds the state it started the run with.
            if (rules.empty()) {
                new_states[position] = last_states[position];
                continue;
            }
            // An optional is needed because every int may be a valid result; 0 could not stand for
            // "no rule held".
            std::optional<int> chosen;
            for (const CompiledRule& rule : rules) {
                if (!rule.condition.holds(previous)) continue;
                // Two true rules are an ambiguous network even when they agree.
                if (chosen) {
                    const std::string message = multiple_rules_message(species_.item_at(position).first);
                    log_error(message);
                    throw platform::ValueError(message);
                }
                chosen = rule.result_value;
            }
            // Only when no rule held does the species fall back to its default; it does not keep
            // its previous state.
            new_states[position] = chosen ? *chosen : species_.item_at(position).second.default_value();
        }

        const std::size_t hash = state_hash(new_states);
        const auto [first, last] = reached.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            // The hash only narrows the candidates; the full comparison decides, so two maps with
            // the same hash are not mistaken for a repeat.
            if (result_states_list_[it->second] == new_states) {
                // The cycle runs from the first occurrence to the end of the list; the repeated
                // map itself is not added. With the maps s0, s1, s2 and a new map equal to s1, the
                // attractor is s1, s2. A steady state gives a single map, so the attractor is not
                // empty after this.
                attractor_.assign(result_states_list_.begin() + static_cast<std::ptrdiff_t>(it->second),
                                  result_states_list_.end());
                return;
            }
        }
        result_states_list_.push_back(new_states);
        reached.emplace(hash, result_states_list_.size() - 1);
    }
    // Reached only if no map repeated. With a limit from _synchronous_step_limit that takes a
    // network whose possible maps reach the cap, since below it a repeat is certain.
    const std::string message = "RSA error:\n- No state of the regulatory network repeated within " +
                                std::to_string(step_limit) +
                                " synchronous steps, so no attractor was found.\n- A run stops after at most " +
                                std::to_string(MAX_SYNCHRONOUS_STEPS) + " steps.";
    log_error(message);
    throw platform::ValueError(message);
}

// Walks the attractor and appends one pair of bounds per species for each of its maps, so every
// species receives as many pairs as the attractor has maps. The result follows the order of
// species_.
platform::OrderedMap<std::string, RSAAttractorBounds> RSAAnalysis::_get_species_bounds() const {
    std::vector<RSAAttractorBounds> bounds(species_.size(), _create_rsa_attractor_bounds());
    for (const StateMap& states : attractor_) {
        for (std::size_t position = 0; position < species_.size(); ++position) {
            const RSASpecies& rsa_species = species_.item_at(position).second;
            const int state = states[position];
            // A species without translations contributes its state as both bounds: state 2 appends
            // 2.0 and 2.0.
            if (rsa_species.translations().empty()) {
                bounds[position].append_bounds(static_cast<double>(state), static_cast<double>(state));
                continue;
            }
            const RSASpeciesConstraint* range = rsa_species.translations().find(state);
            // Once a species has translations, they must cover each state it takes in the
            // attractor. States passed through on the way there need none.
            if (range == nullptr) {
                throw platform::KeyError("The species " + in_quotes(rsa_species.identifier()) +
                                         " has no state translation for the state " + std::to_string(state) +
                                         " that it takes in the attractor");
            }
            bounds[position].append_bounds(range->lower_bound(), range->upper_bound());
        }
    }
    platform::OrderedMap<std::string, RSAAttractorBounds> by_species;
    for (std::size_t position = 0; position < species_.size(); ++position) {
        by_species.insert_or_assign(species_.item_at(position).first, bounds[position]);
    }
    return by_species;
}

RSAResults RSAAnalysis::_get_attractor_translations() const {
    // The number of maps in the attractor, which equals the number of pairs appended for each
    // species. It is at least 1 after a completed update loop.
    const auto length = static_cast<std::int64_t>(attractor_.size());
    RSAResults results;
    for (const auto& [species_id, bounds] : _get_species_bounds()) {
        results.insert_or_assign(species_id, std::array<double, 2>{bounds.get_attractor_lower_bound_mean(length),
                                                                   bounds.get_attractor_upper_bound_mean(length)});
    }
    return results;
}

// Three layers, each over the one before: the network's own initial levels, then states derived
// from quantities, then the levels given directly. Starting from the first layer again keeps
// values of an earlier run from carrying over to species that get no value this time.
void RSAAnalysis::_set_initial_values(const QuantityMap& quantitative_values, const LevelMap& qualitative_values) {
    _initialize_rsa_analysis_initial_values();
    _set_initial_values_from_quantitative_values(quantitative_values);
    _set_initial_values_from_qualitative_values(qualitative_values);
}

void RSAAnalysis::_set_initial_values_from_quantitative_values(const QuantityMap& quantitative_values) {
    initial_values_.resize(species_.size());
    for (const auto& [species_id, value] : quantitative_values) {
        const std::size_t position = species_.position(species_id);
        // Quantities for ids the network does not hold are passed over without a warning, as a
        // community may contain metabolites and organisms the network says nothing about.
        if (position >= species_.size()) continue;
        // The species itself decides which of its states the quantity stands for.
        initial_values_[position] = species_.item_at(position).second.get_state_from_quantitative_value(value);
    }
}

void RSAAnalysis::_set_initial_values_from_qualitative_values(const LevelMap& qualitative_values) {
    initial_values_.resize(species_.size());
    for (const auto& [species_id, state] : qualitative_values) {
        const std::size_t position = species_.position(species_id);
        // The value is already a state and is stored as it is. Unknown ids are ignored here too,
        // so a network without a starvation species for an organism simply does not see its
        // growth.
        if (position < species_.size()) initial_values_[position] = state;
    }
}

UpdateRule RSAAnalysis::_create_update_rule(int result_value, std::string update_rule_string) {
    return UpdateRule(result_value, std::move(update_rule_string));
}

RSASpecies RSAAnalysis::_create_rsa_species(std::string species_id, int species_initial_value) {
    return RSASpecies(std::move(species_id), species_initial_value);
}

RSAAttractorBounds RSAAnalysis::_create_rsa_attractor_bounds() { return RSAAttractorBounds(); }

}  // namespace morvex
