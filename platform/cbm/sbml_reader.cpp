/*
 * Turns an SBML file into a Model, refusing files that are too large, too deeply nested or
 * inconsistent with a ValueError or a file error. A read first checks the file on disk and scans
 * its text for nesting, then takes a read turn, lets libSBML parse the file, and copies
 * compartments, species, genes and reactions into the model in that order, because later parts
 * look up earlier ones by file id. The maps for those lookups travel in one context per read.
 * Shared between reads are the lock and flag behind the turns, and a background thread that frees
 * the parsed documents.
 */
#include "platform/cbm/sbml_reader.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include <libxml/parser.h>
#include <sbml/SBMLTypes.h>
#include <sbml/SBO.h>
#include <sbml/compress/InputDecompressor.h>
#include <sbml/packages/fbc/common/FbcExtensionTypes.h>

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/text/number_text.h"

namespace platform::cbm {

namespace {

using ::SBMLDocument;

// Freeing a large libSBML document costs a fifth of reading it; a worker
// thread frees documents off the caller's path, and gives the memory back to
// the system once its queue is empty. It finishes its queue and joins when
// the process ends.
class DocumentReleaser {
public:
    // A function-local static starts the worker thread on the first call, and C++ makes that first
    // call exclusive even when several reads finish at once.
    static DocumentReleaser& instance() {
        static DocumentReleaser releaser;
        return releaser;
    }

    // Takes ownership of the document: the pointer leaves the unique_ptr for the queue, and the
    // worker deletes it later. The caller must keep no pointer into the document after this call.
    void release(std::unique_ptr<SBMLDocument> document) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(document.release());
        }
        // Notified after the lock is let go, so the woken worker does not at once block on the
        // mutex.
        wake_.notify_one();
    }

    // Returns once every document handed over so far has been freed.
    void wait_until_idle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue is not enough: the worker takes a document off the queue before it
        // deletes it, and freeing_ covers that span.
        idle_.wait(lock, [this] { return queue_.empty() && !freeing_; });
    }

    ~DocumentReleaser() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so the change cannot fall between the worker's test of its wait
            // condition and its going to sleep, which would lose the wake-up and hang the join.
            stop_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

private:
    DocumentReleaser() : worker_([this] { run(); }) {}

    // The worker's loop: take one document under the lock, delete it with the lock released, and
    // give memory back when nothing else waits. The lock is dropped for the slow steps so that
    // release() does not hold up a reader.
    void run() {
        for (;;) {
            SBMLDocument* document = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                // Reached with an empty queue only when stop_ is set. A stop with documents still
                // queued goes on round the loop until they are freed.
                if (queue_.empty()) return;
                document = queue_.front();
                queue_.pop_front();
                // Set in the same locked block as the pop, so no waiter can see an empty queue
                // while the document is still to be deleted.
                freeing_ = true;
            }
            delete document;
            bool drained = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Looked at again after the delete, since other reads may have queued documents
                // meanwhile. With more waiting, the memory return is left to the last of them.
                drained = queue_.empty();
            }
            // Documents read side by side were built in their reading
            // threads' arenas, which the run's own thread never takes from:
            // freed, they would stay resident to the end (160 MB of a
            // coupled run's two genome-scale reads).
            if (drained) platform::return_freed_memory();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Cleared only after the memory has been returned, so wait_until_idle() covers
                // that step as well as the delete.
                freeing_ = false;
            }
            // Sent after each document, even when more are queued; waiters test the condition
            // again and go back to sleep if it does not hold yet.
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Raw pointers owned by the queue: whatever is pushed here must be deleted by run().
    std::deque<SBMLDocument*> queue_;
    bool freeing_ = false;
    bool stop_ = false;
    // Declared last because members are initialised in declaration order: the thread starts
    // running at once and uses the mutex, the conditions, the queue and the flags above.
    std::thread worker_;
};

