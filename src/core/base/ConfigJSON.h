#pragma once

#include "core/base/Json.h"
#include "core/base/Result.h"

#include <filesystem>
#include <optional>
#include <string>

/// Reading and writing free-form JSON objects in files that belong to other programs (the
/// agents' own settings). Every agent configuration we write goes through `serialize`, so
/// all of them share one layout.
namespace corvelle::ConfigJSON
{

/// The layout agents' configuration files are written in: two-space indentation, `"key" : value`,
/// keys sorted, "/" not escaped, non-ASCII text as UTF-8 (invalid UTF-8 becomes U+FFFD), an
/// empty array or object opened and closed on lines of their own with an empty line between,
/// and no line break after the last bracket.
std::string serialize(const Json& value);

/// The JSON object stored in the file; absent when the file cannot be read, is not JSON or
/// holds anything but an object at the top level.
std::optional<Json> read(const std::filesystem::path& path);

/// Replaces the file's whole content with `object` in the shared layout. The parent folder is
/// created when missing (an existing folder keeps its mode). The write is atomic: an existing
/// file keeps its permission bits, a symbolic link keeps pointing at the file it names, and on
/// failure the old file stays whole. Only objects are written.
Result<void> write(const Json& object, const std::filesystem::path& path);

} // namespace corvelle::ConfigJSON
