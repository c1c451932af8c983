#pragma once
// The snapshot "simulation_data.pkl" of a finished run, read back for the
// figure script of a saved run under its three entry names (snapshot.h has
// the file's layout).

#include <filesystem>

#include "src/sylvara/snapshot.h"

namespace sylvara {

// "arrays" (required: a KeyError without it), "topology_model" and
// "development_results" (none when the snapshot lacks them). A missing file
// raises FileNotFoundError, a damaged one a ValueError naming it.
SnapshotEntries load_pickle(const std::filesystem::path& pickle_path);

}  // namespace sylvara
