#pragma once

#include "core/base/Result.h"

#include <filesystem>

namespace corvelle::CVPaths
{

/// "~/.corvelle": everything of the application's own lives below it.
std::filesystem::path home();
/// The installed hook program, the status-line wrapper and the command-line tool.
std::filesystem::path bin();
/// The socket file.
std::filesystem::path run();
/// Files other programs write for us (the rate-limit cache).
std::filesystem::path cache();
/// The application's own data files.
std::filesystem::path data();
/// $CORVELLE_SOCKET when set to a non-empty value, else run()/"corvelle.sock"; read on every call.
std::filesystem::path socket();

/// Creates home, bin, run, cache and data in this order and sets each to 0700. The first
/// failure stops it; folders made before stay.
Result<void> ensure();

} // namespace corvelle::CVPaths
