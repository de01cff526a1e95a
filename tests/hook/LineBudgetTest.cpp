/*
 * Tests fitLineLimit, which shortens the long fields of a CVInbound so that encodeInbound's line
 * fits within kLineLimit. The checks are that the cut fields share one length budget, that cuts
 * keep a valid UTF-8 prefix of the original, that the names of cut fields are recorded in
 * cutFields, and that short fields stay whole. The shortened message must also decode back
 * unchanged from its line.
 */
#include "hook/LineBudget.h"

#include "core/base/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace corvelle;
using namespace corvelle::LineBudget;

TEST(LineBudget, FitLineLimitCutsEveryLongFieldToOneBudgetAndNamesIt)
{
    struct Case
    {
        const char* name;
        std::string fill;
    };
    // The three fills cost different amounts once encoded: plain ASCII, control characters escaped
    // six-fold, and four-byte characters. The budget therefore has to be measured on the encoded
    // line, not on raw byte counts.
    const std::vector<Case> cases = {
        {"plain text", std::string(300000, 'a')},
        {"characters the line escapes six-fold", std::string(100000, '\x01')},
        {"four-byte characters",
         [] {
             std::string text;
             for (int i = 0; i < 75000; ++i)
                 text += "\xF0\x9F\x98\x80";
             return text;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVInbound message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        message.detail = c.fill;
        message.commandDescription = c.fill;
        message.plan = c.fill;
        message.diffOld = c.fill;
        message.diffNew = c.fill;
        message.tool = "Write";
        fitLineLimit(message);
        const auto line = encodeInbound(message);
        EXPECT_LE(line.size(), kLineLimit);
        // The largest budget that fits: only a few characters' worth under the limit.
        EXPECT_GT(line.size(), kLineLimit - 200);
        // kept is the budget that was chosen. Every cut field must have exactly this length and be
        // a prefix of the fill, and isValidUtf8 shows that four-byte characters are never split in
        // the middle.
        const std::size_t kept = message.detail->size();
        for (const auto* field :
             {&message.detail, &message.commandDescription, &message.plan, &message.diffOld, &message.diffNew}) {
            ASSERT_TRUE(*field);
            EXPECT_EQ((*field)->size(), kept) << "one budget for all";
            EXPECT_GT((*field)->size(), 0u);
            EXPECT_TRUE(isValidUtf8(**field));
            EXPECT_EQ(c.fill.substr(0, (*field)->size()), **field);
        }
        EXPECT_EQ(message.tool, "Write");
        // The names are compared in order here, so cutFields lists these five in this fixed
        // sequence.
        EXPECT_EQ(message.cutFields,
                  (std::vector<std::string>{"detail", "commandDescription", "plan", "diffOld", "diffNew"}));
        const auto decoded = decodeInbound(line);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, message);
    }
}

TEST(LineBudget, FitLineLimitCutsOnlyWhenTheLineWouldNotFit)
{
    CVInbound message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    message.tool = "Bash";
    message.title = "Fix the build";
    message.detail = "";
    // overhead is the encoded size with an empty detail, so a detail of kLineLimit - overhead
    // bytes makes the line exactly the limit.
    const std::size_t overhead = encodeInbound(message).size();

    // A line of exactly the limit is sent whole and unmarked.
    message.detail = std::string(kLineLimit - overhead, 'x');
    const CVInbound whole = message;
    fitLineLimit(message);
    EXPECT_EQ(message, whole);
    EXPECT_EQ(encodeInbound(message).size(), kLineLimit);
    EXPECT_EQ(encodeInbound(message).find("cutFields"), std::string::npos);

    // One byte more cuts the detail only, by what it takes to fit the line and its mark.
    message.detail->push_back('y');
    fitLineLimit(message);
    EXPECT_EQ(message.cutFields, std::vector<std::string>{"detail"});
    // The cut line is again exactly kLineLimit, so the detail is the largest prefix that fits
    // together with the cutFields mark.
    EXPECT_EQ(encodeInbound(message).size(), kLineLimit);
    EXPECT_EQ(*message.detail, whole.detail->substr(0, message.detail->size()));
    EXPECT_EQ(message.title, "Fix the build");
    EXPECT_EQ(message.tool, "Bash");
}

TEST(LineBudget, FitLineLimitReachesEveryFieldThatCanBeLong)
{
    const std::string huge(1100000, 'z');
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&)> fill;
        std::vector<std::string> cut;
    };
    const std::vector<Case> cases = {
        {"title", [&](CVInbound& m) { m.title = huge; }, {"title"}},
        {"user message", [&](CVInbound& m) { m.userMessage = huge; }, {"userMessage"}},
        {"session id", [&](CVInbound& m) { m.sessionId = huge; }, {"sessionId"}},
        {"event name", [&](CVInbound& m) { m.event = huge; }, {"event"}},
        {"one long question",
         [&](CVInbound& m) {
             m.questions = std::vector<CVQuestion>{{huge, "H", false, {{"A", std::nullopt}}}};
         },
         {"questions"}},
        {"many options",
         [](CVInbound& m) {
             m.questions =
                 std::vector<CVQuestion>{{"Pick?",
                                          std::nullopt,
                                          false,
                                          std::vector<CVQuestion::Option>(6000, {std::string(200, 'o'), "its text"})}};
         },
         {"questions"}},
        {"many questions",
         [](CVInbound& m) {
             m.questions = std::vector<CVQuestion>(6000, CVQuestion{std::string(200, 'q'), std::nullopt, true, {}});
         },
         {"questions"}},
        {"many to-dos",
         [](CVInbound& m) {
             m.todos = std::vector<CVTodo>(6000, CVTodo{std::string(200, 't'), "pending"});
         },
         {"todos"}},
        {"many suggestions",
         [](CVInbound& m) {
             m.suggestions = std::vector<CVSuggestion>(
                 6000, CVSuggestion{"Always", R"({"type":"addRules","rule":")" + std::string(200, 's') + R"("})"});
         },
         {"suggestions"}},
        {"terminal identifiers",
         [&](CVInbound& m) {
             m.termMeta = std::map<std::string, std::string>{{"TMUX_PANE", "%1"}, {"WEZTERM_PANE", huge}};
         },
         {"termMeta"}},
        {"everything at once",
         [&](CVInbound& m) {
             m.title = m.userMessage = m.detail = m.plan = m.diffNew = m.cwd = m.sessionId = huge;
             m.todos = std::vector<CVTodo>(6000, CVTodo{std::string(200, 't'), "pending"});
             m.termMeta = std::map<std::string, std::string>{{"WEZTERM_PANE", huge}};
         },
         {"detail", "plan", "diffNew", "title", "userMessage", "cwd", "sessionId", "todos", "termMeta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVInbound message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        message.tool = "AskUserQuestion";
        message.detail = "ask";
        c.fill(message);
        fitLineLimit(message);
        const auto line = encodeInbound(message);
        EXPECT_LE(line.size(), kLineLimit);
        ASSERT_TRUE(message.cutFields);
        // Both lists are sorted before comparing, because this test does not pin the order of
        // names when several fields are cut.
        auto named = *message.cutFields;
        auto expected = c.cut;
        std::sort(named.begin(), named.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(named, expected);
        EXPECT_EQ(message.tool, "AskUserQuestion");
        // With only one field filled, detail "ask" must survive, which shows that short fields are
        // left alone; in the all-at-once case detail itself is huge, so the check is skipped.
        if (c.cut.size() == 1) {
            EXPECT_EQ(message.detail, "ask") << "short fields stay whole";
        }
        // The shortened message must decode back from its line exactly, cutFields included.
        const auto decoded = decodeInbound(line);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, message);
    }
}
