#pragma once
// The organism-major flux tables of a run's history: for every organism
// with a flux balance result at some time, one column per reaction it ever
// reported, over every time of the run, 0 where a time has no value (the
// start state, a step without the organism, an exchange without flux).
//
// Exchange fluxes change sign: negative is taken up from the medium,
// positive released into it; a zero is +0.0. Reactions come in the order
// they were first met over the run (within one result, uptakes before
// secretions), the same on every run of the same history.
//
// Each flux value is copied once, into the record's own columns.

#include "morvex/results/extract/series_extractors.h"

namespace morvex {

FluxColumns get_final_exchange_fluxes_results(const MorvexResults& morvex_results);
FluxColumns get_final_internal_fluxes_results(const MorvexResults& morvex_results);

}  // namespace morvex
