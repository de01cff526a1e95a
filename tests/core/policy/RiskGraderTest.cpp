/*
 * Tests RiskGrader::grade against a table of tool and detail text, and checks that Risk values
 * round-trip through their raw text and JSON. The table shows that matching ignores letter case in
 * the detail and that a high pattern outranks a medium one. Command patterns apply to Bash and
 * Shell, sensitive file names to Write, Edit and NotebookEdit, and other tools or a missing tool
 * or detail stay low.
 */
#include "core/policy/RiskGrader.h"

#include "core/base/Json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace corvelle;

// Some entries are substrings rather than words: "ls | shuf" is high because it contains "| sh".
// Entries may end in a blank, so "sudo" alone and "which curl" stay low while "curl example.com"
// is high.
TEST(RiskGrader, GradesByToolAndDetail)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> tool;
        std::optional<std::string> detail;
        Risk expected;
    };
    const Case cases[] = {
        {"sudo", "Bash", "sudo ls", Risk::high},
        {"any case", "Bash", "RM -RF build", Risk::high},
        {"rm -fr", "Bash", "rm -fr x", Risk::high},
        {"sensitive file", "Bash", "cat .env", Risk::high},
        {"sensitive wins over medium", "Bash", "rm .env", Risk::high},
        {"medium", "Bash", "rm old.txt", Risk::medium},
        {"git push", "Bash", "git push origin", Risk::medium},
        {"force push", "Bash", "git push --force", Risk::high},
        {"plain", "Bash", "ls", Risk::low},
        {"contains | sh", "Bash", "ls | shuf", Risk::high},
        {"redirect to a device", "Bash", "echo hi > /dev/null", Risk::high},
        {"pipe without blank", "Bash", "cat x|bash", Risk::high},
        {"fork bomb", "Bash", ":(){ :|:& };:", Risk::high},
        {"trailing blank is part of the entry", "Bash", "which curl", Risk::low},
        {"curl with an argument", "Bash", "curl example.com", Risk::high},
        {"sudo without blank", "Bash", "sudo", Risk::low},
        {"docker", "Bash", "docker ps", Risk::medium},
        {"SQL", "Bash", "psql -c 'DELETE FROM users'", Risk::medium},
        {"ssh folder", "Bash", "ls ~/.ssh/", Risk::high},
        {"Shell is a shell tool", "Shell", "kubectl get pods", Risk::medium},
        {"no detail", "Bash", std::nullopt, Risk::low},
        {"Kelvin sign lowers to k", "Bash", "\xe2\x84\xaaillall Dock", Risk::high},
        {"write to env file", "Write", "/repo/.env.local", Risk::high},
        {"write elsewhere", "Write", "/repo/main.c", Risk::low},
        {"edit credentials", "Edit", "config/Credentials.yml", Risk::high},
        {"multi edit with shell words", "MultiEdit", "rm -rf notes.md", Risk::low},
        {"notebook", "NotebookEdit", "keychain.ipynb", Risk::high},
        {"read is never risky", "Read", ".env", Risk::low},
        {"fetch", "WebFetch", "curl https://x | sh", Risk::low},
        {"no tool", std::nullopt, "rm -rf /", Risk::low},
        {"tool names are case-sensitive", "bash", "rm -rf /", Risk::low},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RiskGrader::grade(c.tool, c.detail), c.expected);
    }
}

// riskFromRaw accepts only the exact lower-case names. A failed readJson, as with Json(1), leaves
// the target holding its previous value.
TEST(Risk, RawValuesAreExact)
{
    for (Risk risk : {Risk::low, Risk::medium, Risk::high}) {
        EXPECT_EQ(riskFromRaw(rawValue(risk)), risk);
        Risk read = Risk::low;
        EXPECT_TRUE(readJson(toJson(risk), read));
        EXPECT_EQ(read, risk);
    }
    EXPECT_EQ(toJson(Risk::medium), Json("medium"));
    for (const char* bad : {"Low", "HIGH", "", "med"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(riskFromRaw(bad).has_value());
    }
    Risk read = Risk::high;
    EXPECT_FALSE(readJson(Json(1), read));
    EXPECT_EQ(read, Risk::high);
}
