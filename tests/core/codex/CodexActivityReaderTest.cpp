/*
 * Drives a CodexActivityReader over a temporary sessions folder of JSONL logs, and checks the
 * snapshots that each scan(now) returns. Small helpers build the log lines. Each test writes or
 * appends bytes, sometimes sets file times, and then calls scan several times on one reader, so
 * the per-log state and read offsets the reader keeps between passes are what is under test. The
 * fixture gives every test a fresh root and a whole-second now. Every expected inbound starts from
 * started() and changes only the fields a record should touch.
 */
#include "core/codex/CodexActivityReader.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/protocol/CVProtocol.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

// Used for the sizes that decide how much of a log one pass reads, such as 3 MiB, 5 MiB and 10
// MiB.
constexpr std::size_t kMiB = 1024 * 1024;

// Every line ends in a line feed because the reader holds back a last line until its feed arrives.
// The one case built with the one-argument formatIso8601 checks that the reader also reads that
// time form.
std::string record(const std::string& type, const Json& payload, double when)
{
    return dumpJson({{"timestamp", formatIso8601(when, true)}, {"type", type}, {"payload", payload}}) + "\n";
}

// The default cwd equals started()'s default, so a header from here matches started(id) field for
// field.
std::string meta(const std::string& id, double when, const std::string& cwd = "/work/project")
{
    return record("session_meta", {{"id", id}, {"cwd", cwd}, {"originator", "codex_cli_rs"}}, when);
}

// The type is set after copying extra, so an extra "type" key can never replace the event kind.
std::string event(const std::string& type, double when, const Json& extra = Json::object())
{
    Json payload = extra;
    payload["type"] = type;
    return record("event_msg", payload, when);
}

// Passing nullopt leaves out the name key entirely; this is how the "call without a name clears
// the tool" case is built.
std::string toolCall(const std::optional<std::string>& name, double when, const std::string& type = "function_call")
{
    Json payload = {{"type", type}, {"call_id", "call_1"}, {"arguments", "{}"}};
    if (name)
        payload["name"] = *name;
    return record("response_item", payload, when);
}

// role is a parameter so that a case can check that an assistant message never sets the user's
// message.
std::string userItem(const Json& content, double when, const std::string& role = "user")
{
    return record("response_item", {{"type", "message"}, {"role", role}, {"content", content}}, when);
}

// Wraps the text as the only input_text part of a user message.
std::string userText(const std::string& text, double when)
{
    return userItem(Json::array({{{"type", "input_text"}, {"text", text}}}), when);
}

/// A record of a kind the reader ignores, padded so the line is `size` bytes with its line feed.
std::string filler(std::size_t size, double when)
{
    // The empty pad value is the spot that gets widened; token_count is a record kind the reader
    // skips.
    std::string line = record("event_msg", {{"type", "token_count"}, {"pad", ""}}, when);
    // size must be at least the unpadded line's length, or this unsigned subtraction wraps around.
    const std::size_t pad = size - line.size();
    // 7 is the length of "pad":" including both quotes. The x's go inside the string value, so the
    // JSON stays valid and the line grows by exactly pad bytes.
    const std::size_t at = line.find("\"pad\":\"") + 7;
    line.insert(at, std::string(pad, 'x'));
    return line;
}

