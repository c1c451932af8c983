#pragma once
// The time-major series of a run's history: metabolite concentrations,
// regulatory bounds, biomass, volume and pH, in the history's time order.
//
// Each reads the history's columns and copies each series once, with its
// gaps filled where the series asks for it. The copies are the record's
// own: the history's columns move as it grows (a continuation, a new
// metabolite), so no view of them may outlive the call. Names come in the
// order they were first met over the run.

#include <memory>

#include "morvex/analysis/morvex_results.h"
#include "morvex/results/extract/result_columns.h"

namespace morvex {

// Every time holds every metabolite of the run, 0 where a state has none.
ResultColumns get_final_metabolite_results(const MorvexResults& morvex_results);
// Every time holds every species; a state without bounds gives the empty list.
BoundsColumns get_final_rsa_results(const MorvexResults& morvex_results);
// Biomass as the states hold it: an organism missing from a state is NaN
// there, i.e. absent from that time's row.
ResultColumns get_final_biomass_results(const MorvexResults& morvex_results);
TimeSeries get_final_volume_results(const MorvexResults& morvex_results);
// 0.0 at every time of a run without pH.
TimeSeries get_final_ph_results(const MorvexResults& morvex_results);

// The first `morvex_results.size()` values of one of its columns, with NaN
// replaced by `fill` unless fill is NaN itself.
SharedColumn copy_column(const MorvexResults& morvex_results, const Column& column, double fill);
SharedColumn copy_times(const MorvexResults& morvex_results);

}  // namespace morvex
