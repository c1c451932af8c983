#pragma once
// Settings files of KEY=VALUE lines (".env"), loaded into the process
// environment.
//
// A line is "KEY=VALUE", optionally after "export ". Blank lines and lines
// starting with "#" are skipped. A value in single quotes is taken as
// written; one in double quotes reads \n, \t, \r, \" and \\; an unquoted
// value ends at " #" (a comment) and loses its surrounding blanks. Values
// are not expanded. A line that does not parse is skipped with a warning
// naming the file and the line number; a file that cannot be read, or is not
// text, is skipped with a warning. Nothing here stops the caller.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvex {

struct EnvEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct EnvFileContent {
    std::vector<EnvEntry> entries;
    // One text per skipped line: "Line {n} of settings file '{file}' skipped: {reason}".
    std::vector<std::string> warnings;
};

// Parses the text of a settings file; `file_name` names it in warnings.
EnvFileContent parse_env_text(const std::string& text, const std::string& file_name);

// The nearest regular file called `name` in `start` or one of its parents,
// up to the root of the file system.
std::optional<std::filesystem::path> find_upward(const std::filesystem::path& start, const std::string& name);

// Sets every key of the file that the environment does not hold yet (the
// first of repeated keys wins) and logs a warning per skipped line. Returns
// false, after a warning, when the file cannot be read or is not text; a
// missing file returns false silently.
bool load_env_file(const std::filesystem::path& path);

}  // namespace morvex
