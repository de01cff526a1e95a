/*
 * Builds inbound messages, cuts their long texts, and converts them to and from JSON. make stamps
 * the protocol version and build on a new message. cutToShown trims each eligible text to
 * shownPrefix and returns the JSON names of what it cut; wasCut looks a name up in cutFields.
 * readJson and toJson map each field to the key of the same name, and both treat an empty
 * cutFields list as absent. replyClockNow and replyTimePassed compare replyBy against the steady
 * clock.
 */
#include "core/protocol/CVInbound.h"

#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/protocol/CVInboundTexts.h"
#include "core/protocol/CVProtocol.h"

#include <algorithm>
#include <chrono>

namespace corvelle
{

CVInbound CVInbound::make(CVMessageType type, std::string source, std::string event)
{
    CVInbound message;
    message.v = CVProtocol::version;
    message.hookVersion = std::string(CVProtocol::build);
    message.type = type;
    message.source = std::move(source);
    message.event = std::move(event);
    return message;
}

bool CVInbound::wasCut(std::string_view field) const
{
    // An absent list means nothing was cut, so every name answers false.
    return cutFields && std::find(cutFields->begin(), cutFields->end(), field) != cutFields->end();
}

namespace
{

bool cutText(std::string& text)
{
    const std::size_t shown = shownPrefix(text).size();
    // When the shown part is already the whole text, the text is left alone and false reports that
    // nothing was cut.
    if (shown == text.size())
        return false;
    text.resize(shown);
    // resize alone keeps the old capacity; this asks for the memory of the dropped tail back.
    text.shrink_to_fit();
    return true;
}

bool cutText(std::optional<std::string>& text)
{
    // An absent text counts as not cut.
    return text && cutText(*text);
}

} // namespace

std::vector<std::string> cutToShown(CVInbound& message)
{
    std::vector<std::string> cut;
    // An entry is skipped when its cutToShown flag is off or when `in` yields no text.
    for (const CVInboundText& field : kInboundTexts) {
        std::string* text = field.in(message);
        if (field.cutToShown && text && cutText(*text))
            cut.emplace_back(field.name);
    }
    if (message.questions) {
        bool any = false;
        for (CVQuestion& question : *message.questions) {
            // cutText comes before `|| any` so that it still runs once `any` is true; with the
            // operands swapped, every text after the first cut would stay whole.
            any = cutText(question.question) || any;
            any = cutText(question.header) || any;
            for (CVQuestion::Option& option : question.options)
                any = cutText(option.description) || any;
        }
        // A single "questions" entry covers a cut anywhere inside any question.
        if (any)
            cut.emplace_back("questions");
    }
    if (message.suggestions) {
        bool any = false;
        for (CVSuggestion& suggestion : *message.suggestions)
            any = cutText(suggestion.label) || any;
        if (any)
            cut.emplace_back("suggestions");
    }
    return cut;
}

bool readJson(const Json& json, CVInbound& out)
{
    // Reads into a fresh message, so `out` is left as it was whenever reading fails.
    CVInbound m;
    JsonObjectReader r(json);
    r.optional("v", m.v)
        .optional("hookVersion", m.hookVersion)
        .required("type", m.type)
        .required("source", m.source)
        .required("event", m.event)
        .optional("title", m.title)
        .optional("tool", m.tool)
        .optional("detail", m.detail)
        .optional("commandDescription", m.commandDescription)
        .optional("plan", m.plan)
        .optional("diffOld", m.diffOld)
        .optional("diffNew", m.diffNew)
        .optional("imagePath", m.imagePath)
        .optional("questions", m.questions)
        .optional("userMessage", m.userMessage)
        .optional("cwd", m.cwd)
        .optional("terminal", m.terminal)
        .optional("tty", m.tty)
        .optional("termMeta", m.termMeta)
        .optional("model", m.model)
        .optional("host", m.host)
        .optional("gitBranch", m.gitBranch)
        .optional("gitDirty", m.gitDirty)
        .optional("tokensIn", m.tokensIn)
        .optional("tokensOut", m.tokensOut)
        .optional("sessionId", m.sessionId)
        .optional("todos", m.todos)
        .optional("suggestions", m.suggestions)
        .optional("contextTokens", m.contextTokens)
        .optional("diffStat", m.diffStat)
        .optional("cutFields", m.cutFields)
        .optional("replyBy", m.replyBy);
    if (!r.ok())
        return false;
    // An empty list says nothing was cut, which absence already says.
    if (m.cutFields && m.cutFields->empty())
        m.cutFields.reset();
    out = std::move(m);
    return true;
}

Json toJson(const CVInbound& m)
{
    Json j = Json::object();
    putOptional(j, "v", m.v);
    putOptional(j, "hookVersion", m.hookVersion);
    j["type"] = toJson(m.type);
    j["source"] = m.source;
    j["event"] = m.event;
    putOptional(j, "title", m.title);
    putOptional(j, "tool", m.tool);
    putOptional(j, "detail", m.detail);
    putOptional(j, "commandDescription", m.commandDescription);
    putOptional(j, "plan", m.plan);
    putOptional(j, "diffOld", m.diffOld);
    putOptional(j, "diffNew", m.diffNew);
    putOptional(j, "imagePath", m.imagePath);
    putOptional(j, "questions", m.questions);
    putOptional(j, "userMessage", m.userMessage);
    putOptional(j, "cwd", m.cwd);
    putOptional(j, "terminal", m.terminal);
    putOptional(j, "tty", m.tty);
    putOptional(j, "termMeta", m.termMeta);
    putOptional(j, "model", m.model);
    putOptional(j, "host", m.host);
    putOptional(j, "gitBranch", m.gitBranch);
    putOptional(j, "gitDirty", m.gitDirty);
    putOptional(j, "tokensIn", m.tokensIn);
    putOptional(j, "tokensOut", m.tokensOut);
    putOptional(j, "sessionId", m.sessionId);
    putOptional(j, "todos", m.todos);
    putOptional(j, "suggestions", m.suggestions);
    putOptional(j, "contextTokens", m.contextTokens);
    putOptional(j, "diffStat", m.diffStat);
    // This mirrors readJson: an empty list is not written, so encoding and then reading give back
    // an equal message.
    if (m.cutFields && !m.cutFields->empty())
        j["cutFields"] = toJson(*m.cutFields);
    putOptional(j, "replyBy", m.replyBy);
    return j;
}

std::string encodeInbound(const CVInbound& message)
{
    return dumpJson(toJson(message));
}

double replyClockNow()
{
    // libstdc++'s steady clock is CLOCK_MONOTONIC, which every process on the machine shares.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool replyTimePassed(const CVInbound& message, double now)
{
    // The client has stopped waiting once `now` reaches replyBy. For example, replyBy 100.0 with
    // now 100.0 has passed, and now 99.9 has not. A message without replyBy never passes.
    return message.replyBy && !(now < *message.replyBy);
}

} // namespace corvelle
