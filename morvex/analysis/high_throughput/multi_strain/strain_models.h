#pragma once
// The strain models of a multi-strain analysis: one deep copy of the
// organism's model per selected strain, named after it, then per strain,
// in this order, its gene deletions, its overexpressions (the production
// reaction's lower bound becomes minus the maximum expression value) and
// its reaction flux constraints (lower bounds), so that a flux constraint
// on a reaction wins over an overexpression of it and both act on the
// bounds the deletions left. A reaction the model lacks is skipped with a
// warning. Only the copies change.

#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/multi_strain/strain_constraints.h"
#include "morvex/model_setup/model_dfba.h"

namespace morvex {

std::vector<ModelDFBA> create_strains(const ModelDFBA& super_model, const std::vector<std::string>& strain_names);

// KeyError for a strain missing from a map; ValueError from the model for
// a lower bound above the reaction's upper bound.
void set_strains_constraints(std::vector<ModelDFBA>& strains, const StrainConstraints& constraints);
void knock_out_strain_genes(const StrainToGenotype& strain_to_genotype, ModelDFBA& strain,
                            const std::string& strain_name);
void set_protein_reaction_bounds(const StrainToReactionValues& strain_to_overexpression_constraints,
                                 ModelDFBA& strain, const std::string& strain_name);
void set_reaction_constraints(const StrainToReactionValues& strain_to_reaction_constraints, ModelDFBA& strain,
                              const std::string& strain_name);

}  // namespace morvex
