/*
 * Reads and writes questions and their options as JSON objects, with a question's "options" list
 * read through the Option reader. Each reader fills a local copy and assigns it to the output only
 * after the reader reports success, so a failed read leaves the output as it was.
 */
#include "core/protocol/CVQuestion.h"

#include "core/base/Json.h"

namespace corvelle
{

bool readJson(const Json& json, CVQuestion::Option& out)
{
    CVQuestion::Option option;
    JsonObjectReader reader(json);
    reader.required("label", option.label).optional("description", option.description);
    if (!reader.ok())
        return false;
    out = std::move(option);
    return true;
}

Json toJson(const CVQuestion::Option& option)
{
    Json json = Json::object();
    json["label"] = option.label;
    putOptional(json, "description", option.description);
    return json;
}

bool readJson(const Json& json, CVQuestion& out)
{
    CVQuestion question;
    JsonObjectReader reader(json);
    // The chained reads are checked once, together, by the ok() call that follows.
    reader.required("question", question.question)
        .optional("header", question.header)
        .required("multiSelect", question.multiSelect)
        .required("options", question.options);
    if (!reader.ok())
        return false;
    out = std::move(question);
    return true;
}

Json toJson(const CVQuestion& question)
{
    Json json = Json::object();
    json["question"] = question.question;
    putOptional(json, "header", question.header);
    json["multiSelect"] = question.multiSelect;
    json["options"] = toJson(question.options);
    return json;
}

} // namespace corvelle