// Each test gets its own temp folder. Logs live under a sessions subfolder so that the last test
// can rename the root away while m_temp stays.
class CodexActivityReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = m_temp / "sessions";
        fs::create_directories(m_root);
        // Flooring keeps test times whole seconds. They then survive the ISO 8601 round trip and
        // the utimensat call (tv_nsec 0) with exact equality.
        m_now = std::floor(nowUnix());
    }

    // Creates any missing parent folders. Truncates unless append is set, and writes in binary so
    // no line feed is translated. The returned path feeds setModified.
    fs::path write(const std::string& relative, const std::string& bytes, bool append = false)
    {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, append ? std::ios::binary | std::ios::app : std::ios::binary | std::ios::trunc);
        out << bytes;
        return path;
    }
    fs::path append(const std::string& relative, const std::string& bytes)
    {
        return write(relative, bytes, true);
    }
    // Sets both access and modification time to the same whole second; the newest-32 and half-hour
    // tests rank logs by these times.
    void setModified(const fs::path& path, double when)
    {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Flags more than one snapshot as a failure, yet still returns nullopt in that case, so
    // callers pair it with ASSERT_TRUE.
    static std::optional<CodexActivityReader::Snapshot> only(const std::vector<CodexActivityReader::Snapshot>& list)
    {
        EXPECT_LE(list.size(), 1u);
        if (list.size() != 1)
            return std::nullopt;
        return list.front();
    }
    // A missing id becomes "?". Because a set merges duplicates, the visible-files test checks the
    // list size separately.
    static std::set<std::string> sessionIds(const std::vector<CodexActivityReader::Snapshot>& list)
    {
        std::set<std::string> ids;
        for (const auto& snapshot : list)
            ids.insert(snapshot.inbound.sessionId.value_or("?"));
        return ids;
    }
    // The baseline that a session header alone should produce; tests change only the fields a
    // later record affects.
    static CVInbound started(const std::string& id, const std::string& cwd = "/work/project")
    {
        CVInbound inbound = CVInbound::make(CVMessageType::notify, "codex", "SessionStart");
        inbound.sessionId = id;
        inbound.cwd = cwd;
        return inbound;
    }

    corvelle::testing::ScopedTempDir m_temp{"codex-reader", "/tmp"};
    fs::path m_root;
    double m_now = 0;
};

} // namespace

TEST_F(CodexActivityReaderTest, FollowsALogAsItGrowsAndWaitsForUnfinishedLines)
{
    const double t = m_now - 100;
    const std::string log = "2026/12/14/rollout-2026-12-14T10-00-00-a.jsonl";
    // The task_started comes before the header, and the header starts the state over. So the first
    // pass reports a plain SessionStart stamped with the header's time t, not t - 1.
    write(log, event("task_started", t - 1) + meta("A", t));
    CodexActivityReader reader(m_root);

    auto first = only(reader.scan(m_now));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->inbound, started("A"));
    // Pins the wire form: keys in sorted order, hookVersion taken from CVProtocol::build, and
    // protocol version 1.
    EXPECT_EQ(dumpJson(toJson(first->inbound)),
              R"({"cwd":"/work/project","event":"SessionStart","hookVersion":")" + std::string(CVProtocol::build)
                  + R"(","sessionId":"A","source":"codex","type":"notify","v":1})");
    EXPECT_EQ(first->updatedAt, t);

    const std::string complete = event("task_complete", t + 3, {{"last_agent_message", "All done."}});
    // Only the first 20 bytes of the task_complete line are appended, with no line feed. The pass
    // must stop after the agent_message, whose time t + 2 the reader ignores.
    append(log, toolCall("shell", t + 1) + event("agent_message", t + 2) + complete.substr(0, 20));
    auto second = only(reader.scan(m_now));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->inbound.event, "PreToolUse");
    EXPECT_EQ(second->inbound.tool, "shell");
    EXPECT_EQ(second->updatedAt, t + 1) << "an ignored record does not move the time";

    // Takes bytes 20 up to, but not including, the final line feed; the whole line is now present
    // except its terminator.
    append(log, complete.substr(20, complete.size() - 21));
    EXPECT_EQ(only(reader.scan(m_now))->inbound.event, "PreToolUse") << "still no line feed";

    append(log, "\n");
    auto third = only(reader.scan(m_now));
    ASSERT_TRUE(third);
    CVInbound expected = started("A");
    expected.event = "Stop";
    expected.detail = "All done.";
    EXPECT_EQ(third->inbound, expected);
    EXPECT_EQ(third->updatedAt, t + 3);

    // Compares the whole optional snapshot: a pass with no new bytes must give back the same
    // inbound and time.
    EXPECT_EQ(only(reader.scan(m_now)), third) << "an unchanged pass changes nothing";
}

