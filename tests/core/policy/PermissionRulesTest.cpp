/*
 * Checks how PermissionRules turns a tool call into an always-allow rule, and how it adds, lists
 * and removes such rules in an agent's JSON settings file. The rule() cases run on their own. The
 * fixture tests write a settings.json under a temporary HOME with putSettings, call one
 * PermissionRules operation, and then inspect the result through settings() for the parsed value
 * and raw() for the exact bytes. Comparing raw() with ConfigJSON::serialize shows that each
 * rewrite uses that serializer's formatting. Comparing raw() with the text first written shows
 * that a refused or ignored call left the file untouched.
 */
#include "core/policy/PermissionRules.h"

#include "core/base/ConfigJSON.h"
#include "core/base/FileIO.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// A temporary HOME with Claude Code's settings file in it.
class PermissionRulesTest : public ::testing::Test
{
protected:
    // Creates the .claude folder, because the temporary home starts empty. It truncates, so each
    // loop iteration fully replaces the previous case's content.
    void putSettings(const std::string& content)
    {
        fs::create_directories(m_settings.parent_path());
        std::ofstream(m_settings, std::ios::trunc) << content;
    }
    // A failed read turns into the string "unreadable", so a comparison with an expected object
    // fails and prints a value instead of an empty optional.
    Json settings() const
    {
        return ConfigJSON::read(m_settings).value_or(Json("unreadable"));
    }
    std::string raw() const
    {
        return readFile(m_settings).value_or("<none>");
    }

    // Declared before m_home and m_settings, so it is built first; both paths are then derived
    // from its path in declaration order.
    corvelle::testing::ScopedTempHome m_temp{"cv-rules"};
    fs::path m_home = m_temp.path();
    // The path the "claude" and default-source operations read and write in these tests.
    fs::path m_settings = m_home / ".claude" / "settings.json";
};

} // namespace

