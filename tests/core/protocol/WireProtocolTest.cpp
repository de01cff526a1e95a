/*
 * Tests the wire codec for inbound messages and replies. decodeInbound must reject any message
 * whose required keys, value types or nested shapes are wrong, while it ignores unknown keys.
 * encodeInbound must write one line with no nulls that decodes back to an equal message.
 * decodeReply and encodeReply must round-trip, and agentBehavior maps each decision to what the
 * agent does. A table of cases drives the decode checks; the other tests build messages with
 * CVInbound::make and round-trip them.
 */
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVProtocol.h"
#include "core/protocol/CVReply.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvelle;

namespace
{

// One row of the decode table: readable says whether decodeInbound should return a value for json,
// and name labels a failing row.
struct DecodeCase
{
    const char* name;
    std::string json;
    bool readable;
};

// Type, source and event must be present, non-null strings, and type must be a known lowercase
// value. A null optional such as title counts as absent. Integers must be whole and fit a signed
// 64-bit value: 9223372036854775807 is accepted and one more is refused. The length of diffStat
// isn't checked (two elements pass), but each element must be a number.
const DecodeCase kInboundCases[] = {
    {"minimal", R"({"type":"notify","source":"claude","event":"Stop"})", true},
    {"no event", R"({"type":"notify","source":"claude"})", false},
    {"no source", R"({"type":"notify","event":"Stop"})", false},
    {"no type", R"({"source":"claude","event":"Stop"})", false},
    {"capitalised type", R"({"type":"Notify","source":"claude","event":"Stop"})", false},
    {"unknown type", R"({"type":"shout","source":"claude","event":"Stop"})", false},
    {"required null", R"({"type":"notify","source":null,"event":"Stop"})", false},
    {"null title is absent", R"({"type":"notify","source":"c","event":"e","title":null})", true},
    {"unknown key ignored", R"({"type":"notify","source":"c","event":"e","colour":"red"})", true},
    {"gitDirty as string", R"({"type":"notify","source":"c","event":"e","gitDirty":"yes"})", false},
    {"tokensIn with fraction", R"({"type":"notify","source":"c","event":"e","tokensIn":1.5})", false},
    {"tokensIn too large", R"({"type":"notify","source":"c","event":"e","tokensIn":9223372036854775808})", false},
    {"tokensIn at the limit", R"({"type":"notify","source":"c","event":"e","tokensIn":9223372036854775807})", true},
    {"question without multiSelect",
     R"({"type":"request","source":"c","event":"e","questions":[{"question":"q","options":[]}]})",
     false},
    {"question without options",
     R"({"type":"request","source":"c","event":"e","questions":[{"question":"q","multiSelect":false}]})",
     false},
    {"question with empty options",
     R"({"type":"request","source":"c","event":"e","questions":[{"question":"q","multiSelect":true,"options":[]}]})",
     true},
    {"option label of wrong type",
     R"({"type":"request","source":"c","event":"e","questions":[{"question":"q","multiSelect":true,"options":[{"label":3}]}]})",
     false},
    {"termMeta value not a string", R"({"type":"notify","source":"c","event":"e","termMeta":{"pane":1}})", false},
    {"todo without status", R"({"type":"notify","source":"c","event":"e","todos":[{"content":"x"}]})", false},
    {"diffStat of two elements", R"({"type":"notify","source":"c","event":"e","diffStat":[1,2]})", true},
    {"diffStat with a string", R"({"type":"notify","source":"c","event":"e","diffStat":[1,"2",3]})", false},
    {"cutFields of texts", R"({"type":"request","source":"c","event":"e","cutFields":["detail","todos"]})", true},
    {"cutFields not a list", R"({"type":"request","source":"c","event":"e","cutFields":"detail"})", false},
    {"cutFields with a number", R"({"type":"request","source":"c","event":"e","cutFields":["detail",1]})", false},
    {"not an object", R"(["notify"])", false},
    {"not JSON", R"({"type":"notify",)", false},
};

} // namespace

// Only whether a value came back is compared; SCOPED_TRACE adds the row name to any failure inside
// the loop.
TEST(WireProtocol, DecodesInboundStrictly)
{
    for (const auto& c : kInboundCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeInbound(c.json).has_value(), c.readable);
    }
}

TEST(WireProtocol, KeepsStampsAsSent)
{
    // Missing v and hookVersion stay empty instead of being filled with current values, so a
    // receiver sees only what the sender stamped.
    const auto bare = decodeInbound(R"({"type":"notify","source":"c","event":"e","title":null})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->v);
    EXPECT_FALSE(bare->hookVersion);
    EXPECT_FALSE(bare->title);

    // An unfamiliar v of 7 and hookVersion "0.1" still decode unchanged, so decoding does not
    // reject on version.
    const auto old = decodeInbound(R"({"v":7,"hookVersion":"0.1","type":"control","source":"web","event":"list"})");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->v, 7);
    EXPECT_EQ(old->hookVersion, "0.1");
    EXPECT_EQ(old->type, CVMessageType::control);
}

