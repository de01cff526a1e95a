#include "hook/HookProgram.h"

#include "core/agents/Agents.h"
#include "core/base/Dates.h"
#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVReply.h"
#include "core/protocol/IPCClient.h"
#include "hook/EventMapping.h"
#include "hook/LineBudget.h"
#include "hook/MissedPermissionsLog.h"
#include "hook/TerminalContext.h"
#include "hook/ToolPayload.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <unistd.h>

extern char** environ;

namespace corvelle::HookProgram
{
namespace
{

/// What one run knows about its surroundings.
class Run
{
public:
    Run(std::vector<std::string> arguments, std::map<std::string, std::string> environment)
        : m_arguments(std::move(arguments))
        , m_environment(std::move(environment))
        , m_source(argValue(m_arguments, "--source").value_or("claude"))
    {
    }

    using Clock = std::chrono::steady_clock;

    void execute(std::string_view input)
    {
        const Json event = parseEvent(input);
        const auto family = EventMapping::family(m_source, event);
        // Codex's older notify call passes its JSON as the last argument instead.
        const Json notice = family == EventMapping::Family::codexTurnNotice && !m_arguments.empty()
                                ? parseEvent(m_arguments.back())
                                : Json::object();
        const Json& read = family == EventMapping::Family::codexTurnNotice ? notice : event;
        const auto needs = EventMapping::needs(family, read);
        if (!needs)
            return;
        auto message = EventMapping::message(family, m_source, read, surroundings(*needs, read));
        if (!message)
            return;
        if (message->type != CVMessageType::request) {
            send(*message);
            return;
        }
        if (family == EventMapping::Family::codexHook)
            answerCodex(*message);
        else
            answerClaudeStyle(*message, read);
    }

private:
    EventMapping::Surroundings surroundings(const EventMapping::Needs& needs, const Json& event) const
    {
        EventMapping::Surroundings around;
        if (needs.transcript)
            around.transcript = Transcript::open(stringMember(&event, "transcript_path"));
        around.terminal = TerminalContext::detectTerminal(m_environment);
        if (needs.tty)
            around.tty = TerminalContext::ttyName();
        const auto cwd = stringMember(&event, "cwd");
        if (needs.git)
            around.git = TerminalContext::gitInfo(cwd);
        if (needs.diffStat)
            around.diffStat = TerminalContext::diffStat(cwd);
        return around;
    }

    void answerClaudeStyle(CVInbound& message, const Json& event)
    {
        const Json* input = member(&event, "tool_input");
        const Json* toolInput = input && input->is_object() ? input : nullptr;
        const auto tool = message.tool;
        const auto sessionId = message.sessionId;
        const auto offered = message.suggestions;
        const auto reply = send(message);
        if (!reply) {
            // Only a hook that talks to the user's own application keeps this log; tests and
            // remote set-ups point CORVELLE_SOCKET elsewhere. A wait that ran out was seen by
            // the application: the agent asks in its own terminal now, and nothing was missed.
            if (m_environment.find("CORVELLE_SOCKET") == m_environment.end() && !waitRanOut())
                MissedPermissionsLog::append(MissedPermissionsLog::path(), m_source, tool, sessionId, nowUnix());
            return;
        }
        const auto behavior = agentBehavior(reply->decision);
        if (behavior == CVAgentBehavior::ask)
            return;
        if (behavior == CVAgentBehavior::deny)
            emitDecision(behavior, std::nullopt, nullptr, std::nullopt, offered);
        else
            emitDecision(behavior, reply->answers, toolInput, reply->permissions, offered);
    }

    void answerCodex(CVInbound& message)
    {
        const auto reply = send(message);
        if (!reply)
            return;
        const auto behavior = agentBehavior(reply->decision);
        if (behavior != CVAgentBehavior::ask)
            emitDecision(behavior, std::nullopt, nullptr, std::nullopt, std::nullopt);
    }

    std::optional<CVReply> send(CVInbound& message)
    {
        LineBudget::fitLineLimit(message);
        return IPCClient::send(message, std::nullopt, replyWaitSeconds(m_source, elapsedSeconds()));
    }

    double elapsedSeconds() const
    {
        return std::chrono::duration<double>(Clock::now() - m_started).count();
    }

    bool waitRanOut() const
    {
        const AgentSpec* agent = Agents::find(m_source);
        return agent && agent->replyWaitSeconds && elapsedSeconds() >= *agent->replyWaitSeconds;
    }