// libSBML and libxml2 set up tables of their own on first use, which two
// first reads at once could race on: libSBML fills its tree of SBO terms,
// unlocked, at the first SBO term whose kind it checks (the modelling
// framework most models name on <sbml>), and two fillings at once corrupt
// it and crash. The first read of the process therefore first, alone, sets
// libxml2 up (libSBML never does: without it every further thread's first
// parse makes libxml2's lock over per-thread state anew, racing the others),
// fills the SBO tree, and reads a small document with every kind of element
// the models carry (core, fbc and groups, SBO terms, notes and annotations),
// one with a regulatory network's (qual, MathML) and one that is not
// well-formed, so the error paths are first taken alone too; reads then run
// side by side, each on its own document.
constexpr const char* kPrimingDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<sbml xmlns="http://www.sbml.org/sbml/level3/version1/core" xmlns:fbc="http://www.sbml.org/sbml/level3/version1/fbc/version2" xmlns:groups="http://www.sbml.org/sbml/level3/version1/groups/version1" sboTerm="SBO:0000624" level="3" version="1" fbc:required="false" groups:required="false">
  <model metaid="m" id="m" fbc:strict="true">
    <notes><html xmlns="http://www.w3.org/1999/xhtml"><p>x</p></html></notes>
    <annotation><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:bqbiol="http://biomodels.net/biology-qualifiers/"><rdf:Description rdf:about="#m"><bqbiol:is><rdf:Bag><rdf:li rdf:resource="http://identifiers.org/x"/></rdf:Bag></bqbiol:is></rdf:Description></rdf:RDF></annotation>
    <listOfUnitDefinitions><unitDefinition id="u"><listOfUnits><unit kind="mole" exponent="1" scale="-3" multiplier="1"/></listOfUnits></unitDefinition></listOfUnitDefinitions>
    <listOfCompartments><compartment id="c" constant="true"/></listOfCompartments>
    <listOfSpecies><species id="M_a" compartment="c" hasOnlySubstanceUnits="false" boundaryCondition="false" constant="false" sboTerm="SBO:0000247" fbc:charge="0" fbc:chemicalFormula="C"/></listOfSpecies>
    <listOfParameters><parameter id="b" value="1" constant="true" sboTerm="SBO:0000626"/></listOfParameters>
    <listOfReactions><reaction id="R_r" reversible="false" fast="false" fbc:lowerFluxBound="b" fbc:upperFluxBound="b"><listOfReactants><speciesReference species="M_a" stoichiometry="1" constant="true"/></listOfReactants><listOfProducts><speciesReference species="M_a" stoichiometry="1" constant="true"/></listOfProducts><fbc:geneProductAssociation><fbc:or><fbc:and><fbc:geneProductRef fbc:geneProduct="G_g"/><fbc:geneProductRef fbc:geneProduct="G_g"/></fbc:and><fbc:geneProductRef fbc:geneProduct="G_g"/></fbc:or></fbc:geneProductAssociation></reaction></listOfReactions>
    <fbc:listOfObjectives fbc:activeObjective="o"><fbc:objective fbc:id="o" fbc:type="maximize"><fbc:listOfFluxObjectives><fbc:fluxObjective fbc:reaction="R_r" fbc:coefficient="1"/></fbc:listOfFluxObjectives></fbc:objective></fbc:listOfObjectives>
    <fbc:listOfGeneProducts><fbc:geneProduct fbc:id="G_g" fbc:label="g"/></fbc:listOfGeneProducts>
    <groups:listOfGroups><groups:group groups:id="s" groups:kind="partonomy"><groups:listOfMembers><groups:member groups:idRef="R_r"/></groups:listOfMembers></groups:group></groups:listOfGroups>
  </model>
</sbml>
)";
// A regulatory network's kinds: qual species and a transition whose term is
// MathML.
constexpr const char* kQualPrimingDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<sbml xmlns="http://www.sbml.org/sbml/level3/version1/core" xmlns:qual="http://www.sbml.org/sbml/level3/version1/qual/version1" level="3" version="1" qual:required="true">
  <model id="n">
    <listOfCompartments><compartment id="c" constant="true"/></listOfCompartments>
    <qual:listOfQualitativeSpecies><qual:qualitativeSpecies qual:id="A" qual:compartment="c" qual:constant="false" qual:initialLevel="0" qual:maxLevel="1"/></qual:listOfQualitativeSpecies>
    <qual:listOfTransitions><qual:transition qual:id="t"><qual:listOfInputs><qual:input qual:id="i" qual:qualitativeSpecies="A" qual:transitionEffect="none"/></qual:listOfInputs><qual:listOfOutputs><qual:output qual:qualitativeSpecies="A" qual:transitionEffect="assignmentLevel"/></qual:listOfOutputs><qual:listOfFunctionTerms><qual:defaultTerm qual:resultLevel="0"/><qual:functionTerm qual:resultLevel="1"><math xmlns="http://www.w3.org/1998/Math/MathML"><apply><eq/><ci>A</ci><cn type="integer">1</cn></apply></math></qual:functionTerm></qual:listOfFunctionTerms></qual:transition></qual:listOfTransitions>
  </model>
</sbml>
)";
constexpr const char* kBrokenPrimingDocument = "<sbml>";

// Held exclusively while the process's first read sets the libraries up, and shared by the reads
// themselves, so reads exclude the set-up but not one another.
std::shared_mutex& read_turns() {
    static std::shared_mutex m;
    return m;
}

// Atomic so that a read can test it without the lock. The store with release order pairs with the
// loads with acquire order: a thread that sees true also sees the tables filled before it.
std::atomic<bool>& reads_primed() {
    static std::atomic<bool> p{false};
    return p;
}

// Working state of one read. The maps are keyed by ids as the file spells them, because references
// inside the file use that spelling while the model is searched by cleaned ids.
struct ReadContext {
    std::string path;
    Model model;
    // Boundary species are left out, so a failed lookup here does not by itself mean a broken
    // file.
    std::unordered_map<std::string, int> species;      // file id -> metabolite position
    std::unordered_map<std::string, int> genes;        // file id -> gene position
    std::unordered_map<std::string, double> parameters;  // global parameter id -> value
};

// Marked noreturn, so callers may use a pointer or an iterator right after the check that calls
// this.
[[noreturn]] void fail(const ReadContext& context, const std::string& what) {
    throw ValueError("Could not read the SBML model '" + context.path + "': " + what);
}

std::string sbo_text(const ::SBase& item) { return item.isSetSBOTerm() ? item.getSBOTermID() : std::string(); }

// Gene position for a file identifier, creating the gene when the file names
// it only in an association.
int gene_for(ReadContext& context, const std::string& sbml_id) {
    // The file's own spelling is tried first, which makes repeated mentions of a gene a single map
    // lookup.
    auto it = context.genes.find(sbml_id);
    if (it != context.genes.end()) return it->second;
    Gene gene;
    gene.sbml_id = sbml_id;
    gene.id = clean_sbml_id(sbml_id, "G_");
    // Two spellings may clean to one id: G_b0001 and b0001 both give b0001. The second then takes
    // the position of the first instead of adding another gene.
    const int existing = context.model.gene_index(gene.id);
    const int position = existing >= 0 ? existing : context.model.add_gene(std::move(gene));
    context.genes.emplace(sbml_id, position);
    return position;
}

