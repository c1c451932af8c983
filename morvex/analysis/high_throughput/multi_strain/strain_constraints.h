#pragma once
// The genotype workbook read into three maps per selected strain (each map
// in insertion order, every selected strain a key of each):
// - genotype: gene identifier (as the organism's model knows it: "gene id",
//   else "ref gene id") to 1 (kept) or 0 (deleted); every strain starts
//   from its own copy of the workbook's genes that the model has, and
//   deletions and overexpression cells of "0" set genes to 0, never back;
// - overexpression: production reaction to the maximum expression value of
//   the strain's promoter at its locus ("Promoter to locus burden");
// - reaction constraints: reaction to the lower bound the strain gives it.
//
// Every error names the gene or reaction, the strain and the sheet. The
// multi-strain analysis reads the maps once, before any strain model exists.

#include <string>
#include <vector>

#include "morvex/model_setup/model_dfba.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

using GeneStates = platform::OrderedMap<std::string, int>;
using ReactionValues = platform::OrderedMap<std::string, double>;
using StrainToGenotype = platform::OrderedMap<std::string, GeneStates>;
using StrainToReactionValues = platform::OrderedMap<std::string, ReactionValues>;

struct StrainConstraints {
    StrainToGenotype strain_to_genotype;
    StrainToReactionValues strain_to_overexpression_constraints;
    StrainToReactionValues strain_to_reaction_constraints;
};

struct GenotypeDataframes {
    platform::Table reaction_flux_constraints;
    platform::Table genotypes_translation;
    platform::Table promoter_to_locus_burden;
};

class StrainConstraintsReader {
public:
    // `genotype_file_name` in the genotypes folder; the strains in the
    // order they run; the organism model every strain copies.
    StrainConstraintsReader(std::string genotype_file_name, std::vector<std::string> strain_names,
                            const ModelDFBA& super_model);

    std::string genotype_file_name;
    std::vector<std::string> strain_names;
    const ModelDFBA& super_model;

    StrainConstraints get_constraints() const;

    // "Reaction flux constraints", "Genotypes translation" and "Promoter to
    // locus burden", read in one opening of the workbook.
    GenotypeDataframes get_genotype_dataframes() const;
    GeneStates get_existing_genes(const platform::Table& genotypes_translation_dataframe) const;
    void add_deletion_constraints(StrainToGenotype& strain_to_genotype, const std::string& strain_name,
                                  const platform::Table& genotypes_translation, std::size_t row) const;
    void add_overexpression_constraints(StrainToGenotype& strain_to_genotype,
                                        StrainToReactionValues& strain_to_overexpression_constraints,
                                        const std::string& strain_name,
                                        const platform::Table& promoter_to_locus_dataframe,
                                        const platform::Table& genotypes_translation, std::size_t row) const;
    StrainToReactionValues get_strain_to_reaction_constraints(
        const platform::Table& strain_reaction_constraints_dataframe) const;
    // The cells of "Numéro de souche" as texts, in row order.
    std::vector<std::string> get_strain_names(const platform::Table& genotypes_dataframe) const;
};

}  // namespace morvex
