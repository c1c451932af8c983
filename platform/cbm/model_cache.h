#pragma once
// Models of SBML files read before, kept for the next read of the same file
// in this process: a pool worker runs run after run of the same organisms,
// and a genome-scale read takes about a second. A file is known again by its
// path and its bytes, read and compared on every read; a file changed since
// is read afresh.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cbm/model.h"

namespace platform::cbm {

// The most files, and bytes of them, kept; the least recently read goes first.
inline constexpr std::size_t KEPT_SBML_FILES = 4;
inline constexpr std::uint64_t KEPT_SBML_BYTES = 64ull << 20;

// The model of the SBML file at `path` as read_sbml_model reads it, with the
// same errors; the same model for every read of the unchanged file. Reads
// may run at once on different threads.
std::shared_ptr<const Model> read_kept_sbml_model(const std::string& path);

// Forgets every kept model.
void forget_kept_sbml_models();

}  // namespace platform::cbm