// Builds the rule bottom up, one call per nested association. The depth is bounded because
// check_text has already refused files nested past MAX_SBML_NESTING.
GeneRule rule_from_fbc(ReadContext& context, const ::FbcAssociation* association) {
    GeneRule rule;
    if (association == nullptr) return rule;
    if (association->isGeneProductRef()) {
        const auto* ref = static_cast<const ::GeneProductRef*>(association);
        rule.kind = GeneRule::Kind::Gene;
        rule.gene = gene_for(context, ref->getGeneProduct());
        return rule;
    }
    const bool is_and = association->isFbcAnd();
    // An association that is neither a gene reference, an "and" nor an "or" yields the default
    // rule, which the level above drops as empty.
    if (!is_and && !association->isFbcOr()) return rule;
    rule.kind = is_and ? GeneRule::Kind::And : GeneRule::Kind::Or;
    if (is_and) {
        const auto* node = static_cast<const ::FbcAnd*>(association);
        for (unsigned i = 0; i < node->getNumAssociations(); ++i)
            rule.parts.push_back(rule_from_fbc(context, node->getAssociation(i)));
    } else {
        const auto* node = static_cast<const ::FbcOr*>(association);
        for (unsigned i = 0; i < node->getNumAssociations(); ++i)
            rule.parts.push_back(rule_from_fbc(context, node->getAssociation(i)));
    }
    // Parts without content are removed before the count is taken, so they cannot keep a group
    // alive.
    std::erase_if(rule.parts, [](const GeneRule& part) { return part.empty(); });
    if (rule.parts.empty()) return GeneRule{};
    // A group with one part left means the same as that part: an "or" of G_a and an empty "and"
    // becomes plain G_a.
    if (rule.parts.size() == 1) {
        GeneRule only = std::move(rule.parts.front());
        return only;
    }
    return rule;
}

// Reads a rule written as text, from an fbc version 1 association or from the notes. Blank text
// means no rule and is not an error.
GeneRule rule_from_text(ReadContext& context, const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
    std::size_t start = 0;
    while (start < trimmed.size() && std::isspace(static_cast<unsigned char>(trimmed[start]))) ++start;
    trimmed = trimmed.substr(start);
    if (trimmed.empty()) return GeneRule{};
    try {
        // The parser hands each gene name to gene_for, so a gene named only in rule text gets its
        // place in the model here.
        return parse_gene_rule(trimmed, [&](const std::string& id) { return gene_for(context, id); });
    } catch (const ValueError& error) {
        // Raised again through fail so that the message names the file, which the rule parser does
        // not know.
        fail(context, error.what());
    }
}