// A tool named exactly "Bash" gets the family form "Bash(word:*)" only when the first word is a
// bare read-only program name, with no path, no assignment before it and no longer word starting
// the same way. Every other command gets its exact text, trimmed of blanks and tabs: "  sudo apt
// update  " becomes "Bash(sudo apt update)". Any other tool gets its bare name, and the detail is
// ignored. nullopt means no rule at all. That happens for parentheses, colons or stars in the
// first word, and for stars or any kind of line break in an exact command.
TEST(PermissionRules, RuleNamesTheCommandFamilyOrTheTool)
{
    struct Case
    {
        // Used only by SCOPED_TRACE to name the failing case.
        const char* name;
        std::string tool;
        // nullopt stands for a call that carries no command text.
        std::optional<std::string> detail;
        // nullopt means rule() must refuse to produce any rule.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"read-only program", "Bash", "ls -la", "Bash(ls:*)"},
        {"blanks before", "Bash", "  grep -rn TODO src", "Bash(grep:*)"},
        {"tabs trimmed", "Bash", "\t cat README.md\t", "Bash(cat:*)"},
        {"read-only program alone", "Bash", "pwd", "Bash(pwd:*)"},
        {"git gives the exact command", "Bash", "git push origin", "Bash(git push origin)"},
        {"npm run, blanks before", "Bash", "  npm run test", "Bash(npm run test)"},
        {"make, tabs trimmed", "Bash", "\t make all\t", "Bash(make all)"},
        {"a program nobody listed", "Bash", "cargo build --release", "Bash(cargo build --release)"},
        {"no command", "Bash", std::nullopt, "Bash"},
        {"only blanks", "Bash", "   ", "Bash"},
        {"other tool", "Edit", "/repo/main.c", "Edit"},
        {"web fetch", "WebFetch", std::nullopt, "WebFetch"},
        {"lower-case bash is another tool", "bash", "ls -la", "bash"},
        {"sudo gives the exact command", "Bash", "  sudo apt update  ", "Bash(sudo apt update)"},
        {"interpreter", "Bash", "python3 -c \"print(1)\"", "Bash(python3 -c \"print(1)\")"},
        {"shell", "Bash", "sh ./build.sh", "Bash(sh ./build.sh)"},
        {"ssh", "Bash", "ssh host uptime", "Bash(ssh host uptime)"},
        {"wrapper alone", "Bash", "env", "Bash(env)"},
        {"wrapper by path", "Bash", "/usr/bin/sudo ls", "Bash(/usr/bin/sudo ls)"},
        {"read-only program by path", "Bash", "/bin/ls -la", "Bash(/bin/ls -la)"},
        {"a local script named like a read-only program", "Bash", "./ls -la", "Bash(./ls -la)"},
        {"variable assignment", "Bash", "DEBUG=1 npm test", "Bash(DEBUG=1 npm test)"},
        {"variable assignment before a read-only program", "Bash", "LESSOPEN=x cat a", "Bash(LESSOPEN=x cat a)"},
        {"word merely starting like a read-only program", "Bash", "lsof -i :80", "Bash(lsof -i :80)"},
        {"parenthesis in the first word", "Bash", "f() { rm x; }", std::nullopt},
        {"closing parenthesis in the first word", "Bash", "a) b", std::nullopt},
        {"colon in the first word", "Bash", "a:b c", std::nullopt},
        {"star in the first word", "Bash", "*.sh", std::nullopt},
        {"star in an exact command", "Bash", "sudo rm *", std::nullopt},
        {"line break in an exact command", "Bash", "sudo ls\nrm -rf /", std::nullopt},
        {"next line in an exact command", "Bash", "sudo ls\xC2\x85rm -rf /", std::nullopt},
        {"line separator in an exact command", "Bash", "sudo ls\xE2\x80\xA8rm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // std::optional compares equal only when both are empty or both hold equal strings, so a
        // refused case fails if any rule comes back.
        EXPECT_EQ(PermissionRules::rule(c.tool, c.detail), c.expected);
    }
}

// Each of the 40 words is tried bare, by absolute path and after a variable assignment, which
// gives 120 checks. Every form must yield the exact-command rule, never the family form.
TEST(PermissionRules, ProgramsThatRunOthersOrWriteFilesGetExactRules)
{
    // Approving one call of these must not approve a later call that adds -exec, -i, system(), …
    const char* words[] = {
        "find",   "xargs",   "awk",    "gawk",  "mawk",    "sed",     "perl",   "ruby",   "node",   "npx",
        "npm",    "pnpm",    "yarn",   "bun",   "make",    "git",     "watch",  "setsid", "stdbuf", "flock",
        "chroot", "busybox", "script", "nohup", "timeout", "nice",    "ionice", "env",    "sudo",   "doas",
        "tar",    "sort",    "tee",    "cp",    "rm",      "python3", "bash",   "rg",     "tree",   "file",
    };
    // Copying each word into a std::string lets the three commands be built with operator+.
    for (const std::string word : words) {
        for (const std::string& command :
             {word + " run x", "/usr/bin/" + word + " run x", "LC_ALL=C " + word + " run x"}) {
            SCOPED_TRACE(command);
            EXPECT_EQ(PermissionRules::rule("Bash", command), "Bash(" + command + ")");
        }
    }
    // The approved search alone, not every find there is.
    const auto approved = PermissionRules::rule("Bash", "find . -name x");
    EXPECT_EQ(approved, "Bash(find . -name x)");
    // No ":*" means the rule is not a family rule. The "-exec" variant below therefore yields a
    // different rule rather than one the first approval would already cover.
    EXPECT_EQ(approved->find(":*"), std::string::npos);
    EXPECT_EQ(PermissionRules::rule("Bash", "find . -name x -exec rm -rf {} +"),
              "Bash(find . -name x -exec rm -rf {} +)");
}

// The new rule goes at the end of allow. Unrelated keys survive, including deny and the nested
// hooks arrays. The rewritten bytes equal the serializer's output for the expected value, and the
// file's 0600 mode is kept.
TEST_F(PermissionRulesTest, AddAppendsOnceAndKeepsOtherKeys)
{
    const char* original = R"j({"model": "opus", "permissions": {"allow": ["Read"], "deny": ["Bash(rm:*)"]},
        "hooks": {"Stop": [{"matcher": "*", "hooks": [{"type": "command", "command": "/x/y"}]}]}})j";
    putSettings(original);
    // Sets a mode other than a typical default, so the check after the rewrite shows the mode was
    // carried over rather than recreated.
    ASSERT_EQ(::chmod(m_settings.c_str(), 0600), 0);

    // "ls -la" maps to the family rule "Bash(ls:*)".
    EXPECT_TRUE(PermissionRules::addAllowRule("claude", "Bash", "ls -la"));
    Json expected = Json::parse(original);
    expected["permissions"]["allow"].push_back("Bash(ls:*)");
    // Compares parsed values, so key order and spacing do not matter here; the raw comparison on
    // the next line pins the exact text.
    EXPECT_EQ(settings(), expected);
    EXPECT_EQ(raw(), ConfigJSON::serialize(expected));
    EXPECT_EQ(PermissionRules::listAllow("claude"), (std::vector<std::string>{"Read", "Bash(ls:*)"}));
    // Zero-initialised, so fields are defined before stat fills them.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(m_settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The same family again: already in place, the file is not replaced.
    const auto inode = st.st_ino;
    // "ls src" maps to the same "Bash(ls:*)" rule already present, so the call succeeds without
    // writing.
    EXPECT_TRUE(PermissionRules::addAllowRule("claude", "Bash", "ls src"));
    ASSERT_EQ(::stat(m_settings.c_str(), &st), 0);
    // An unchanged inode shows that no new file was put in place at this path.
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(settings(), expected);

    // Other programs get one rule per exact command.
    EXPECT_TRUE(PermissionRules::addAllowRule("claude", "Bash", "sudo apt update"));
    // An Edit call yields the bare rule "Edit", whatever path it carries.
    EXPECT_TRUE(PermissionRules::addAllowRule("claude", "Edit", "/repo/a.c"));
    EXPECT_EQ(PermissionRules::listAllow("claude"),
              (std::vector<std::string>{"Read", "Bash(ls:*)", "Bash(sudo apt update)", "Edit"}));
}

