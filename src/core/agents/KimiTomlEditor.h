#pragma once

#include "core/agents/AgentSpec.h"
#include "core/agents/HookEditing.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// The editor of Kimi Code's "config.toml": one managed "[[hooks]]" block per event, appended
/// as text under the TOML marker and removed by it.
class KimiTomlEditor
{
public:
    static std::string
    installed(std::string_view text, const std::vector<AgentSpec::HookEvent>& events, const std::string& command);
    /// Removes each managed block: its marker, its own "[[hooks]]" table and every other line
    /// up to the blank line that ends it. Only another table header or marker ends a block
    /// early. Lines inside multi-line strings are text, never a marker or a key.
    static std::string uninstalled(std::string_view text);
    static HookEditing::ReadBack
    readBack(std::string_view text, const std::vector<AgentSpec::HookEvent>& events, const std::string& command);
    /// Whether an edit did exactly what was meant: the new text parses, holds one entry per
    /// event after connecting, and apart from the hook entries of ours every key and value is
    /// as it was.
    static bool editIsSound(const std::optional<std::string>& before,
                            std::string_view after,
                            bool connecting,
                            const std::vector<AgentSpec::HookEvent>& events,
                            const std::string& command);
};

} // namespace corvelle