// "GENE_ASSOCIATION: b0001 and b0002" (or "GENE ASSOCIATION:") in the notes.
std::string notes_gene_association(const ::SBase& item) {
    if (!item.isSetNotes()) return "";
    const std::string notes = const_cast<::SBase&>(item).getNotesString();
    // The spelling with the underscore is tried first, and the first one found decides; a second
    // association in the same notes is not read.
    for (const char* key : {"GENE_ASSOCIATION:", "GENE ASSOCIATION:"}) {
        const std::size_t at = notes.find(key);
        if (at == std::string::npos) continue;
        const std::size_t begin = at + std::string(key).size();
        const std::size_t end = notes.find('<', begin);
        // From "<p>GENE_ASSOCIATION: b0001 and b0002</p>" this takes " b0001 and b0002", up to the
        // next tag; rule_from_text trims the leading space. With no tag after it, the rest of the
        // notes is taken.
        return notes.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    return "";
}

// Falls back when the reaction has no kinetic law or the law lacks the parameter. SBML Level 3
// stores a law's parameters as local parameters, hence the two lookups. A NaN value is passed on,
// and the caller's bound and coefficient checks refuse it.
double kinetic_parameter(const ::Reaction& reaction, const char* id, double fallback) {
    const ::KineticLaw* law = reaction.getKineticLaw();
    if (law == nullptr) return fallback;
    if (const ::Parameter* p = law->getParameter(id)) return p->getValue();
    if (const ::LocalParameter* p = law->getLocalParameter(id)) return p->getValue();
    return fallback;
}

void read_species(ReadContext& context, const ::Model& sbml) {
    for (unsigned i = 0; i < sbml.getNumSpecies(); ++i) {
        const ::Species* s = sbml.getSpecies(i);
        // Boundary species are not balanced, so they get no metabolite. add_stoichiometry
        // recognises them later and passes over them.
        if (s->getBoundaryCondition()) continue;
        Metabolite met;
        met.sbml_id = s->getId();
        met.id = clean_sbml_id(met.sbml_id, "M_");
        met.name = s->getName();
        met.compartment = s->getCompartment();
        met.sbo_term = sbo_text(*s);
        // The plugin is null when the document does not use fbc, and the metabolite then has
        // neither formula nor charge.
        if (const auto* fbc = static_cast<const ::FbcSpeciesPlugin*>(s->getPlugin("fbc"))) {
            if (fbc->isSetChemicalFormula()) met.formula = fbc->getChemicalFormula();
            if (fbc->isSetCharge()) {
                met.charge = fbc->getCharge();
                // Tells a stated charge of 0 from no charge at all.
                met.has_charge = true;
            }
        }
        // Compares cleaned ids, so species M_a and a count as repeated although the file spells
        // them differently.
        if (context.model.has_metabolite(met.id)) fail(context, "the species '" + met.sbml_id + "' is repeated");
        // Copied first because met is moved away within the next statement, where the order in
        // which arguments are evaluated is not fixed.
        const std::string sbml_id = met.sbml_id;
        context.species.emplace(sbml_id, context.model.add_metabolite(std::move(met)));
    }
}

// Called once per side of a reaction, with sign -1 for reactants and +1 for products: 2 of a
// reactant is stored as -2. A species listed twice, or on both sides, leaves separate entries;
// nothing is summed here.
void add_stoichiometry(const ReadContext& context, const ::ListOfSpeciesReferences* list, double sign,
                       Reaction& reaction) {
    for (unsigned i = 0; i < list->size(); ++i) {
        const auto* ref = static_cast<const ::SpeciesReference*>(list->get(i));
        auto it = context.species.find(ref->getSpecies());
        if (it == context.species.end()) {
            // Boundary species take no part; any other unknown species is a broken file.
            if (const ::Species* s = ref->getModel()->getSpecies(ref->getSpecies()); s && s->getBoundaryCondition())
                continue;
            fail(context, "reaction '" + reaction.sbml_id + "' names the unknown species '" + ref->getSpecies() + "'");
        }
        // A reference without a stated stoichiometry counts as one molecule.
        const double coefficient = ref->isSetStoichiometry() ? ref->getStoichiometry() : 1.0;
        // Tested before the magnitude, so that NaN and infinity get a message of their own.
        if (!std::isfinite(coefficient))
            fail(context, "reaction '" + reaction.sbml_id + "' has the stoichiometry " + float_text(coefficient) +
                              " for the species '" + ref->getSpecies() + "', which is not a finite number");
        if (beyond_model_magnitude(coefficient))
            fail(context, "reaction '" + reaction.sbml_id + "' has the stoichiometry " + float_text(coefficient) +
                              " for the species '" + ref->getSpecies() + "', beyond the " +
                              float_text(MAX_MODEL_MAGNITUDE) + " the solver can hold");
        reaction.stoichiometry.emplace_back(it->second, sign * coefficient);
    }
}

// Element nesting of an XML text fed in pieces of any size: start tags
// open a level unless they close themselves ("/>" outside quoted
// attribute values), end tags close one; comments, CDATA sections,
// processing instructions and declarations count for nothing. It follows
// well-formed XML; on anything else libSBML's parser reports the fault.
class NestingScan {
public:
    explicit NestingScan(std::size_t limit) : limit_(limit) {}

    // False once the depth passes the limit.
    bool feed(const char* p, std::size_t n) {
        // All state lives in members, so a tag, comment or quoted value cut by the end of one
        // block carries on in the next call.
        for (const char* end = p + n; p < end; ++p) {
            const char c = *p;
            // Counted before the state is looked at, so line breaks inside comments, CDATA and
            // attribute values count too and line() fits the file.
            if (c == '\n') ++line_;
            switch (state_) {
                case State::Text:
                    if (c == '<') state_ = State::Open;
                    break;
                case State::Open:
                    if (c == '?') {
                        state_ = State::Instruction;
                    } else if (c == '!') {
                        state_ = State::Bang;
                        bang_.clear();
                    } else if (c == '/') {
                        state_ = State::EndTag;
                    } else {
                        state_ = State::StartTag;
                        quote_ = 0;
                        // The first character of the name is recorded here, since the StartTag
                        // state sees only what follows it.
                        last_ = c;
                    }
                    prev_ = c;
                    break;
                case State::Bang:
                    // Collects what follows "<!" until it can be only one kind of markup. "-" or
                    // "[CD" may still become a comment or CDATA, so the scan waits; the "D" of
                    // DOCTYPE fits neither and makes it a declaration.
                    bang_ += c;
                    if (bang_ == "--") {
                        state_ = State::Comment;
                        // Starts at zero so that the dashes of the opening do not count towards
                        // the end: "<!-->" leaves the comment open.
                        dashes_ = 0;
                    } else if (bang_ == "[CDATA[") {
                        state_ = State::CData;
                        dashes_ = 0;
                    } else if (std::string_view("--").substr(0, bang_.size()) != bang_ &&
                               std::string_view("[CDATA[").substr(0, std::min<std::size_t>(bang_.size(), 7)) != bang_) {
                        state_ = State::Declaration;
                        quote_ = 0;
                        brackets_ = 0;
                        // The character that settled the kind belongs to the declaration and may
                        // already open a quote or a bracket, or end it, so it is passed on.
                        declaration(c);
                    }
                    break;
                case State::Comment:
                    // Ends at "-->": two dashes, then '>'.
                    if (c == '>' && dashes_ >= 2) state_ = State::Text;
                    // Counts the dashes in a row, so a longer run such as "--->" also ends the
                    // comment; any other character starts the count over.
                    dashes_ = c == '-' ? dashes_ + 1 : 0;
                    break;
                case State::CData:
                    if (c == '>' && dashes_ >= 2) state_ = State::Text;
                    // The same counter serves for closing brackets here, as CDATA ends at "]]>".
                    dashes_ = c == ']' ? dashes_ + 1 : 0;
                    break;
                case State::Instruction:
                    if (c == '>' && prev_ == '?') state_ = State::Text;
                    prev_ = c;
                    break;
                case State::Declaration: declaration(c); break;
                case State::EndTag:
                    if (c == '>') {
                        // The depth is unsigned: without the test, an end tag with no matching
                        // start would wrap it to a huge number.
                        if (depth_ > 0) --depth_;
                        state_ = State::Text;
                    }
                    break;
                case State::StartTag:
                    // Inside quotes a '>' or '/' is only text; just the matching quote character
                    // ends the value.
                    if (quote_) {
                        if (c == quote_) quote_ = 0;
                        last_ = c;
                    } else if (c == '"' || c == '\'') {
                        quote_ = c;
                        last_ = c;
                    } else if (c == '>') {
                        state_ = State::Text;
                        // For "<a/>" the last character was '/', so nothing opens. For <a b="/">
                        // it was the closing quote, so a level does. With a limit of 3, the third
                        // level passes and the fourth returns false.
                        if (last_ != '/' && ++depth_ > limit_) return false;
                    } else {
                        last_ = c;
                    }
                    break;
            }
        }
        return true;
    }

    std::size_t line() const noexcept { return line_; }

private:
    // "<!DOCTYPE ...>" and the like: ends at '>' outside quotes and outside
    // an internal subset in brackets.
    void declaration(char c) {
        if (quote_) {
            if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
            quote_ = c;
        } else if (c == '[') {
            // In <!DOCTYPE sbml [<!ENTITY a "b">]> the '>' after "b" comes while one bracket is
            // open and is ignored; the last one, back at zero, ends the declaration.
            ++brackets_;
        } else if (c == ']') {
            if (brackets_ > 0) --brackets_;
        } else if (c == '>' && brackets_ == 0) {
            state_ = State::Text;
        }
    }

    enum class State { Text, Open, Bang, Comment, CData, Instruction, Declaration, EndTag, StartTag };
    std::size_t limit_;
    State state_ = State::Text;
    std::size_t depth_ = 0;
    // Starts at 1 because it is shown to the user as a line number.
    std::size_t line_ = 1;
    std::string bang_;
    char quote_ = 0;
    char last_ = 0;
    char prev_ = 0;
    int dashes_ = 0;
    int brackets_ = 0;
};

bool ends_with(const std::string& text, std::string_view suffix) {
    // The length is tested first, as the subtraction would wrap for a text shorter than the
    // suffix. The comparison is case-sensitive.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text's encoding as its first bytes show it: UTF-16 with or without a
// byte order mark; anything else is read byte by byte.
enum class Encoding { Bytes, Utf16Le, Utf16Be };

// Sets skip to the length of the UTF-16 byte order mark, so the mark itself is not scanned as
// text; it is 0 in the other cases.
Encoding encoding_of(const unsigned char* p, std::size_t n, std::size_t& skip) {
    skip = 0;
    // Must come before the UTF-16 tests: the little-endian UTF-32 mark ff fe 00 00 begins with the
    // UTF-16 mark ff fe.
    if (n >= 4 && ((p[0] == 0xff && p[1] == 0xfe && p[2] == 0 && p[3] == 0) ||
                   (p[0] == 0 && p[1] == 0 && p[2] == 0xfe && p[3] == 0xff)))
        return Encoding::Bytes;  // UTF-32: left to libSBML
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        skip = 2;
        return Encoding::Utf16Le;
    }
    if (n >= 2 && p[0] == 0xfe && p[1] == 0xff) {
        skip = 2;
        return Encoding::Utf16Be;
    }
    // Without a mark, the '<' that opens the text gives the order away: 3c 00 is little-endian, 00
    // 3c big-endian.
    if (n >= 2 && p[0] == '<' && p[1] == 0) return Encoding::Utf16Le;
    if (n >= 2 && p[0] == 0 && p[1] == '<') return Encoding::Utf16Be;
    return Encoding::Bytes;
}

// Refuses, before libSBML reads the file, a file nested deeper than
// MAX_SBML_NESTING (libSBML's parser and its readers of notes and gene
// associations recurse once per level and overflow the stack some ten
// thousand levels down) and one whose text is larger than
// MAX_SBML_FILE_BYTES. The file is read as libSBML will read it:
// decompressed by its own streams for the names it decompresses, and
// UTF-16 as its characters, not its bytes. A file that cannot be read
// here is left to libSBML to report.
void check_text(const std::string& path, const std::string& content_noun) {
    std::unique_ptr<std::istream> in;
    if (ends_with(path, ".gz"))
        in.reset(::InputDecompressor::openGzipIStream(path));
    else if (ends_with(path, ".bz2"))
        in.reset(::InputDecompressor::openBzip2IStream(path));
    else if (ends_with(path, ".zip"))
        in.reset(::InputDecompressor::openZipIStream(path));
    else
        in = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!in || !*in) return;
    const auto refuse = [&](const std::string& why) {
        throw ValueError("Could not read the " + content_noun + " '" + path + "': " + why);
    };
    NestingScan scan(MAX_SBML_NESTING);
    std::vector<char> block(1 << 20);
    std::vector<char> decoded;
    std::uint64_t total = 0;
    bool first = true;
    Encoding encoding = Encoding::Bytes;
    int pending = -1;  // the first byte of a UTF-16 unit split between blocks
    // The last read usually hits the end of the file and sets the fail state, but it may still
    // have delivered bytes; they are scanned before the loop tests the stream again.
    while (*in) {
        in->read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in->gcount());
        if (got == 0) break;
        total += got;
        // Counts bytes after decompression, so a small compressed file that unpacks beyond the
        // limit is stopped as soon as it passes it, whatever its size on disk.
        if (total > MAX_SBML_FILE_BYTES)
            refuse("its text is larger than the limit of " + std::to_string(MAX_SBML_FILE_BYTES) + " bytes");
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        std::size_t from = 0;
        // Only the first block can show the encoding. The mark is skipped only there too, since
        // from starts at 0 for each later block.
        if (first) {
            encoding = encoding_of(bytes, got, from);
            first = false;
        }
        const char* text = block.data() + from;
        std::size_t length = got - from;
        if (encoding != Encoding::Bytes) {
            // Each UTF-16 unit as one character: itself when it is ASCII, a
            // letter otherwise, so no byte of a wider character reads as markup.
            decoded.clear();
            for (std::size_t i = from; i < got; ++i) {
                if (pending < 0) {
                    // Holds the first byte of a pair. It outlives the block, so a unit split over
                    // two reads is still put together.
                    pending = bytes[i];
                    continue;
                }
                // Little-endian 3c 00 gives 0x003c, which is '<'. The pair 00 3c gives 0x3c00,
                // another character, and becomes 'x' although one of its bytes looks like '<'.
                const unsigned unit = encoding == Encoding::Utf16Le ? (bytes[i] << 8) | static_cast<unsigned>(pending)
                                                                    : (static_cast<unsigned>(pending) << 8) | bytes[i];
                pending = -1;
                decoded.push_back(unit < 0x80 ? static_cast<char>(unit) : 'x');
            }
            text = decoded.data();
            length = decoded.size();
        }
        // Line breaks survive the UTF-16 decoding as ASCII, so the line number in the message
        // holds for both kinds of text.
        if (!scan.feed(text, length))
            refuse("line " + std::to_string(scan.line()) + ": elements are nested deeper than " +
                   std::to_string(MAX_SBML_NESTING) + " levels");
    }
}

}  // namespace

