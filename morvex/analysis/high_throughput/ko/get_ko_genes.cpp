/*
 * Narrows a model's genes down to knock-out candidates in two passes. The first reads the
 * wild-type run's formatted fluxes and marks the genes of each reaction that carried one; the
 * second keeps a marked gene by the text of its reactions' rules. Both mark genes by index in a
 * `chosen` vector and turn the marks into identifiers at the end, which is how the result stays in
 * model order without duplicates.
 */
#include "morvex/analysis/high_throughput/ko/get_ko_genes.h"

#include <cmath>

#include "morvex/log/logger.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "morvex/results/format/formatted_simulation_results.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

// `chosen` is indexed by gene position, so it may not be longer than the model's gene list.
GeneIdSet ids_of(const ModelDFBA& model, const std::vector<char>& chosen) {
    GeneIdSet ids;
    for (std::size_t g = 0; g < chosen.size(); ++g)
        if (chosen[g]) ids.push_back(model.gene(g).id);
    return ids;
}

}  // namespace

GeneIdSet get_ko_genes_from_model(const ModelDFBA& dfba_model, const MorvexResults& wild_type_results) {
    const GeneIdSet flux_genes = get_flux_genes(dfba_model, wild_type_results);
    return get_ko_genes(dfba_model, flux_genes);
}

GeneIdSet get_flux_genes(const ModelDFBA& dfba_model, const MorvexResults& wild_type_results) {
    const FormattedSimulationResults formatted =
        format_final_results_for_plots(extract_simulation_results(wild_type_results));
    const SeriesMap* fluxes = formatted.fluxes.find(dfba_model.name());
    if (!fluxes) throw platform::KeyError("No fluxes of the model '" + dfba_model.name() + "' in the results");
    std::vector<char> chosen(dfba_model.gene_count(), 0);
    for (const auto& [reaction_id, series] : *fluxes) {
        // One nonzero value at one time is enough, in either direction and however small, since no
        // tolerance is applied.
        bool carried = false;
        for (std::size_t i = 0; i < series.size() && !carried; ++i) {
            const double v = series.value(i);
            // A gap (NaN) is no value, not a flux.
            carried = v != 0.0 && !std::isnan(v);
        }
        if (!carried) continue;
        for (int g : dfba_model.reaction(reaction_id).genes) chosen[static_cast<std::size_t>(g)] = 1;
    }
    GeneIdSet genes = ids_of(dfba_model, chosen);
    logger().info("Total number of genes with a flux: " + platform::int_text(static_cast<std::int64_t>(genes.size())));
    return genes;
}

GeneIdSet get_ko_genes(const ModelDFBA& dfba_model, const GeneIdSet& flux_genes) {
    std::vector<char> chosen(dfba_model.gene_count(), 0);
    for (const std::string& id : flux_genes) {
        const int g = dfba_model.gene_index(id);
        if (g < 0) throw platform::KeyError("Gene '" + id + "' is not in the model '" + dfba_model.name() + "'");
        // The gene's reactions are looked at whether or not they carried a flux. For g1, the rule
        // "g1" or "g1 and g2" keeps it, while "g1 or g2" alone does not.
        for (int r : dfba_model.gene(static_cast<std::size_t>(g)).reactions) {
            const std::string& rule = dfba_model.reaction(static_cast<std::size_t>(r)).gene_rule;
            // A plain substring test: "and" inside an identifier counts too.
            if (rule.find("and") != std::string::npos || rule == id) {
                chosen[static_cast<std::size_t>(g)] = 1;
                break;
            }
        }
    }
    GeneIdSet genes = ids_of(dfba_model, chosen);
    logger().info("Total number of essential genes: " + platform::int_text(static_cast<std::int64_t>(genes.size())));
    return genes;
}

}  // namespace morvex
