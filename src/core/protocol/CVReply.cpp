/*
 * Converts the application's reply to and from JSON and text. decodeReply gives nothing when the
 * text does not parse as JSON or the object does not read as a reply.
 */
#include "core/protocol/CVReply.h"

#include "core/base/Json.h"

namespace corvelle
{

bool readJson(const Json& json, CVReply& out)
{
    CVReply reply;
    JsonObjectReader reader(json);
    reader.required("decision", reply.decision)
        .optional("answers", reply.answers)
        .optional("permissions", reply.permissions);
    if (!reader.ok())
        return false;
    out = std::move(reply);
    return true;
}

Json toJson(const CVReply& reply)
{
    Json json = Json::object();
    json["decision"] = toJson(reply.decision);
    putOptional(json, "answers", reply.answers);
    putOptional(json, "permissions", reply.permissions);
    return json;
}

std::optional<CVReply> decodeReply(std::string_view text)
{
    const auto json = parseJson(text);
    if (!json)
        return std::nullopt;
    CVReply reply;
    if (!readJson(*json, reply))
        return std::nullopt;
    return reply;
}

// The text is the JSON of toJson, which decodeReply turns back into a reply.
std::string encodeReply(const CVReply& reply)
{
    return dumpJson(toJson(reply));
}

} // namespace corvelle
