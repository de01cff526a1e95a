#pragma once

#include "core/base/Result.h"
#include "core/base/UniqueFd.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvelle
{

/// What `readFile` reads at most unless its caller says otherwise.
inline constexpr std::size_t kReadFileLimit = 64u << 20;

/// The whole content of a regular file of at most `maxBytes`; absent when it cannot be read, is
/// larger, or is no regular file (a named pipe or device is refused, never waited on).
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes = kReadFileLimit);

/// Follows symbolic links (up to a sane depth) to the file a path finally names,
/// which need not exist yet.
std::filesystem::path resolveSymlinks(const std::filesystem::path& path);

/// How `writeFileAtomic` treats what already stands at the path.
struct AtomicWriteOptions
{
    /// The permission bits of a new file (and of every file when `keepExistingMode` is off).
    mode_t mode = 0600;
    /// An existing file keeps its permission bits.
    bool keepExistingMode = true;
    /// A symbolic link is resolved and the file it names is replaced; off, the link itself is.
    bool followLinks = true;
};

/// The name of a temporary file `writeFileAtomic` writes before it replaces `target`:
/// "." + the target's name + ".tmp-" + six letters or digits (`XXXXXX` here, for mkstemp).
std::string atomicTemporaryPattern(const std::string& target);

/// Whether a file name is one `atomicTemporaryPattern` makes, once mkstemp filled it in.
bool isAtomicTemporaryName(std::string_view name);

/// Creates a temporary file beside `target` (in its folder, named by `atomicTemporaryPattern`),
/// mode 0600, held under an exclusive `flock` for as long as the descriptor is open, so that the
/// start's clean-up leaves it alone until its writer is done with it. `name` gets its path.
Result<UniqueFd> createTemporaryBeside(const std::filesystem::path& target, std::string& name);

/// Replaces the file at `path` with `bytes` atomically: a temporary file in the same folder,
/// fsync, rename. The writer holds an exclusive `flock` on its temporary file from its creation
/// until it has its final name, so a temporary nobody holds is one an ended process left. By default an existing file
/// keeps its permission bits, a new one gets `newFileMode`, and a symbolic link is resolved and the file it names is
/// replaced, never the link itself. On failure the old file is left whole and no temporary file remains.
[[nodiscard]] Result<void>
writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, const AtomicWriteOptions& options);
[[nodiscard]] inline Result<void>
writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t newFileMode = 0600)
{
    return writeFileAtomic(path, bytes, AtomicWriteOptions{.mode = newFileMode});
}

/// Appends `bytes` to the file, creating it with `newFileMode` when missing.
Result<void> appendToFile(const std::filesystem::path& path, std::string_view bytes, mode_t newFileMode = 0600);

/// Creates the folder with its missing parents and sets its mode.
Result<void> ensureDirectory(const std::filesystem::path& path, mode_t mode = 0700);

} // namespace corvelle
