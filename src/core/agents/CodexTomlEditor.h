#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

/// The editor of Codex's "config.toml", edited as text so the user's layout and comments stay:
/// it switches the hooks feature on and drops notify commands of earlier installs.
class CodexTomlEditor
{
public:
    /// Drops the notify keys of earlier installs: a "notify" key whose value (not its comment)
    /// names the marker, with every line of that value.
    static std::string withoutOurNotify(std::string_view text);
    /// The text with `hooks = true` in its "[features]" table. Absent when the table is written
    /// in a form these line rules cannot edit safely (a spaced or quoted header, dotted keys, an
    /// inline table): adding a second table there would break the file. Lines inside
    /// multi-line strings and values are never taken for keys or headers.
    static std::optional<std::string> featureEnabled(std::string_view text);
    /// Whether the "[features]" table switches hooks on.
    static bool hooksEnabled(std::string_view text);
    /// Whether an edit did exactly what was meant: the new text parses, the hooks feature is on
    /// after connecting, and apart from that switch and notify commands of ours every key and
    /// value is as it was.
    static bool editIsSound(const std::optional<std::string>& before, std::string_view after, bool connecting);
};

} // namespace corvelle
