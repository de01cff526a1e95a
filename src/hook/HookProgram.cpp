#include "hook/HookProgram.h"

#include "core/base/Dates.h"
#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVReply.h"
#include "core/protocol/IPCClient.h"
#include "hook/LineBudget.h"
#include "hook/MissedPermissionsLog.h"
#include "hook/TerminalContext.h"
#include "hook/ToolPayload.h"
#include "hook/Transcript.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <map>
#include <unistd.h>

extern char** environ;

namespace corvelle::HookProgram
{
namespace
{

using ToolPayload::oneLine;

constexpr std::size_t kToolOutputLength = 1200;
constexpr std::size_t kStopTextLength = 6000;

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
        m_event = parseEvent(input);
        if (m_source == "codex" && !m_event.contains("hook_event_name")) {
            codexTurnNotice();
            return;
        }
        if (m_source == "gemini")
            gemini();
        else if (m_source == "cursor")
            cursor();
        else if (m_source == "codex")
            codexHook();
        else
            claudeStyle();
    }

private:
    const TerminalContext::Terminal& terminal()
    {
        if (!m_terminal)
            m_terminal = TerminalContext::detectTerminal(m_environment);
        return *m_terminal;
    }

    std::optional<std::map<std::string, std::string>> termMeta()
    {
        const auto& meta = terminal().meta;
        if (meta.empty())
            return std::nullopt;
        return meta;
    }

    // The first key of `keys` present in the event, whatever its value.
    const Json* field(std::initializer_list<const char*> keys) const
    {
        for (const char* key : keys) {
            if (const Json* value = member(&m_event, key))
                return value;
        }
        return nullptr;
    }

    std::optional<std::string> stringField(std::initializer_list<const char*> keys) const
    {
        const Json* value = field(keys);
        if (!value || !value->is_string())
            return std::nullopt;
        return value->get<std::string>();
    }

    std::string eventName(std::initializer_list<const char*> keys) const
    {
        return stringField(keys).value_or("Unknown");
    }

    const Json* toolInputObject() const
    {
        const Json* input = member(&m_event, "tool_input");
        return input && input->is_object() ? input : nullptr;
    }

    static std::optional<std::string> cut(const std::optional<std::string>& text, std::size_t length)
    {
        if (!text)
            return std::nullopt;
        return graphemePrefix(*text, length);
    }

