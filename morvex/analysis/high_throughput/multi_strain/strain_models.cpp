/*
 * Builds one model per strain from the organism's model and writes that strain's genotype and
 * bounds into it. create_strains must run first, since the name it gives each copy is the key
 * under which set_strains_constraints finds the strain in all three maps. Each of the three steps
 * changes the model in place and logs what it did.
 */
#include "morvex/analysis/high_throughput/multi_strain/strain_models.h"

#include "morvex/log/logger.h"
#include "platform/text/number_text.h"

namespace morvex {

std::vector<ModelDFBA> create_strains(const ModelDFBA& super_model, const std::vector<std::string>& strain_names) {
    std::vector<ModelDFBA> strains;
    // Reserved up front so that adding a strain does not relocate the models already copied.
    strains.reserve(strain_names.size());
    for (const std::string& name : strain_names) {
        strains.push_back(super_model);
        strains.back().set_name(name);
    }
    return strains;
}

void set_strains_constraints(std::vector<ModelDFBA>& strains, const StrainConstraints& constraints) {
    for (ModelDFBA& strain : strains) {
        // The name must be one of those the constraints were read for, as the maps are accessed
        // with at().
        const std::string name = strain.name();
        knock_out_strain_genes(constraints.strain_to_genotype, strain, name);
        set_protein_reaction_bounds(constraints.strain_to_overexpression_constraints, strain, name);
        set_reaction_constraints(constraints.strain_to_reaction_constraints, strain, name);
    }
}

void knock_out_strain_genes(const StrainToGenotype& strain_to_genotype, ModelDFBA& strain,
                            const std::string& strain_name) {
    std::vector<std::string> strain_ko_genes;
    // Only genes at 0 are passed on; genes at 1 need no change, as the copy already has them.
    for (const auto& [gene, state] : strain_to_genotype.at(strain_name))
        if (state == 0) strain_ko_genes.push_back(gene);
    std::string list = "[";
    for (std::size_t i = 0; i < strain_ko_genes.size(); ++i) list += (i ? ", '" : "'") + strain_ko_genes[i] + "'";
    logger().warning("ko genes: " + list + "]");
    // The count logged is of reactions closed, which can differ from the number of genes deleted.
    const std::vector<int> closed = strain.knock_out_genes(strain_ko_genes);
    logger().info("Strain " + strain_name + " has been created with " +
                  platform::int_text(static_cast<std::int64_t>(closed.size())) + " reactions knocked out");
}

void set_protein_reaction_bounds(const StrainToReactionValues& strain_to_overexpression_constraints,
                                 ModelDFBA& strain, const std::string& strain_name) {
    for (const auto& [reaction_id, max_expression_value] : strain_to_overexpression_constraints.at(strain_name)) {
        if (!strain.has_reaction(reaction_id)) {
            logger().warning("Reaction " + reaction_id + " not found in the model");
            continue;
        }
        // The sign is turned here: a maximum of 2.5 becomes a lower bound of -2.5. The upper bound
        // is not touched.
        strain.set_lower_bound(reaction_id, -max_expression_value);
        logger().info("Reaction " + reaction_id + " has been overexpressed in strain " + strain_name +
                      " with max expression value " + platform::float_text(max_expression_value));
    }
}

void set_reaction_constraints(const StrainToReactionValues& strain_to_reaction_constraints, ModelDFBA& strain,
                              const std::string& strain_name) {
    for (const auto& [reaction_id, lower_bound_value] : strain_to_reaction_constraints.at(strain_name)) {
        if (!strain.has_reaction(reaction_id)) {
            logger().warning("Reaction " + reaction_id + " not found in the model");
            continue;
        }
        // Written as the sheet gives it, without a change of sign: -10 stays -10.
        strain.set_lower_bound(reaction_id, lower_bound_value);
        logger().info("Reaction " + reaction_id + " has been constrained in strain " + strain_name +
                      " with lower bound value " + platform::float_text(lower_bound_value));
    }
}

}  // namespace morvex
