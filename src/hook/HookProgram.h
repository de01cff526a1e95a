#pragma once

#include "core/base/Json.h"
#include "core/protocol/CVDecision.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVSuggestion.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle::HookProgram
{

/// How long a request waits for the user's decision.
inline constexpr double kReplyWaitSeconds = 86400;
/// How long a request from `source` waits for its reply when `elapsedSeconds` have passed
/// since the hook started: the agent table's limit for that agent, else the usual wait.
double replyWaitSeconds(std::string_view source, double elapsedSeconds);
/// Events nested deeper than this are not read (the platform's JSON readers stop there too).
inline constexpr std::size_t kMaxNesting = 512;

/// Runs the hook for one agent event: reads standard input, sends one message to the application
/// and, for a permission request, prints the decision. Never throws, never writes to standard
/// error, and always answers exit status 0.
int run(int argc, char** argv) noexcept;

/// The element after the first one equal to `name` (the program path included in the search).
std::optional<std::string> argValue(const std::vector<std::string>& arguments, std::string_view name);

/// The event object read from standard input: the empty object for input that is not a JSON
/// object or is nested too deeply.
Json parseEvent(std::string_view input);

/// The decision line (without the line feed) in the agent's hook-output format. For sources whose
/// event format in the agent table is not Codex's: `permissions` texts pass only when they are JSON-equal to one of
/// `offered` (the suggestions the request carried); `answers` are paired with the questions of `originalInput` into
/// "updatedInput". Absent when the object cannot be written.
std::optional<std::string> decisionOutput(const std::string& source,
                                          CVAgentBehavior behavior,
                                          const std::optional<std::vector<std::string>>& answers,
                                          const Json* originalInput,
                                          const std::optional<std::vector<std::string>>& permissions,
                                          const std::optional<std::vector<CVSuggestion>>& offered);

} // namespace corvelle::HookProgram
