// Claude Code's events are mapped twice: by the hook program on this machine and by the remote
// hook client that Claude Code runs on remote machines. Every captured event in claude-events/,
// and a few built here that are too large to keep as files, must give both the same message.
#include "core/base/Json.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVInboundTexts.h"
#include "core/terminal/ProcessRunner.h"
#include "hook/EventMapping.h"
#include "hook/HookProgram.h"
#include "hook/LineBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

const fs::path kEvents = fs::path(CORVELLE_SOURCE_DIR) / "tests/hook/claude-events";
const fs::path kClient = fs::path(CORVELLE_SOURCE_DIR) / "src/resources/corvelle-remote-hook.py";
const fs::path kPython = "/usr/bin/python3";

// The one key only the hook writes is `hookVersion`: its build, which the application compares
// with its own to repair an outdated hook. The remote client is copied to a remote machine on its
// own and claims no build (a stale one would have the application reinstall the local hook).
// Everything the machine around the hook adds (transcript texts, model, terminal, tty, git state,
// token counts) is left out on both sides: the remote client reads none of it, and the hook's
// mapping is given empty surroundings.
constexpr const char* kHookOnly = "hookVersion";

struct Event
{
    std::string name;
    std::string input;
};

std::vector<Event> capturedEvents()
{
    std::vector<Event> events;
    for (const auto& entry : fs::directory_iterator(kEvents)) {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        events.push_back({entry.path().filename().string(), std::string(std::istreambuf_iterator<char>(file), {})});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.name < b.name; });
    return events;
}

std::string repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

Json request(const std::string& tool, Json toolInput)
{
    return {{"session_id", "s1"},
            {"cwd", "/home/dev/shop"},
            {"hook_event_name", "PermissionRequest"},
            {"tool_name", tool},
            {"tool_input", std::move(toolInput)}};
}

