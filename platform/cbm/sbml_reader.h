#pragma once
// Reading SBML files into constraint-based models through libSBML.
//
// Level 3 with fbc (versions 1 and 2): flux bounds, the active objective and
// its direction, gene products and their and/or associations. Models without
// fbc (Level 2 and plain Level 3): bounds and objective coefficients from the
// kinetic law parameters LOWER_BOUND, UPPER_BOUND and OBJECTIVE_COEFFICIENT,
// gene rules from the "GENE_ASSOCIATION:" line of the notes. Identifiers lose
// their "R_", "M_" and "G_" prefixes and "__NN__" character codes are decoded
// ("G_STM1746__46__S" is the gene "STM1746.S"); each item keeps its file
// identifier as `sbml_id`. Species with boundaryCondition="true" take no part
// in the stoichiometry. A reaction without bounds in the file is open:
// (-inf, inf) when reversible, (0, inf) otherwise.
//
// Threads: reads may run at once on different threads, each on its own
// libSBML document (the first read of the process first sets up libSBML's
// and libxml2's own tables alone); the read document is freed afterwards on
// a worker thread of the reader, so the caller does not wait for it.

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "platform/cbm/model.h"

namespace platform::cbm {

// The deepest element nesting a file may have (real models nest a few dozen
// levels; libSBML recurses once per level and its stack gives out some ten
// thousand levels down).
inline constexpr std::size_t MAX_SBML_NESTING = 1000;

// The largest SBML text read, on the disk and once decompressed (the
// largest genome-scale models hold some hundred megabytes; libSBML keeps
// several times the text in memory).
inline constexpr std::uint64_t MAX_SBML_FILE_BYTES = 512ull << 20;

// The checks every SBML file passes before libSBML reads it, models and
// regulatory networks alike: FileNotFoundError "The {file_noun} '{path}'
// does not exist"; IOError for a directory, for anything that is not a
// regular file (a FIFO would hold the reader) and for a file larger than
// MAX_SBML_FILE_BYTES; ValueError "Could not read the {content_noun}
// '{path}': ..." for text nested deeper than MAX_SBML_NESTING or larger
// than the limit once decompressed. Compressed files (.gz, .bz2, .zip)
// are scanned as libSBML decompresses them, UTF-16 text by its characters.
void check_sbml_file(const std::string& path, const std::string& file_noun, const std::string& content_noun);

// Held by every libSBML read of a document, models and regulatory networks
// alike: the process's first read sets libSBML and libxml2 up alone (their
// tables filled at first use are not locked), then reads run side by side.
class SbmlReadTurn {
public:
    SbmlReadTurn();

private:
    std::shared_lock<std::shared_mutex> shared_;
};

// The checks of check_sbml_file; ValueError naming the path and libSBML's
// first error for a file it cannot read, or for a model that breaks the
// layer's rules (crossing bounds, unknown species, a coefficient or bound
// beyond MAX_MODEL_MAGNITUDE).
Model read_sbml_model(const std::string& path);

// Returns once the documents of earlier reads have been freed and their
// memory given back to the system (platform::return_freed_memory). Timings
// and memory figures taken right after a read would otherwise include that
// freeing, which runs on the reader's worker thread meanwhile.
void wait_for_released_documents();

// The identifier without its prefix, character codes decoded.
std::string clean_sbml_id(const std::string& sbml_id, const char* prefix);

}  // namespace platform::cbm
