// The fixed colours, the agent colours and the agent names.
#include "app/kit/AgentName.h"
#include "app/kit/CVColor.h"

#include <gtest/gtest.h>

using namespace corvelle;

namespace
{

// Writes the four channels as "r,g,b,a" in 0–255, so a failed match prints every channel at once;
// opaque amber reads "231,167,98,255".
QString rgba(const QColor& colour)
{
    return QStringLiteral("%1,%2,%3,%4").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

} // namespace

// Each fixed colour must match its channels exactly and be held in the RGB spec, not only convert
// to these values from another spec.
TEST(CVColor, FixedColours)
{
    struct Case
    {
        const char* name;
        QColor colour;
        QString expected;
    } cases[] = {
        {"ink2", CVColor::ink2(), "255,255,255,15"},
        {"hair", CVColor::hair(), "255,255,255,15"},
        {"go", CVColor::go(), "111,185,130,255"},
        {"amber", CVColor::amber(), "231,167,98,255"},
        {"stop", CVColor::stop(), "244,164,164,255"},
        {"invader", CVColor::invader(), "79,125,240,255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rgba(c.colour), c.expected);
        EXPECT_EQ(c.colour.spec(), QColor::Rgb);
    }
    // An alpha of 15 is what a 0.06 opacity rounds to: 0.06 × 255 = 15.3, and 15 / 255 ≈ 0.0588
    // lies within 0.002 of 0.06.
    EXPECT_NEAR(CVColor::ink2().alphaF(), 0.06, 0.002);
}

// The lookup is exact: a capital letter ("Codex"), a trailing space, an empty or an unknown name
// all fall to the default, which is also the colour for "claude", so "Claude" matches either way.
TEST(CVColor, AgentColoursAndTheDefault)
{
    struct Case
    {
        QString source;
        QString expected;
    } cases[] = {
        {"codex", "74,163,223,255"},      {"cursor", "122,92,255,255"},  {"gemini", "66,232,107,255"},
        {"grok", "34,197,94,255"},        {"kimi", "253,224,71,255"},    {"opencode", "255,181,71,255"},
        {"qwen", "192,132,252,255"},      {"qoder", "255,107,159,255"},  {"droid", "110,159,255,255"},
        {"codebuddy", "252,165,165,255"}, {"mistral", "250,82,15,255"},  {"deepseek", "77,107,254,255"},
        {"glm", "232,228,218,255"},       {"hermes", "232,228,218,255"}, {"pi", "244,244,245,255"},
        {"claude", "217,119,66,255"},     {"Claude", "217,119,66,255"},  {"Codex", "217,119,66,255"},
        {"", "217,119,66,255"},           {"codex ", "217,119,66,255"},  {"unknown", "217,119,66,255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(rgba(CVColor::agent(c.source)), c.expected);
    }
    EXPECT_EQ(rgba(CVColor::defaultAgent()), "217,119,66,255");
}

// Table names keep their fixed spelling, "opencode" staying lower case; any other name is compared
// exactly and only its first user-perceived character is upper-cased, so "CODEX" and "OpenCode"
// pass through, "ß" becomes "SS", a combining accent stays on its base letter, a character with no
// case stays, and a letter outside the Basic Multilingual Plane is upper-cased as one code point
// rather than as a surrogate half.
TEST(AgentName, FixedNamesThenTheFirstCharacterUpperCased)
{
    struct Case
    {
        QString source;
        QString expected;
    } cases[] = {
        {"claude", "Claude"},
        {"codex", "Codex"},
        {"cursor", "Cursor"},
        {"gemini", "Gemini"},
        {"qwen", "Qwen"},
        {"kimi", "Kimi"},
        {"opencode", "opencode"},
        {"qoder", "Qoder"},
        {"droid", "Droid"},
        {"codebuddy", "CodeBuddy"},
        {"deepseek", "DeepSeek"},
        {"glm", "GLM"},
        // Not in the table: the generic rule, exact comparison.
        {"OpenCode", "OpenCode"},
        {"grok", "Grok"},
        {"mistral", "Mistral"},
        {"pi", "Pi"},
        {"CODEX", "CODEX"},
        {"x", "X"},
        {"", ""},
        {"9lives", "9lives"},
        {"my-agent", "My-agent"},
        // The first character is what a reader sees as one.
        {QString::fromUtf8("\u00e9clair"), QString::fromUtf8("\u00c9clair")},
        {QString::fromUtf8("e\u0301clair"), QString::fromUtf8("E\u0301clair")},
        {QString::fromUtf8("\u00dfagent"), QString::fromUtf8("SSagent")},
        {QString::fromUtf8("\u03b1lpha"), QString::fromUtf8("\u0391lpha")},
        {QString::fromUtf8("\U0001F916bot"), QString::fromUtf8("\U0001F916bot")},
        {QString::fromUtf8("\U00010428x"), QString::fromUtf8("\U00010400x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(agentName(c.source), c.expected);
    }
}
