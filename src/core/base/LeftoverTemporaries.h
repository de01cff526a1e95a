#pragma once

#include <cstddef>
#include <filesystem>

namespace corvelle
{

/// Removes what interrupted atomic writes left in `folder`: regular files of this user whose
/// names `isAtomicTemporaryName` accepts and that no process holds locked. Every writer of
/// `writeFileAtomic` (this application, the hook, the command-line tool) holds its temporary
/// locked until the rename, so a write in progress keeps its file and one whose process ended,
/// however recently, loses it. Looks into `folder` only, never through a link (the folder itself
/// included), and leaves every other name alone. Gives how many files it removed.
std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder);

} // namespace corvelle
