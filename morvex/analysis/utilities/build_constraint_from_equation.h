#pragma once
// Turns an equation text over reaction identifiers ("R1 + 2*R2 <= R3") into a
// linear flux constraint of a model. The constraint is returned, not added.
//
// The equation is read as (left side - right side) compared with 0. A
// reaction name may carry a coefficient joined by "*" ("2*R1", "-0,5*R2";
// "," and "." both separate decimals). Free-standing numbers on a side are
// constants: "R1 <= 5" bounds R1 by 5, "R1 + 2 >= R2" gives R1 - R2 >= -2.
// Each side is a sum of such terms and numbers, one "+" or "-" between two
// of them; any other text ("R1*2", "R1 - - R2", "2*3*R1") is refused rather
// than read as something else.

#include <string>
#include <utility>
#include <vector>

#include "platform/cbm/model.h"
#include "platform/core/ordered_map.h"

namespace morvex {

// WrongEquationFormatError for a malformed text; ValueError for a coefficient
// that does not read as a number, a coefficient or constant too large for a
// double, or a name that is not a reaction of `model`. Messages show a long
// equation by its first 200 characters.
platform::cbm::LinearConstraint build_flux_constraint_from_equation(const std::string& example_equation,
                                                                    const platform::cbm::Model& model);

void check_illegal_characters(const std::string& equation_string);
std::string check_comparison_operator(const std::string& equation_string);
// Distinct names in order of first appearance.
std::vector<std::string> find_reaction_names(const std::string& equation_string);
void check_reaction_names_present_only_once(const std::string& equation_string,
                                            const std::vector<std::string>& reaction_names);
platform::OrderedMap<std::string, double> get_reaction_name_to_coefficient_dict(
    const std::string& equation_string, const std::vector<std::string>& reaction_names,
    const std::string& comparison_operator);
// Left-side constants minus right-side constants.
double get_equation_constant(const std::string& equation_string, const std::vector<std::string>& reaction_names,
                             const std::string& comparison_operator);
// One term per reaction, in the map's order.
std::vector<platform::cbm::LinearTerm> get_reaction_to_coefficient_dict(
    const platform::OrderedMap<std::string, double>& reaction_name_to_coefficient, const platform::cbm::Model& model);
// expression + constant compared with 0: the bounds of the operator, shifted by -constant.
platform::cbm::LinearConstraint get_flux_constraint(const std::vector<platform::cbm::LinearTerm>& reac_to_coefficient,
                                                    const platform::cbm::Model& model,
                                                    const std::string& comparison_operator, double constant = 0.0);
std::pair<double, double> get_constraint_upper_and_lower_bounds(const std::string& comparison_operator);
// WrongEquationFormatError, naming the equation, when a side is not
// [sign] term (sign term)*, a term being a reaction name, a number, or a
// number joined to a reaction name by "*".
void check_equation_terms(const std::string& equation_string, const std::string& comparison_operator);

}  // namespace morvex
