#pragma once
// What a community run takes of its inputs record: its end time and time
// step (h), the growth threshold of the flux balance step (per hour), the
// lowest biomass concentration an organism may have (gDCW/L), whether
// demand and sink reactions may take up what the medium does not name, and
// whether the run simulates pH.
//
// growth_step_limit, when above 0, has each step of the time grid advanced
// in sub-steps short enough that no organism grows by more than that in
// one of them, as the exponent mu * dt of its biomass; only the step's end
// state is stored. Uptake is taken linear over a step while growth is
// exponential, so a long step of fast growth makes biomass from substrate
// that never was; a bounded exponent keeps the two within about half of it.

namespace morvex {

struct BasicInputs {
    double duration = 0.0;
    double time_step = 1.0;
    double fba_threshold = 0.0001;
    double biomass_threshold = 0.0001;
    bool unblock_sink_dm = false;
    bool simulate_ph = false;
    double growth_step_limit = 0.0;
};

}  // namespace morvex
