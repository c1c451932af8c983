/*
 * Builds simulation input in memory: SBML models adapted from source models, and workbooks put
 * together from rows of cells; writing them to disk is left to the caller. prepare_model takes one
 * model from file to text, renaming its maintenance reaction, merging boundary pairs, marking the
 * biomass reaction and adding a lumped root exudate. bundled_workbooks assembles the media,
 * organisms and constraints, then passes the books through the pH and regulatory steps. The two
 * halves meet only in names: the workbooks refer to model files, metabolites and reactions as
 * text, so a rename on one side has to be made on the other.
 */
#include "tools/morvex_data/morvex_data_generator.h"
#include "tools/morvex_data/ph_sheets.h"
#include "tools/morvex_data/regulatory_network.h"

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <sbml/SBMLTypes.h>
#include <sbml/packages/fbc/common/FbcExtensionTypes.h>
#include <sbml/packages/groups/common/GroupsExtensionTypes.h>

namespace torvalin_tools {

using platform::Cell;
using platform::Table;

// Counts are molecules per molecule of exudate, seven in all. prepare_model takes both the
// exudate's formula and the products of the split from this list, but the species name it sets
// spells the mixture out and has to be changed with it.
const std::vector<ExudatePart>& exudate_mixture() {
    static const std::vector<ExudatePart> mixture = {
        {"glc__D_e", 3}, {"fru_e", 1}, {"mal__L_e", 1}, {"succ_e", 1}, {"glu__L_e", 1},
    };
    return mixture;
}

// The reaction ids are those of the source file, before prepare_model renames the maintenance
// reaction.
std::vector<BundledModel> bundled_models(const std::filesystem::path& shared_models) {
    return {
        {"e_coli_core.xml", "/usr/share/python-cobra/data/e_coli_core.xml", "R_BIOMASS_Ecoli_core_w_GAM", "R_ATPM"},
        {"salmonella.xml", shared_models / "salmonella.xml", "R_biomass_iRR1083_metals", "R_ATPM"},
    };
}

namespace {

using Formula = std::map<std::string, long>;

// Reads a flat formula into counts per element: "C6H12O6" gives C 6, H 12, O 6. An element that
// occurs twice is summed, an empty text gives an empty map, and a bracket or a charge sign throws,
// since an element has to start with a capital.
Formula parse_formula(const std::string& text) {
    Formula out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!std::isupper(static_cast<unsigned char>(text[i]))) throw std::runtime_error("bad formula " + text);
        std::string element(1, text[i++]);
        while (i < text.size() && std::islower(static_cast<unsigned char>(text[i]))) element += text[i++];
        long count = 0;
        // Tells a missing count, which means 1, from a written 0.
        bool digits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            count = count * 10 + (text[i++] - '0');
            digits = true;
        }
        out[element] += digits ? count : 1;
    }
    return out;
}

// Hill order: C, H, then the others alphabetically.
std::string formula_text(const Formula& formula) {
    std::string out;
    // Leaves out elements that count 0 and writes a count of 1 as the bare symbol, so C 1, H 4
    // becomes "CH4".
    const auto add = [&](const std::string& element, long count) {
        if (count == 0) return;
        out += element;
        if (count != 1) out += std::to_string(count);
    };
    if (formula.count("C")) add("C", formula.at("C"));
    if (formula.count("H")) add("H", formula.at("H"));
    for (const auto& [element, count] : formula)
        if (element != "C" && element != "H") add(element, count);
    return out;
}

// The model has to use the fbc package: the cast is unchecked, and getPlugin gives null where the
// package is not enabled.
FbcSpeciesPlugin* fbc_of(Species* species) { return static_cast<FbcSpeciesPlugin*>(species->getPlugin("fbc")); }
FbcReactionPlugin* fbc_of(Reaction* reaction) { return static_cast<FbcReactionPlugin*>(reaction->getPlugin("fbc")); }

// libSBML setters report a refusal only by their return value, so without this a rejected id or
// bound would go unnoticed and the model would be written without it.
void check(int status, const std::string& what) {
    if (status != LIBSBML_OPERATION_SUCCESS) throw std::runtime_error("libSBML refused to " + what);
}

// An fbc flux bound names a parameter instead of holding a number, so each bound gets a parameter
// of its own. The id is handed back so that the call can be nested in the one that sets the bound.
// The unit is set only if the model defines it, since a reference to an undefined unit would make
// the model invalid.
std::string bound_parameter(Model* model, const std::string& id, double value) {
    Parameter* p = model->createParameter();
    check(p->setId(id), "set the parameter id " + id);
    check(p->setValue(value), "set a bound");
    check(p->setConstant(true), "make a bound constant");
    p->setSBOTerm(625);
    if (model->getUnitDefinition("mmol_per_gDW_per_hr")) p->setUnits("mmol_per_gDW_per_hr");
    return id;
}

