#include "qual_network_writer.h"

#include <sbml/SBMLTypes.h>
#include <sbml/packages/qual/common/QualExtensionTypes.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/workbook/workbook_writer.h"

namespace rsa_test {

std::string qual_network_text(const QualNetwork& network) {
    QualPkgNamespaces namespaces(3, 1, 1);
    SBMLDocument document(&namespaces);
    document.setPackageRequired("qual", true);
    Model* model = document.createModel();
    model->setId(network.id);
    Compartment* compartment = model->createCompartment();
    compartment->setId("cell");
    compartment->setConstant(true);
    auto* qual = static_cast<QualModelPlugin*>(model->getPlugin("qual"));

    for (const QualSpecies& spec : network.species) {
        QualitativeSpecies* species = qual->createQualitativeSpecies();
        species->setId(spec.id);
        species->setCompartment("cell");
        species->setConstant(false);
        if (spec.initial_level) species->setInitialLevel(*spec.initial_level);
        if (spec.max_level) species->setMaxLevel(*spec.max_level);
        std::string body = spec.notes_body.value_or("");
        if (!spec.notes_body) {
            for (const std::string& state : spec.states) body += "<p>STATE " + state + "</p>";
        }
        if (!body.empty()) {
            const std::string notes = "<body xmlns=\"http://www.w3.org/1999/xhtml\">" + body + "</body>";
            if (species->setNotes(notes) != LIBSBML_OPERATION_SUCCESS) {
                throw std::runtime_error("notes not accepted: " + notes);
            }
        }
    }
    for (const QualTransition& spec : network.transitions) {
        Transition* transition = qual->createTransition();
        if (!spec.id.empty()) transition->setId(spec.id);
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
        if (spec.default_level) {
            DefaultTerm* default_term = transition->createDefaultTerm();
            default_term->setResultLevel(*spec.default_level);
        }
        for (const Term& term_spec : spec.terms) {
            FunctionTerm* term = transition->createFunctionTerm();
            term->setResultLevel(term_spec.result_level);
            if (term_spec.formula.empty()) continue;
            std::unique_ptr<ASTNode> math(SBML_parseL3Formula(term_spec.formula.c_str()));
            if (!math) throw std::runtime_error("libSBML cannot parse " + term_spec.formula);
            term->setMath(math.get());
        }
    }
    char* text = writeSBMLToString(&document);
    std::string out(text);
    std::free(text);
    return out;
}

void write_qual_network(const std::filesystem::path& path, const QualNetwork& network) {
    SBMLDocument* document = readSBMLFromString(qual_network_text(network).c_str());
    const bool written = writeSBMLToFile(document, path.string().c_str()) == 1;
    delete document;
    if (!written) throw std::runtime_error("cannot write " + path.string());
}

platform::Table initial_values_table(const std::vector<std::pair<std::string, int>>& rows) {
    platform::Table table = platform::Table::with_columns({"Id", "Initial Level"});
    for (const auto& [id, level] : rows) table.add_row({platform::Cell::text(id), platform::Cell::integer(level)});
    return table;
}

void write_table(const std::filesystem::path& path, const platform::Table& table) {
    platform::write_workbook(path, "Sheet1", table);
}

void write_initial_values(const std::filesystem::path& path, const std::vector<std::pair<std::string, int>>& rows) {
    write_table(path, initial_values_table(rows));
}

}  // namespace rsa_test
