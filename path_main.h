#pragma once
// The folder of the running executable: the help page is looked up there,
// everything else relative to the working directory.

#include <filesystem>

std::filesystem::path path_main();
