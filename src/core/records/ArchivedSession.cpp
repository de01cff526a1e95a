/*
 * Converts an ArchivedSession to and from a JSON object, turning dates between the struct's
 * seconds since 1970 and the seconds since 2001 kept in JSON.
 */
#include "core/records/ArchivedSession.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"

namespace corvelle
{

bool readJson(const Json& json, ArchivedSession& out)
{
    ArchivedSession session;
    // The dates are read into plain doubles and converted only after every key has passed.
    double startedAt = 0;
    double endedAt = 0;
    // A missing or mistyped required key makes ok() false. out is assigned only after that check,
    // so a failed read leaves it untouched.
    JsonObjectReader reader(json);
    reader.required("sessionId", session.sessionId)
        .required("source", session.source)
        .optional("folder", session.folder)
        .optional("task", session.task)
        .optional("host", session.host)
        .required("startedAt", startedAt)
        .required("endedAt", endedAt)
        .required("tokensIn", session.tokensIn)
        .required("tokensOut", session.tokensOut);
    if (!reader.ok())
        return false;
    session.startedAt = fromReferenceDate(startedAt);
    session.endedAt = fromReferenceDate(endedAt);
    out = std::move(session);
    return true;
}

Json toJson(const ArchivedSession& session)
{
    Json json = Json::object();
    json["sessionId"] = session.sessionId;
    json["source"] = session.source;
    putOptional(json, "folder", session.folder);
    putOptional(json, "task", session.task);
    putOptional(json, "host", session.host);
    json["startedAt"] = toReferenceDate(session.startedAt);
    json["endedAt"] = toReferenceDate(session.endedAt);
    json["tokensIn"] = session.tokensIn;
    json["tokensOut"] = session.tokensOut;
    return json;
}

} // namespace corvelle