// A file without "permissions" gains a permissions object with an allow list, beside its existing
// keys. WebFetch with no detail gives the bare tool name.
TEST_F(PermissionRulesTest, AddCreatesTheListInsideAnExistingFile)
{
    putSettings(R"j({"theme": "dark"})j");
    EXPECT_TRUE(PermissionRules::addAllowRule("claude", "WebFetch", std::nullopt));
    EXPECT_EQ(settings(), Json::parse(R"j({"theme": "dark", "permissions": {"allow": ["WebFetch"]}})j"));
}

// Each refusal comes back as an error whose message contains the given fragment, and the file
// stays byte-for-byte as written, or stays absent. The source id must match exactly, so "Claude"
// and "nobody" are refused like shape problems. A command rule() refuses also ends in an error.
TEST_F(PermissionRulesTest, AddWritesNothingWhereNoRuleBelongs)
{
    struct Case
    {
        const char* name;
        const char* source;
        // nullptr makes the loop delete the file and write nothing.
        const char* settings; // nullptr: no settings file
        std::string tool;
        std::optional<std::string> detail;
        const char* reason;
    };
    const Case cases[] = {
        {"missing settings file", "claude", nullptr, "Bash", "ls", "does not exist"},
        {"not JSON", "claude", "{\"a\": ", "Bash", "ls", "does not read as a JSON object"},
        {"not an object", "claude", "[1, 2]", "Bash", "ls", "does not read as a JSON object"},
        {"permissions of another shape",
         "claude",
         R"j({"permissions": ["Bash(ls:*)"]})j",
         "Bash",
         "ls",
         "has a shape Corvelle leaves alone"},
        {"allow of another shape",
         "claude",
         R"j({"permissions": {"allow": "Bash(ls:*)"}})j",
         "Bash",
         "ls",
         "has a shape Corvelle leaves alone"},
        {"allow with a non-text entry",
         "claude",
         R"j({"permissions": {"allow": ["Read", 3]}})j",
         "Bash",
         "ls",
         "has a shape Corvelle leaves alone"},
        {"no safe rule", "claude", R"j({"permissions": {"allow": []}})j", "Bash", "f() { x; }", "exactly this command"},
        {"unknown agent", "nobody", "{}", "Bash", "ls", "keeps no always-allow rules"},
        {"agent id is case-sensitive", "Claude", "{}", "Bash", "ls", "keeps no always-allow rules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Uses the error_code overload, so a file already absent does not throw; this clears the
        // previous case's file before the case without one.
        fs::remove(m_settings, ec);
        if (c.settings)
            putSettings(c.settings);
        const auto added = PermissionRules::addAllowRule(c.source, c.tool, c.detail);
        // The result converts to false on failure; error() is read only after this assertion has
        // passed.
        ASSERT_FALSE(added);
        EXPECT_NE(added.error().message.find(c.reason), std::string::npos) << added.error().message;
        EXPECT_EQ(raw(), c.settings ? c.settings : "<none>");
    }
}

// The kimi, cursor and codex sources are refused even when a file at their path holds JSON shaped
// like a permissions list. That file keeps its bytes, and listAllow returns nothing. The qwen
// source uses ~/.qwen/settings.json and accepts rules like claude.
TEST_F(PermissionRulesTest, AgentsWithoutAJsonSettingsFileTakeNoRules)
{
    // Kimi keeps TOML, Cursor and Codex a hooks file: none has a permissions list of this kind.
    for (const auto& [source, folder, file] : {std::tuple{"kimi", ".kimi", "config.toml"},
                                               std::tuple{"cursor", ".cursor", "hooks.json"},
                                               std::tuple{"codex", ".codex", "hooks.json"}}) {
        SCOPED_TRACE(source);
        const fs::path path = m_home / folder / file;
        fs::create_directories(path.parent_path());
        const std::string content = R"j({"permissions": {"allow": []}})j";
        // Written without truncation, which is fine here because each path is new within this
        // test.
        std::ofstream(path) << content;
        EXPECT_FALSE(PermissionRules::addAllowRule(source, "Bash", "ls"));
        EXPECT_EQ(readFile(path).value_or(""), content);
        EXPECT_TRUE(PermissionRules::listAllow(source).empty());
    }
    // Qwen shares Claude Code's format.
    const fs::path qwen = m_home / ".qwen" / "settings.json";
    fs::create_directories(qwen.parent_path());
    std::ofstream(qwen) << "{}";
    EXPECT_TRUE(PermissionRules::addAllowRule("qwen", "Bash", "ls -la"));
    EXPECT_EQ(PermissionRules::listAllow("qwen"), (std::vector<std::string>{"Bash(ls:*)"}));
}

// When settings.json is a symbolic link, the path is still a link after the add, and the rule
// lands in the file it points to. "make" gets the exact rule "Bash(make)".
TEST_F(PermissionRulesTest, AddWritesThroughASymbolicLink)
{
    const fs::path real = m_home / "dotfiles" / "claude-settings.json";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << "{}";
    fs::create_directories(m_settings.parent_path());
    fs::create_symlink(real, m_settings);
    EXPECT_TRUE(PermissionRules::addAllowRule("claude", "Bash", "make"));
    EXPECT_TRUE(fs::is_symlink(m_settings));
    EXPECT_EQ(ConfigJSON::read(real), Json::parse(R"j({"permissions": {"allow": ["Bash(make)"]}})j"));
}

// listAllow returns entries only when permissions is an object and allow is an array of strings.
// Any deviation, even one null entry among strings, gives an empty list rather than the valid
// part. An unparsable or missing file also gives an empty list.
TEST_F(PermissionRulesTest, ListAllowNeedsTheRightShapes)
{
    struct Case
    {
        const char* name;
        const char* settings;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"rules", R"j({"permissions": {"allow": ["Read", "Edit"]}})j", {"Read", "Edit"}},
        {"no permissions", R"j({"x": 1})j", {}},
        {"no allow", R"j({"permissions": {"deny": ["Read"]}})j", {}},
        {"allow not a list", R"j({"permissions": {"allow": "Read"}})j", {}},
        {"non-text entry", R"j({"permissions": {"allow": ["Read", null]}})j", {}},
        {"not JSON", "nope", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putSettings(c.settings);
        EXPECT_EQ(PermissionRules::listAllow("claude"), c.expected);
    }
    // The overload without an error_code throws if the file is missing; here it exists from the
    // last case.
    fs::remove(m_settings);
    EXPECT_TRUE(PermissionRules::listAllow("claude").empty());
}

// Every copy of the rule is removed and the remaining order is kept. An allow list left empty is
// removed, and so is a permissions object left empty. A rule that is absent still causes a rewrite
// in serialized form, so compact input comes back reformatted. A shape listAllow would reject, or
// text that is not JSON, is left exactly as written.
TEST_F(PermissionRulesTest, RemoveDropsTheRuleAndEmptiedKeys)
{
    struct Case
    {
        const char* name;
        const char* settings;
        const char* rule;
        const char* expected; // nullptr: file left exactly as it was
    };
    const Case cases[] = {
        {"only rule of the only key",
         R"j({"permissions": {"allow": ["Bash(git:*)"]}, "model": "x"})j",
         "Bash(git:*)",
         R"j({"model": "x"})j"},
        {"every copy, others kept in order",
         R"j({"permissions": {"allow": ["A", "Bash(git:*)", "B", "Bash(git:*)"], "deny": ["C"]}})j",
         "Bash(git:*)",
         R"j({"permissions": {"allow": ["A", "B"], "deny": ["C"]}})j"},
        {"emptied allow beside other keys",
         R"j({"permissions": {"allow": ["A"], "deny": ["C"]}})j",
         "A",
         R"j({"permissions": {"deny": ["C"]}})j"},
        {"absent rule still rewrites",
         R"j({"permissions":{"allow":["A"]}})j",
         "Z",
         R"j({"permissions": {"allow": ["A"]}})j"},
        {"no permissions", R"j({"a":1})j", "A", nullptr},
        {"allow not a list of texts", R"j({"permissions":{"allow":["A",1]}})j", "A", nullptr},
        {"not JSON", "{", "A", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putSettings(c.settings);
        // The return value is not checked; only the file's resulting bytes are.
        PermissionRules::removeAllowRule("claude", c.rule);
        if (c.expected) {
            // Comparing with serialize(parse(...)) means the expected text's own spacing does not
            // matter.
            EXPECT_EQ(raw(), ConfigJSON::serialize(Json::parse(c.expected)));
        } else {
            EXPECT_EQ(raw(), c.settings);
        }
    }
    // Nothing is created for a missing file.
    fs::remove(m_settings);
    PermissionRules::removeAllowRule("claude", "A");
    // A missing file stays missing; removal never creates an empty one.
    EXPECT_FALSE(fs::exists(m_settings));
}
