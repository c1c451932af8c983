#pragma once
// The genes a knock-out screen tries: those of the reactions that carried a
// flux at some time of the wild-type run, kept when one of their reactions'
// rules holds "and" anywhere in its text or is the gene's identifier alone.
// A gene met only in "or" alternatives has a stand-in and is not screened.
//
// Gene sets are identifiers, each once, in the model's gene order.

#include <string>
#include <vector>

#include "morvex/analysis/morvex_results.h"
#include "morvex/model_setup/model_dfba.h"

namespace morvex {

using GeneIdSet = std::vector<std::string>;

// get_ko_genes of get_flux_genes.
GeneIdSet get_ko_genes_from_model(const ModelDFBA& dfba_model, const MorvexResults& wild_type_results);
// KeyError when the results hold no fluxes under the model's name, or a
// reaction the model lacks.
GeneIdSet get_flux_genes(const ModelDFBA& dfba_model, const MorvexResults& wild_type_results);
// `flux_genes` must be genes of `dfba_model`.
GeneIdSet get_ko_genes(const ModelDFBA& dfba_model, const GeneIdSet& flux_genes);

}  // namespace morvex
