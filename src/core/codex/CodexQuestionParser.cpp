/*
 * Finds the newest question that Codex asked through its user-input tool and that a session log
 * still leaves unanswered. `pending` splits the log into complete JSON lines with `recordsOf`,
 * noting each record's user text. `LogScan` then replays the records in order. Tool calls open
 * questions, while call outputs, replies, turn starts, completions and aborts close them or carry
 * them on. A reply names its answers as a JSON tag holding a call id and an item index, as a bare
 * call id, or, outside the reply block, as any "call_" id in the text. The scan keeps the open
 * calls, the calls the latest reply answered in part, and the current turn and root turn.
 */
#include "core/codex/CodexQuestionParser.h"

#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/codex/CodexActivityReader.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace corvelle::CodexQuestionParser
{
namespace
{

// A text without this marker is never treated as a reply, even when it holds call ids; with it but
// with a malformed block, it is still a reply that names nothing.
constexpr std::string_view kReplyMarker = "send_user_message_question_reply";
constexpr std::string_view kOpenTag = "<send_user_message_question_reply>";
constexpr std::string_view kCloseTag = "</send_user_message_question_reply>";

/// An open call with the turn it belongs to and the root turn of that turn's chain.
struct Pending
{
    // `rootTurn` decides which later turn start keeps the call open; `turn` decides which
    // completion or abort closes it.
    CodexPendingQuestion question;
    std::optional<std::string> rootTurn;
    std::optional<std::string> turn;
};

/// One answer named in a reply; no index means the whole call was answered.
struct ReplyTarget
{
    std::string callID;
    // Compared with `Item::index`, the item's position in the call's own question list.
    std::optional<std::int64_t> index;
};

bool isCallIdChar(char c)
{
    // ASCII letters, digits, "_" and "-" only; any other byte ends an id.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

/// Every "call_" followed by at least one id character, longest match, left to right.
std::vector<std::string> callIdsIn(std::string_view text)
{
    std::vector<std::string> ids;
    std::size_t pos = 0;
    // Example: "call_ab, call_" yields only "call_ab". The first id ends at the comma, and the
    // trailing "call_" has no id character after it, so the search steps past it.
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
    // The length test rejects a bare "call_".
    return text.size() > 5 && text.starts_with("call_")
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
    // An event message takes "message", or "text" when that is absent; a response item of role
    // user joins all its text parts with line feeds.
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
    // Trimmed before the injected-context test, so leading whitespace cannot hide one of its
    // prefixes.
    std::string trimmed = trimWhitespace(text);
    if (trimmed.empty() || CodexActivityReader::isInjectedContext(trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<ReplyTarget> targetOf(const Json& answer)
{
    const auto itemId = stringMember(answer, "questionItemId");
    if (!itemId)
        return std::nullopt;
    // The array form ["request_user_input_async", call id, index] is what
    // `CodexPendingQuestion::reply` writes, and its index must be a non-negative integer. Anything
    // else falls back to reading the whole string as a bare call id.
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
    // When an open tag exists, only the text up to the next close tag is parsed, as one object or
    // an array of objects, and unreadable targets are dropped. A missing close tag or an
    // unparsable body still makes the text a reply, one that answers nothing.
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
    // No reply block: every "call_" id in the text counts as answering that whole call.
    std::vector<ReplyTarget> targets;
    for (auto& id : callIdsIn(text))
        targets.push_back({std::move(id), std::nullopt});
    return targets;
}

/// Removes the answered items, and the calls with nothing left to answer.
void applyReplies(std::vector<Pending>& list, const std::vector<ReplyTarget>& calls)
{
    // A call no target names is kept as it is. A call named without an index is dropped. Otherwise
    // only the named items go, and the call goes once none remain. Example: items 0 and 2 with
    // target (id, 0) leave item 2 open.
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
    // A task_started before any user text means the turn was not started by a reply, so it reaches
    // no call.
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
    // Only lines ending in a line feed are read, so a trailing partial line is ignored. `pending`
    // checks for a line feed before calling, so `lastLineFeed` is always a position here. Lines
    // that are not JSON objects are skipped.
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
    // "arguments" is tried first, then "input"; either must hold the question list as JSON text.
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
    // Counts every entry, untitled ones included, so the index matches the call's own list.
    // Example: entries [untitled, "A"] give one item with index 1.
    std::int64_t position = 0;
    for (const Json& entry : *questions) {
        const std::int64_t index = position++;
        auto title = stringMember(entry, "title");
        if (!title)
            title = stringMember(entry, "question");
        if (!title)
            continue;
        CodexPendingQuestion::Item item{std::move(*title), {}, index};
        // Options are plain strings or objects with a "label"; other shapes give no options, and
        // objects without a label are skipped.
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
    // A call without a single titled question opens nothing.
    if (items.empty())
        return std::nullopt;
    return items;
}

std::string_view lastNameComponent(std::string_view name)
{
    // Example: "ns.request_user_input" gives "request_user_input"; a name without a dot is kept
    // whole.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

/// The turn an event belongs to and the root turn of its chain (the turn itself when it names none).
struct TurnIds
{
    std::optional<std::string> turn;
    std::optional<std::string> root;
};

TurnIds turnIdsOf(const Json& payload)
{
    TurnIds ids;
    ids.turn = stringMember(payload, "turn_id");
    ids.root = stringMember(payload, "root_turn_id");
    // The root comes from "root_turn_id", then from "turn_attribution", then from the turn itself.
    if (!ids.root) {
        if (const Json* attribution = objectMember(payload, "turn_attribution"))
            ids.root = stringMember(*attribution, "root_turn_id");
    }
    if (!ids.root)
        ids.root = ids.turn;
    return ids;
}

/// Reads a session log from the start, keeping the questions still open after each record.
class LogScan
{
public:
    LogScan(const std::vector<Record>& records, const std::string& sessionID, const std::string& cwd)
        : m_records(records)
        , m_sessionID(sessionID)
        , m_cwd(cwd)
    {
    }

    // Replays every record once, in order; the result is the last-opened call among those still
    // waiting.
    std::optional<CodexPendingQuestion> newestOpen()
    {
        for (std::size_t i = 0; i < m_records.size(); ++i)
            read(i);
        if (m_open.empty())
            return std::nullopt;
        return m_open.back().question;
    }

private:
    void read(std::size_t i)
    {
        const Json& record = m_records[i].json;
        const Json* payload = objectMember(record, "payload");
        if (!payload)
            return;
        // A record holding user text is handled only as what the user said; its other fields are
        // not read.
        if (const auto& text = m_records[i].userText) {
            userSaid(*text);
            return;
        }
        const auto type = stringMember(record, "type");
        if (type == "event_msg")
            turnEvent(i, *payload);
        else if (type == "response_item")
            responseItem(*payload);
    }

    void userSaid(const std::string& text)
    {
        auto targets = replyTargets(text);
        if (!targets) {
            // An ordinary message means the user moved on: nothing asked before waits any more.
            m_open.clear();
            m_answered.clear();
            return;
        }
        applyReplies(m_open, *targets);
        // Keeps only calls this reply named that still have items left, that is, calls answered in
        // part. Calls answered whole, or with every item, are already gone from `m_open`.
        m_answered.clear();
        for (const auto& target : *targets) {
            if (std::any_of(
                    m_open.begin(), m_open.end(), [&](const Pending& p) { return p.question.id == target.callID; }))
                m_answered.insert(target.callID);
        }
    }

    void turnEvent(std::size_t i, const Json& payload)
    {
        const auto payloadType = stringMember(payload, "type");
        if (!payloadType)
            return;
        const TurnIds ids = turnIdsOf(payload);
        // An abort closes the calls of the aborted turn, async ones included, and closes every
        // call when either side lacks a turn id.
        if (*payloadType == "task_started")
            turnStarted(i, ids);
        else if (*payloadType == "turn_aborted")
            std::erase_if(m_open, [&](const Pending& p) { return !ids.turn || !p.turn || *p.turn == *ids.turn; });
        else if (*payloadType == "task_complete")
            turnCompleted(ids);
    }

    void turnStarted(std::size_t i, const TurnIds& ids)
    {
        // `replyCalls` looks ahead to the first user text after this start, so a reply logged
        // after its turn's start still carries its calls on.
        std::set<std::string> reached = m_answered;
        reached.merge(replyCalls(i, m_records));
        std::vector<Pending> kept;
        for (Pending& p : m_open) {
            if (p.question.async && reached.count(p.question.id)) {
                // A partly answered async call carries on into the turn the answer started.
                p.rootTurn = ids.root;
                p.turn = ids.turn;
                kept.push_back(std::move(p));
            } else if (ids.root && p.rootTurn && *ids.root == *p.rootTurn) {
                kept.push_back(std::move(p));
            }
        }
        m_open = std::move(kept);
        m_currentTurn = ids.turn;
        m_currentRoot = ids.root;
        m_answered.clear();
    }

    void turnCompleted(const TurnIds& ids)
    {
        std::erase_if(m_open, [&](const Pending& p) {
            // Only synchronous calls end with their turn. An async call stays open until it is
            // answered, aborted, or dropped by a turn with another root.
            return !p.question.async && (!ids.turn || !p.turn || *p.turn == *ids.turn);
        });
        m_answered.clear();
    }

    void responseItem(const Json& payload)
    {
        const auto callID = stringMember(payload, "call_id");
        const auto payloadType = stringMember(payload, "type");
        if (!callID || !payloadType)
            return;
        if (*payloadType == "function_call_output" || *payloadType == "custom_tool_call_output")
            callAnswered(*callID, payload);
        else if (*payloadType == "function_call" || *payloadType == "custom_tool_call")
            callMade(*callID, payload);
    }

    void callAnswered(const std::string& callID, const Json& payload)
    {
        // An async call whose output is an object with "accepted" true and with neither "answers"
        // nor "error" stays open, because the tool returned before the user answered. Any other
        // output, missing or unparsable included, closes the call.
        const std::string output = stringMember(payload, "output").value_or(std::string());
        bool acceptedAndWaiting = false;
        if (auto result = parseJson(output); result && result->is_object()) {
            const Json* accepted = member(*result, "accepted");
            acceptedAndWaiting = accepted && accepted->is_boolean() && accepted->get<bool>()
                                 && !result->contains("answers") && !result->contains("error");
        }
        std::erase_if(m_open, [&](const Pending& p) {
            return p.question.id == callID && !(p.question.async && acceptedAndWaiting);
        });
    }

    void callMade(const std::string& callID, const Json& payload)
    {
        const auto name = stringMember(payload, "name");
        if (!name)
            return;
        const std::string_view tool = lastNameComponent(*name);
        if (tool != "request_user_input" && tool != "request_user_input_async")
            return;
        auto items = questionItems(payload);
        if (!items)
            return;
        // The call's own metadata names its turn when present; otherwise the turn of the last
        // task_started is used.
        std::optional<std::string> callTurn;
        if (const Json* metadata = objectMember(payload, "internal_chat_message_metadata_passthrough"))
            callTurn = stringMember(*metadata, "turn_id");
        if (!callTurn)
            callTurn = m_currentTurn;

        // A repeated call id replaces the earlier entry and moves to the back, so it becomes the
        // newest.
        std::erase_if(m_open, [&](const Pending& p) { return p.question.id == callID; });
        Pending p;
        p.question.id = callID;
        p.question.sessionID = m_sessionID;
        p.question.cwd = m_cwd;
        p.question.items = std::move(*items);
        p.question.async = tool == "request_user_input_async";
        // The chain's root comes from the last turn start, or from the call's own turn when no
        // turn has started yet.
        p.rootTurn = m_currentRoot ? m_currentRoot : callTurn;
        p.turn = callTurn;
        m_open.push_back(std::move(p));
    }

    // Held by reference, so a `LogScan` must not outlive these; `pending` builds and uses it
    // within one expression.
    const std::vector<Record>& m_records;
    const std::string& m_sessionID;
    const std::string& m_cwd;
    /// The calls still waiting, oldest first.
    std::vector<Pending> m_open;
    /// Calls the latest reply answered in part; they carry on into the turn it starts.
    std::set<std::string> m_answered;
    // Set by each task_started; `callMade` reads them for calls that name no turn of their own.
    std::optional<std::string> m_currentTurn;
    std::optional<std::string> m_currentRoot;
};

} // namespace

std::optional<CodexPendingQuestion> pending(std::string_view data, const std::string& sessionID, const std::string& cwd)
{
    // Without a session id, a working folder or at least one complete line there is nothing to
    // report, and the line-feed test is the precondition `recordsOf` needs.
    if (sessionID.empty() || cwd.empty() || data.find('\n') == std::string_view::npos)
        return std::nullopt;
    const std::vector<Record> records = recordsOf(data);
    return LogScan(records, sessionID, cwd).newestOpen();
}

} // namespace corvelle::CodexQuestionParser