TEST_F(CodexActivityReaderTest, AppliesEachRecordKind)
{
    const double t = m_now - 100;
    // Builds 600 e-plus-accent characters, which is 1800 bytes; the expected cut of 500 characters
    // is 1500 bytes, so the limit counts neither bytes nor single code points.
    const std::string longDetail = [] {
        std::string text;
        for (int i = 0; i < 600; ++i)
            text += "e\xCC\x81"; // e + combining acute: one character, three bytes
        return text;
    }();
    struct Case
    {
        const char* name;
        std::vector<std::string> records;
        std::function<void(CVInbound&)> change;
        // updatedAt must equal this record's own timestamp, read back from the line.
        int lastApplied; // index into records; -1 for the session header
    };
    // In the "other records" case, the ignored lines are an agent_message, a function_call_output,
    // a task_started payload under turn_context, a line made unreadable by changing its first
    // byte, a record with no timestamp, and one whose timestamp cannot be parsed. Because none
    // applies, the time stays at the header's t.
    const std::vector<Case> cases = {
        {"task_started clears tool and detail",
         {toolCall("shell", t + 1), event("task_started", t + 2)},
         [](CVInbound& m) { m.event = "UserPromptSubmit"; },
         1},
        {"turn_aborted keeps its message",
         {event("turn_aborted", t + 1, {{"last_agent_message", "stopped"}, {"reason", "interrupted"}})},
         [](CVInbound& m) {
             // turn_aborted maps to Interrupted and keeps last_agent_message as the detail; its
             // reason field does not appear in the result.
             m.event = "Interrupted";
             m.detail = "stopped";
         },
         0},
        {"task_complete without a message clears the detail",
         {event("task_complete", t + 1, {{"last_agent_message", "old"}}), event("task_complete", t + 2)},
         [](CVInbound& m) { m.event = "Stop"; },
         1},
        {"the detail is cut to 500 characters",
         {event("task_complete", t + 1, {{"last_agent_message", longDetail}})},
         [&](CVInbound& m) {
             // 500 characters × 3 bytes each gives the 1500-byte prefix, so no accent is split
             // from its letter.
             m.event = "Stop";
             m.detail = longDetail.substr(0, 500 * 3);
         },
         0},
        {"a call without a name clears the tool",
         {toolCall("shell", t + 1), toolCall(std::nullopt, t + 2)},
         [](CVInbound& m) { m.event = "PreToolUse"; },
         1},
        {"a custom tool call names its tool",
         {event("task_complete", t + 1, {{"last_agent_message", "x"}}),
          toolCall("apply_patch", t + 2, "custom_tool_call")},
         [](CVInbound& m) {
             // The Stop detail "x" from the earlier record is absent here, so a tool call also
             // clears the detail.
             m.event = "PreToolUse";
             m.tool = "apply_patch";
         },
         1},
        {"other records change nothing",
         {event("agent_message", t + 1, {{"message", "user"}}),
          record("response_item", {{"type", "function_call_output"}, {"call_id", "c"}, {"output", "\"user\""}}, t + 2),
          record("turn_context", {{"type", "task_started"}}, t + 3),
          event("task_started", t + 4).replace(0, 1, "["),
          "{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"}}\n",
          dumpJson({{"timestamp", "yesterday"}, {"type", "event_msg"}, {"payload", {{"type", "task_started"}}}})
              + "\n"},
         [](CVInbound&) {},
         -1},
        {"a time without fraction is read too",
         {dumpJson(
              {{"timestamp", formatIso8601(t + 7)}, {"type", "event_msg"}, {"payload", {{"type", "task_started"}}}})
          + "\n"},
         [](CVInbound& m) { m.event = "UserPromptSubmit"; },
         0},
        {"escaped names are still recognised",
         {"{\"timestamp\":\"" + formatIso8601(t + 1)
              + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"task\\u005fstarted\"}}\n",
          "{\"timestamp\":\"" + formatIso8601(t + 2)
              + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"\\u0075ser\",\"content\":[{"
                "\"text\":\"hi\\u001b\"}]}}\n"},
         [](CVInbound& m) {
             // The escaped type and role must match after JSON unescaping. The content part has no
             // type field, and the control byte at the end is kept in the message.
             m.event = "UserPromptSubmit";
             m.userMessage = "hi\x1b";
         },
         1},
        {"a new session header starts over",
         {toolCall("shell", t + 1), userText("hello", t + 2), meta("B", t + 3, "/other")},
         [](CVInbound& m) {
             // The comma operator runs all three steps: the new header throws away the tool and
             // the typed message from before it.
             m = CVInbound::make(CVMessageType::notify, "codex", "SessionStart"), m.sessionId = "B", m.cwd = "/other";
         },
         2},
    };
    // Each case gets its own file and a fresh reader. Deleting the file right after the scan keeps
    // the next case's reader from finding it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string text = meta("A", t);
        for (const auto& r : c.records)
            text += r;
        write("case-" + std::to_string(i) + ".jsonl", text);
        CodexActivityReader reader(m_root);
        const auto snapshot = only(reader.scan(m_now));
        fs::remove(m_root / ("case-" + std::to_string(i) + ".jsonl"));
        ASSERT_TRUE(snapshot);
        CVInbound expected = started("A");
        c.change(expected);
        EXPECT_EQ(snapshot->inbound, expected);
        // The expected time is parsed back from the record itself, so it matches however
        // formatIso8601 wrote the fraction.
        EXPECT_EQ(snapshot->updatedAt,
                  c.lastApplied < 0
                      ? t
                      : *parseIso8601(parseJson(c.records[c.lastApplied])->at("timestamp").get<std::string>()));
    }
}