// The reaction belongs to the model; the returned pointer is only borrowed. The bound parameters
// take their ids from the reaction, such as "R_EX_root_exudate_e_lower_bound", so the id must be
// new to the model.
Reaction* new_reaction(Model* model, const std::string& id, const std::string& name, bool reversible, double lower,
                       double upper, int sbo) {
    Reaction* r = model->createReaction();
    check(r->setId(id), "set the reaction id " + id);
    r->setMetaId(id);
    r->setName(name);
    r->setReversible(reversible);
    r->setFast(false);
    r->setSBOTerm(sbo);
    FbcReactionPlugin* fbc = fbc_of(r);
    check(fbc->setLowerFluxBound(bound_parameter(model, id + "_lower_bound", lower)), "set a lower bound");
    check(fbc->setUpperFluxBound(bound_parameter(model, id + "_upper_bound", upper)), "set an upper bound");
    return r;
}

void add_participant(Reaction* reaction, const std::string& species, double coefficient, bool product) {
    SpeciesReference* ref = product ? reaction->createProduct() : reaction->createReactant();
    ref->setSpecies(species);
    ref->setStoichiometry(coefficient);
    ref->setConstant(true);
}

// Null when the model does not use the groups package; both callers then have nothing to do.
GroupsModelPlugin* groups_of(Model* model) { return static_cast<GroupsModelPlugin*>(model->getPlugin("groups")); }

// Group members naming `old_id` name `new_id`; those naming a removed item go.
void rename_members(Model* model, const std::string& old_id, const std::string& new_id) {
    GroupsModelPlugin* groups = groups_of(model);
    if (!groups) return;
    for (unsigned g = 0; g < groups->getNumGroups(); ++g) {
        Group* group = groups->getGroup(g);
        for (unsigned m = 0; m < group->getNumMembers(); ++m)
            if (group->getMember(m)->getIdRef() == old_id) group->getMember(m)->setIdRef(new_id);
    }
}

void remove_members(Model* model, const std::set<std::string>& removed) {
    GroupsModelPlugin* groups = groups_of(model);
    if (!groups) return;
    for (unsigned g = 0; g < groups->getNumGroups(); ++g) {
        Group* group = groups->getGroup(g);
        // Runs from the end because a removal shifts the members after it; m-- > 0 also ends the
        // unsigned count without wrapping round. removeMember hands the member over to the caller,
        // hence the delete.
        for (unsigned m = group->getNumMembers(); m-- > 0;)
            if (removed.count(group->getMember(m)->getIdRef())) delete group->removeMember(m);
    }
}

// Some models reach their boundary through a pair: "EX_x_e" takes up x_e
// together with a species "x_e_boundary", which "EX_x_e_boundary" (open at
// +-1000) exchanges. The pair is one exchange: the boundary species leaves
// "EX_x_e", and its own reaction and the species go, so that "EX_x_e" is
// the exchange with its own bounds.
void merge_boundary_pairs(Model* model) {
    std::set<std::string> removed;
    // Also from the end, since the species found is removed inside the loop.
    for (unsigned i = model->getNumSpecies(); i-- > 0;) {
        // A copy, as the id is still needed after the species that holds it is deleted.
        const std::string id = model->getSpecies(i)->getId();
        const std::string suffix = "_boundary";
        // Asks for at least one character between the two-character prefix and the suffix, so more
        // than 11 in all. "M_ac_e_boundary" passes and leads to the reaction "R_EX_ac_e_boundary".
        if (id.size() <= suffix.size() + 2 || id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string boundary_reaction = "R_EX_" + id.substr(2);
        Reaction* own = model->getReaction(boundary_reaction);
        // Only a reaction with a single participant is a plain exchange; with anything else the
        // species is left as it is.
        if (!own || own->getNumReactants() + own->getNumProducts() != 1) continue;
        // The species must leave every other reaction before it is deleted, or references to a
        // species that no longer exists would stay behind.
        for (unsigned r = 0; r < model->getNumReactions(); ++r) {
            Reaction* reaction = model->getReaction(r);
            if (reaction == own) continue;
            if (reaction->getReactant(id)) delete reaction->removeReactant(id);
            if (reaction->getProduct(id)) delete reaction->removeProduct(id);
        }
        delete model->removeReaction(boundary_reaction);
        delete model->removeSpecies(id);
        removed.insert(boundary_reaction);
        removed.insert(id);
    }
    remove_members(model, removed);
}

}  // namespace