SbmlReadTurn::SbmlReadTurn() {
    // The common path once the first read is over: one atomic load and no exclusive lock.
    if (!reads_primed().load(std::memory_order_acquire)) {
        std::unique_lock<std::shared_mutex> alone(read_turns());
        // Tested again because several threads may have found the flag false and queued for the
        // lock; the first does the work and the others find it done.
        if (!reads_primed().load(std::memory_order_acquire)) {
            ::xmlInitParser();
            ::SBO::isModellingFramework(624);
            ::SBMLReader reader;
            for (const char* text : {kPrimingDocument, kQualPrimingDocument, kBrokenPrimingDocument}) {
                // Each priming document is freed at the end of its pass, still under the exclusive
                // lock, so the first freeing also happens alone.
                std::unique_ptr<SBMLDocument> document(reader.readSBMLFromString(text));
            }
            // Set only after all the priming documents have been read. If anything above throws,
            // the flag stays false and the next turn primes again.
            reads_primed().store(true, std::memory_order_release);
        }
    }
    // The exclusive lock has gone out of scope by now, which it must: a thread cannot take a
    // shared_mutex shared while it holds it. For the same reason a thread should hold one turn at
    // a time. The turn lasts as long as this object.
    shared_ = std::shared_lock<std::shared_mutex>(read_turns());
}

