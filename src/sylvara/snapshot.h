#pragma once
// The run's snapshot "simulation_data.pkl": the arrays record, the topology
// model and the development results, as a data-only HDF5 file that the
// common HDF5 tools open. The name is kept for the readers that look for
// it; the content is HDF5, not a pickle.
//
// Layout (format version 1):
//   /                      attributes format = "torvalin.simulation_data",
//                          format_version = 1
//   /arrays                attribute input_size, and morvex_start_day (the
//                          plant day the microbial clock starts on) when
//                          the microbial run ran; one float64 dataset of
//                          input_size values per series, by its name
//     organ_type_demand/   one float64 dataset per organ type ("BLADE", ...)
//     microorganism_biomass/  organisms (texts), offsets (int64, organisms
//                          + 1, from 0), time and biomass (float64): the
//                          points of organism i are offsets[i] .. offsets[i+1]-1
//   /topology_model        the topology model (topology_snapshot.h), written
//                          and read by the hooks below; empty without one
//   /development_results   one member per field: the steps and final_mptu
//                          as attributes, the series as float64 datasets,
//                          stages_reached and years_reached as groups of two
//                          datasets (step int64 with stage texts or year
//                          int64)
//
// The reader refuses, with a ValueError naming the file and the object, a
// file that is not HDF5, is truncated, carries another format or version,
// or holds any object of another type, size or shape than this layout.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/value.h"
#include "platform/hdf5/hdf5_file.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/parameters/parameters.h"
#include "src/sylvara/topology_snapshot.h"

namespace sylvara {

inline constexpr const char* SNAPSHOT_FILE_NAME = "simulation_data.pkl";
inline constexpr const char* SNAPSHOT_FORMAT = "torvalin.simulation_data";
inline constexpr std::int64_t SNAPSHOT_FORMAT_VERSION = 1;

// The topology model's part of the snapshot. The writer fills the empty
// group "/topology_model" (metamers, organs and result maps, enough to
// restore the model); the reader restores from it and must refuse, through
// Group::refuse, anything it does not understand. Without hooks the group
// is written empty and not read.
using TopologySnapshotWriter = std::function<void(platform::hdf5::Group& topology_group)>;
using TopologySnapshotReader = std::function<void(const platform::hdf5::Group& topology_group)>;

// Writes the snapshot to `path`, replacing a file there; a failure leaves
// any earlier file untouched and nothing half-written. Temporary snapshots
// that writers killed before finishing left beside `path` are removed
// first (platform::remove_stale_temporaries).
void write_snapshot(const std::filesystem::path& path, const SimulationArrays& arrays,
                    const DevelopmentResults& development_results,
                    const TopologySnapshotWriter& write_topology = {},
                    std::optional<std::int64_t> morvex_start_day = std::nullopt);

struct Snapshot {
    SimulationArrays arrays{0};
    DevelopmentResults development_results;
    // None when the microbial run never ran.
    std::optional<std::int64_t> morvex_start_day;
    // The live topology model; none when the snapshot holds none or was
    // read without the inputs to restore it.
    std::unique_ptr<RestoredTopology> topology_model;
};

// Reads a snapshot written by write_snapshot, checking every object.
Snapshot read_snapshot(const std::filesystem::path& path, const TopologySnapshotReader& read_topology = {});

// Reads a snapshot and restores its topology model on the run's `inputs`,
// on the snapshot's own development results and cumulative thermal time
// (the arrays' CumThrm, which the run's model read). An empty topology
// group gives no model.
Snapshot read_snapshot(const std::filesystem::path& path, const TopologyInputs& inputs);

// Reads a snapshot and restores its topology model from the snapshot alone,
// on the parameters and configured strategy class it keeps. A snapshot whose
// topology group is empty, or that keeps no parameters (a run with a
// strategy of the caller's own), gives no model.
Snapshot load_snapshot(const std::filesystem::path& path);

// The snapshot's three entries by name, as the figure script for a saved run
// takes them. "arrays" is required; "topology_model" and
// "development_results" are none when the file has no such group (or, for
// the topology, an empty one); a topology kept without development results
// is restored on none (no stages reached). The development results come as
// a mapping by field name. Any further entries of the file are ignored.
struct SnapshotEntries {
    SimulationArrays arrays{0};
    std::unique_ptr<RestoredTopology> topology_model;
    std::optional<platform::Value> development_results;
    std::optional<std::int64_t> morvex_start_day;
    // The run's grid, kept with the topology model's inputs; none without them.
    std::optional<std::int64_t> steps_per_day;
};
SnapshotEntries read_snapshot_entries(const std::filesystem::path& path);

}  // namespace sylvara
