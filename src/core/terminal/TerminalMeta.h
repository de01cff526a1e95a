#pragma once

#include <map>
#include <string>

namespace corvelle::TerminalMeta
{

/// A terminal session's identifiers, as terminal detection records them (TMUX, TMUX_PANE, …).
using Meta = std::map<std::string, std::string>;

/// The value under `key`, or null when the session has none.
const std::string* value(const Meta& meta, const char* key);

/// The server socket out of TMUX, which holds "socket,server pid,session": its first non-empty
/// piece.
std::string tmuxSocket(const std::string& tmux);

} // namespace corvelle::TerminalMeta