// Also starts the releaser if no document has been handed over yet, and then returns at once.
void wait_for_released_documents() { DocumentReleaser::instance().wait_until_idle(); }

// Strips one leading prefix, then turns character codes written as "__NN__" back into characters:
// with the prefix M_, "M_glc__45__D" becomes "glc-D", since 45 is '-'. "M_glc__D" becomes
// "glc__D", because no digits follow the underscores.
std::string clean_sbml_id(const std::string& sbml_id, const char* prefix) {
    std::string id = sbml_id.rfind(prefix, 0) == 0 ? sbml_id.substr(std::char_traits<char>::length(prefix)) : sbml_id;
    if (id.find("__") == std::string::npos) return id;
    std::string out;
    out.reserve(id.size());
    std::size_t i = 0;
    while (i < id.size()) {
        if (id.compare(i, 2, "__") == 0) {
            std::size_t j = i + 2;
            while (j < id.size() && std::isdigit(static_cast<unsigned char>(id[j]))) ++j;
            // Needs one to three digits and a closing "__". The cap of three keeps std::stoi well
            // within the range of int.
            if (j > i + 2 && j + 1 < id.size() + 1 && id.compare(j, 2, "__") == 0 && j - (i + 2) <= 3) {
                const int code = std::stoi(id.substr(i + 2, j - (i + 2)));
                // Only ASCII codes from 1 to 127 are decoded; "a__200__b" stays as it is.
                if (code > 0 && code < 128) {
                    out += static_cast<char>(code);
                    // Goes past the closing underscores, so codes set side by side decode
                    // separately: "a__45____46__b" gives "a-.b".
                    i = j + 2;
                    continue;
                }
            }
        }
        // Moves on by a single character, so a code after an extra underscore is still found:
        // "a___45__b" gives "a_-b".
        out += id[i++];
    }
    return out;
}