// Events too large to keep as files: texts over the line limit and over the cuts of a detail,
// in characters that take several code points or bytes each.
std::vector<Event> builtEvents()
{
    const std::string flags = repeat("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1300); // France's flag: two code points
    const std::string cjk = repeat("\xE6\xBC\xA2", 100000);                     // three bytes each
    const std::string accented = repeat("e\xCC\x81", 7000);                     // e and a combining acute
    const std::string family = repeat("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 70000); // man, joiner, woman
    // Every kind of character made of several code points: a letter and its accent, a flag, a
    // thumb and its skin tone, a family of three, a Hangul syllable in letters, a joiner after a
    // plain letter (which joins nothing), a line break of two, a symbol in its emoji form.
    const std::string mixed = repeat("e\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                                     "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                                     "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"
                                     "a\xE2\x80\x8D\xF0\x9F\x91\xA9\r\n"
                                     "\xE2\x9D\xA4\xEF\xB8\x8F",
                                     700);
    Json stop = {{"session_id", "s1"}, {"hook_event_name", "Stop"}, {"last_assistant_message", accented}};
    Json mixedStop = {{"session_id", "s1"}, {"hook_event_name", "Stop"}, {"last_assistant_message", mixed}};
    Json mixedOutput = {
        {"session_id", "s1"}, {"hook_event_name", "PostToolUseFailure"}, {"tool_response", mixed.substr(7)}};
    Json output = {{"session_id", "s1"},
                   {"hook_event_name", "PostToolUse"},
                   {"tool_name", "Bash"},
                   {"tool_input", {{"command", "cat flags"}}},
                   {"tool_response", {{"stdout", flags}}}};
    Json session = {{"session_id", std::string(1100000, 's')}, {"hook_event_name", "SessionStart"}};
    Json options = Json::array();
    for (int i = 0; i < 6000; ++i)
        options.push_back({{"label", std::string(200, 'o')}, {"description", "its text"}});
    Json todos = Json::array();
    for (int i = 0; i < 6000; ++i)
        todos.push_back({{"content", std::string(200, 't')}, {"status", "pending"}});
    Json todoEvent = {{"session_id", "s1"},
                      {"hook_event_name", "PostToolUse"},
                      {"tool_name", "TodoWrite"},
                      {"tool_input", {{"todos", todos}}}};
    std::vector<Event> events = {
        {"a command of 1.2 MB", dumpJson(request("Bash", {{"command", std::string(1200000, 'a')}}))},
        {"five texts of 100,000 CJK characters",
         dumpJson(request(
             "Edit",
             {{"command", cjk}, {"description", cjk}, {"plan", cjk}, {"old_string", cjk}, {"new_string", cjk}}))},
        {"an edit of joined emoji over the line limit",
         dumpJson(request("Edit", {{"file_path", "/a"}, {"old_string", family}, {"new_string", family}}))},
        {"a write of flags over the line limit",
         dumpJson(request("Write", {{"file_path", "/f"}, {"content", repeat(flags, 100)}}))},
        {"control characters the line escapes six-fold",
         dumpJson(request("Bash", {{"command", std::string(300000, '\x01')}}))},
        {"a stop text of 7000 accented letters", dumpJson(stop)},
        {"a tool output of 1300 flags", dumpJson(output)},
        {"a stop text of joined characters of every kind", dumpJson(mixedStop)},
        {"a failed tool's output of joined characters of every kind", dumpJson(mixedOutput)},
        {"a headline of joined characters of every kind",
         dumpJson(Json{{"hook_event_name", "UserPromptSubmit"}, {"prompt", mixed.substr(3, 2000)}})},
        {"an edit of joined characters of every kind over the line limit",
         dumpJson(request("Edit", {{"file_path", "/m"}, {"old_string", repeat(mixed, 20)}}))},
        {"a session id of 1.1 MB", dumpJson(session)},
        {"6000 options",
         dumpJson(request("AskUserQuestion", {{"questions", {{{"question", "Pick?"}, {"options", options}}}}}))},
        {"6000 to-dos", dumpJson(todoEvent)},
    };
    // A budget that ends inside a character of one text and in the plain letters of another:
    // the room the cut leaves counts for the other texts alike on both sides.
    for (std::size_t length = 1; length <= 6; ++length) {
        Json mixedLengths =
            request("Bash", {{"command", std::string(600000, 'a')}, {"description", repeat("\xE6\xBC\xA2", 200000)}});
        mixedLengths["session_id"] = std::string(length, 's');
        events.push_back({"plain and CJK texts over the line limit, session id of " + std::to_string(length),
                          dumpJson(mixedLengths)});
    }
    return events;
}

// The hook program's message for the event, as the application reads it; null when none is sent.
Json hookMessage(const std::string& input)
{
    const Json event = HookProgram::parseEvent(input);
    const auto family = EventMapping::family("claude", event);
    auto message = EventMapping::message(family, "claude", event, EventMapping::Surroundings{});
    if (!message)
        return nullptr;
    // Fitted without the key only the hook writes: it takes room on the line, and the remote
    // client's line, without it, keeps a few more bytes of a cut text.
    EXPECT_TRUE(message->hookVersion) << "the hook stamps its build";
    message->hookVersion.reset();
    LineBudget::fitLineLimit(*message);
    const std::string line = encodeInbound(*message);
    EXPECT_LE(line.size(), LineBudget::kLineLimit);
    return parseJson(line).value_or(Json("unreadable line"));
}

// The remote client's message for the event; null when it sends none.
Json clientMessage(const std::string& input)
{
    ProcessRunner::Options options;
    options.input = input;
    options.captureOutput = true;
    options.timeoutSeconds = 120;
    const auto outcome = ProcessRunner::run({kPython.string(), kClient.string(), "--print-message"}, options);
    EXPECT_TRUE(outcome.succeeded()) << "the client failed";
    if (outcome.output.empty())
        return nullptr;
    EXPECT_EQ(outcome.output.back(), '\n');
    const std::string line = outcome.output.substr(0, outcome.output.size() - 1);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
    EXPECT_LE(line.size(), LineBudget::kLineLimit);
    return parseJson(line).value_or(Json("unreadable line"));
}

// The keys whose values differ, for a readable failure.
std::string differingKeys(const Json& hook, const Json& client)
{
    if (!hook.is_object() || !client.is_object())
        return hook.is_null() ? "only the remote client sends a message" : "only the hook sends a message";
    std::set<std::string> keys;
    for (const auto& [key, value] : hook.items())
        keys.insert(key);
    for (const auto& [key, value] : client.items())
        keys.insert(key);
    std::string differing;
    for (const auto& key : keys) {
        if (hook.value(key, Json()) != client.value(key, Json()))
            differing += (differing.empty() ? "" : ", ") + key;
    }
    return differing;
}

class ClaudeEventMapping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kPython))
            GTEST_FAIL() << "python3 is not installed (scripts/install-deps.sh --tests installs it)";
        std::signal(SIGPIPE, SIG_IGN);
    }

    static void expectSameMessages(const std::vector<Event>& events)
    {
        for (const auto& event : events) {
            SCOPED_TRACE(event.name);
            const Json hook = hookMessage(event.input);
            const Json client = clientMessage(event.input);
            EXPECT_FALSE(client.is_object() && client.contains(kHookOnly));
            EXPECT_EQ(hook, client) << "differing keys: " << differingKeys(hook, client)
                                    << "\nhook:   " << dumpJson(hook).substr(0, 2000)
                                    << "\nclient: " << dumpJson(client).substr(0, 2000);
        }
    }
};

} // namespace

TEST_F(ClaudeEventMapping, EveryCapturedEventGivesTheSameMessageOnBothSides)
{
    const auto events = capturedEvents();
    ASSERT_GE(events.size(), 40u) << "the folder of captured events is missing";
    expectSameMessages(events);
}

TEST_F(ClaudeEventMapping, LongTextsAreCutTheSameWayOnBothSides)
{
    expectSameMessages(builtEvents());
}

TEST_F(ClaudeEventMapping, TheRemoteClientCutsTheMessagesTextsInTheTablesOrder)
{
    // The remote client keeps its own copy of the message's texts in cut order: the order the
    // names go into "cutFields", which the application reads back.
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.timeoutSeconds = 120;
    const std::string load = "import importlib.util, json, sys\n"
                             "spec = importlib.util.spec_from_file_location('client', sys.argv[1])\n"
                             "client = importlib.util.module_from_spec(spec)\n"
                             "spec.loader.exec_module(client)\n"
                             "print(json.dumps(list(client.LONG_TEXTS)))\n";
    const auto outcome = ProcessRunner::run({kPython.string(), "-c", load, kClient.string()}, options);
    ASSERT_TRUE(outcome.succeeded()) << outcome.output;
    std::vector<std::string> table;
    for (const CVInboundText& text : kInboundTexts)
        table.emplace_back(text.name);
    EXPECT_EQ(parseJson(outcome.output).value_or(Json()), Json(table));
}
