/*
 * Appends one line per unanswered permission request to a log file, after cutting the file back to
 * its last lines once it grows past `kTrimAboveBytes`. `append` builds the line from fields passed
 * through `sanitizeField`, calls `trimIfLarge`, then opens the file for appending. It writes the
 * whole file only when it does not yet exist, and it drops every failure silently.
 */
#include "hook/MissedPermissionsLog.h"

#include "core/base/Dates.h"
#include "core/base/FileIO.h"
#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVPaths.h"

#include <utf8proc.h>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace corvelle::MissedPermissionsLog
{
namespace
{

// Writes until every byte is out and retries after a signal interrupts the write. A failed or
// zero-byte write gives false, which `append` ignores.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A failed size query, a file of at most `kTrimAboveBytes` bytes, an unreadable file or content
// that is not valid UTF-8 all leave the file untouched.
void trimIfLarge(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size <= kTrimAboveBytes)
        return;
    const auto content = readFile(file);
    if (!content || !isValidUtf8(*content))
        return;
    // Split at every line feed, the last 500 pieces are kept: the text after the 500th line feed
    // from the end (a final line feed leaves an empty last piece).
    std::size_t from = 0;
    std::size_t found = 0;
    // Each pass looks for the line feed before `end`. `end > 0` ends the search once it reaches
    // the start of the file, so a file with fewer feeds leaves `found` short.
    for (std::size_t end = content->size(); found < kKeptLines && end > 0; ++found) {
        const auto at = content->rfind('\n', end - 1);
        if (at == std::string::npos)
            break;
        from = at + 1;
        end = at;
    }
    if (found < kKeptLines)
        return; // 500 pieces or fewer: nothing to cut
    (void)writeFileAtomic(file, std::string_view(*content).substr(from), 0600);
}

} // namespace

std::filesystem::path path()
{
    return CVPaths::data() / "missed-permissions.log";
}

// Walks the repaired text one code point at a time. A step that does not decode takes a single
// byte, so the loop always advances. The cut to `kFieldLength` characters comes after control
// characters become '?'.
std::string sanitizeField(const std::string& value)
{
    const std::string text = repairUtf8(value);
    std::string clean;
    clean.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
        auto length = utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        if (length <= 0)
            length = 1;
        if (isControlCharacter(static_cast<char32_t>(cp)))
            clean += '?';
        else
            clean.append(text, pos, static_cast<std::size_t>(length));
        pos += static_cast<std::size_t>(length);
    }
    return graphemePrefix(clean, kFieldLength);
}

void append(const std::filesystem::path& file,
            const std::string& source,
            const std::optional<std::string>& tool,
            const std::optional<std::string>& sessionId,
            double unixTime)
{
    // A missing tool or session id is written as '?'.
    const std::string line = formatIso8601(unixTime) + " source=" + sanitizeField(source)
                             + " tool=" + (tool ? sanitizeField(*tool) : "?")
                             + " sid=" + (sessionId ? sanitizeField(*sessionId) : "?") + "\n";
    trimIfLarge(file);
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO with no reader. O_APPEND puts
    // each write at the current end of the file.
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        // Only a missing file is created, with mode 0600. Any other open failure drops the line.
        if (errno == ENOENT)
            (void)writeFileAtomic(file, line, 0600);
        return;
    }
    (void)writeAll(fd.get(), line);
}

} // namespace corvelle::MissedPermissionsLog