// Tests the kind of file, then its size, then its text, cheapest first, so that nothing is opened
// before it is known to be a regular file. The two nouns only word the messages.
void check_sbml_file(const std::string& path, const std::string& file_noun, const std::string& content_noun) {
    std::error_code ec;
    // Follows symbolic links, so a link to a regular file passes. The error code keeps the call
    // from throwing, and the tests below choose the error instead.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    const std::string where = "The " + file_noun + " '" + path + "'";
    if (!std::filesystem::exists(status)) throw FileNotFoundError(where + " does not exist");
    if (std::filesystem::is_directory(status)) throw IOError(where + " is a directory, not a file");
    // A FIFO or a device could block the reader or never end.
    if (!std::filesystem::is_regular_file(status)) throw IOError(where + " is not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Spares reading a file that is already too large on disk. If the size cannot be had, the
    // check moves on, and check_text counts the bytes itself.
    if (!ec && size > MAX_SBML_FILE_BYTES)
        throw IOError(where + " is larger than the limit of " + std::to_string(MAX_SBML_FILE_BYTES) + " bytes");
    check_text(path, content_noun);
}

Model read_sbml_model(const std::string& path) {
    // Must come before libSBML sees the file, because its parser recurses with the nesting that
    // this check limits.
    check_sbml_file(path, "SBML file", "SBML model");
    // Declared before the reader and the document, so it is destroyed after them: when a check
    // below throws, the document is freed while the turn is still held.
    SbmlReadTurn turn;
    ::SBMLReader reader;
    std::unique_ptr<SBMLDocument> document(reader.readSBMLFromFile(path));
    ReadContext context;
    context.path = path;
    if (!document) fail(context, "libSBML returned no document");
    for (unsigned i = 0; i < document->getNumErrors(); ++i) {
        const ::SBMLError* error = document->getError(i);
        // Warnings and notes do not stop a read; the first entry of error severity or above does.
        if (error->getSeverity() < ::LIBSBML_SEV_ERROR) continue;
        fail(context, "line " + std::to_string(error->getLine()) + ": " + error->getMessage());
    }
    const ::Model* sbml = document->getModel();
    if (sbml == nullptr) fail(context, "the file holds no model");

    Model& model = context.model;
    model.set_id(sbml->getId());
    model.set_name(sbml->isSetName() ? sbml->getName() : sbml->getId());
    for (unsigned i = 0; i < sbml->getNumCompartments(); ++i) {
        const ::Compartment* c = sbml->getCompartment(i);
        model.add_compartment({c->getId(), c->getName()});
    }
    // Gathered before the reactions, whose fbc bounds name these parameters by id. If an id came
    // twice, emplace would keep the first value.
    for (unsigned i = 0; i < sbml->getNumParameters(); ++i) {
        const ::Parameter* p = sbml->getParameter(i);
        context.parameters.emplace(p->getId(), p->getValue());
    }
    // Has to run before the reactions, as add_stoichiometry finds metabolites through the map
    // filled here.
    read_species(context, *sbml);

    const auto* fbc = static_cast<const ::FbcModelPlugin*>(sbml->getPlugin("fbc"));
    // 0 stands for a file without fbc. The number decides below where bounds, gene rules and the
    // objective come from.
    const unsigned fbc_version = fbc ? fbc->getPackageVersion() : 0;

    // Genes declared by the file, in its order.
    if (fbc_version >= 2) {
        for (unsigned i = 0; i < fbc->getNumGeneProducts(); ++i) {
            const ::GeneProduct* gp = fbc->getGeneProduct(i);
            Gene gene;
            gene.sbml_id = gp->getId();
            gene.id = clean_sbml_id(gene.sbml_id, "G_");
            // The label stands in for a missing name.
            gene.name = gp->isSetName() ? gp->getName() : gp->getLabel();
            // Compared by cleaned id, as with species. Only declarations are refused as repeated;
            // references in rules go through gene_for and share the gene.
            if (model.has_gene(gene.id)) fail(context, "the gene product '" + gene.sbml_id + "' is repeated");
            const std::string sbml_id = gene.sbml_id;
            context.genes.emplace(sbml_id, model.add_gene(std::move(gene)));
        }
    }

    // fbc version 1 keeps bounds and associations in lists of their own.
    std::unordered_map<std::string, std::pair<double, double>> v1_bounds;
    std::unordered_map<std::string, std::string> v1_rules;
    // Gathered into maps by reaction id first, so the reaction loop can look its bounds and rule
    // up instead of searching the lists each time.
    if (fbc_version == 1) {
        for (unsigned i = 0; i < fbc->getNumFluxBounds(); ++i) {
            const ::FluxBound* fb = fbc->getFluxBound(i);
            // NaN marks a side the file leaves unbounded.
            const double unset = std::numeric_limits<double>::quiet_NaN();
            // Keeps the pair already there, so the entries for one reaction add up: "greaterEqual"
            // -10 and then "lessEqual" 1000 give -10 to 1000.
            auto it = v1_bounds.emplace(fb->getReaction(), std::make_pair(unset, unset)).first;
            const std::string op = const_cast<::FluxBound*>(fb)->getOperation();
            const double value = fb->getValue();
            // NaN marks an unset side here, so a NaN value would pass for none.
            if (std::isnan(value))
                fail(context, "the flux bound of reaction '" + fb->getReaction() + "' is not a number");
            // Strict and non-strict operations are treated alike. When two entries set the same
            // side, the later one holds.
            if (op == "lessEqual" || op == "less") it->second.second = value;
            if (op == "greaterEqual" || op == "greater") it->second.first = value;
            if (op == "equal") it->second = {value, value};
        }
        for (int i = 0; i < fbc->getNumGeneAssociations(); ++i) {
            const ::GeneAssociation* ga = fbc->getGeneAssociation(static_cast<unsigned>(i));
            // Stored as text and parsed in the reaction loop by rule_from_text, the same way as
            // rules from the notes.
            if (ga->isSetAssociation()) v1_rules[ga->getReaction()] = ga->getAssociation()->toInfix();
        }
    }

    auto parameter_value = [&](const std::string& id, const std::string& reaction, double fallback) {
        // No parameter named is allowed and leaves the default that follows from the reaction's
        // reversibility; a name that matches no parameter is an error.
        if (id.empty()) return fallback;
        auto it = context.parameters.find(id);
        if (it == context.parameters.end())
            fail(context, "reaction '" + reaction + "' names the unknown flux bound parameter '" + id + "'");
        return it->second;
    };

    std::unordered_map<std::string, double> objective_coefficients;
    Direction direction = Direction::Maximize;
    if (fbc_version >= 1) {
        const ::Objective* objective = fbc->getActiveObjective();
        // A file that marks no active objective gets its first one.
        if (objective == nullptr && fbc->getNumObjectives() > 0) objective = fbc->getObjective(0u);
        if (objective) {
            if (const_cast<::Objective*>(objective)->getType() == "minimize") direction = Direction::Minimize;
            for (unsigned i = 0; i < objective->getNumFluxObjectives(); ++i) {
                const ::FluxObjective* fo = objective->getFluxObjective(i);
                // Added up, so a reaction listed twice with 1 and 0.5 counts with 1.5.
                objective_coefficients[fo->getReaction()] += fo->getCoefficient();
            }
        }
    }

    Objective objective;
    objective.direction = direction;
    for (unsigned i = 0; i < sbml->getNumReactions(); ++i) {
        const ::Reaction* r = sbml->getReaction(i);
        Reaction reaction;
        reaction.sbml_id = r->getId();
        reaction.id = clean_sbml_id(reaction.sbml_id, "R_");
        reaction.name = r->getName();
        reaction.sbo_term = sbo_text(*r);
        add_stoichiometry(context, r->getListOfReactants(), -1.0, reaction);
        add_stoichiometry(context, r->getListOfProducts(), 1.0, reaction);

        const bool reversible = r->getReversible();
        // Defaults for sides the file does not bound. A bound given below replaces them whatever
        // the reversible flag says: an irreversible reaction with a lower bound of -10 keeps -10.
        double lower = reversible ? -kInfinity : 0.0;
        double upper = kInfinity;
        double objective_coefficient = 0.0;
        GeneRule rule;
        // The three cases read the same facts from different places: attributes on the reaction
        // for fbc 2 and later, the maps above for version 1, and kinetic-law parameters with notes
        // when there is no fbc.
        if (fbc_version >= 2) {
            const auto* plugin = static_cast<const ::FbcReactionPlugin*>(r->getPlugin("fbc"));
            if (plugin) {
                lower = parameter_value(plugin->getLowerFluxBound(), reaction.sbml_id, lower);
                upper = parameter_value(plugin->getUpperFluxBound(), reaction.sbml_id, upper);
                if (plugin->isSetGeneProductAssociation())
                    rule = rule_from_fbc(context, plugin->getGeneProductAssociation()->getAssociation());
            }
        } else if (fbc_version == 1) {
            if (auto it = v1_bounds.find(reaction.sbml_id); it != v1_bounds.end()) {
                if (!std::isnan(it->second.first)) lower = it->second.first;
                if (!std::isnan(it->second.second)) upper = it->second.second;
            }
            if (auto it = v1_rules.find(reaction.sbml_id); it != v1_rules.end())
                rule = rule_from_text(context, it->second);
            else
                rule = rule_from_text(context, notes_gene_association(*r));  // where writers of version 1 put it
        } else {
            lower = kinetic_parameter(*r, "LOWER_BOUND", lower);
            upper = kinetic_parameter(*r, "UPPER_BOUND", upper);
            // Without fbc the objective is put together from these coefficients, and its direction
            // stays at maximize.
            objective_coefficient = kinetic_parameter(*r, "OBJECTIVE_COEFFICIENT", 0.0);
            rule = rule_from_text(context, notes_gene_association(*r));
        }
        if (fbc_version >= 1) {
            // Looked up by the file's id, the key used when the coefficients were summed, not by
            // the cleaned one.
            if (auto it = objective_coefficients.find(reaction.sbml_id); it != objective_coefficients.end())
                objective_coefficient = it->second;
        }
        // An infinite bound leaves its side open; NaN bounds nothing, and an
        // infinite lower (or negative infinite upper) bound admits no flux.
        if (std::isnan(lower) || std::isnan(upper) || lower == kInfinity || upper == -kInfinity)
            fail(context, "reaction '" + reaction.sbml_id + "' has the bounds " + float_text(lower) + " and " +
                              float_text(upper) + ", which bound no flux");
        for (const double bound : {lower, upper})
            if (beyond_model_magnitude(bound))
                fail(context, "reaction '" + reaction.sbml_id + "' has the bound " + float_text(bound) +
                                  ", beyond the " + float_text(MAX_MODEL_MAGNITUDE) + " the solver can hold");
        if (!std::isfinite(objective_coefficient) || beyond_model_magnitude(objective_coefficient))
            fail(context, "reaction '" + reaction.sbml_id + "' has the objective coefficient " +
                              float_text(objective_coefficient) + ", which is not a finite number within " +
                              float_text(MAX_MODEL_MAGNITUDE));
        // Equal bounds are allowed and fix the flux at that value.
        if (lower > upper)
            fail(context, "reaction '" + reaction.sbml_id + "' has the lower bound " + float_text(lower) +
                              " above its upper bound " + float_text(upper));
        reaction.lower_bound = lower;
        reaction.upper_bound = upper;
        // Moved first: the gene list and the rule text below are derived from reaction.rule, as
        // the local rule is empty of use from here on.
        reaction.rule = std::move(rule);
        reaction.genes = reaction.rule.genes();
        // Written anew from the parsed rule with the model's cleaned gene ids, so the text does
        // not depend on how the file spelled or spaced it.
        reaction.gene_rule =
            gene_rule_text(reaction.rule, [&](int g) -> const std::string& { return model.gene(static_cast<std::size_t>(g)).id; });
        if (model.has_reaction(reaction.id)) fail(context, "the reaction '" + reaction.sbml_id + "' is repeated");
        const int position = model.add_reaction(std::move(reaction));
        // Reactions with a zero coefficient get no term, including those whose entries cancel,
        // such as 1 and -1.
        if (objective_coefficient != 0.0)
            objective.terms.push_back({position, objective_coefficient, -objective_coefficient});
    }
    // Set after the loop because its terms refer to reactions by their position in the model.
    model.set_objective(std::move(objective));
    // From here the worker may delete the document at any moment, so nothing below may use sbml,
    // fbc or another pointer into it.
    DocumentReleaser::instance().release(std::move(document));
    // The move is spelled out because a member of a local object is not moved on return by itself;
    // without it the whole model would be copied.
    return std::move(context.model);
}

}  // namespace platform::cbm
