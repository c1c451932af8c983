/*
 * Turns exudate numbers into feed records for the microbial medium by two routes that end in
 * exudate_feed. A finished table becomes one feed per row, with its hours taken from the row. In a
 * coupled run, build_one_day_exudate_metrics supplies rate, concentration and type from the
 * plant's arrays and volume map, and the result is placed on the microbial clock.
 */
#include "src/utilities/create_exudate_feeds.h"

namespace sylvara {

morvex::FeedParameters exudate_feed(double start_time, double end_time, double rate, const std::string& type,
                                    double concentration) {
    // The type goes along with the rate because it sets the rate's unit: mL/h for "absolute",
    // mL/(L h) for "current".
    morvex::FeedParameters feed(EXUDATE_NAME, start_time, end_time, rate, type);
    feed.metabolite_concentrations().insert_or_assign(EXUDATE_NAME, concentration);
    return feed;
}

std::vector<morvex::FeedParameters> create_exudate_feeds(const ExudateTable& exudate_df) {
    std::vector<morvex::FeedParameters> feeds;
    // The row count comes from time_start alone, so the other three columns must be at least as
    // long.
    feeds.reserve(exudate_df.size());
    for (std::size_t r = 0; r < exudate_df.size(); ++r)
        feeds.push_back(exudate_feed(static_cast<double>(exudate_df.time_start[r]),
                                     static_cast<double>(exudate_df.time_end[r]), exudate_df.volume_increase[r],
                                     "absolute", exudate_df.exudate_concentration[r]));
    return feeds;
}

morvex::FeedParameters build_one_day_exudate_feed(const SimulationArrays& arrays,
                                                  const PlantTopologyModel& topology_model, std::int64_t t,
                                                  std::int64_t day_index, std::optional<double> current_morvex_volume) {
    return build_one_day_exudate_feed(arrays, topology_model.total_root_microbiota_volume, t, day_index,
                                      current_morvex_volume);
}

morvex::FeedParameters build_one_day_exudate_feed(const SimulationArrays& arrays,
                                                  const StepSeries& root_microbiota_volume, std::int64_t t,
                                                  std::int64_t day_index, std::optional<double> current_morvex_volume) {
    const ExudateMetrics metrics = build_one_day_exudate_metrics(arrays, root_microbiota_volume, t,
                                                                 current_morvex_volume);
    // The clock follows day_index, not t: day_index 2 gives 48 to 72 h. The length must stay 24 h,
    // the period over which the metrics spread the day's exudate.
    const double start = static_cast<double>(day_index) * 24.0;
    return exudate_feed(start, start + 24.0, metrics.rate, metrics.type, metrics.concentration);
}

}  // namespace sylvara
