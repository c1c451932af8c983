/*
 * Passes the path straight to the snapshot reader and returns its entries unchanged.
 */
#include "src/utilities/plot_tools/load_pickle.h"

namespace sylvara {

SnapshotEntries load_pickle(const std::filesystem::path& pickle_path) { return read_snapshot_entries(pickle_path); }

}  // namespace sylvara
