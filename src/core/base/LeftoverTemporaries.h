#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace corvelle
{

/// Removes what interrupted atomic writes left in `folder`: regular files of this user named
/// like the temporaries of `writeFileAtomic` (".<name>.tmp-XXXXXX") whose last change is at
/// least `minimumAge` old, so that a write still in progress in another program (the hook, the
/// command-line tool) keeps its file. Looks into `folder` only, never through a link (the folder
/// itself included), and leaves every other name alone. Gives how many files it removed.
std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder, std::chrono::seconds minimumAge);

} // namespace corvelle
