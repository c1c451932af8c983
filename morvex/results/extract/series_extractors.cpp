/*
 * Copies the history's columns into new shared ones that later growth of the run cannot touch.
 * Every series goes through copy_column, whose fill value decides what becomes of gaps:
 * metabolites get 0, while biomass, bounds, volume and pH keep NaN.
 */
#include "morvex/results/extract/series_extractors.h"

#include <cmath>
#include <limits>

namespace morvex {

namespace {

// Passed as the fill, NaN switches the filling in copy_column off.
constexpr double kKeep = std::numeric_limits<double>::quiet_NaN();

ResultColumns table_of(const MorvexResults& h) {
    ResultColumns table;
    table.times = copy_times(h);
    table.size = h.size();
    return table;
}

}  // namespace

SharedColumn copy_column(const MorvexResults& h, const Column& column, double fill) {
    // The column must hold at least h.size() values; any beyond that are cut off. With fill 0.0,
    // {1, NaN, 3} becomes {1, 0, 3}.
    Column out(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(h.size()));
    if (!std::isnan(fill))
        for (double& v : out)
            if (std::isnan(v)) v = fill;
    return make_column(std::move(out));
}

SharedColumn copy_times(const MorvexResults& h) { return make_column(h.times()); }

ResultColumns get_final_metabolite_results(const MorvexResults& h) {
    ResultColumns table = table_of(h);
    for (const auto& [id, column] : h.metabolite_concentration()) table.columns.insert_or_assign(id, copy_column(h, column, 0.0));
    return table;
}

BoundsColumns get_final_rsa_results(const MorvexResults& h) {
    BoundsColumns table;
    table.times = copy_times(h);
    table.size = h.size();
    const auto& lower = h.rsa_lower_bounds();
    const auto& upper = h.rsa_upper_bounds();
    for (std::size_t k = 0; k < lower.size(); ++k) {
        // Lower and upper are paired by position and the id comes from the lower map alone, so
        // both maps must list the same species in the same order.
        const auto& [id, low] = lower.item_at(k);
        table.species.insert_or_assign(id, std::array<SharedColumn, 2>{copy_column(h, low, kKeep),
                                                                       copy_column(h, upper.item_at(k).second, kKeep)});
    }
    return table;
}

ResultColumns get_final_biomass_results(const MorvexResults& h) {
    ResultColumns table = table_of(h);
    // A 0 here would turn an organism missing from a state into one present without biomass.
    for (const auto& [name, column] : h.biomass_concentration())
        table.columns.insert_or_assign(name, copy_column(h, column, kKeep));
    return table;
}

TimeSeries get_final_volume_results(const MorvexResults& h) {
    return TimeSeries(copy_times(h), copy_column(h, h.volume(), kKeep), h.size());
}

TimeSeries get_final_ph_results(const MorvexResults& h) {
    return TimeSeries(copy_times(h), copy_column(h, h.ph(), kKeep), h.size());
}

}  // namespace morvex