    void claudeStyle()
    {
        const std::string event = eventName({"hook_event_name"});
        enum class Detail
        {
            summary,
            toolOutput,
            message,
            assistantText,
            none,
        };
        static const std::map<std::string, Detail, std::less<>> kEvents = {
            {"PreToolUse", Detail::summary},
            {"PostToolUse", Detail::toolOutput},
            {"PostToolUseFailure", Detail::toolOutput},
            {"Notification", Detail::message},
            {"Stop", Detail::assistantText},
            {"StopFailure", Detail::assistantText},
            {"SessionStart", Detail::none},
            {"UserPromptSubmit", Detail::none},
            {"SessionEnd", Detail::none},
            {"SubagentStart", Detail::none},
            {"SubagentStop", Detail::none},
            {"PreCompact", Detail::none},
        };
        const bool isRequest = event == "PermissionRequest";
        const auto known = kEvents.find(event);
        if (!isRequest && known == kEvents.end())
            return;
        if (event == "Notification" && stringMember(&m_event, "notification_type") == "idle_prompt")
            return;

        const auto tool = stringMember(&m_event, "tool_name");
        const Json* toolInput = toolInputObject();
        const auto cwd = stringMember(&m_event, "cwd");
        const auto sessionId = stringMember(&m_event, "session_id");
        const auto transcript = Transcript::open(stringMember(&m_event, "transcript_path"));

        CVInbound message =
            CVInbound::make(isRequest ? CVMessageType::request : CVMessageType::notify, m_source, event);
        message.title = oneLine(userText(transcript, true));
        message.userMessage = oneLine(userText(transcript, false));
        message.cwd = cwd;
        message.sessionId = sessionId;
        message.terminal = terminal().name;
        message.tty = TerminalContext::ttyName();
        message.termMeta = termMeta();
        message.model = lastAssistantModel(transcript);

        if (isRequest) {
            message.tool = tool;
            message.detail = ToolPayload::summarize(toolInput);
            message.commandDescription = stringMember(toolInput, "description");
            message.plan = stringMember(toolInput, "plan");
            message.diffOld = stringMember(toolInput, "old_string");
            message.diffNew = stringMember(toolInput, "new_string");
            if (!message.diffNew && tool == "Write")
                message.diffNew = stringMember(toolInput, "content");
            message.imagePath = ToolPayload::imagePath(toolInput);
            message.questions = ToolPayload::parseQuestions(toolInput);
            message.suggestions = ToolPayload::parseSuggestions(m_event);
            const auto git = TerminalContext::gitInfo(cwd);
            message.gitBranch = git.branch;
            message.gitDirty = git.dirty;
            answerClaudeStyle(message, toolInput, tool, sessionId);
            return;
        }

        if (event == "PreToolUse" || event == "PostToolUse")
            message.tool = tool;
        // The transcript does not hold the prompt being submitted yet: its last user text is the
        // one before. The event itself carries the new prompt.
        if (event == "UserPromptSubmit") {
            if (auto prompt = oneLine(stringMember(&m_event, "prompt")))
                message.userMessage = std::move(prompt);
        }
        switch (known->second) {
        case Detail::summary:
            message.detail = ToolPayload::summarize(toolInput);
            break;
        case Detail::toolOutput:
            message.detail = cut(ToolPayload::toolOutput(m_event), kToolOutputLength);
            break;
        case Detail::message:
            message.detail = stringMember(&m_event, "message");
            break;
        case Detail::assistantText:
            message.detail = cut(lastAssistantText(transcript), kStopTextLength);
            break;
        case Detail::none:
            break;
        }
        if (event == "SessionStart" || event == "UserPromptSubmit" || event == "Stop") {
            const auto git = TerminalContext::gitInfo(cwd);
            message.gitBranch = git.branch;
            message.gitDirty = git.dirty;
        }
        if (event == "Stop") {
            const auto [tokensIn, tokensOut] = latestUsage(transcript);
            message.tokensIn = tokensIn;
            message.tokensOut = tokensOut;
            message.contextTokens = latestContext(transcript);
            message.diffStat = TerminalContext::diffStat(cwd);
        }
        if (tool == "TodoWrite")
            message.todos = ToolPayload::parseTodos(toolInput);
        send(message);
    }

