#pragma once
// The linear-programming solvers a microbial run may name.

#include <string>
#include <vector>

namespace morvex {

enum class Solver { GLPK, CPLEX, GUROBI };

// "glpk", "cplex", "gurobi": the member's name in lower case.
const std::string& solver_value(Solver solver);

// A new list of the values in member order.
std::vector<std::string> list_values();

}  // namespace morvex
