#include "tools/morvex_data/regulatory_network.h"

#include <sbml/SBMLTypes.h>
#include <sbml/packages/qual/common/QualExtensionTypes.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace torvalin_tools {

using platform::Cell;
using platform::Table;

namespace {

struct Species {
    const char* id;
    int initial_level;
    // Each becomes one "<p>STATE ...</p>" of the species' notes: the
    // interval of a level.
    std::vector<std::string> states;
};

// The output takes level 1 when `formula` holds, 0 otherwise.
struct Rule {
    const char* input;
    const char* output;
    const char* formula;
};

const std::vector<Species>& switch_species() {
    static const std::vector<Species> species = {
        // External glucose (mmol/L), set from the medium at every step.
        {"M_glc__D_e", 1, {"0:[0,0.01[", "1:[0.01,inf]"}},
        // The cAMP-CRP activator: on when glucose is absent.
        {"Crp_cAMP", 0, {}},
        // Fructose uptake by the PTS: closed, or open up to the model's own 1000 mmol/gDW/h.
        {"R_FRUpts2", 0, {"0:[0,0]", "1:[0,1000]"}},
        // manY, a subunit of the fructose PTS, expressed under cAMP-CRP.
        {"G_b1818", 0, {}},
    };
    return species;
}

const std::vector<Rule>& switch_rules() {
    static const std::vector<Rule> rules = {
        {"M_glc__D_e", "Crp_cAMP", "M_glc__D_e == 0"},
        {"Crp_cAMP", "R_FRUpts2", "Crp_cAMP == 1"},
        {"Crp_cAMP", "G_b1818", "Crp_cAMP == 1"},
    };
    return rules;
}

void check(int status, const std::string& what) {
    if (status != LIBSBML_OPERATION_SUCCESS) throw std::runtime_error("libSBML refused to " + what);
}

std::string switch_text() {
    QualPkgNamespaces namespaces(3, 1, 1);
    SBMLDocument document(&namespaces);
    document.setPackageRequired("qual", true);
    Model* model = document.createModel();
    check(model->setId("e_coli_core_catabolite_switch"), "set the network id");
    Compartment* compartment = model->createCompartment();
    check(compartment->setId("cell"), "set the compartment id");
    compartment->setConstant(true);
    auto* qual = static_cast<QualModelPlugin*>(model->getPlugin("qual"));
    for (const Species& spec : switch_species()) {
        QualitativeSpecies* species = qual->createQualitativeSpecies();
        check(species->setId(spec.id), std::string("set the species id ") + spec.id);
        species->setCompartment("cell");
        species->setConstant(false);
        species->setInitialLevel(spec.initial_level);
        species->setMaxLevel(1);
        if (spec.states.empty()) continue;
        std::string body;
        for (const std::string& state : spec.states) body += "<p>STATE " + state + "</p>";
        check(species->setNotes("<body xmlns=\"http://www.w3.org/1999/xhtml\">" + body + "</body>"),
              std::string("set the states of ") + spec.id);
    }
    for (const Rule& rule : switch_rules()) {
        Transition* transition = qual->createTransition();
        check(transition->setId(std::string("tr_") + rule.output), std::string("name the rule of ") + rule.output);
        Input* input = transition->createInput();
        input->setQualitativeSpecies(rule.input);
        input->setTransitionEffect(INPUT_TRANSITION_EFFECT_NONE);
        Output* output = transition->createOutput();
        output->setQualitativeSpecies(rule.output);
        output->setTransitionEffect(OUTPUT_TRANSITION_EFFECT_ASSIGNMENT_LEVEL);
        transition->createDefaultTerm()->setResultLevel(0);
        FunctionTerm* term = transition->createFunctionTerm();
        term->setResultLevel(1);
        const std::unique_ptr<ASTNode> math(SBML_parseL3Formula(rule.formula));
        if (!math) throw std::runtime_error(std::string("libSBML cannot parse ") + rule.formula);
        check(term->setMath(math.get()), std::string("set the rule of ") + rule.output);
    }
    char* text = writeSBMLToString(&document);
    if (!text) throw std::runtime_error("libSBML cannot write the catabolite switch");
    std::string out(text);
    std::free(text);
    return out;
}

std::string in_folder(const char* name) { return std::string(kRegulatoryNetworksFolder) + "/" + name; }

Table& sheet(BundledWorkbook& book, const std::string& name) {
    for (auto& [sheet_name, table] : book.sheets)
        if (sheet_name == name) return table;
    throw std::runtime_error(book.file_name + " has no sheet '" + name + "'");
}

BundledWorkbook initial_values() {
    Table values = Table::with_columns({"Id", "Initial Level"});
    for (const Species& spec : switch_species())
        values.add_row({Cell::text(spec.id), Cell::integer(spec.initial_level)});
    return {in_folder(kCataboliteSwitchValuesFile), {{"Sheet1", std::move(values)}}};
}

// The glucose batch with fructose for the uptake the switch holds closed
// while glucose lasts.
BundledWorkbook switch_batch(BundledWorkbook book) {
    book.file_name = kCataboliteSwitchBatchFile;
    Table& environment = sheet(book, "environment");
    environment.add_row({Cell::text("fru_e"), Cell::real(10.0), Cell::text("variable"), Cell::integer(0)});
    Table& regulatory = sheet(book, "Regulatory network");
    regulatory.add_row({Cell::text(kCataboliteSwitchFile), Cell::text(kCataboliteSwitchValuesFile)});
    return book;
}

}  // namespace

std::vector<BundledTextFile> bundled_regulatory_networks() {
    return {{in_folder(kCataboliteSwitchFile), switch_text()}};
}

std::vector<BundledWorkbook> with_regulatory_network(std::vector<BundledWorkbook> books) {
    std::vector<BundledWorkbook> out;
    bool batch = false;
    for (auto& book : books) {
        const bool is_batch = book.file_name == "e_coli_glucose_batch.xlsx";
        out.push_back(std::move(book));
        if (is_batch) {
            out.push_back(switch_batch(out.back()));
            batch = true;
        }
    }
    if (!batch) throw std::runtime_error("the glucose batch the catabolite switch is run in is missing");
    out.push_back(initial_values());
    return out;
}

}  // namespace torvalin_tools