// Returns the adapted model as text, or throws. The model, reaction and species pointers in here
// point into the document and are good only while it lives.
std::string prepare_model(const BundledModel& bundled) {
    std::unique_ptr<SBMLDocument> document(readSBMLFromFile(bundled.source.string().c_str()));
    if (document->getNumErrors(LIBSBML_SEV_ERROR) + document->getNumErrors(LIBSBML_SEV_FATAL) > 0)
        throw std::runtime_error("cannot read " + bundled.source.string());
    Model* model = document->getModel();

    // The maintenance reaction is "ATPM_c" for the simulator.
    Reaction* maintenance = model->getReaction(bundled.maintenance);
    if (!maintenance) throw std::runtime_error(bundled.source.string() + " has no " + bundled.maintenance);
    // setId changes the reaction alone. renameSIdRefs and rename_members then move the references
    // to it, such as those in an objective or a group, which would otherwise name a reaction that
    // is gone.
    check(maintenance->setId("R_ATPM_c"), "rename the maintenance reaction");
    if (maintenance->getMetaId() == bundled.maintenance) maintenance->setMetaId("R_ATPM_c");
    model->renameSIdRefs(bundled.maintenance, "R_ATPM_c");
    rename_members(model, bundled.maintenance, "R_ATPM_c");

    merge_boundary_pairs(model);

    // The one biomass reaction carries the biomass SBO term.
    Reaction* biomass = model->getReaction(bundled.biomass);
    if (!biomass) throw std::runtime_error(bundled.source.string() + " has no " + bundled.biomass);
    // Takes the term away from any other reaction, so that after the next step exactly one carries
    // it.
    for (unsigned i = 0; i < model->getNumReactions(); ++i)
        if (model->getReaction(i)->getSBOTerm() == 629 && model->getReaction(i) != biomass)
            model->getReaction(i)->unsetSBOTerm();
    check(biomass->setSBOTerm(629), "mark the biomass reaction");

    // The exudate: its formula and charge are those of the mixture it splits into.
    // A model whose species carry no charges (E. coli core) gives the exudate none.
    Formula formula;
    double charge = 0.0;
    bool charged = true;
    // Adds up formula and charge over the mixture: three parts of a C6H12O6 put in 18 C, 36 H and
    // 18 O. One part without a charge switches charged off for good, and the exudate then gets
    // none.
    for (const auto& part : exudate_mixture()) {
        Species* s = model->getSpecies("M_" + part.metabolite);
        if (!s) throw std::runtime_error(bundled.source.string() + " has no M_" + part.metabolite);
        FbcSpeciesPlugin* fbc = fbc_of(s);
        if (!fbc->isSetChemicalFormula()) throw std::runtime_error("M_" + part.metabolite + " has no formula");
        for (const auto& [element, count] : parse_formula(fbc->getChemicalFormula()))
            formula[element] += count * part.count;
        charged = charged && fbc->isSetCharge();
        if (charged) charge += fbc->getCharge() * part.count;
    }
    Species* exudate = model->createSpecies();
    check(exudate->setId("M_root_exudate_e"), "add the exudate");
    exudate->setMetaId("M_root_exudate_e");
    exudate->setName("root exudate (lumped: 3 glucose, fructose, L-malate, succinate, L-glutamate)");
    exudate->setCompartment("e");
    exudate->setHasOnlySubstanceUnits(false);
    exudate->setBoundaryCondition(false);
    exudate->setConstant(false);
    exudate->setSBOTerm(247);
    check(fbc_of(exudate)->setChemicalFormula(formula_text(formula)), "set the exudate formula");
    if (charged) check(fbc_of(exudate)->setCharge(static_cast<int>(charge)), "set the exudate charge");

    // The exudate stands on the reactant side, so a negative flux brings it in: the lower bound of
    // -10 allows an uptake of up to 10, the upper bound of 1000 a release.
    Reaction* exchange =
        new_reaction(model, "R_EX_root_exudate_e", "Root exudate exchange", true, -10.0, 1000.0, 627);
    add_participant(exchange, "M_root_exudate_e", 1.0, false);

    // Runs one way only, with a lower bound of 0, so the compounds cannot be put back together
    // into exudate.
    Reaction* split =
        new_reaction(model, "R_ROOT_EXUDATE_SPLIT", "Root exudate split into its compounds", false, 0.0, 1000.0, 185);
    add_participant(split, "M_root_exudate_e", 1.0, false);
    Formula produced;
    double produced_charge = 0.0;
    // Sums the products afresh and compares them with the exudate's stored formula, read back from
    // its text, so that a slip in formula_text would show as well.
    for (const auto& part : exudate_mixture()) {
        add_participant(split, "M_" + part.metabolite, part.count, true);
        FbcSpeciesPlugin* fbc = fbc_of(model->getSpecies("M_" + part.metabolite));
        for (const auto& [element, count] : parse_formula(fbc->getChemicalFormula()))
            produced[element] += count * part.count;
        if (charged) produced_charge += fbc->getCharge() * part.count;
    }
    if (produced != parse_formula(fbc_of(exudate)->getChemicalFormula()) ||
        (charged && produced_charge != fbc_of(exudate)->getCharge()))
        throw std::runtime_error("the exudate split of " + bundled.file_name + " is not balanced");

    // The string comes from C's allocator and belongs to the caller, so it is copied first and
    // then released with free, not delete.
    char* text = writeSBMLToString(document.get());
    std::string out(text);
    free(text);
    return out;
}

