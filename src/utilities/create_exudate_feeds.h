#pragma once
// Feed records of the root exudate for the microbial medium: one per
// simulated day during a coupled run, or one per row of a saved exudate
// table.

#include <cstdint>
#include <optional>
#include <vector>

#include "morvex/parameter_setup/parameters/feed_parameters.h"
#include "src/utilities/export_exudate.h"

namespace sylvara {

// The exudate metabolite of the medium, the name of every exudate feed.
inline constexpr const char* EXUDATE_NAME = "root_exudate_e";

// One "absolute" feed per row of `exudate_df`, in row order.
std::vector<morvex::FeedParameters> create_exudate_feeds(const ExudateTable& exudate_df);

// The feed of the day closed by night period `t`, on the microbial clock of
// its `day_index`-th fed day: [24 day_index, 24 day_index + 24] h.
morvex::FeedParameters build_one_day_exudate_feed(const SimulationArrays& arrays,
                                                  const PlantTopologyModel& topology_model, std::int64_t t,
                                                  std::int64_t day_index,
                                                  std::optional<double> current_morvex_volume = std::nullopt);
morvex::FeedParameters build_one_day_exudate_feed(const SimulationArrays& arrays,
                                                  const StepSeries& root_microbiota_volume, std::int64_t t,
                                                  std::int64_t day_index,
                                                  std::optional<double> current_morvex_volume = std::nullopt);

// A feed of `name` with one concentration under its own name.
morvex::FeedParameters exudate_feed(double start_time, double end_time, double rate, const std::string& type,
                                    double concentration);

}  // namespace sylvara
