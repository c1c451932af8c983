/*
 * Turns a plain network description into SBML-qual text with libSBML and writes that text to a
 * file. The document is built top down: the model and its one compartment first, then the species,
 * then the transitions with their inputs, outputs and terms, and finally the whole is serialised
 * to a string. Ids, names, notes and formulas pass through a status check that turns a refusal
 * into an exception, so such a failure yields no text at all.
 */
#include "tools/qual_network/qual_network.h"

#include <sbml/SBMLTypes.h>
#include <sbml/packages/qual/common/QualExtensionTypes.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/core/files.h"

namespace qual_network {

namespace {

// libSBML refuses a value (an id that is no SId, notes that are no XHTML)
// by status, not by exception: a refused value would silently be missing
// from the file.
void check(int status, const std::string& what) {
    if (status != LIBSBML_OPERATION_SUCCESS) throw std::runtime_error("libSBML refused to " + what);
}

}  // namespace

// The term carries the given level and the default term carries 0, so the output falls back to 0
// whenever the formula is false. The inputs are taken as given and not compared with the formula,
// so the caller must list each species the formula names.
QualTransition level_rule(const std::string& output, std::vector<std::string> inputs, const std::string& formula,
                          int level) {
    return {"tr_" + output, std::move(inputs), {output}, {{level, formula}}, 0};
}

std::string qual_network_text(const QualNetwork& network) {
    QualPkgNamespaces namespaces(3, 1, 1);
    SBMLDocument document(&namespaces);
    document.setPackageRequired("qual", true);
    Model* model = document.createModel();
    check(model->setId(network.id), "set the network id " + network.id);
    Compartment* compartment = model->createCompartment();
    check(compartment->setId("cell"), "set the compartment id");
    compartment->setConstant(true);
    // The plugin exists because the document was made with the qual namespaces; it belongs to the
    // model and must not be freed here.
    auto* qual = static_cast<QualModelPlugin*>(model->getPlugin("qual"));

    for (const QualSpecies& spec : network.species) {
        QualitativeSpecies* species = qual->createQualitativeSpecies();
        check(species->setId(spec.id), "set the species id " + spec.id);
        if (!spec.name.empty()) check(species->setName(spec.name), "set the name of " + spec.id);
        species->setCompartment("cell");
        species->setConstant(false);
        // Tests whether a level is present, not its value: a level of 0 is still written.
        if (spec.initial_level) species->setInitialLevel(*spec.initial_level);
        if (spec.max_level) species->setMaxLevel(*spec.max_level);
        std::string body = spec.notes_body.value_or("");
        // A given notes body wins even when it is empty, which suppresses the states and leaves
        // the species without notes.
        if (!spec.notes_body) {
            for (const std::string& state : spec.states) body += "<p>STATE " + state + "</p>";
        }
        // Ends the work on this species, so a step that every species needs must come before it.
        if (body.empty()) continue;
        check(species->setNotes("<body xmlns=\"http://www.w3.org/1999/xhtml\">" + body + "</body>"),
              "set the notes of " + spec.id);
    }
    for (const QualTransition& spec : network.transitions) {
        Transition* transition = qual->createTransition();
        if (!spec.id.empty()) check(transition->setId(spec.id), "set the transition id " + spec.id);
        for (const std::string& id : spec.inputs) {
            Input* input = transition->createInput();
            input->setQualitativeSpecies(id);
            input->setTransitionEffect(INPUT_TRANSITION_EFFECT_NONE);
        }
        for (const std::string& id : spec.outputs) {
            Output* output = transition->createOutput();
            output->setQualitativeSpecies(id);
            output->setTransitionEffect(OUTPUT_TRANSITION_EFFECT_ASSIGNMENT_LEVEL);
        }
        if (spec.default_level) transition->createDefaultTerm()->setResultLevel(*spec.default_level);
        for (const Term& term_spec : spec.terms) {
            FunctionTerm* term = transition->createFunctionTerm();
            term->setResultLevel(term_spec.result_level);
            // The term keeps its result level but gets no math.
            if (term_spec.formula.empty()) continue;
            // The parser returns null on a syntax error and otherwise a tree the caller owns.
            // setMath stores a copy, so freeing this one at the end of the iteration is right.
            const std::unique_ptr<ASTNode> math(SBML_parseL3Formula(term_spec.formula.c_str()));
            if (!math) throw std::runtime_error("libSBML cannot parse " + term_spec.formula);
            check(term->setMath(math.get()), "set the term " + term_spec.formula);
        }
    }
    // The buffer is allocated with malloc and owned by the caller, hence the copy into a string
    // and std::free.
    char* text = writeSBMLToString(&document);
    if (!text) throw std::runtime_error("libSBML cannot write the network " + network.id);
    std::string out(text);
    std::free(text);
    return out;
}

void write_qual_network(const std::filesystem::path& path, const QualNetwork& network) {
    // The text is complete before the file is touched, so a refused network leaves an existing
    // file as it was.
    platform::write_file_atomically(path, qual_network_text(network));
}

}  // namespace qual_network
