#pragma once
// Names read from users' workbooks (strain names, organism names) become
// parts of result file names only through here, so that no name can reach
// outside its results folder or make two results share one file.

#include <string>
#include <vector>

namespace morvex {

// `name` unchanged when it can stand inside a file name; otherwise a
// ValueError "{what} '{name}' cannot be used in a file name: {reason}" for
// an empty name, a path separator ("/" or "\"), "..", a drive (":") or a
// control character.
std::string checked_file_name_part(const std::string& name, const std::string& what);

// Every strain name checked as above, then refused with a ValueError naming
// the strain when it is given twice ("Strain '{name}' is selected more than
// once") or differs from another only in letter case (their files would be
// one on case-insensitive file systems).
void check_strain_names(const std::vector<std::string>& strain_names);

}  // namespace morvex
