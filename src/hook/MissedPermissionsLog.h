#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvelle::MissedPermissionsLog
{

/// The file's size above which it is cut back to its last lines before a line is added.
inline constexpr std::uintmax_t kTrimAboveBytes = 256000;
/// How many pieces (lines) a trim keeps.
inline constexpr std::size_t kKeptLines = 500;
/// Longest value of one field, in characters; agent-supplied text is cut to it.
inline constexpr std::size_t kFieldLength = 200;

/// "missed-permissions.log" in the data folder.
std::filesystem::path path();

/// Records a permission request that no application answered, for the user to look at:
/// "<ISO time> source=<s> tool=<t> sid=<id>". Control characters in the fields are replaced
/// so that a field can never start a line of its own. Every failure is ignored; the folder is
/// never created.
void append(const std::filesystem::path& file,
            const std::string& source,
            const std::optional<std::string>& tool,
            const std::optional<std::string>& sessionId,
            double unixTime);

/// A field as it is written: valid UTF-8, control characters replaced, at most `kFieldLength`
/// characters.
std::string sanitizeField(const std::string& value);

} // namespace corvelle::MissedPermissionsLog