    void answerClaudeStyle(CVInbound& message,
                           const Json* toolInput,
                           const std::optional<std::string>& tool,
                           const std::optional<std::string>& sessionId)
    {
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

    void codexHook()
    {
        const std::string event = eventName({"hook_event_name"});
        const bool isRequest = event == "PermissionRequest";
        static const std::array<std::string_view, 4> kPlainEvents = {
            "SessionStart", "UserPromptSubmit", "SessionEnd", "SubagentStop"};
        const bool plain = std::find(kPlainEvents.begin(), kPlainEvents.end(), event) != kPlainEvents.end();
        if (!isRequest && !plain && event != "PreToolUse" && event != "PostToolUse" && event != "Stop")
            return;

        const Json* rawInput = member(&m_event, "tool_input");
        std::optional<std::string> baseDetail;
        if (rawInput && rawInput->is_string())
            baseDetail = rawInput->get<std::string>();
        else if (rawInput && rawInput->is_object())
            baseDetail = ToolPayload::summarize(rawInput);
        const auto prompt = oneLine(stringMember(&m_event, "prompt"));

        CVInbound message = CVInbound::make(isRequest ? CVMessageType::request : CVMessageType::notify, "codex", event);
        message.title = prompt;
        message.userMessage = prompt;
        message.terminal = stringMember(&m_event, "terminal_app");
        if (!message.terminal)
            message.terminal = terminal().name;
        if (auto tty = stringMember(&m_event, "terminal_tty")) {
            std::string bare;
            std::string_view rest = *tty;
            for (auto at = rest.find("/dev/"); at != std::string_view::npos; at = rest.find("/dev/")) {
                bare.append(rest.substr(0, at));
                rest.remove_prefix(at + 5);
            }
            bare.append(rest);
            message.tty = std::move(bare);
        } else {
            message.tty = TerminalContext::ttyName();
        }
        message.termMeta = termMeta();
        message.model = stringMember(&m_event, "model");
        message.cwd = stringMember(&m_event, "cwd");
        message.sessionId = stringMember(&m_event, "session_id");

        if (isRequest || event == "PreToolUse") {
            message.tool = stringMember(&m_event, "tool_name");
            message.detail = baseDetail;
        } else if (event == "PostToolUse") {
            message.tool = stringMember(&m_event, "tool_name");
            message.detail = cut(ToolPayload::toolOutput(m_event), kToolOutputLength);
        } else if (event == "Stop") {
            message.detail = oneLine(stringMember(&m_event, "last_assistant_message"));
        }
        if (!isRequest) {
            send(message);
            return;
        }
        message.commandDescription =
            stringMember(rawInput && rawInput->is_object() ? rawInput : nullptr, "description");
        const auto reply = send(message);
        if (!reply)
            return;
        const auto behavior = agentBehavior(reply->decision);
        if (behavior != CVAgentBehavior::ask)
            emitDecision(behavior, std::nullopt, nullptr, std::nullopt, std::nullopt);
    }

    void codexTurnNotice()
    {
        Json notice = Json::object();
        if (m_arguments.size() > 0) {
            auto parsed = parseEvent(m_arguments.back());
            notice = std::move(parsed);
        }
        CVInbound message = CVInbound::make(
            CVMessageType::notify, "codex", stringMember(&notice, "type").value_or("agent-turn-complete"));
        message.title = "Codex is waiting";
        message.detail = stringMember(&notice, "last-assistant-message");
        message.cwd = stringMember(&notice, "cwd");
        // Codex names the thread "thread-id" and sends no "session-id"; without it every notice
        // would land in one session.
        message.sessionId = stringMember(&notice, "session-id");
        if (!message.sessionId)
            message.sessionId = stringMember(&notice, "thread-id");
        if (!message.sessionId)
            message.sessionId = "codex";
        message.terminal = terminal().name;
        send(message);
    }

    void gemini()
    {
        static const std::map<std::string, std::string, std::less<>> kEvents = {
            {"BeforeAgent", "UserPromptSubmit"},
            {"AfterAgent", "Stop"},
            {"SessionStart", "SessionStart"},
            {"SessionEnd", "SessionEnd"},
            {"Notification", "Notification"},
        };
        const auto known = kEvents.find(eventName({"hook_event_name", "hookEventName"}));
        if (known == kEvents.end())
            return;
        CVInbound message = CVInbound::make(CVMessageType::notify, "gemini", known->second);
        const auto prompt = oneLine(stringField({"prompt"}));
        message.title = prompt;
        message.userMessage = prompt;
        message.detail = stringField({"message"});
        if (!message.detail)
            message.detail = oneLine(stringField({"prompt_response", "promptResponse"}));
        message.cwd = stringField({"cwd"});
        message.sessionId = stringField({"session_id", "sessionID"});
        message.terminal = terminal().name;
        send(message);
    }

    void cursor()
    {
        const std::string event = eventName({"hook_event_name", "hookEventName"});
        CVInbound message = CVInbound::make(CVMessageType::notify, "cursor", "");
        if (event == "beforeSubmitPrompt") {
            message.event = "UserPromptSubmit";
        } else if (event == "beforeShellExecution") {
            message.event = "PreToolUse";
            message.tool = "Shell";
            message.detail = stringField({"command"});
        } else if (event == "afterFileEdit") {
            message.event = "PostToolUse";
            message.tool = "Edit";
            message.detail = stringField({"file_path", "filePath"});
        } else if (event == "stop") {
            message.event = "Stop";
        } else {
            return;
        }
        message.userMessage = oneLine(stringField({"prompt"}));
        message.cwd = stringField({"cwd"});
        if (!message.cwd) {
            const Json* roots = field({"workspace_roots", "workspaceRoots"});
            const bool allStrings =
                roots && roots->is_array()
                && std::all_of(roots->begin(), roots->end(), [](const Json& root) { return root.is_string(); });
            if (allStrings && !roots->empty())
                message.cwd = roots->front().get<std::string>();
        }
        message.sessionId = stringField({"conversation_id", "conversationId"});
        message.terminal = terminal().name;
        send(message);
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
        return m_source == "qwen" && elapsedSeconds() >= kQwenReplyWaitSeconds;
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
    Json m_event = Json::object();
    std::optional<TerminalContext::Terminal> m_terminal;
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
    auto parsed = parseJson(input);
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
    const bool codex = source == "codex";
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
    if (source != "qwen")
        return kReplyWaitSeconds;
    // Never zero or less: the client reads that as no limit at all.
    return std::max(kQwenReplyWaitSeconds - elapsedSeconds, 0.001);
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