TEST_F(CodexActivityReaderTest, FiltersWhatTheUserTyped)
{
    const double t = m_now - 100;
    const std::string longText(301, 'a');
    struct Case
    {
        const char* name;
        Json content;
        std::string role;
        // When expected is empty, updatedAt must also stay at the earlier message's t + 2, so an
        // item that is filtered out does not move the time.
        std::optional<std::string> expected; // absent: the earlier message stays
    };
    // Turns each string into an input_text part; several strings make a multi-part message.
    auto texts = [](std::vector<std::string> list) {
        Json content = Json::array();
        for (const auto& text : list)
            content.push_back({{"type", "input_text"}, {"text", text}});
        return content;
    };
    // Rules these cases pin down. Surrounding space is trimmed. Image tags and numbered [Image #n]
    // placeholders are removed, but look-alikes without a number stay. The last text part wins.
    // Context blocks are skipped only when they start the untrimmed text. Messages are cut to 300
    // characters.
    const std::vector<Case> cases = {
        {"plain text is trimmed", texts({"  fix the tests \n"}), "user", "fix the tests"},
        {"only an image placeholder leaves an empty message", texts({"[Image #1]"}), "user", ""},
        {"image tags and placeholders are removed",
         texts({"  look <image name=\"a.png\">at</image> this [Image #12]\n"}),
         "user",
         "look at this"},
        {"words that merely begin with image stay",
         texts({"<imagery> [Image #] [Image #x]"}),
         "user",
         "<imagery> [Image #] [Image #x]"},
        {"the last text counts", texts({"first", "second"}), "user", "second"},
        {"parts without text add nothing",
         Json::array({{{"type", "input_text"}, {"text", "only"}}, {{"type", "input_image"}}}),
         "user",
         "only"},
        {"environment context changes nothing", texts({"<environment_context>\n<cwd>/x</cwd>"}), "user", std::nullopt},
        {"injected context as the last text changes nothing",
         texts({"real", "# AGENTS.md instructions"}),
         "user",
         std::nullopt},
        {"internal context changes nothing", texts({"<codex_internal_context source=\"x\">"}), "user", std::nullopt},
        {"context after leading spaces is typed text",
         texts({" <environment_context>"}),
         "user",
         "<environment_context>"},
        {"assistant messages are not the user's", texts({"I will"}), "assistant", std::nullopt},
        {"content that is not a list of objects is skipped",
         Json::array({"loose", {{"text", "x"}}}),
         "user",
         std::nullopt},
        {"content without text is skipped", Json::array({{{"type", "input_image"}}}), "user", std::nullopt},
        {"the message is cut to 300 characters", texts({longText}), "user", longText.substr(0, 300)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "user-" + std::to_string(i) + ".jsonl";
        // Every log ends with a task_started, then "earlier" at t + 2, then the case's item at t +
        // 3.
        write(name,
              meta("A", t) + event("task_started", t + 1) + userText("earlier", t + 2)
                  + userItem(c.content, t + 3, c.role));
        CodexActivityReader reader(m_root);
        const auto snapshot = only(reader.scan(m_now));
        fs::remove(m_root / name);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->inbound.userMessage, c.expected.value_or("earlier"));
        EXPECT_EQ(snapshot->updatedAt, c.expected ? t + 3 : t + 2);
        // Setting the typed message never changes the event that task_started set.
        EXPECT_EQ(snapshot->inbound.event, "UserPromptSubmit") << "a typed message keeps the event";
    }
}

