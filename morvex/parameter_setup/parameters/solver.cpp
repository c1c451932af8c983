/*
 * Gives each solver its lower-case text and lists these texts.
 */
#include "morvex/parameter_setup/parameters/solver.h"

namespace morvex {

const std::string& solver_value(Solver solver) {
    // Static, so the returned reference outlives the call.
    static const std::string glpk = "glpk", cplex = "cplex", gurobi = "gurobi";
    switch (solver) {
        case Solver::GLPK: return glpk;
        case Solver::CPLEX: return cplex;
        case Solver::GUROBI: return gurobi;
    }
    // Reached only by a value outside the three members; it reads as glpk.
    return glpk;
}

std::vector<std::string> list_values() {
    return {solver_value(Solver::GLPK), solver_value(Solver::CPLEX), solver_value(Solver::GUROBI)};
}

}  // namespace morvex
