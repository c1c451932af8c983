#pragma once
// Drives the microbial simulator one simulated day at a time from inside the
// plant's step loop, so that a failing microbial day ends the plant run on
// the day it happens. The first day loads the organisms' models through the
// facade's start; every later day appends its feed to the running feed list
// and continues the community loop by 24 h directly, without the facade's
// conversion of the whole history; finalize converts it once, at the end.

#include <memory>
#include <optional>

#include "morvex/mvc/model/morvex_model.h"
#include "morvex/mvc/view/inputs/basic_inputs.h"
#include "morvex/parameter_setup/parameters/feed_parameters.h"
#include "morvex/results/format/formatted_simulation_results.h"
#include "src/parameters/parameters.h"

namespace sylvara {

class IncrementalMorvexRunner {
public:
    // `morvex_model` is shared with the driver that built it and must
    // outlive the runner.
    explicit IncrementalMorvexRunner(morvex::MorvexModel& morvex_model);

    // Starts the microbial run with `first_feed` as its only feed (the
    // list that later days extend). Errors propagate and leave the runner
    // idle.
    void start_first_day(const morvex::mvc::BasicInputs& basic_inputs, morvex::FeedParameters first_feed);
    // The live volume (L) at the end of the last completed day; none before
    // the first day.
    std::optional<double> current_volume() const;
    // Appends `feed` and runs the community on by `added_duration` h; false,
    // with nothing done, before the first day or once stopped. A last state
    // without volume (0, or a negative one, taken as 0) stops the runner.
    bool advance_one_day(morvex::FeedParameters feed, double added_duration = 24.0);
    // The accumulated history converted once; none when no day was run.
    std::shared_ptr<const morvex::FormattedSimulationResults> finalize();

    // Organism -> (hours on the microbial clock -> gDCW/L) of formatted
    // results.
    static MicroorganismBiomass biomass_of(const morvex::FormattedSimulationResults& results);

    morvex::MorvexModel& morvex_model;
    bool _started = false;
    bool _stopped = false;
};

}  // namespace sylvara