TEST_F(CodexActivityReaderTest, ReadsOnlyHeadAndTailOfALargeLogOnFirstSight)
{
    const double t = m_now - 100;
    // The tail is the last 512 KiB of a 10 MiB log; on first sight only the head and this tail
    // should be read.
    const std::size_t size = 10 * kMiB;
    const std::size_t tailStart = size - 512 * 1024;

    std::string text = meta("BIG", t) + toolCall("head_tool", t + 1) + userText("head message", t + 2);
    // Fillers push the middle records past the 3 MiB mark, beyond what a first pass reads from the
    // head.
    while (text.size() < 3 * kMiB)
        text += filler(8000, t + 3);
    text += toolCall("middle_tool", t + 4) + userText("middle message", t + 4);
    // Adding 300 keeps each filler above the unpadded record length. The last filler reaches
    // tailStart - 3700, which leaves room before the tail for the straddling record to start.
    while (text.size() < tailStart - 4000)
        text += filler(std::min<std::size_t>(8000, tailStart - 4000 - text.size() + 300), t + 5);
    // A record that straddles the tail's start: only its end lies in the tail, so it must not count.
    std::string straddle = toolCall("straddle_tool", t + 6);
    // The padding plus the 9 bytes of "pad":" and ", make the record end at tailStart + 2009: it
    // starts before the tail and ends inside it.
    straddle.insert(straddle.find("\"call_id\""),
                    "\"pad\":\"" + std::string(tailStart + 2000 - text.size() - straddle.size(), 'y') + "\",");
    ASSERT_LT(text.size(), tailStart);
    text += straddle;
    ASSERT_GT(text.size(), tailStart);
    text += userText("tail message", t + 7);
    // The final filler makes the file exactly 10 MiB, and its later time t + 8 must not move
    // updatedAt.
    text += filler(size - text.size(), t + 8);
    ASSERT_EQ(text.size(), size);
    write("big.jsonl", text);

    CodexActivityReader reader(m_root);
    auto snapshot = only(reader.scan(m_now));
    ASSERT_TRUE(snapshot);
    CVInbound expected = started("BIG");
    expected.event = "PreToolUse";
    expected.tool = "head_tool";
    expected.userMessage = "tail message";
    // The tool comes from the head, while middle_tool and straddle_tool are never applied; the
    // message comes from the tail.
    EXPECT_EQ(snapshot->inbound, expected);
    EXPECT_EQ(snapshot->updatedAt, t + 7);

    // After the first pass the reader follows from the end, so one small append is enough to
    // change the event.
    append("big.jsonl", event("task_started", t + 9));
    snapshot = only(reader.scan(m_now));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->inbound.event, "UserPromptSubmit") << "later passes go on from the end";
    EXPECT_EQ(snapshot->inbound.userMessage, "tail message");
}

