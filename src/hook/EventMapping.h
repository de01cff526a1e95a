#pragma once

#include "core/base/Json.h"
#include "core/protocol/CVInbound.h"
#include "hook/TerminalContext.h"
#include "hook/Transcript.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle::EventMapping
{

/// How an agent's event reaches the hook, which decides how it is read.
enum class Family
{
    /// Claude Code's hook keys on standard input: every agent whose row in the agent table says so,
    /// and every source the table does not know.
    claudeStyle,
    /// Codex's hook keys on standard input.
    codexHook,
    /// Codex's older notify call: a JSON object in the last argument.
    codexTurnNotice,
    gemini,
    cursor,
};

/// The family of an event from `source`, by the source's event format in the agent table; `event`
/// is what standard input held.
Family family(std::string_view source, const Json& event);

/// Which facts of the machine around the hook a message uses. Each costs a file read or a child
/// process, so the run gathers only these; the terminal's name and identifiers are read for every
/// message sent.
struct Needs
{
    bool transcript = false;
    bool tty = false;
    bool git = false;
    bool diffStat = false;
};

/// What the machine around the hook adds to a message; empty where it was not gathered.
struct Surroundings
{
    std::optional<Transcript> transcript;
    TerminalContext::Terminal terminal;
    std::optional<std::string> tty;
    TerminalContext::GitState git;
    std::optional<std::vector<std::int64_t>> diffStat;
};

/// What the message for `event` of `family` reads from its surroundings; absent when the event
/// is not sent at all.
std::optional<Needs> needs(Family family, const Json& event);

/// The message for `event` of `family` from `source`, absent when the event is not sent. A pure
/// function of its arguments: the same event and surroundings always give the same message.
/// For the Codex turn notice, `event` is the object of the last argument.
std::optional<CVInbound>
message(Family family, const std::string& source, const Json& event, const Surroundings& around);

} // namespace corvelle::EventMapping
