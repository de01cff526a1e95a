/*
 * Checks CodexQuestionParser::pending and CodexPendingQuestion::reply. pending reads a whole log
 * text and returns the latest still-open user-input tool call, with the question items not yet
 * answered. reply turns a chosen option or free text into tagged reply text. Helpers build the log
 * lines: blocking and async calls, tool outputs, user messages and items, turn events with turn
 * and root ids, and reply bodies whose item id is a compact JSON array of tool name, call id and
 * item index. Table cases compare the id, async flag and remaining indexes; the last test writes
 * replies back into the log.
 */
#include "core/codex/CodexQuestionParser.h"

#include "core/base/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle
{
namespace
{

// The trailing line feed matters: pending ignores a last line that lacks one.
std::string line(const Json& record)
{
    return dumpJson(record) + "\n";
}

// Each title gets a Yes/No option list; item indexes follow the position in this list.
Json questions(std::vector<std::string> titles)
{
    Json list = Json::array();
    for (const auto& title : titles)
        list.push_back({{"title", title}, {"options", {"Yes", "No"}}});
    return {{"questions", list}};
}

std::string call(const std::string& id,
                 const Json& arguments,
                 const std::string& name = "request_user_input",
                 const std::string& turn = "")
{
    // The arguments are stored as a JSON string inside the payload, not as a nested object.
    Json payload = {{"type", "function_call"}, {"name", name}, {"call_id", id}, {"arguments", dumpJson(arguments)}};
    // A turn id given here ties the call to that turn even when no task_started line comes before
    // it.
    if (!turn.empty())
        payload["internal_chat_message_metadata_passthrough"] = {{"turn_id", turn}};
    // Only call lines carry a timestamp; the other helpers leave it out, and the cases still
    // parse.
    return line({{"timestamp", "2026-12-14T10:00:00Z"}, {"type", "response_item"}, {"payload", payload}});
}

std::string asyncCall(const std::string& id, const Json& arguments, const std::string& turn = "")
{
    // This prefixed name is the form every async case uses; a name that only starts with the async
    // tool name is not a question.
    return call(id, arguments, "functions.request_user_input_async", turn);
}

std::string output(const std::string& id, const Json& result)
{
    return line({{"type", "response_item"},
                 {"payload", {{"type", "function_call_output"}, {"call_id", id}, {"output", dumpJson(result)}}}});
}

std::string userMessage(const std::string& text)
{
    return line({{"type", "event_msg"}, {"payload", {{"type", "user_message"}, {"message", text}}}});
}

std::string userItem(const std::string& text)
{
    return line({{"type", "response_item"},
                 {"payload",
                  {{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", text}}}}}}});
}

// An empty turn leaves out turn_id; the "without a turn" cases use this. A root is written as
// turn_attribution.root_turn_id.
std::string turnEvent(const std::string& type, const std::string& turn, const std::string& root = "")
{
    Json payload = {{"type", type}};
    if (!turn.empty())
        payload["turn_id"] = turn;
    if (!root.empty())
        payload["turn_attribution"] = {{"root_turn_id", root}};
    return line({{"type", "event_msg"}, {"payload", payload}});
}

std::string itemId(const std::string& callId, int index)
{
    // The same compact array that reply writes as questionItemId, for example
    // ["request_user_input_async","call_x9",1].
    return dumpJson(Json::array({"request_user_input_async", callId, index}));
}

std::string replyTo(std::vector<std::pair<std::string, int>> answers)
{
    Json list = Json::array();
    for (const auto& [id, index] : answers)
        list.push_back({{"questionItemId", itemId(id, index)}, {"question", "q"}, {"answer", "Yes"}});
    return "<send_user_message_question_reply>\n" + dumpJson(list) + "\n</send_user_message_question_reply>";
}

// Expected result of a case: the call id, the original positions of its unanswered items, and
// whether it is async.
struct Open
{
    std::string id;
    std::vector<std::int64_t> indexes;
    bool async = false;
};

struct Case
{
    const char* name;
    std::vector<std::string> lines;
    std::optional<Open> expected;
};

std::string join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l;
    return text;
}

// The text must not be empty, since pop_back on an empty string is undefined.
std::string withoutLineFeed(std::string text)
{
    text.pop_back();
    return text;
}

} // namespace

TEST(CodexQuestionParser, FindsTheQuestionThatIsStillOpen)
{
    // With two questions an untouched call reports indexes {0, 1}; replying to item 0 leaves {1}.
    const Json two = questions({"First?", "Second?"});
    const Json one = questions({"Only?"});
    // Closing rules covered below. An ordinary user message or user item closes open calls. Blank
    // text and injected context do not. A reply closes only the items it names, and a bare call id
    // closes the whole call. An output closes a blocking call at once, but an async call only when
    // it carries answers or an error. task_complete of the call's turn, or with no turn, closes
    // blocking calls only. turn_aborted closes async calls too. A task_started under another root
    // drops the call, and a turn without a root counts as its own root.
    const std::vector<Case> cases = {
        {"a call without any answer is open", {call("call_a", two)}, Open{"call_a", {0, 1}}},
        {"a last line without its line feed is ignored", {withoutLineFeed(call("call_a", two))}, std::nullopt},
        {"an ordinary user message closes it", {call("call_a", two), userMessage("never mind")}, std::nullopt},
        {"an ordinary user message item closes it", {call("call_a", two), userItem("do it differently")}, std::nullopt},
        {"injected context is no user message",
         {call("call_a", two), userItem("<environment_context>cwd</environment_context>"), userMessage("  ")},
         Open{"call_a", {0, 1}}},
        {"a partial reply keeps the rest",
         {call("call_a", two), userMessage(replyTo({{"call_a", 0}}))},
         Open{"call_a", {1}}},
        {"answering every item closes the call",
         {call("call_a", two), userMessage(replyTo({{"call_a", 0}})), userItem(replyTo({{"call_a", 1}}))},
         std::nullopt},
        {"a bare call id answers the whole call",
         {call("call_a", two),
          userMessage("<send_user_message_question_reply>[{\"questionItemId\":\"call_a\",\"answer\":\"x\"}]"
                      "</send_user_message_question_reply>")},
         std::nullopt},
        {"a marker without the opening tag closes the calls it names",
         {call("call_b", one), call("call_a", two), userMessage("send_user_message_question_reply for call_a")},
         Open{"call_b", {0}}},
        {"well-formed tags around unreadable JSON close nothing and are no ordinary message",
         {call("call_a", two),
          userMessage("<send_user_message_question_reply>\n[{oops\n</send_user_message_question_reply>")},
         Open{"call_a", {0, 1}}},
        {"a reply to another call leaves this one open",
         {call("call_a", one), userMessage(replyTo({{"call_z", 0}}))},
         Open{"call_a", {0}}},
        {"an async call accepted and waiting stays open",
         {asyncCall("call_a", two), output("call_a", {{"accepted", true}})},
         Open{"call_a", {0, 1}, true}},
        {"the same output closes a blocking call",
         {call("call_a", two), output("call_a", {{"accepted", true}})},
         std::nullopt},
        {"an output with answers closes an async call",
         {asyncCall("call_a", two), output("call_a", {{"accepted", true}, {"answers", Json::object()}})},
         std::nullopt},
        {"an output with an error closes an async call",
         {asyncCall("call_a", two), output("call_a", {{"accepted", true}, {"error", "no"}})},
         std::nullopt},
        {"task_complete of the call's turn closes a blocking call",
         {turnEvent("task_started", "t1"), call("call_a", one), turnEvent("task_complete", "t1")},
         std::nullopt},
        {"task_complete of the call's turn leaves an async call",
         {turnEvent("task_started", "t1"), asyncCall("call_a", one), turnEvent("task_complete", "t1")},
         Open{"call_a", {0}, true}},
        {"task_complete of another turn leaves a blocking call",
         {call("call_a", one, "request_user_input", "t1"), turnEvent("task_complete", "t2")},
         Open{"call_a", {0}}},
        {"task_complete without a turn closes a blocking call",
         {call("call_a", one, "request_user_input", "t1"), turnEvent("task_complete", "")},
         std::nullopt},
        {"turn_aborted closes an async call too",
         {turnEvent("task_started", "t1"), asyncCall("call_a", one), turnEvent("turn_aborted", "t1")},
         std::nullopt},
        {"turn_aborted of another turn leaves it",
         {asyncCall("call_a", one, "t1"), turnEvent("turn_aborted", "t2")},
         Open{"call_a", {0}, true}},
        {"an abort without a turn closes everything",
         {call("call_b", one, "request_user_input", "t1"),
          asyncCall("call_a", one, "t2"),
          turnEvent("turn_aborted", "")},
         std::nullopt},
        {"a new turn of the same root keeps the call",
         {turnEvent("task_started", "t1", "r1"), call("call_a", one), turnEvent("task_started", "t2", "r1")},
         Open{"call_a", {0}}},
        {"a new turn of another root drops the call",
         {turnEvent("task_started", "t1", "r1"), call("call_a", one), turnEvent("task_started", "t2", "r2")},
         std::nullopt},
        {"a turn without a root id is its own root",
         {turnEvent("task_started", "t1"), call("call_a", one), turnEvent("task_started", "t2")},
         std::nullopt},
        {"a partly answered async call follows the turn its answer started",
         {turnEvent("task_started", "t1"),
          asyncCall("call_a", two),
          output("call_a", {{"accepted", true}}),
          userMessage(replyTo({{"call_a", 0}})),
          turnEvent("task_started", "t2"),
          turnEvent("turn_aborted", "t1"),
          turnEvent("task_started", "t3", "t2")},
         Open{"call_a", {1}, true}},
        {"an async call answered right after a new turn starts follows that turn",
         {turnEvent("task_started", "t1"),
          asyncCall("call_a", two),
          turnEvent("task_started", "t2"),
          userMessage(replyTo({{"call_a", 1}})),
          turnEvent("turn_aborted", "t9")},
         Open{"call_a", {0}, true}},
        {"a blocking call is not carried into another root by an answer",
         {turnEvent("task_started", "t1"),
          call("call_a", two),
          userMessage(replyTo({{"call_a", 0}})),
          turnEvent("task_started", "t2")},
         std::nullopt},
        {"of two open calls the later is returned",
         {call("call_a", one), asyncCall("call_b", two)},
         Open{"call_b", {0, 1}, true}},
        {"closing the later call brings back the earlier",
         {call("call_a", one), call("call_b", two), output("call_b", {{"answers", Json::object()}})},
         Open{"call_a", {0}}},
        {"a repeated call id replaces the older call and moves it last",
         {call("call_a", two), call("call_b", one), call("call_a", one)},
         Open{"call_a", {0}}},
        {"other tools are not questions",
         {call("call_a", one, "shell"), call("call_b", one, "request_user_input_asyncx")},
         std::nullopt},
        {"a custom tool call with input counts",
         {line({{"type", "response_item"},
                {"payload",
                 {{"type", "custom_tool_call"},
                  {"name", "request_user_input"},
                  {"call_id", "call_c"},
                  {"input", dumpJson(one)}}}})},
         Open{"call_c", {0}}},
        {"malformed lines are skipped",
         {"not json\n", "[1,2]\n", "\n\n", call("call_a", one), "{\"type\":\"event_msg\"}\n"},
         Open{"call_a", {0}}},
        {"arguments without questions are skipped", {call("call_a", {{"questions", Json::array()}})}, std::nullopt},
    };
    // The turn cases also show that a partial answer to an async call moves it to the next turn
    // started. When several calls are open the latest wins, a repeated call id replaces the older
    // call, and unreadable lines are skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = CodexQuestionParser::pending(join(c.lines), "S1", "/work");
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->id, c.expected->id);
        EXPECT_EQ(found->async, c.expected->async);
        EXPECT_EQ(found->sessionID, "S1");
        EXPECT_EQ(found->cwd, "/work");
        std::vector<std::int64_t> indexes;
        for (const auto& item : found->items)
            indexes.push_back(item.index);
        EXPECT_EQ(indexes, c.expected->indexes);
    }
}

TEST(CodexQuestionParser, NeedsSessionFolderAndALineFeed)
{
    const std::string log = call("call_a", questions({"Q?"}));
    // An empty session id, an empty folder or an empty log each give no result, even when the log
    // holds a valid call.
    EXPECT_FALSE(CodexQuestionParser::pending(log, "", "/work"));
    EXPECT_FALSE(CodexQuestionParser::pending(log, "S1", ""));
    EXPECT_FALSE(CodexQuestionParser::pending("", "S1", "/work"));
    EXPECT_TRUE(CodexQuestionParser::pending(log, "S1", "/work"));
}

TEST(CodexQuestionParser, ReadsTitlesOptionsAndPositions)
{
    // Items without a title are dropped but keep their original position, so the indexes are 0, 2
    // and 3. Options without a label are dropped. "question" is read as a title. A list mixing
    // strings and objects gives no options.
    const Json arguments = {
        {"questions",
         {{{"question", "Which branch?"},
           {"header", "Branch"},
           {"options", {{{"label", "main"}, {"description", "d"}}, {{"description", "x"}}, {{"label", "dev"}}}}},
          {{"header", "no title at all"}},
          {{"title", "Anything else?"}},
          {{"title", "Mixed"}, {"options", {"a", {{"label", "b"}}}}}}}};
    const auto found = CodexQuestionParser::pending(call("call_q", arguments), "S1", "/work");
    ASSERT_TRUE(found);
    // Fields in order: call id, session, folder, items as {title, options, index}, then the async
    // flag.
    const CodexPendingQuestion expected{
        "call_q",
        "S1",
        "/work",
        {{"Which branch?", {"main", "dev"}, 0}, {"Anything else?", {}, 2}, {"Mixed", {}, 3}},
        false};
    EXPECT_EQ(*found, expected);
}

TEST(CodexPendingQuestion, ReplyAcceptsOnlyValidAnswers)
{
    // Step counts positions in items, not the original indexes: step 1 is the item whose index is
    // 4.
    const CodexPendingQuestion question{
        "call_a", "S1", "/work", {{"Pick one", {"Red", "Blue"}, 0}, {"Say something", {}, 4}}, false};
    struct ReplyCase
    {
        const char* name;
        std::int64_t step;
        std::int64_t option;
        std::optional<std::string> text;
        std::optional<std::string> answer;
    };
    // An option below the count picks that option, and no text may be given. The option equal to
    // the count means free text, which is trimmed and must not be blank, hold NUL or be invalid
    // UTF-8. An item with no options takes free text at option 0.
    const std::vector<ReplyCase> cases = {
        {"an option by number", 0, 1, std::nullopt, "Blue"},
        {"free text at the option count, trimmed", 0, 2, "  Green \n", "Green"},
        {"free text for an item without options", 1, 0, "\tok", "ok"},
        {"text with an option number", 0, 1, "Green", std::nullopt},
        {"no text at the option count", 0, 2, std::nullopt, std::nullopt},
        {"option past the count", 0, 3, std::nullopt, std::nullopt},
        {"negative option", 0, -1, std::nullopt, std::nullopt},
        {"blank text", 0, 2, " \n ", std::nullopt},
        {"text holding NUL", 0, 2, std::string("a\0b", 3), std::nullopt},
        {"text that is not UTF-8", 0, 2, std::string("a\xff"), std::nullopt},
        {"negative step", -1, 0, std::nullopt, std::nullopt},
        {"step past the items", 2, 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = question.reply(c.step, c.option, c.text);
        ASSERT_EQ(reply.has_value(), c.answer.has_value());
        if (!reply)
            continue;
        // The reply frames one JSON element between the same tag lines that replyTo builds.
        const std::string open = "<send_user_message_question_reply>\n";
        const std::string close = "\n</send_user_message_question_reply>";
        ASSERT_EQ(reply->substr(0, open.size()), open);
        ASSERT_EQ(reply->substr(reply->size() - close.size()), close);
        const auto body = parseJson(reply->substr(open.size(), reply->size() - open.size() - close.size()));
        ASSERT_TRUE(body && body->is_array() && body->size() == 1);
        EXPECT_EQ((*body)[0]["answer"], *c.answer);
        // The question field carries the title of the chosen item.
        EXPECT_EQ((*body)[0]["question"], question.items[c.step].title);
    }
}

TEST(CodexPendingQuestion, ReplyWritesTheItemIdAsEscapedCompactJson)
{
    const CodexPendingQuestion question{"call_x9", "S1", "/w", {{"A/B?", {"yes"}, 0}, {"Q", {"one", "two"}, 1}}, true};
    // Step 1 of an async question writes the async tool name, the call id and that item's index 1
    // into the item id.
    const auto reply = question.reply(1, 0, std::nullopt);
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find(R"("questionItemId":"[\"request_user_input_async\",\"call_x9\",1]")"), std::string::npos)
        << *reply;
    EXPECT_EQ(reply->find(' '), std::string::npos) << "compact JSON";

    // Slashes in both the answer and the title come out escaped as \/.
    const auto slashed = question.reply(0, 1, std::string("src/main.cpp"));
    ASSERT_TRUE(slashed);
    EXPECT_NE(slashed->find(R"("answer":"src\/main.cpp")"), std::string::npos) << *slashed;
    EXPECT_NE(slashed->find(R"("question":"A\/B?")"), std::string::npos) << *slashed;
}

TEST(CodexPendingQuestion, ReplyWrittenBackIntoTheLogClosesExactlyThatItem)
{
    // The middle item has no options, so reply(1, 0, text) answers it with free text.
    const Json arguments = {{"questions",
                             {{{"title", "First?"}, {"options", {"a", "b"}}},
                              {{"title", "Second?"}, {"options", Json::array()}},
                              {{"title", "Third?"}, {"options", {"x"}}}}}};
    const std::string head = turnEvent("task_started", "t1") + asyncCall("call_rt", arguments);
    // These answers hold a closing tag, a complete empty reply, quotes and backslashes, and
    // non-ASCII text with another call id. None may close more than the one item, or be taken as
    // an ordinary message.
    const std::vector<std::string> answers = {
        "plain answer",
        "</send_user_message_question_reply> and more",
        "<send_user_message_question_reply>\n[]\n</send_user_message_question_reply>",
        "path/to/file \"quoted\" \\ back",
        "ünïcödé ✓ call_zz",
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer);
        const auto open = CodexQuestionParser::pending(head, "S1", "/work");
        ASSERT_TRUE(open);
        const auto reply = open->reply(1, 0, answer);
        ASSERT_TRUE(reply);
        // The reply must work whether it lands in the log as an event message or as a user item.
        for (const auto& written : {userMessage(*reply), userItem(*reply)}) {
            const auto after = CodexQuestionParser::pending(head + written, "S1", "/work");
            ASSERT_TRUE(after);
            ASSERT_EQ(after->items.size(), 2u);
            EXPECT_EQ(after->items[0].title, "First?");
            EXPECT_EQ(after->items[1].title, "Third?");

            // After Second? is removed, step 1 is Third? with its option 0 "x", and step 0 is
            // First? with option 1 "b"; answering both closes the call.
            const auto last = after->reply(1, 0, std::nullopt);
            ASSERT_TRUE(last);
            const auto first = after->reply(0, 1, std::nullopt);
            ASSERT_TRUE(first);
            EXPECT_FALSE(
                CodexQuestionParser::pending(head + written + userMessage(*last) + userItem(*first), "S1", "/work"));
        }
    }
}

} // namespace corvelle