namespace {

// Cells are placed by position, so a row must follow the order of columns. Without rows the sheet
// still gets its header.
Table table(const std::vector<std::string>& columns, const std::vector<std::vector<Cell>>& rows) {
    Table t = Table::with_columns(columns);
    for (const auto& row : rows) t.add_row(row);
    return t;
}

const std::vector<std::string> kEnvironmentColumns = {"Metabolite", "Initial concentration (mmol/L)", "Type",
                                                      "Target / Source"};
const std::vector<std::string> kOrganismColumns = {
    "Organism Name", "Biomass_concentration (gDW/L)", "Growth_rate_max", "Death_rate", "NGAM (ATPM)",
    "Efflux factor", "Used", "Model file name", "Model constraints file name"};
const std::vector<std::string> kFeedColumns = {"Feed",          "t_start (h)",        "t_end (h)",
                                               "rate (ml/l/h)", "starting / current", "Exudate concentration (mmol/L)",
                                               "Exudate name"};
const std::vector<std::string> kEffluxColumns = {"Efflux", "t_start (h)", "t_end (h)", "rate (ml/l/h)",
                                                 "starting / current"};

std::vector<Cell> metabolite(const std::string& id, double concentration, const std::string& type, int interest) {
    return {Cell::text(id), Cell::real(concentration), Cell::text(type), Cell::integer(interest)};
}

// A minimal salts medium after M9 (mmol/L), water and air-saturated oxygen
// held constant, the protons free to vary.
std::vector<std::vector<Cell>> salts() {
    return {
        metabolite("o2_e", 0.25, "constant", 0),    metabolite("h2o_e", 55500.0, "constant", 0),
        metabolite("h_e", 0.0001, "variable", 0),    metabolite("nh4_e", 18.7, "constant", 0),
        metabolite("pi_e", 70.0, "constant", 0),
    };
}

// The further ions and the thiamine the Salmonella biomass needs.
std::vector<std::vector<Cell>> trace_salts() {
    return {
        metabolite("k_e", 22.0, "constant", 0),      metabolite("cl_e", 27.5, "constant", 0),
        metabolite("so4_e", 2.0, "constant", 0),     metabolite("mg2_e", 2.0, "constant", 0),
        metabolite("ca2_e", 0.1, "constant", 0),     metabolite("fe3_e", 0.01, "constant", 0),
        metabolite("zn2_e", 0.005, "constant", 0),   metabolite("mn2_e", 0.005, "constant", 0),
        metabolite("cu2_e", 0.001, "constant", 0),   metabolite("cobalt2_e", 0.001, "constant", 0),
        metabolite("mobd_e", 0.0001, "constant", 0), metabolite("thm_e", 0.001, "constant", 0),
    };
}

// One cell for each of the nine organism columns, in their order. The fixed ones are a death rate
// of 0.01, an efflux factor of 1.0 and Used set to true.
std::vector<Cell> organism(const std::string& name, double biomass, double growth, double ngam,
                           const std::string& model, const std::string& constraints) {
    return {Cell::text(name), Cell::real(biomass), Cell::real(growth), Cell::real(0.01), Cell::real(ngam),
            Cell::real(1.0), Cell::boolean(true), Cell::text(model), Cell::text(constraints)};
}

// The model name has to be a file_name of bundled_models, and the constraints name that of a
// workbook made in bundled_workbooks, without its folder.
const std::vector<Cell> kEColi = organism("Escherichia coli", 0.01, 0.87, 8.39, "e_coli_core.xml",
                                          "e_coli_core model constraints.xlsx");
const std::vector<Cell> kSalmonella = organism("Salmonella enterica", 0.01, 0.38, 8.39, "salmonella.xml",
                                               "salmonella model constraints.xlsx");

Table regulatory() { return table({"Regulatory network file", "Initial values file"}, {}); }

// An organism's constraints workbook: a glucose uptake limit and an oxygen
// uptake limit (mmol/gDW/h), and one gene row left active (Value 1) that a
// user sets to 0 to knock the gene out.
BundledWorkbook constraints_workbook(const std::string& file_name, const std::string& gene) {
    const std::vector<std::string> bounds = {"Name", "Lower_bound", "Upper_bound"};
    // A negative lower bound limits uptake: -10 lets an exchange take up 10 at most. "Reactions"
    // and "Equations" carry headers only.
    return {"constraints/" + file_name,
            {
                {"R_EX", table(bounds, {{Cell::text("EX_glc__D_e"), Cell::integer(-10), Cell::integer(1000)},
                                        {Cell::text("EX_o2_e"), Cell::integer(-15), Cell::integer(1000)}})},
                {"Reactions", table(bounds, {})},
                {"Genes", table({"Name", "Value"}, {{Cell::text(gene), Cell::integer(1)}})},
                {"Equations", table({"Equation string"}, {})},
            }};
}

}  // namespace

