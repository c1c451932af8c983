/*
 * Asks the platform layer at each call and stores nothing.
 */
#include "path_main.h"

#include "platform/core/files.h"

std::filesystem::path path_main() { return platform::program_folder(); }
