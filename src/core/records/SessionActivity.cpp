/*
 * Converts a SessionActivity to and from a JSON object, using the same key names in both
 * directions and carrying both timestamps as reference-date numbers.
 */
#include "core/records/SessionActivity.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"

namespace corvelle
{

// Fills a local copy and moves it into out only when every required key has read, so a failed read
// returns false and leaves out unchanged.
bool readJson(const Json& json, SessionActivity& out)
{
    SessionActivity s;
    // The two timestamps are read as plain numbers and converted only after the reader reports
    // success.
    double startedAt = 0;
    double updatedAt = 0;
    JsonObjectReader r(json);
    r.required("sessionId", s.sessionId)
        .required("source", s.source)
        .optional("cwd", s.cwd)
        .optional("folder", s.folder)
        .optional("customTitle", s.customTitle)
        .optional("task", s.task)
        .optional("userMessage", s.userMessage)
        .optional("tool", s.tool)
        .optional("detail", s.detail)
        .required("event", s.event)
        .optional("terminal", s.terminal)
        .optional("tty", s.tty)
        .optional("termMeta", s.termMeta)
        .optional("model", s.model)
        .optional("host", s.host)
        .required("subagents", s.subagents)
        .optional("gitBranch", s.gitBranch)
        .required("gitDirty", s.gitDirty)
        .required("tokensIn", s.tokensIn)
        .required("tokensOut", s.tokensOut)
        .required("console", s.console)
        .optional("imagePath", s.imagePath)
        .optional("todos", s.todos)
        .optional("contextTokens", s.contextTokens)
        .optional("diffStat", s.diffStat)
        .required("startedAt", startedAt)
        .required("updatedAt", updatedAt);
    if (!r.ok())
        return false;
    s.startedAt = fromReferenceDate(startedAt);
    s.updatedAt = fromReferenceDate(updatedAt);
    out = std::move(s);
    return true;
}

// The ten keys that readJson requires are always written, and every other field goes through
// putOptional, so readJson can read back the object this produces.
Json toJson(const SessionActivity& s)
{
    Json j = Json::object();
    j["sessionId"] = s.sessionId;
    j["source"] = s.source;
    putOptional(j, "cwd", s.cwd);
    putOptional(j, "folder", s.folder);
    putOptional(j, "customTitle", s.customTitle);
    putOptional(j, "task", s.task);
    putOptional(j, "userMessage", s.userMessage);
    putOptional(j, "tool", s.tool);
    putOptional(j, "detail", s.detail);
    j["event"] = s.event;
    putOptional(j, "terminal", s.terminal);
    putOptional(j, "tty", s.tty);
    putOptional(j, "termMeta", s.termMeta);
    putOptional(j, "model", s.model);
    putOptional(j, "host", s.host);
    j["subagents"] = s.subagents;
    putOptional(j, "gitBranch", s.gitBranch);
    j["gitDirty"] = s.gitDirty;
    j["tokensIn"] = s.tokensIn;
    j["tokensOut"] = s.tokensOut;
    j["console"] = s.console;
    putOptional(j, "imagePath", s.imagePath);
    putOptional(j, "todos", s.todos);
    putOptional(j, "contextTokens", s.contextTokens);
    putOptional(j, "diffStat", s.diffStat);
    // Uses toReferenceDate, the counterpart of the fromReferenceDate call in readJson, so a
    // written date reads back the same way.
    j["startedAt"] = toReferenceDate(s.startedAt);
    j["updatedAt"] = toReferenceDate(s.updatedAt);
    return j;
}

} // namespace corvelle