TEST_F(CodexActivityReaderTest, SkipsALineLongerThanAPassBudget)
{
    const double t = m_now - 100;
    write("long.jsonl", meta("L", t));
    CodexActivityReader reader(m_root);
    ASSERT_TRUE(only(reader.scan(m_now)));

    // A user message of 5 MiB: it would set the message if it were ever applied.
    const std::string huge = userText(std::string(5 * kMiB, 'h'), t + 1);
    // 3 MiB of an unfinished line is expected to fit in one pass, so the reader just waits for its
    // line feed.
    append("long.jsonl", huge.substr(0, 3 * kMiB));
    EXPECT_EQ(only(reader.scan(m_now))->inbound, started("L")) << "unfinished, shorter than the budget";
    // The line is now complete, at more than 5 MiB, and a task_complete follows it; the huge
    // message must never be applied.
    append("long.jsonl", huge.substr(3 * kMiB) + event("task_complete", t + 2, {{"last_agent_message", "after"}}));

    auto skipping = only(reader.scan(m_now));
    ASSERT_TRUE(skipping);
    EXPECT_EQ(skipping->inbound, started("L")) << "the first pass only finds the long line";

    // The next pass moves past the long line and applies the task_complete behind it.
    auto after = only(reader.scan(m_now));
    ASSERT_TRUE(after);
    CVInbound expected = started("L");
    expected.event = "Stop";
    expected.detail = "after";
    EXPECT_EQ(after->inbound, expected);

    // Ordinary following carries on after the skip.
    append("long.jsonl", toolCall("next", t + 3));
    EXPECT_EQ(only(reader.scan(m_now))->inbound.tool, "next");
}

TEST_F(CodexActivityReaderTest, StartsOverWhenALogShrinks)
{
    const double t = m_now - 100;
    // The filler makes the first log clearly longer than the rewritten one, so the second write
    // shrinks the file.
    write("s.jsonl", meta("OLD", t) + userText("typed before", t + 1) + filler(4000, t + 2));
    CodexActivityReader reader(m_root);
    EXPECT_EQ(only(reader.scan(m_now))->inbound.userMessage, "typed before");

    // The smaller file is read from the start, so the old session's typed message and id are gone.
    write("s.jsonl", meta("NEW", t + 5));
    auto snapshot = only(reader.scan(m_now));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->inbound, started("NEW"));
    EXPECT_EQ(snapshot->updatedAt, t + 5);

    // "{}" has no session header, so the log yields no snapshot even though it had one before.
    write("s.jsonl", "{}\n");
    EXPECT_TRUE(reader.scan(m_now).empty()) << "no header, no snapshot";
}

TEST_F(CodexActivityReaderTest, FollowsOnlyTheThirtyTwoNewestLogs)
{
    const double t = m_now - 600;
    std::vector<fs::path> paths;
    std::set<std::string> newest;
    for (int i = 0; i < 40; ++i) {
        const std::string id = "S" + std::to_string(i);
        paths.push_back(write("day/" + id + ".jsonl", meta(id, t)));
        // Times fall by one second per index, so S0 is newest and S32 to S39 are outside the 32
        // followed.
        setModified(paths.back(), m_now - 100 - i); // S0 is the newest
        if (i < 32)
            newest.insert(id);
    }
    CodexActivityReader reader(m_root);
    EXPECT_EQ(sessionIds(reader.scan(m_now)), newest);

    // S31 drops out; while away its log is rewritten with a longer one of another session.
    // When it comes back it must be read from the start, not from the old offset.
    write("day/newer.jsonl", meta("NEWER", t));
    // At m_now - 50 this log ranks first and pushes S31, the 32nd, out of the followed set.
    setModified(m_root / "day/newer.jsonl", m_now - 50);
    auto ids = sessionIds(reader.scan(m_now));
    EXPECT_EQ(ids.count("S31"), 0u);
    EXPECT_EQ(ids.count("NEWER"), 1u);
    EXPECT_EQ(ids.size(), 32u);

    write("day/S31.jsonl", meta("S31-again", t) + userText("back", t + 1));
    // Giving S31 the newest time pushes S30 out in its place; the reader must see S31's new
    // header, which lies before its old offset.
    setModified(paths[31], m_now - 10);
    ids = sessionIds(reader.scan(m_now));
    EXPECT_EQ(ids.count("S31-again"), 1u);
    EXPECT_EQ(ids.count("S30"), 0u);
}

