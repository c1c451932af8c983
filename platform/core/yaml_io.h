#pragma once
// YAML to and from the plain value tree, with YAML 1.1 scalar typing
// (yes/no/on/off are booleans, "1.0" is a real, "1" an int, quoted scalars
// stay text). Only the standard tags are accepted; duplicate keys are
// refused. Errors name the source, the line and, where there is one, the key.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace platform {

// Parses one YAML document; an empty document gives None.
// `source` names the text in errors (usually the file path).
Value parse_yaml(std::string_view text, const std::string& source = "<string>");

// The largest YAML file read.
inline constexpr std::uint64_t kMaxYamlFileBytes = 64ull << 20;

// Reads a YAML file: a regular file of at most kMaxYamlFileBytes. A missing
// file raises FileNotFoundError naming it.
Value load_yaml_file(const std::filesystem::path& path);

// YAML text of a value that parse_yaml reads back to the same value.
std::string dump_yaml(const Value& value);

// Writes dump_yaml(value) to `path` through a temporary file in the same
// folder, so a failed write leaves the old file in place.
void write_yaml_file(const std::filesystem::path& path, const Value& value);

// How a plain (unquoted, untagged) scalar is typed under YAML 1.1.
Value resolve_plain_scalar(const std::string& text);

}  // namespace platform
