/*
 * Checks the records for external metabolites, organisms and simulation settings. For the first
 * two, tables of cases change one valid set of cells, pass it to from_cells and compare the
 * exception's message in full, which also fixes the order of the checks. Further tests cover
 * reading fields back, hashing, printing and equality field by field. The simulation settings are
 * checked for their starting solver and for a text that follows a change of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "morvex/parameter_setup/parameters/external_metabolite_parameters.h"
#include "morvex/parameter_setup/parameters/organisms_parameters.h"
#include "morvex/parameter_setup/parameters/simulation_parameters.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::ExternalMetaboliteParameters;
using morvex::OrganismParameters;
using platform::Cell;
using test_support::error_of;

namespace {

// The unnamed namespace keeps this type local, so it doesn't clash with the enum of the same name
// in the feed and efflux tests.
enum class Error { None, Type, Value };

// Takes a callable without arguments, so metabolites and organisms can share it although their
// from_cells take different cells. The callable is run inside the checks, where its exception can
// be caught. The message is not read when no error is expected.
template <class Build>
void expect_outcome(Build build, Error error, const std::string& message) {
    switch (error) {
        case Error::None: EXPECT_NO_THROW(build()); break;
        case Error::Type: EXPECT_EQ(error_of<platform::TypeError>(build), message); break;
        case Error::Value: EXPECT_EQ(error_of<platform::ValueError>(build), message); break;
    }
}

// A valid metabolite row. The interest class has to be an integer cell and the concentration a
// real one: the type checks refuse 1.0 for the first and 3 for the second.
struct MetaboliteFields {
    Cell identifier = Cell::text("glc__D_e");
    Cell initial_concentration = Cell::real(10.0);
    Cell type = Cell::text("variable");
    Cell interest_class = Cell::integer(0);
};

// One change to the valid metabolite row, with the outcome expected from it.
struct MetaboliteCase {
    std::string what;
    std::function<void(MetaboliteFields&)> change;
    Error error;
    std::string message;
};

// The shared end of the value messages that point to one field. It begins with the quote that
// closes the identifier, so the text before it must stop at 'glc__D_e with the quote still open.
// The message about the 'M_' prefix has another form and is written out in full.
const std::string kEnvironmentHint = "' in the 'environment' sheet of the main parameters file.";

}  // namespace

TEST(ExternalMetaboliteParameters, ChecksRunInOrderWithTheirMessages) {
    // Accepted values sit next to refused ones to mark where each rule ends. "M_glc__D_e" is
    // refused, but "m_glc" and "glc_M_e" pass, so the prefix rule minds case and looks only at the
    // start. Interest classes 0 and 2 pass, while -1 and 3, just outside the range, are refused.
    const std::vector<MetaboliteCase> cases = {
        {"valid", [](MetaboliteFields&) {}, Error::None, ""},
        {"lower-case m_", [](MetaboliteFields& f) { f.identifier = Cell::text("m_glc"); }, Error::None, ""},
        {"M_ further on", [](MetaboliteFields& f) { f.identifier = Cell::text("glc_M_e"); }, Error::None, ""},
        {"empty identifier", [](MetaboliteFields& f) { f.identifier = Cell::text(""); }, Error::None, ""},
        {"zero constant", [](MetaboliteFields& f) {
             // Zero is the lowest concentration allowed, and "constant" is the other accepted type
             // besides the default "variable".
             f.initial_concentration = Cell::real(0.0);
             f.type = Cell::text("constant");
         }, Error::None, ""},
        {"interest class 2", [](MetaboliteFields& f) { f.interest_class = Cell::integer(2); }, Error::None, ""},
        {"real interest class", [](MetaboliteFields& f) { f.interest_class = Cell::real(1.0); }, Error::Type,
         "Attribute 'interest_class' must be of type 'int', but got 'float'."},
        {"integer concentration", [](MetaboliteFields& f) { f.initial_concentration = Cell::integer(3); },
         Error::Type, "Attribute 'initial_concentration' must be of type 'float', but got 'int'."},
        {"number identifier and real class: the identifier first",
         [](MetaboliteFields& f) {
             // Two cells of the wrong type: the identifier's message comes out, so its type is
             // checked ahead of the interest class.
             f.identifier = Cell::integer(12);
             f.interest_class = Cell::real(1.0);
         },
         Error::Type, "Attribute 'identifier' must be of type 'str', but got 'int'."},
        {"M_ prefix", [](MetaboliteFields& f) { f.identifier = Cell::text("M_glc__D_e"); }, Error::Value,
         "The metabolite name 'M_glc__D_e' should not start with 'M_'.\nPlease check the 'environment' sheet of the "
         "main parameters file."},
        {"negative concentration and bad type: the concentration first",
         [](MetaboliteFields& f) {
             // Both cells have the right type but a refused value. The message about the
             // concentration shows that its check precedes that of the type, which would refuse
             // "Constant" for its capital.
             f.initial_concentration = Cell::real(-1.0);
             f.type = Cell::text("Constant");
         },
         Error::Value,
         "initial_concentration attribute cannot be negative for 'glc__D_e'.\nPlease check the initial_concentration "
         "for 'glc__D_e" + kEnvironmentHint},
        {"NaN concentration", [](MetaboliteFields& f) { f.initial_concentration = Cell::real(NAN); }, Error::Value,
         "initial_concentration attribute cannot be NaN for 'glc__D_e'.\nPlease check the initial_concentration for "
         "'glc__D_e" + kEnvironmentHint},
        {"capital type", [](MetaboliteFields& f) { f.type = Cell::text("Constant"); }, Error::Value,
         "type attribute should either be 'constant' or 'variable' for 'glc__D_e'.\nPlease check the type for "
         "'glc__D_e" + kEnvironmentHint},
        {"interest class 3", [](MetaboliteFields& f) { f.interest_class = Cell::integer(3); }, Error::Value,
         "'Target / Source' attribute should be 0, 1 or 2 for 'glc__D_e'.\nPlease check the 'Target / Source' for "
         "'glc__D_e" + kEnvironmentHint},
        {"interest class -1", [](MetaboliteFields& f) { f.interest_class = Cell::integer(-1); }, Error::Value,
         "'Target / Source' attribute should be 0, 1 or 2 for 'glc__D_e'.\nPlease check the 'Target / Source' for "
         "'glc__D_e" + kEnvironmentHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for every case, since the change edits it in place.
        MetaboliteFields f;
        c.change(f);
        expect_outcome([&] { ExternalMetaboliteParameters::from_cells(f.identifier, f.initial_concentration, f.type, f.interest_class); },
                       c.error, c.message);
    }
}

TEST(ExternalMetaboliteParameters, FieldsCanBeAssignedWithoutChecksAndEqualRecordsHashAlike) {
    ExternalMetaboliteParameters m("h_e", 1e-7, "constant", 0);
    // The setter stores -1.0, a value that from_cells refuses. The limits are thus enforced when
    // cells are read and not on later assignment, so code that uses the setters has to keep to
    // them itself.
    m.set_initial_concentration(-1.0);
    m.set_type("variable");
    EXPECT_EQ(m.initial_concentration(), -1.0);
    EXPECT_EQ(m.type(), "variable");
    // Two separate objects with the same values, so equality and hash must rest on the fields and
    // not on identity.
    const ExternalMetaboliteParameters a("o2_e", 0.25, "constant", 2), b("o2_e", 0.25, "constant", 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ExternalMetaboliteParameters>{}(a), std::hash<ExternalMetaboliteParameters>{}(b));
    EXPECT_FALSE(a == ExternalMetaboliteParameters("o2_e", 0.25, "constant", 1));
    EXPECT_FALSE(a == ExternalMetaboliteParameters("o2_e", 0.5, "constant", 2));
    // The interest class prints as a plain 2, being an integer, whereas the concentration prints
    // as a real number.
    EXPECT_EQ(a.text(),
              "ExternalMetaboliteParameters(identifier='o2_e', initial_concentration=0.25, type='constant', "
              "interest_class=2)");
}

namespace {

// A valid organism row. The used flag has to be a boolean cell, as an integer 1 is refused, and
// the two file names are plain names with the endings that the checks ask for.
struct OrganismFields {
    Cell name = Cell::text("E. coli");
    Cell biomass = Cell::real(0.01);
    Cell growth = Cell::real(0.8);
    Cell death = Cell::real(0.01);
    Cell ngam = Cell::real(8.39);
    Cell efflux = Cell::real(1.0);
    Cell used = Cell::boolean(true);
    Cell model = Cell::text("e_coli_core.xml");
    Cell constraints = Cell::text("e_coli_core model constraints.xlsx");
};

// Passes the cells on in the order from_cells expects. They all have the type Cell, so the
// compiler would not notice two of them being swapped here.
OrganismParameters build(const OrganismFields& f) {
    return OrganismParameters::from_cells(f.name, f.biomass, f.growth, f.death, f.ngam, f.efflux, f.used, f.model,
                                          f.constraints);
}

}  // namespace

TEST(OrganismParameters, ChecksRunInOrderWithTheirMessages) {
    // Must equal the default name in OrganismFields, because the value messages contain it.
    const std::string n = "E. coli";
    struct Case {
        std::string what;
        std::function<void(OrganismFields&)> change;
        Error error;
        std::string message;
    };
    // The file name cases cover two separate rules. The ending must be the last part of the name
    // and in lower case, so "model.XML" and "model.xml.bak" are refused. The cases with a folder
    // part all have a correct ending, so nothing but the folder part can be at fault. A slash, a
    // backslash and a drive prefix such as "C:" all count as one, and those messages also quote
    // the refused name.
    const std::vector<Case> cases = {
        {"valid", [](OrganismFields&) {}, Error::None, ""},
        {"all zero", [](OrganismFields& f) { f.biomass = f.growth = f.death = f.ngam = f.efflux = Cell::real(0.0); },
         Error::None, ""},
        {".sbml", [](OrganismFields& f) { f.model = Cell::text("model.sbml"); }, Error::None, ""},
        {"unused is checked too",
         [](OrganismFields& f) {
             // Switching an organism off doesn't spare it the checks: its model name is still
             // refused for the ending ".txt".
             f.used = Cell::boolean(false);
             f.model = Cell::text("model.txt");
         },
         Error::Value, "Attribute 'model_file_name' should be a .xml or .sbml file for " + n + "."},
        {"integer used", [](OrganismFields& f) { f.used = Cell::integer(1); }, Error::Type,
         "Attribute 'used' must be of type bool, but got int."},
        {"integer growth", [](OrganismFields& f) { f.growth = Cell::integer(1); }, Error::Type,
         "Attribute 'max_growth_rate' must be of type float, but got int."},
        {"text name", [](OrganismFields& f) { f.name = Cell(); }, Error::Type,
         "Attribute 'organism_name' must be of type str, but got NoneType."},
        {"negative biomass", [](OrganismFields& f) { f.biomass = Cell::real(-0.1); }, Error::Value,
         "Attribute 'initial_biomass_concentration' should not be negative for " + n + "."},
        {"negative growth", [](OrganismFields& f) { f.growth = Cell::real(-0.1); }, Error::Value,
         "Attribute 'max_growth_rate' should not be negative for " + n + "."},
        {"negative death and bad model: the death rate first",
         [](OrganismFields& f) {
             // The death rate and the model name are both at fault, and the rate is reported, so
             // its check runs before the one on the file ending.
             f.death = Cell::real(-0.1);
             f.model = Cell::text("model.txt");
         },
         Error::Value, "Attribute 'death_rate' should not be negative for " + n + "."},
        {"negative NGAM", [](OrganismFields& f) { f.ngam = Cell::real(-0.1); }, Error::Value,
         "Attribute 'ngam_atpm' should not be negative for " + n + "."},
        {"negative efflux factor", [](OrganismFields& f) { f.efflux = Cell::real(-0.1); }, Error::Value,
         "Attribute 'efflux_factor' should not be negative for " + n + "."},
        {"NaN growth", [](OrganismFields& f) { f.growth = Cell::real(NAN); }, Error::Value,
         "Attribute 'max_growth_rate' should not be NaN for " + n + "."},
        {"NaN biomass", [](OrganismFields& f) { f.biomass = Cell::real(NAN); }, Error::Value,
         "Attribute 'initial_biomass_concentration' should not be NaN for " + n + "."},
        {".XML", [](OrganismFields& f) { f.model = Cell::text("model.XML"); }, Error::Value,
         "Attribute 'model_file_name' should be a .xml or .sbml file for " + n + "."},
        {".xml.bak", [](OrganismFields& f) { f.model = Cell::text("model.xml.bak"); }, Error::Value,
         "Attribute 'model_file_name' should be a .xml or .sbml file for " + n + "."},
        {".xls", [](OrganismFields& f) { f.constraints = Cell::text("c.xls"); }, Error::Value,
         "Attribute 'model_constraints_file_name' should be a .xlsx file for " + n + "."},
        {".XLSX", [](OrganismFields& f) { f.constraints = Cell::text("c.XLSX"); }, Error::Value,
         "Attribute 'model_constraints_file_name' should be a .xlsx file for " + n + "."},
        // The files are looked for in their data folders only.
        {"model up a folder", [](OrganismFields& f) { f.model = Cell::text("../models/m.xml"); }, Error::Value,
         "Attribute 'model_file_name' should be a plain file name, without a folder part, for " + n +
             ": '../models/m.xml'."},
        {"absolute model", [](OrganismFields& f) { f.model = Cell::text("/etc/m.sbml"); }, Error::Value,
         "Attribute 'model_file_name' should be a plain file name, without a folder part, for " + n +
             ": '/etc/m.sbml'."},
        {"model in a sub-folder, Windows style", [](OrganismFields& f) { f.model = Cell::text("sub\\m.xml"); },
         Error::Value,
         "Attribute 'model_file_name' should be a plain file name, without a folder part, for " + n +
             ": 'sub\\m.xml'."},
        {"absolute constraints", [](OrganismFields& f) { f.constraints = Cell::text("/tmp/c.xlsx"); }, Error::Value,
         "Attribute 'model_constraints_file_name' should be a plain file name, without a folder part, for " + n +
             ": '/tmp/c.xlsx'."},
        {"constraints on a drive", [](OrganismFields& f) { f.constraints = Cell::text("C:c.xlsx"); }, Error::Value,
         "Attribute 'model_constraints_file_name' should be a plain file name, without a folder part, for " + n +
             ": 'C:c.xlsx'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OrganismFields f;
        c.change(f);
        // The record is thrown away, as only the exception matters here. The fields of an accepted
        // row are read back in the next test.
        expect_outcome([&] { build(f); }, c.error, c.message);
    }
}

TEST(OrganismParameters, HoldsItsFieldsAndEqualRecordsHashAlike) {
    const OrganismFields f;
    const OrganismParameters o = build(f);
    EXPECT_EQ(o.organism_name(), "E. coli");
    // Exact comparison is right for these numbers: they are stored and read back without
    // arithmetic, so each must equal the literal it came from.
    EXPECT_EQ(o.initial_biomass_concentration(), 0.01);
    EXPECT_EQ(o.max_growth_rate(), 0.8);
    EXPECT_EQ(o.death_rate(), 0.01);
    EXPECT_EQ(o.ngam_atpm(), 8.39);
    EXPECT_EQ(o.efflux_factor(), 1.0);
    EXPECT_TRUE(o.used());
    EXPECT_EQ(o.model_file_name(), "e_coli_core.xml");
    EXPECT_EQ(o.model_constraints_file_name(), "e_coli_core model constraints.xlsx");
    // Building from the same cells again gives a second object, which must equal the first and
    // hash like it.
    EXPECT_EQ(o, build(f));
    EXPECT_EQ(std::hash<OrganismParameters>{}(o), std::hash<OrganismParameters>{}(build(f)));
    // Copies the valid row and flips the flag only, so the inequality can come from nothing else.
    // The slower organism below does the same with the growth rate.
    OrganismFields unused = f;
    unused.used = Cell::boolean(false);
    EXPECT_FALSE(o == build(unused));
    OrganismFields slower = f;
    slower.growth = Cell::real(0.5);
    EXPECT_FALSE(o == build(slower));
}

TEST(SimulationParameters, StartsWithGlpkAndShowsItsSolver) {
    morvex::SimulationParameters parameters;
    EXPECT_EQ(parameters.solver(), morvex::Solver::GLPK);
    EXPECT_EQ(parameters.text(), "Simulation parameters :\n- solver : glpk\n");
    // The text has to be made from the current solver, since it must change from glpk to cplex
    // after this call. It ends with a line break in both cases.
    parameters.set_solver(morvex::Solver::CPLEX);
    EXPECT_EQ(parameters.text(), "Simulation parameters :\n- solver : cplex\n");
    // Vectors compare element by element, so the order of the names is fixed here as well as their
    // spelling.
    EXPECT_EQ(morvex::list_values(), (std::vector<std::string>{"glpk", "cplex", "gurobi"}));
}

TEST(MetaboliteAndOrganismParameters, EqualityComparesEveryField) {
    const ExternalMetaboliteParameters metabolite("o2_e", 0.25, "constant", 2);
    // Each row departs from the reference in a single field, so a comparison that skips a field
    // calls its row equal and fails.
    const std::vector<ExternalMetaboliteParameters> metabolites = {
        {"h2o_e", 0.25, "constant", 2}, {"o2_e", 0.5, "constant", 2}, {"o2_e", 0.25, "variable", 2},
        {"o2_e", 0.25, "constant", 1}};
    for (const auto& other : metabolites) {
        SCOPED_TRACE(other.text());
        EXPECT_FALSE(metabolite == other);
    }
    const OrganismParameters organism("E. coli", 0.01, 0.8, 0.02, 8.39, 1.0, true, "e.xml", "e.xlsx");
    // The rows go through the nine constructor arguments in order and change one at a time, for
    // instance 8.39 to 3.15 in the fifth. A new field needs a row of its own, or nothing here
    // would notice its absence from the comparison.
    const std::vector<OrganismParameters> organisms = {
        {"E. coli K-12", 0.01, 0.8, 0.02, 8.39, 1.0, true, "e.xml", "e.xlsx"},
        {"E. coli", 0.02, 0.8, 0.02, 8.39, 1.0, true, "e.xml", "e.xlsx"},
        {"E. coli", 0.01, 0.7, 0.02, 8.39, 1.0, true, "e.xml", "e.xlsx"},
        {"E. coli", 0.01, 0.8, 0.03, 8.39, 1.0, true, "e.xml", "e.xlsx"},
        {"E. coli", 0.01, 0.8, 0.02, 3.15, 1.0, true, "e.xml", "e.xlsx"},
        {"E. coli", 0.01, 0.8, 0.02, 8.39, 2.0, true, "e.xml", "e.xlsx"},
        {"E. coli", 0.01, 0.8, 0.02, 8.39, 1.0, false, "e.xml", "e.xlsx"},
        {"E. coli", 0.01, 0.8, 0.02, 8.39, 1.0, true, "e.sbml", "e.xlsx"},
        {"E. coli", 0.01, 0.8, 0.02, 8.39, 1.0, true, "e.xml", "f.xlsx"},
    };
    for (const auto& other : organisms) {
        // Shows the row in a failure, so the skipped field can be read off against the reference.
        SCOPED_TRACE(other.text());
        EXPECT_FALSE(organism == other);
    }
}