    void emitDecision(CVAgentBehavior behavior,
                      const std::optional<std::vector<std::string>>& answers,
                      const Json* originalInput,
                      const std::optional<std::vector<std::string>>& permissions,
                      const std::optional<std::vector<CVSuggestion>>& offered)
    {
        const auto line = decisionOutput(m_source, behavior, answers, originalInput, permissions, offered);
        if (!line)
            return;
        const std::string text = *line + "\n";
        std::string_view bytes = text;
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    Clock::time_point m_started = Clock::now();
    std::vector<std::string> m_arguments;
    std::map<std::string, std::string> m_environment;
    std::string m_source;
};

// Nesting depth of JSON text, counted without parsing it.
std::size_t nestingDepth(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The value of the "\uXXXX" escape at `at`, or -1 when there is none.
int escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// JSON text with every escaped surrogate that is not half of a pair written as "\ufffd". A
// JavaScript string can hold half a pair (a text cut between the two), and JSON.stringify writes
// it as a lone "\ud83d", which the parser refuses.
std::string withPairedSurrogates(std::string text)
{
    if (text.find("\\u") == std::string::npos)
        return text;
    std::string out;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            inString = !inString;
            continue;
        }
        if (!inString || c != '\\')
            continue;
        const int unit = escapedUnit(text, at);
        if (unit < 0) {
            ++at; // the escaped character
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = escapedUnit(text, at + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                at += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.append(text, copied, at - copied);
            out += "\\ufffd";
            copied = at + 6;
        }
        at += 5;
    }
    if (copied == 0)
        return text;
    out.append(text, copied, std::string::npos);
    return out;
}

std::string readStandardInput()
{
    // An agent always pipes its event in; a terminal on standard input means a person started
    // the hook by hand, and waiting for them would hang.
    if (::isatty(STDIN_FILENO))
        return {};
    std::string input;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return input;
        input.append(buffer, static_cast<std::size_t>(n));
    }
}

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

// A child (git) must not inherit a closed standard descriptor, and our own pipes must not land on one.
void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        UniqueFd opened(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
        if (opened.get() == fd)
            opened.release(); // it landed on the missing descriptor: that one stays open
        else if (opened.valid())
            ::dup2(opened.get(), fd);
    }
}

} // namespace

std::optional<std::string> argValue(const std::vector<std::string>& arguments, std::string_view name)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == name)
            return i + 1 < arguments.size() ? std::optional<std::string>(arguments[i + 1]) : std::nullopt;
    }
    return std::nullopt;
}

Json parseEvent(std::string_view input)
{
    if (nestingDepth(input) > kMaxNesting)
        return Json::object();
    // Bytes that are not UTF-8 and halves of surrogate pairs do not void an event: each reads as
    // U+FFFD, and the user still sees the request.
    const std::string repaired = withPairedSurrogates(isValidUtf8(input) ? std::string(input) : repairUtf8(input));
    auto parsed = parseJson(repaired);
    if (!parsed || !parsed->is_object())
        return Json::object();
    return std::move(*parsed);
}

std::optional<std::string> decisionOutput(const std::string& source,
                                          CVAgentBehavior behavior,
                                          const std::optional<std::vector<std::string>>& answers,
                                          const Json* originalInput,
                                          const std::optional<std::vector<std::string>>& permissions,
                                          const std::optional<std::vector<CVSuggestion>>& offered)
{
    const AgentSpec* agent = Agents::find(source);
    const bool codex = agent && agent->eventFormat == AgentSpec::EventFormat::codex;
    Json decision = Json::object();
    decision["behavior"] = std::string(rawValue(behavior));
    if (!codex && permissions) {
        // The reply comes from a socket peer: only pass on what this request itself offered.
        std::vector<Json> offeredValues;
        for (const auto& suggestion : offered.value_or(std::vector<CVSuggestion>{})) {
            if (auto value = parseJson(suggestion.json))
                offeredValues.push_back(std::move(*value));
        }
        Json updated = Json::array();
        for (const auto& text : *permissions) {
            auto value = parseJson(text);
            if (!value || !(value->is_object() || value->is_array()))
                continue;
            if (std::find(offeredValues.begin(), offeredValues.end(), *value) == offeredValues.end())
                continue;
            updated.push_back(std::move(*value));
        }
        decision["updatedPermissions"] = std::move(updated);
    }
    if (!codex && answers && originalInput && originalInput->is_object()) {
        std::vector<std::string> questionTexts;
        const Json* questions = member(originalInput, "questions");
        if (ToolPayload::isArrayOfObjects(questions)) {
            for (const auto& question : *questions)
                questionTexts.push_back(stringMember(&question, "question").value_or(""));
        }
        Json paired = Json::object();
        for (std::size_t i = 0; i < answers->size() && i < questionTexts.size(); ++i)
            paired[questionTexts[i]] = (*answers)[i];
        Json updatedInput = *originalInput;
        updatedInput["answers"] = std::move(paired);
        decision["updatedInput"] = std::move(updatedInput);
    }
    Json inner = Json::object();
    inner["hookEventName"] = "PermissionRequest";
    inner["decision"] = std::move(decision);
    Json output = Json::object();
    if (codex)
        output["continue"] = true;
    output["hookSpecificOutput"] = std::move(inner);
    return dumpJsonEscapingSlashes(output);
}

double replyWaitSeconds(std::string_view source, double elapsedSeconds)
{
    const AgentSpec* agent = Agents::find(source);
    if (!agent || !agent->replyWaitSeconds)
        return kReplyWaitSeconds;
    // Never zero or less: the client reads that as no limit at all.
    return std::max(*agent->replyWaitSeconds - elapsedSeconds, 0.001);
}

int run(int argc, char** argv) noexcept
{
    try {
        // Agents read our standard error as a failure or show it to the user: stay silent.
        setLogSink([](const std::string&) {});
        std::signal(SIGPIPE, SIG_IGN);
        openStandardDescriptors();
        std::vector<std::string> arguments;
        for (int i = 0; i < argc; ++i)
            arguments.emplace_back(argv[i] ? argv[i] : "");
        Run hook(std::move(arguments), processEnvironment());
        hook.execute(readStandardInput());
    } catch (...) {
        // Whatever failed, the agent must go on: it asks in its own terminal.
    }
    return 0;
}

} // namespace corvelle::HookProgram
