/*
 * Maps the JSON that agents' hooks send into CVInbound messages, one decoder per event family.
 * family picks the decoder from the agent's event format, and a source that Agents does not know
 * is decoded Claude-style. needs tells which Surroundings are worth gathering for an event, and
 * message builds the message from the event and those Surroundings. Both return absent for an
 * event that is not forwarded, and for each family they consult the same event tables, so they
 * agree on which events are dropped.
 */
#include "hook/EventMapping.h"

#include "core/agents/Agents.h"
#include "core/base/Text.h"
#include "hook/ToolPayload.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <map>

namespace corvelle::EventMapping
{
namespace
{

using ToolPayload::oneLine;

// Lengths handed to graphemePrefix: a tool's output is held to 1200, and a turn's closing text to
// 6000.
constexpr std::size_t kToolOutputLength = 1200;
constexpr std::size_t kStopTextLength = 6000;

// The first key of `keys` present in the event, whatever its value.
const Json* field(const Json& event, std::initializer_list<const char*> keys)
{
    // The first key that is present wins even when its value is the wrong type. For
    // {"hook_event_name": 5, "hookEventName": "Stop"} the result is 5, so stringField gives absent
    // and the alias is never tried.
    for (const char* key : keys) {
        if (const Json* value = member(&event, key))
            return value;
    }
    return nullptr;
}

std::optional<std::string> stringField(const Json& event, std::initializer_list<const char*> keys)
{
    const Json* value = field(event, keys);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::string eventName(const Json& event, std::initializer_list<const char*> keys)
{
    // "Unknown" is in none of the event tables, so an event without a readable name is dropped by
    // every family except Codex turn notices.
    return stringField(event, keys).value_or("Unknown");
}

std::optional<std::string> cut(const std::optional<std::string>& text, std::size_t length)
{
    // Absent stays absent, so a field with no value is left unset rather than made empty.
    if (!text)
        return std::nullopt;
    return graphemePrefix(*text, length);
}

std::optional<std::map<std::string, std::string>> termMeta(const Surroundings& around)
{
    // An empty map is sent as absent rather than as an empty object.
    if (around.terminal.meta.empty())
        return std::nullopt;
    return around.terminal.meta;
}

// Claude-style ------------------------------------------------------------------------------

enum class ClaudeDetail
{
    // Each value is the detail field's source: a summary of tool_input, the answers or the tool's
    // output, the event's message, the turn's closing text, or nothing.
    summary,
    toolOutput,
    message,
    assistantText,
    none,
};

// The notify events sent, with the detail each carries. "PermissionRequest" is the request.
const std::map<std::string, ClaudeDetail, std::less<>>& claudeEvents()
{
    // claude's switch dereferences its lookup here without a check. That holds because claudeSent
    // admits only these names plus PermissionRequest, and requests return before the switch. A
    // name admitted by claudeSent must also be a key here.
    static const std::map<std::string, ClaudeDetail, std::less<>> kEvents = {
        {"PreToolUse", ClaudeDetail::summary},
        {"PostToolUse", ClaudeDetail::toolOutput},
        {"PostToolUseFailure", ClaudeDetail::toolOutput},
        {"Notification", ClaudeDetail::message},
        {"Stop", ClaudeDetail::assistantText},
        {"StopFailure", ClaudeDetail::assistantText},
        {"SessionStart", ClaudeDetail::none},
        {"UserPromptSubmit", ClaudeDetail::none},
        {"SessionEnd", ClaudeDetail::none},
        {"SubagentStart", ClaudeDetail::none},
        {"SubagentStop", ClaudeDetail::none},
        {"PreCompact", ClaudeDetail::none},
    };
    return kEvents;
}

bool claudeSent(const Json& event, const std::string& name)
{
    if (name != "PermissionRequest" && claudeEvents().find(name) == claudeEvents().end())
        return false;
    // An idle-prompt Notification is dropped, while other Notifications pass.
    return !(name == "Notification" && stringMember(&event, "notification_type") == "idle_prompt");
}

std::optional<Needs> claudeNeeds(const Json& event)
{
    const std::string name = eventName(event, {"hook_event_name"});
    if (!claudeSent(event, name))
        return std::nullopt;
    Needs needs;
    needs.transcript = true;
    needs.tty = true;
    // git is gathered for exactly the events whose messages carry gitBranch and gitDirty, and
    // diffStat only for Stop, the one event that reads it.
    needs.git = name == "PermissionRequest" || name == "SessionStart" || name == "UserPromptSubmit" || name == "Stop";
    needs.diffStat = name == "Stop";
    return needs;
}

const Json* toolInputObject(const Json& event)
{
    const Json* input = member(&event, "tool_input");
    return input && input->is_object() ? input : nullptr;
}

std::optional<CVInbound> claude(const std::string& source, const Json& event, const Surroundings& around)
{
    const std::string name = eventName(event, {"hook_event_name"});
    if (!claudeSent(event, name))
        return std::nullopt;
    // Only PermissionRequest becomes a request; every other admitted event is a notify.
    const bool isRequest = name == "PermissionRequest";
    const auto tool = stringMember(&event, "tool_name");
    const Json* toolInput = toolInputObject(event);
    const auto& transcript = around.transcript;

    CVInbound message = CVInbound::make(isRequest ? CVMessageType::request : CVMessageType::notify, source, name);
    message.title = oneLine(userText(transcript, true));
    message.userMessage = oneLine(userText(transcript, false));
    message.cwd = stringMember(&event, "cwd");
    message.sessionId = stringMember(&event, "session_id");
    message.terminal = around.terminal.name;
    message.tty = around.tty;
    message.termMeta = termMeta(around);
    message.model = lastAssistantModel(transcript);

    if (isRequest) {
        message.tool = tool;
        message.detail = ToolPayload::summarize(toolInput);
        message.commandDescription = stringMember(toolInput, "description");
        message.plan = stringMember(toolInput, "plan");
        message.diffOld = stringMember(toolInput, "old_string");
        message.diffNew = stringMember(toolInput, "new_string");
        // Write carries the whole new file as content; it becomes diffNew with no diffOld.
        if (!message.diffNew && tool == "Write")
            message.diffNew = stringMember(toolInput, "content");
        message.imagePath = ToolPayload::imagePath(toolInput);
        message.questions = ToolPayload::parseQuestions(toolInput);
        message.suggestions = ToolPayload::parseSuggestions(event);
        message.gitBranch = around.git.branch;
        message.gitDirty = around.git.dirty;
        return message;
    }

    if (name == "PreToolUse" || name == "PostToolUse")
        message.tool = tool;
    // The transcript does not hold the prompt being submitted yet: its last user text is the
    // one before. The event itself carries the new prompt.
    if (name == "UserPromptSubmit") {
        if (auto prompt = oneLine(stringMember(&event, "prompt")))
            message.userMessage = std::move(prompt);
    }
    switch (claudeEvents().find(name)->second) {
    case ClaudeDetail::summary:
        message.detail = ToolPayload::summarize(toolInput);
        break;
    case ClaudeDetail::toolOutput: {
        // A question's outcome is what the user answered: the answers are in the input the tool
        // ran with, else in its response.
        const Json* answers = member(toolInput, "answers");
        // For example, answers in tool_input that are not an object are ignored, and
        // tool_response.answers is tried instead; if neither is an object, the tool's output is
        // the detail.
        if (!answers || !answers->is_object())
            answers = member(member(&event, "tool_response"), "answers");
        auto answered =
            answers && answers->is_object() ? ToolPayload::answeredQuestions(toolInput, answers) : std::nullopt;
        message.detail = cut(answered ? answered : ToolPayload::toolOutput(event), kToolOutputLength);
        break;
    }
    case ClaudeDetail::message:
        message.detail = stringMember(&event, "message");
        break;
    case ClaudeDetail::assistantText: {
        // Claude Code hands over the turn's closing text itself; the transcript, which the agent
        // may not have finished writing when the hook runs, is for agents that do not.
        auto text = stringMember(&event, "last_assistant_message");
        if (!text)
            text = lastAssistantText(transcript);
        message.detail = cut(text, kStopTextLength);
        break;
    }
    case ClaudeDetail::none:
        break;
    }
    // These notify events carry the git state, as PermissionRequest does above.
    if (name == "SessionStart" || name == "UserPromptSubmit" || name == "Stop") {
        message.gitBranch = around.git.branch;
        message.gitDirty = around.git.dirty;
    }
    if (name == "Stop") {
        // Stop alone carries token counts, context size and the diff stat that claudeNeeds asked
        // for.
        const auto [tokensIn, tokensOut] = latestUsage(transcript);
        message.tokensIn = tokensIn;
        message.tokensOut = tokensOut;
        message.contextTokens = latestContext(transcript);
        message.diffStat = around.diffStat;
    }
    if (tool == "TodoWrite")
        message.todos = ToolPayload::parseTodos(toolInput);
    return message;
}

// Codex hooks -------------------------------------------------------------------------------

bool codexSent(const std::string& name)
{
    // Any other hook name, Notification included, is dropped for Codex hooks.
    static const std::array<std::string_view, 8> kEvents = {"PermissionRequest",
                                                            "PreToolUse",
                                                            "PostToolUse",
                                                            "Stop",
                                                            "SessionStart",
                                                            "UserPromptSubmit",
                                                            "SessionEnd",
                                                            "SubagentStop"};
    return std::find(kEvents.begin(), kEvents.end(), name) != kEvents.end();
}

std::optional<Needs> codexNeeds(const Json& event)
{
    if (!codexSent(eventName(event, {"hook_event_name"})))
        return std::nullopt;
    Needs needs;
    // The tty is gathered only when the event does not name its own terminal device.
    needs.tty = !stringMember(&event, "terminal_tty");
    return needs;
}

std::optional<CVInbound> codex(const std::string& source, const Json& event, const Surroundings& around)
{
    const std::string name = eventName(event, {"hook_event_name"});
    if (!codexSent(name))
        return std::nullopt;
    const bool isRequest = name == "PermissionRequest";

    const Json* rawInput = member(&event, "tool_input");
    std::optional<std::string> baseDetail;
    // A text tool_input is the detail as it stands, an object is summarized, and any other value
    // gives no detail.
    if (rawInput && rawInput->is_string())
        baseDetail = rawInput->get<std::string>();
    else if (rawInput && rawInput->is_object())
        baseDetail = ToolPayload::summarize(rawInput);
    const auto prompt = oneLine(stringMember(&event, "prompt"));

    CVInbound message = CVInbound::make(isRequest ? CVMessageType::request : CVMessageType::notify, source, name);
    message.title = prompt;
    message.userMessage = prompt;
    // The terminal the event names wins over the detected one.
    message.terminal = stringMember(&event, "terminal_app");
    if (!message.terminal)
        message.terminal = around.terminal.name;
    if (auto tty = stringMember(&event, "terminal_tty")) {
        std::string bare;
        std::string_view rest = *tty;
        // Every "/dev/" is cut out, not just a leading one: "/dev/ttys003" gives "ttys003".
        for (auto at = rest.find("/dev/"); at != std::string_view::npos; at = rest.find("/dev/")) {
            bare.append(rest.substr(0, at));
            rest.remove_prefix(at + 5);
        }
        bare.append(rest);
        message.tty = std::move(bare);
    } else {
        message.tty = around.tty;
    }
    message.termMeta = termMeta(around);
    message.model = stringMember(&event, "model");
    message.cwd = stringMember(&event, "cwd");
    message.sessionId = stringMember(&event, "session_id");

    // PermissionRequest and PreToolUse show the input, PostToolUse shows the output cut to 1200,
    // and Stop shows one line of the closing text rather than Claude's 6000-long cut.
    if (isRequest || name == "PreToolUse") {
        message.tool = stringMember(&event, "tool_name");
        message.detail = baseDetail;
    } else if (name == "PostToolUse") {
        message.tool = stringMember(&event, "tool_name");
        message.detail = cut(ToolPayload::toolOutput(event), kToolOutputLength);
    } else if (name == "Stop") {
        message.detail = oneLine(stringMember(&event, "last_assistant_message"));
    }
    // A description is read only from an object input; a text input gives none.
    if (isRequest)
        message.commandDescription =
            stringMember(rawInput && rawInput->is_object() ? rawInput : nullptr, "description");
    return message;
}

CVInbound codexTurnNotice(const std::string& source, const Json& notice, const Surroundings& around)
{
    // A notice without "type" is named "agent-turn-complete".
    CVInbound message =
        CVInbound::make(CVMessageType::notify, source, stringMember(&notice, "type").value_or("agent-turn-complete"));
    message.title = "Codex is waiting";
    message.detail = stringMember(&notice, "last-assistant-message");
    message.cwd = stringMember(&notice, "cwd");
    // Codex names the thread "thread-id" and sends no "session-id"; without it every notice
    // would land in one session.
    message.sessionId = stringMember(&notice, "session-id");
    if (!message.sessionId)
        message.sessionId = stringMember(&notice, "thread-id");
    // With neither id, every such notice shares the session "codex".
    if (!message.sessionId)
        message.sessionId = "codex";
    message.terminal = around.terminal.name;
    return message;
}

// Gemini ------------------------------------------------------------------------------------

const std::map<std::string, std::string, std::less<>>& geminiEvents()
{
    // Gemini's names are translated into the Claude-style names the message is sent under; any
    // other name is dropped.
    static const std::map<std::string, std::string, std::less<>> kEvents = {
        {"BeforeAgent", "UserPromptSubmit"},
        {"AfterAgent", "Stop"},
        {"SessionStart", "SessionStart"},
        {"SessionEnd", "SessionEnd"},
        {"Notification", "Notification"},
    };
    return kEvents;
}

std::optional<CVInbound> gemini(const std::string& source, const Json& event, const Surroundings& around)
{
    // Both the snake-case and camel-case spelling of the key are accepted, snake case first.
    const auto known = geminiEvents().find(eventName(event, {"hook_event_name", "hookEventName"}));
    if (known == geminiEvents().end())
        return std::nullopt;
    CVInbound message = CVInbound::make(CVMessageType::notify, source, known->second);
    const auto prompt = oneLine(stringField(event, {"prompt"}));
    message.title = prompt;
    message.userMessage = prompt;
    // The event's message is preferred; otherwise the detail is one line of the prompt's response.
    message.detail = stringField(event, {"message"});
    if (!message.detail)
        message.detail = oneLine(stringField(event, {"prompt_response", "promptResponse"}));
    message.cwd = stringField(event, {"cwd"});
    message.sessionId = stringField(event, {"session_id", "sessionID"});
    message.terminal = around.terminal.name;
    return message;
}

// Cursor ------------------------------------------------------------------------------------

struct CursorEvent
{
    // The name the message is sent under, and the fixed tool name it reports or null for none.
    const char* sent;
    const char* tool;
    // The key of the detail, and the other spelling some versions use.
    const char* detailKey;
    const char* detailAlias;
};

const std::map<std::string, CursorEvent, std::less<>>& cursorEvents()
{
    // A null detailKey leaves the detail unset, and a null detailAlias means only one spelling is
    // read.
    static const std::map<std::string, CursorEvent, std::less<>> kEvents = {
        {"beforeSubmitPrompt", {"UserPromptSubmit", nullptr, nullptr, nullptr}},
        {"beforeShellExecution", {"PreToolUse", "Shell", "command", nullptr}},
        {"afterFileEdit", {"PostToolUse", "Edit", "file_path", "filePath"}},
        {"stop", {"Stop", nullptr, nullptr, nullptr}},
    };
    return kEvents;
}

std::optional<CVInbound> cursor(const std::string& source, const Json& event, const Surroundings& around)
{
    const auto known = cursorEvents().find(eventName(event, {"hook_event_name", "hookEventName"}));
    if (known == cursorEvents().end())
        return std::nullopt;
    const CursorEvent& kind = known->second;
    CVInbound message = CVInbound::make(CVMessageType::notify, source, kind.sent);
    if (kind.tool)
        message.tool = kind.tool;
    if (kind.detailKey && kind.detailAlias)
        message.detail = stringField(event, {kind.detailKey, kind.detailAlias});
    else if (kind.detailKey)
        message.detail = stringField(event, {kind.detailKey});
    message.userMessage = oneLine(stringField(event, {"prompt"}));
    message.cwd = stringField(event, {"cwd"});
    // For example, workspace_roots ["a", "b"] gives cwd "a", while ["a", 3] or [] gives no cwd.
    if (!message.cwd) {
        const Json* roots = field(event, {"workspace_roots", "workspaceRoots"});
        const bool allStrings =
            roots && roots->is_array()
            && std::all_of(roots->begin(), roots->end(), [](const Json& root) { return root.is_string(); });
        if (allStrings && !roots->empty())
            message.cwd = roots->front().get<std::string>();
    }
    message.sessionId = stringField(event, {"conversation_id", "conversationId"});
    message.terminal = around.terminal.name;
    return message;
}

} // namespace

Family family(std::string_view source, const Json& event)
{
    using Format = AgentSpec::EventFormat;
    const AgentSpec* agent = Agents::find(source);
    // An unknown source falls through to Claude-style decoding.
    switch (agent ? agent->eventFormat : Format::claudeStyle) {
    case Format::codex:
        // A Codex payload with hook_event_name is a hook event; any other Codex payload is read as
        // a turn notice.
        return event.contains("hook_event_name") ? Family::codexHook : Family::codexTurnNotice;
    case Format::gemini:
        return Family::gemini;
    case Format::cursor:
        return Family::cursor;
    case Format::claudeStyle:
        break;
    }
    return Family::claudeStyle;
}

std::optional<Needs> needs(Family family, const Json& event)
{
    switch (family) {
    case Family::claudeStyle:
        return claudeNeeds(event);
    case Family::codexHook:
        return codexNeeds(event);
    case Family::codexTurnNotice:
        // Turn notices are always forwarded and need nothing gathered.
        return Needs{};
    case Family::gemini:
        // This repeats message's table check, so an event that message would drop asks for
        // nothing.
        if (geminiEvents().count(eventName(event, {"hook_event_name", "hookEventName"})) == 0)
            return std::nullopt;
        return Needs{};
    case Family::cursor:
        if (cursorEvents().count(eventName(event, {"hook_event_name", "hookEventName"})) == 0)
            return std::nullopt;
        return Needs{};
    }
    return std::nullopt;
}

std::optional<CVInbound>
message(Family family, const std::string& source, const Json& event, const Surroundings& around)
{
    switch (family) {
    case Family::claudeStyle:
        return claude(source, event, around);
    case Family::codexHook:
        return codex(source, event, around);
    case Family::codexTurnNotice:
        return codexTurnNotice(source, event, around);
    case Family::gemini:
        return gemini(source, event, around);
    case Family::cursor:
        return cursor(source, event, around);
    }
    return std::nullopt;
}

} // namespace corvelle::EventMapping
