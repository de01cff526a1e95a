#include "core/codex/CodexQuestionParser.h"

#include "core/base/Json.h"
#include "core/base/Text.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace corvelle::CodexQuestionParser
{
namespace
{

constexpr std::string_view kReplyMarker = "send_user_message_question_reply";
constexpr std::string_view kOpenTag = "<send_user_message_question_reply>";
constexpr std::string_view kCloseTag = "</send_user_message_question_reply>";

/// An open call with the turn it belongs to and the root turn of that turn's chain.
struct Pending
{
    CodexPendingQuestion question;
    std::optional<std::string> rootTurn;
    std::optional<std::string> turn;
};

/// One answer named in a reply; no index means the whole call was answered.
struct ReplyTarget
{
    std::string callID;
    std::optional<std::int64_t> index;
};

const Json* objectMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

bool isArrayOfObjects(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

bool isArrayOfStrings(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); });
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool isCallIdChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

/// Every "call_" followed by at least one id character, longest match, left to right.
std::vector<std::string> callIdsIn(std::string_view text)
{
    std::vector<std::string> ids;
    std::size_t pos = 0;
    while ((pos = text.find("call_", pos)) != std::string_view::npos) {
        std::size_t end = pos + 5;
        while (end < text.size() && isCallIdChar(text[end]))
            ++end;
        if (end > pos + 5) {
            ids.emplace_back(text.substr(pos, end - pos));
            pos = end;
        } else {
            pos += 5;
        }
    }
    return ids;
}

bool isWholeCallId(std::string_view text)
{
    return text.size() > 5 && startsWith(text, "call_")
           && std::all_of(text.begin() + 5, text.end(), [](char c) { return isCallIdChar(c); });
}

/// What the user typed in this record, or absent when the record is no user message (or only
/// context that Codex injects on the user's behalf).
std::optional<std::string> userText(const Json& record)
{
    const Json* payload = objectMember(record, "payload");
    if (!payload)
        return std::nullopt;
    const auto type = stringMember(record, "type");
    const auto payloadType = stringMember(*payload, "type");
    std::string text;
    if (type == "event_msg" && payloadType == "user_message") {
        if (auto message = stringMember(*payload, "message"))
            text = std::move(*message);
        else if (auto plain = stringMember(*payload, "text"))
            text = std::move(*plain);
    } else if (type == "response_item" && payloadType == "message" && stringMember(*payload, "role") == "user") {
        const Json* content = member(*payload, "content");
        if (content && isArrayOfObjects(*content)) {
            bool first = true;
            for (const Json& part : *content) {
                auto partText = stringMember(part, "text");
                if (!partText)
                    continue;
                if (!first)
                    text += '\n';
                text += *partText;
                first = false;
            }
        }
    } else {
        return std::nullopt;
    }
    std::string trimmed = trimWhitespace(text);
    if (trimmed.empty() || startsWith(trimmed, "<environment_context>")
        || startsWith(trimmed, "<codex_internal_context") || startsWith(trimmed, "# AGENTS.md"))
        return std::nullopt;
    return trimmed;
}

std::optional<ReplyTarget> targetOf(const Json& answer)
{
    const auto itemId = stringMember(answer, "questionItemId");
    if (!itemId)
        return std::nullopt;
    if (auto parsed = parseJson(*itemId); parsed && parsed->is_array() && parsed->size() == 3) {
        const Json& tag = (*parsed)[0];
        const Json& call = (*parsed)[1];
        std::int64_t index = 0;
        if (tag.is_string() && tag.get_ref<const std::string&>() == "request_user_input_async" && call.is_string()
            && readJson((*parsed)[2], index) && index >= 0)
            return ReplyTarget{call.get<std::string>(), index};
    }
    if (isWholeCallId(*itemId))
        return ReplyTarget{*itemId, std::nullopt};
    return std::nullopt;
}

/// The answers a user text carries; absent when the text is no reply at all.
std::optional<std::vector<ReplyTarget>> replyTargets(std::string_view text)
{
    if (text.find(kReplyMarker) == std::string_view::npos)
        return std::nullopt;
    const std::size_t open = text.find(kOpenTag);
    if (open != std::string_view::npos) {
        const std::size_t bodyStart = open + kOpenTag.size();
        const std::size_t close = text.find(kCloseTag, bodyStart);
        if (close != std::string_view::npos) {
            if (auto body = parseJson(text.substr(bodyStart, close - bodyStart))) {
                std::vector<ReplyTarget> targets;
                auto add = [&](const Json& object) {
                    if (auto target = targetOf(object))
                        targets.push_back(std::move(*target));
                };
                if (isArrayOfObjects(*body)) {
                    for (const Json& object : *body)
                        add(object);
                } else if (body->is_object()) {
                    add(*body);
                }
                return targets;
            }
        }
        return std::vector<ReplyTarget>{};
    }
    std::vector<ReplyTarget> targets;
    for (auto& id : callIdsIn(text))
        targets.push_back({std::move(id), std::nullopt});
    return targets;
}

/// Removes the answered items, and the calls with nothing left to answer.
void applyReplies(std::vector<Pending>& list, const std::vector<ReplyTarget>& calls)
{
    std::vector<Pending> kept;
    for (Pending& pending : list) {
        std::vector<std::int64_t> indexes;
        bool matched = false;
        bool wholeCall = false;
        for (const ReplyTarget& target : calls) {
            if (target.callID != pending.question.id)
                continue;
            matched = true;
            if (!target.index)
                wholeCall = true;
            else
                indexes.push_back(*target.index);
        }
        if (!matched) {
            kept.push_back(std::move(pending));
            continue;
        }
        if (wholeCall)
            continue;
        auto& items = pending.question.items;
        std::erase_if(items, [&](const CodexPendingQuestion::Item& item) {
            return std::find(indexes.begin(), indexes.end(), item.index) != indexes.end();
        });
        if (!items.empty())
            kept.push_back(std::move(pending));
    }
    list = std::move(kept);
}

struct Record
{
    Json json;
    std::optional<std::string> userText;
};

bool isEventOfType(const Json& record, std::string_view payloadType)
{
    const Json* payload = objectMember(record, "payload");
    return payload && stringMember(record, "type") == "event_msg" && stringMember(*payload, "type") == payloadType;
}

/// The calls answered by the first user text after record `i`, unless a new turn starts first.
std::set<std::string> replyCalls(std::size_t i, const std::vector<Record>& records)
{
    for (std::size_t k = i + 1; k < records.size(); ++k) {
        if (isEventOfType(records[k].json, "task_started"))
            return {};
        if (records[k].userText) {
            std::set<std::string> ids;
            if (auto targets = replyTargets(*records[k].userText)) {
                for (const auto& target : *targets)
                    ids.insert(target.callID);
            }
            return ids;
        }
    }
    return {};
}

std::vector<Record> recordsOf(std::string_view data)
{
    std::vector<Record> records;
    const std::size_t lastLineFeed = data.rfind('\n');
    std::size_t start = 0;
    while (start <= lastLineFeed) {
        const std::size_t end = data.find('\n', start);
        if (end > start) {
            if (auto json = parseJson(data.substr(start, end - start)); json && json->is_object()) {
                Record record{std::move(*json), std::nullopt};
                record.userText = userText(record.json);
                records.push_back(std::move(record));
            }
        }
        start = end + 1;
    }
    return records;
}

std::optional<std::vector<CodexPendingQuestion::Item>> questionItems(const Json& payload)
{
    std::optional<std::string> arguments = stringMember(payload, "arguments");
    if (!arguments)
        arguments = stringMember(payload, "input");
    if (!arguments)
        return std::nullopt;
    const auto parsed = parseJson(*arguments);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json* questions = member(*parsed, "questions");
    if (!questions || !isArrayOfObjects(*questions))
        return std::nullopt;

    std::vector<CodexPendingQuestion::Item> items;
    std::int64_t position = 0;
    for (const Json& entry : *questions) {
        const std::int64_t index = position++;
        auto title = stringMember(entry, "title");
        if (!title)
            title = stringMember(entry, "question");
        if (!title)
            continue;
        CodexPendingQuestion::Item item{std::move(*title), {}, index};
        if (const Json* options = member(entry, "options")) {
            if (isArrayOfStrings(*options)) {
                for (const Json& option : *options)
                    item.options.push_back(option.get<std::string>());
            } else if (isArrayOfObjects(*options)) {
                for (const Json& option : *options) {
                    if (auto label = stringMember(option, "label"))
                        item.options.push_back(std::move(*label));
                }
            }
        }
        items.push_back(std::move(item));
    }
    if (items.empty())
        return std::nullopt;
    return items;
}

std::string_view lastNameComponent(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

} // namespace

std::optional<CodexPendingQuestion> pending(std::string_view data, const std::string& sessionID, const std::string& cwd)
{
    if (sessionID.empty() || cwd.empty() || data.find('\n') == std::string_view::npos)
        return std::nullopt;

    const std::vector<Record> records = recordsOf(data);
    std::vector<Pending> list;
    std::set<std::string> answered;
    std::optional<std::string> currentTurn;
    std::optional<std::string> currentRoot;

    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json& record = records[i].json;
        const Json* payload = objectMember(record, "payload");
        if (!payload)
            continue;

        if (const auto& text = records[i].userText) {
            auto targets = replyTargets(*text);
            if (!targets) {
                // An ordinary message means the user moved on: nothing asked before waits any more.
                list.clear();
                answered.clear();
                continue;
            }
            applyReplies(list, *targets);
            answered.clear();
            for (const auto& target : *targets) {
                if (std::any_of(
                        list.begin(), list.end(), [&](const Pending& p) { return p.question.id == target.callID; }))
                    answered.insert(target.callID);
            }
            continue;
        }

        const auto type = stringMember(record, "type");
        if (!type)
            continue;

        if (*type == "event_msg") {
            const auto payloadType = stringMember(*payload, "type");
            if (!payloadType)
                continue;
            const auto turn = stringMember(*payload, "turn_id");
            auto root = stringMember(*payload, "root_turn_id");
            if (!root) {
                if (const Json* attribution = objectMember(*payload, "turn_attribution"))
                    root = stringMember(*attribution, "root_turn_id");
            }
            if (!root)
                root = turn;

            if (*payloadType == "task_started") {
                std::set<std::string> reached = answered;
                reached.merge(replyCalls(i, records));
                std::vector<Pending> kept;
                for (Pending& p : list) {
                    if (p.question.async && reached.count(p.question.id)) {
                        // A partly answered async call carries on into the turn the answer started.
                        p.rootTurn = root;
                        p.turn = turn;
                        kept.push_back(std::move(p));
                    } else if (root && p.rootTurn && *root == *p.rootTurn) {
                        kept.push_back(std::move(p));
                    }
                }
                list = std::move(kept);
                currentTurn = turn;
                currentRoot = root;
                answered.clear();
            } else if (*payloadType == "turn_aborted") {
                std::erase_if(list, [&](const Pending& p) { return !turn || !p.turn || *p.turn == *turn; });
            } else if (*payloadType == "task_complete") {
                std::erase_if(list, [&](const Pending& p) {
                    return !p.question.async && (!turn || !p.turn || *p.turn == *turn);
                });
                answered.clear();
            }
            continue;
        }

        if (*type == "response_item") {
            const auto callID = stringMember(*payload, "call_id");
            const auto payloadType = stringMember(*payload, "type");
            if (!callID || !payloadType)
                continue;

            if (*payloadType == "function_call_output" || *payloadType == "custom_tool_call_output") {
                const std::string output = stringMember(*payload, "output").value_or(std::string());
                bool acceptedAndWaiting = false;
                if (auto result = parseJson(output); result && result->is_object()) {
                    const Json* accepted = member(*result, "accepted");
                    acceptedAndWaiting = accepted && accepted->is_boolean() && accepted->get<bool>()
                                         && !result->contains("answers") && !result->contains("error");
                }
                std::erase_if(list, [&](const Pending& p) {
                    return p.question.id == *callID && !(p.question.async && acceptedAndWaiting);
                });
            } else if (*payloadType == "function_call" || *payloadType == "custom_tool_call") {
                const auto name = stringMember(*payload, "name");
                if (!name)
                    continue;
                const std::string_view tool = lastNameComponent(*name);
                if (tool != "request_user_input" && tool != "request_user_input_async")
                    continue;
                auto items = questionItems(*payload);
                if (!items)
                    continue;
                std::optional<std::string> callTurn;
                if (const Json* metadata = objectMember(*payload, "internal_chat_message_metadata_passthrough"))
                    callTurn = stringMember(*metadata, "turn_id");
                if (!callTurn)
                    callTurn = currentTurn;

                std::erase_if(list, [&](const Pending& p) { return p.question.id == *callID; });
                Pending p;
                p.question.id = *callID;
                p.question.sessionID = sessionID;
                p.question.cwd = cwd;
                p.question.items = std::move(*items);
                p.question.async = tool == "request_user_input_async";
                p.rootTurn = currentRoot ? currentRoot : callTurn;
                p.turn = callTurn;
                list.push_back(std::move(p));
            }
        }
    }

    if (list.empty())
        return std::nullopt;
    return list.back().question;
}

} // namespace corvelle::CodexQuestionParser