TEST(WireProtocol, MinimalMessageWritesFiveKeysOnOneLine)
{
    // make stamps v as 1 and hookVersion as CVProtocol::build, so a message without optional
    // fields encodes to exactly these five keys, in alphabetical order.
    const auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    const std::string line = encodeInbound(message);
    EXPECT_EQ(line,
              R"({"event":"PermissionRequest","hookVersion":")" + std::string(CVProtocol::build)
                  + R"(","source":"claude","type":"request","v":1})");
}

TEST(WireProtocol, FullMessageRoundTripsAndStaysOnOneLine)
{
    auto message = CVInbound::make(CVMessageType::request, "codex", "PreToolUse");
    message.title = "first line";
    // The raw newline here must be escaped inside the JSON string, because the check below finds
    // no newline in the encoded line.
    message.detail = "echo 'a'\nsecond line";
    // Option B has no description; the no-"null" check below requires absent optionals to be left
    // out rather than written as null.
    message.questions = std::vector<CVQuestion>{{"Pick?", "Head", true, {{"A", "first"}, {"B", std::nullopt}}}};
    message.termMeta = std::map<std::string, std::string>{{"tmuxPane", "%3"}};
    // false is a present value and must survive the round trip rather than be dropped.
    message.gitDirty = false;
    message.tokensIn = 12;
    message.todos = std::vector<CVTodo>{{"write tests", "pending"}};
    // The second field holds JSON text as a plain string, so it is escaped on output and not
    // merged into the message object.
    message.suggestions = std::vector<CVSuggestion>{{"Always", R"({"type":"addRules"})"}};
    message.diffStat = std::vector<std::int64_t>{1, 2, 3};
    message.cutFields = std::vector<std::string>{"detail", "termMeta"};
    const std::string line = encodeInbound(message);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("null"), std::string::npos);
    const auto back = decodeInbound(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, message);
}

TEST(WireProtocol, CutFieldsAreWrittenOnlyWhenSomethingWasCut)
{
    auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    message.detail = "ls";
    const std::string whole = encodeInbound(message);
    EXPECT_EQ(whole.find("cutFields"), std::string::npos);
    // An empty list encodes identically to an unset one, and the decode below turns an empty list
    // into absent, so either way the field does not appear.
    message.cutFields = std::vector<std::string>{};
    EXPECT_EQ(encodeInbound(message), whole) << "an empty list says nothing";
    const auto empty = decodeInbound(R"({"type":"request","source":"c","event":"e","cutFields":[]})");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->cutFields);

    message.cutFields = std::vector<std::string>{"detail"};
    const auto back = decodeInbound(encodeInbound(message));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->wasCut("detail"));
    EXPECT_FALSE(back->wasCut("title"));
    // A freshly made message has no cutFields, so wasCut answers false for any name.
    EXPECT_FALSE(CVInbound::make(CVMessageType::request, "claude", "PermissionRequest").wasCut("detail"));
}

TEST(WireProtocol, RepliesAndAgentBehaviour)
{
    // A reply needs only decision; answers and permissions stay empty when not sent.
    const auto bypass = decodeReply(R"({"decision":"bypass"})");
    ASSERT_TRUE(bypass);
    EXPECT_FALSE(bypass->answers);
    EXPECT_FALSE(bypass->permissions);
    EXPECT_EQ(agentBehavior(bypass->decision), CVAgentBehavior::allow);

    // Decision names are case-sensitive, unknown names fail, decision is required, and answers
    // must be strings.
    EXPECT_FALSE(decodeReply(R"({"decision":"Allow"})"));
    EXPECT_FALSE(decodeReply(R"({"decision":"maybe"})"));
    EXPECT_FALSE(decodeReply(R"({"answers":["a"]})"));
    EXPECT_FALSE(decodeReply(R"({"decision":"allow","answers":[1]})"));

    // alwaysAllow and bypass both become allow for the agent, so agentBehavior loses information,
    // while rawValue and decisionFromRaw must still invert each other for every decision.
    const struct
    {
        CVDecision decision;
        CVAgentBehavior behavior;
    } behaviours[] = {
        {CVDecision::allow, CVAgentBehavior::allow},
        {CVDecision::deny, CVAgentBehavior::deny},
        {CVDecision::ask, CVAgentBehavior::ask},
        {CVDecision::alwaysAllow, CVAgentBehavior::allow},
        {CVDecision::bypass, CVAgentBehavior::allow},
    };
    for (const auto& b : behaviours) {
        SCOPED_TRACE(std::string(rawValue(b.decision)));
        EXPECT_EQ(agentBehavior(b.decision), b.behavior);
        EXPECT_EQ(decisionFromRaw(rawValue(b.decision)), b.decision);
    }

    // Both optional lists are set, so the round trip checks answers and permissions as well as the
    // decision.
    CVReply reply{CVDecision::alwaysAllow, std::vector<std::string>{"yes"}, std::vector<std::string>{R"({"a":1})"}};
    EXPECT_EQ(decodeReply(encodeReply(reply)), reply);
}