TEST_F(CodexActivityReaderTest, CountsOnlyTheLastHalfHour)
{
    write("old.jsonl", meta("OLD", m_now - 60));
    // Exactly 1800 seconds old falls outside the window, while 1799 seconds on the next log falls
    // inside it.
    setModified(m_root / "old.jsonl", m_now - 1800);
    write("fresh.jsonl", meta("FRESH", m_now - 60));
    setModified(m_root / "fresh.jsonl", m_now - 1799);

    // A log touched recently whose records are older than the window.
    write("stale.jsonl", meta("STALE", m_now - 4000) + userText("long ago", m_now - 3900));
    CodexActivityReader reader(m_root);
    EXPECT_EQ(sessionIds(reader.scan(m_now)), (std::set<std::string>{"FRESH"}));

    // One fresh record brings the log into the window; the earlier typed message comes back with
    // it.
    append("stale.jsonl", event("task_started", m_now - 5));
    const auto snapshots = reader.scan(m_now);
    auto stale =
        std::find_if(snapshots.begin(), snapshots.end(), [](const auto& s) { return s.inbound.sessionId == "STALE"; });
    ASSERT_NE(stale, snapshots.end());
    EXPECT_EQ(stale->inbound.userMessage, "long ago") << "earlier fields come back with the snapshot";
    EXPECT_EQ(stale->inbound.event, "UserPromptSubmit");
    EXPECT_EQ(stale->updatedAt, m_now - 5);

    // Moving now forward by 1800 s makes the STALE log's latest time (m_now - 5) 1805 s old, and
    // FRESH is older still.
    EXPECT_TRUE(reader.scan(m_now + 1800).empty()) << "half an hour later nothing is recent";
}

TEST_F(CodexActivityReaderTest, ReadsOnlyVisibleJsonlFiles)
{
    const double t = m_now - 100;
    // Of these entries only the nested log and the two twins should be read. The others are a dot
    // file, a file in a dot folder, an uppercase extension, .json, .jsonl.zst, a folder named
    // .jsonl and a FIFO named .jsonl.
    write("2026/12/14/deep.jsonl", meta("DEEP", t));
    write("twin-1.jsonl", meta("TWIN", t));
    write("twin-2.jsonl", meta("TWIN", t));
    write(".hidden.jsonl", meta("HIDDEN", t));
    write(".cache/inside.jsonl", meta("IN-HIDDEN-FOLDER", t));
    write("upper.JSONL", meta("UPPER", t));
    write("plain.json", meta("JSON", t));
    write("rollout.jsonl.zst", meta("ZST", t));
    fs::create_directories(m_root / "folder.jsonl");
    ASSERT_EQ(::mkfifo((m_root / "pipe.jsonl").c_str(), 0600), 0);

    CodexActivityReader reader(m_root);
    const auto snapshots = reader.scan(m_now);
    EXPECT_EQ(snapshots.size(), 3u) << "two logs of one session stay two snapshots";
    EXPECT_EQ(sessionIds(snapshots), (std::set<std::string>{"DEEP", "TWIN"}));

    // A root that does not exist gives an empty scan rather than a failure.
    CodexActivityReader missing(m_temp / "no-such-folder");
    EXPECT_TRUE(missing.scan(m_now).empty());

    // The root going away for a pass does not lose what was read.
    fs::rename(m_root, m_temp / "moved");
    EXPECT_TRUE(reader.scan(m_now).empty());
    fs::rename(m_temp / "moved", m_root);
    EXPECT_EQ(reader.scan(m_now).size(), 3u);
}

} // namespace corvelle
