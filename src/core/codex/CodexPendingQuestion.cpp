#include "core/codex/CodexPendingQuestion.h"

#include "core/base/Json.h"
#include "core/base/Text.h"

namespace corvelle
{

std::optional<std::string>
CodexPendingQuestion::reply(std::int64_t step, std::int64_t option, const std::optional<std::string>& text) const
{
    if (step < 0 || step >= static_cast<std::int64_t>(items.size()))
        return std::nullopt;
    const Item& item = items[static_cast<std::size_t>(step)];
    const auto optionCount = static_cast<std::int64_t>(item.options.size());

    std::string answer;
    if (option == optionCount && text)
        answer = trimWhitespace(*text);
    else if (!text && option >= 0 && option < optionCount)
        answer = item.options[static_cast<std::size_t>(option)];
    else
        return std::nullopt;

    if (answer.empty() || answer.find('\0') != std::string::npos)
        return std::nullopt;
    // Codex must read back exactly what the user chose; never send a silently repaired text.
    if (!isValidUtf8(answer) || !isValidUtf8(item.title) || !isValidUtf8(id))
        return std::nullopt;

    // Codex expects "/" written as "\/" in both texts. The escape also keeps an answer that
    // contains the closing tag from ending the reply block early.
    const std::string questionItemId =
        dumpJsonEscapingSlashes(Json::array({"request_user_input_async", id, item.index}));
    Json entry = Json::object();
    entry["questionItemId"] = questionItemId;
    entry["question"] = item.title;
    entry["answer"] = answer;
    const std::string body = dumpJsonEscapingSlashes(Json::array({entry}));

    return "<send_user_message_question_reply>\n" + body + "\n</send_user_message_question_reply>";
}

} // namespace corvelle
