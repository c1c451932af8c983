/*
 * Copies the topology's step series and organ collections into the maps of the results record,
 * which extract_sylvara_results fills.
 */
#include "src/utilities/extract_results.h"

namespace sylvara {

StepMap step_map(const StepSeries& series) {
    StepMap out;
    for (int step : series.steps()) out.insert_or_assign(step, series.at(step));
    return out;
}

OrganPairs organ_pairs(const OrganSeries& series) {
    OrganPairs out;
    // Organs count from 1, so the first gets the identifier "1".
    for (std::size_t organ = 1; organ <= series.size(); ++organ) {
        std::vector<std::pair<std::int64_t, double>> pairs;
        for (const auto& [step, value] : series.at(organ)) pairs.emplace_back(step, value);
        out.insert_or_assign(std::to_string(organ), std::move(pairs));
    }
    return out;
}

}  // namespace sylvara
