#pragma once
// What a community run takes of its inputs record: its end time and time
// step (h), the growth threshold of the flux balance step (per hour), the
// lowest biomass concentration an organism may have (gDCW/L), whether
// demand and sink reactions may take up what the medium does not name, and
// whether the run simulates pH.

namespace morvex {

struct BasicInputs {
    double duration = 0.0;
    double time_step = 1.0;
    double fba_threshold = 0.0001;
    double biomass_threshold = 0.0001;
    bool unblock_sink_dm = false;
    bool simulate_ph = false;
};

}  // namespace morvex