std::vector<BundledWorkbook> bundled_workbooks() {
    // Both media share the salts; the trace salts go into this one alone, as only the community
    // holds Salmonella.
    std::vector<std::vector<Cell>> community_medium = {metabolite("root_exudate_e", 5.0, "variable", 2)};
    for (auto& row : salts()) community_medium.push_back(row);
    for (auto& row : trace_salts()) community_medium.push_back(row);

    std::vector<std::vector<Cell>> batch_medium = {metabolite("glc__D_e", 2.0, "variable", 2),
                                                   metabolite("ac_e", 0.0, "variable", 1)};
    for (auto& row : salts()) batch_medium.push_back(row);

    // The feed and the outflow have the same hours, rate and basis, so they have to be changed
    // together to stay equal. The fed compound is the species that prepare_model adds, written
    // without "M_".
    BundledWorkbook community{
        "rhizosphere_community.xlsx",
        {
            {"Simulation", table({"solver"}, {{Cell::text("glpk")}})},
            {"environment", table(kEnvironmentColumns, community_medium)},
            {"organisms", table(kOrganismColumns, {kEColi, kSalmonella})},
            {"Initial volume", table({"Initial volume (L)"}, {{Cell::real(1.0)}})},
            {"Feeds", table(kFeedColumns, {{Cell(), Cell::real(0.0), Cell::real(24.0), Cell::real(1.0),
                                            Cell::text("starting"), Cell::real(10.0), Cell::text("root_exudate_e")}})},
            {"Effluxes", table(kEffluxColumns, {{Cell::text("outflow"), Cell::real(0.0), Cell::real(24.0),
                                                 Cell::real(1.0), Cell::text("starting")}})},
            {"Regulatory network", regulatory()},
        }};
    // Feeds and Effluxes are headers without rows, so nothing flows in or out.
    // bundled_batch_workbooks looks this book up by its file name and throws if it is not found.
    BundledWorkbook batch{
        "e_coli_glucose_batch.xlsx",
        {
            {"Simulation", table({"solver"}, {{Cell::text("glpk")}})},
            {"environment", table(kEnvironmentColumns, batch_medium)},
            {"organisms", table(kOrganismColumns, {kEColi})},
            {"Initial volume", table({"Initial volume (L)"}, {{Cell::real(1.0)}})},
            {"Feeds", table(kFeedColumns, {})},
            {"Effluxes", table(kEffluxColumns, {})},
            {"Regulatory network", regulatory()},
        }};
    // zwf (glucose-6-phosphate dehydrogenase, the only gene of G6PDH2r in
    // both models): its knock-out closes the oxidative pentose phosphate
    // pathway.
    return with_regulatory_network(
        with_ph_sheets({community, batch, constraints_workbook("e_coli_core model constraints.xlsx", "b1852"),
                        constraints_workbook("salmonella model constraints.xlsx", "STM1886")}));
}

}  // namespace torvalin_tools
