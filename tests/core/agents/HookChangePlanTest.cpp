/*
 * Tests HookChangePlan, which takes an agent name, whether hooks are being connected or removed,
 * the agent's events and a list of FileChanges (path, content before, content after, and flags
 * whose first marks a file that must be executable). It keeps only the changes that would alter
 * something, renders a review text with line differences, and applies the changes with backups.
 * lineDifference builds a minimal edit script, inFileOrder reorders it for display, and
 * shownDifference folds unchanged lines far from any change. apply first checks that every file
 * still holds its planned "before" content, then backs up and writes, and restores what it changed
 * when a write fails.
 */
#include "core/agents/HookChangePlan.h"

#include "core/agents/HookConnectionHealth.h"
#include "core/base/FileIO.h"
#include "core/base/Text.h"
#include "core/base/Uuid.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>

namespace corvelle
{
namespace
{
namespace fs = std::filesystem;

using TempFolder = corvelle::testing::ScopedTempDir;

// Creates parent folders, writes, then sets the mode; the temporary stream is destroyed at the end
// of its statement, so the bytes are flushed before chmod runs.
void writeBytes(const fs::path& path, const std::string& bytes, mode_t mode = 0644)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::optional<std::string> contentOf(const fs::path& path)
{
    // Reads the file back so assertions can compare optional contents directly.
    return readFile(path);
}

mode_t modeOf(const fs::path& path)
{
    // Zero-initialized so that a failed stat yields mode 0 rather than leftover bytes.
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    // Masks off the file-type bits, leaving permission bits to compare against values such as 0755
    // or 0600.
    return st.st_mode & 07777;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    // Recursive, so folders and their files are both listed; sorting makes comparisons independent
    // of directory iteration order.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Longest common subsequence by dynamic programming; a minimal removal-and-insertion script has
// a.size()+b.size()-2*LCS edits, e.g. "a b c" to "a x c": LCS 2, so 3+3-4 = 2 edits.
std::size_t lcsLength(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    return table[a.size()][b.size()];
}

std::vector<std::string> applyEdits(std::vector<std::string> lines, const std::vector<HookChangePlan::LineEdit>& edits)
{
    // Each offset refers to the list as it stands at that moment, which is why removals must run
    // from the highest offset down and insertions from the lowest up.
    for (const auto& edit : edits) {
        if (edit.insertion)
            lines.insert(lines.begin() + static_cast<long>(edit.offset), edit.line);
        else
            lines.erase(lines.begin() + static_cast<long>(edit.offset));
    }
    return lines;
}

TEST(HookChangePlan, LineDifferenceIsMinimalAndRebuildsTheNewLines)
{
    // A fixed seed makes every round reproducible.
    std::mt19937 random(20261214);
    for (int round = 0; round < 500; ++round) {
        auto makeLines = [&] {
            // Zero to eleven lines drawn from three letters, so repeated lines, and several
            // equally short scripts, are common.
            std::vector<std::string> lines(random() % 12);
            for (auto& line : lines)
                line = std::string(1, static_cast<char>('a' + random() % 3));
            return lines;
        };
        const auto oldLines = makeLines();
        const auto newLines = makeLines();
        const auto edits = HookChangePlan::lineDifference(oldLines, newLines);
        SCOPED_TRACE(round);
        EXPECT_EQ(edits.size(), oldLines.size() + newLines.size() - 2 * lcsLength(oldLines, newLines));
        EXPECT_EQ(applyEdits(oldLines, edits), newLines);
        // Removals first, highest offset first; then insertions, lowest offset first.
        std::size_t firstInsertion = 0;
        // Finds where the removals end; every later edit must be an insertion.
        while (firstInsertion < edits.size() && !edits[firstInsertion].insertion)
            ++firstInsertion;
        for (std::size_t i = firstInsertion; i < edits.size(); ++i)
            EXPECT_TRUE(edits[i].insertion);
        // Strictly decreasing, so no two removals hit the same offset.
        for (std::size_t i = 1; i < firstInsertion; ++i)
            EXPECT_GT(edits[i - 1].offset, edits[i].offset);
        for (std::size_t i = firstInsertion + 1; i < edits.size(); ++i)
            EXPECT_LT(edits[i - 1].offset, edits[i].offset);
    }
}

TEST(HookChangePlan, LineDifferencePrefersTheSameScriptAsTheReviewExpects)
{
    // Where several minimal scripts exist, the one chosen must stay stable: reviews are compared
    // against stored texts. A replaced line shows as removal then insertion. The script is given
    // in the order it is applied; the review lists it in the file's own order.
    struct Case
    {
        const char* name;
        std::vector<std::string> oldLines;
        std::vector<std::string> newLines;
        std::vector<std::string> applied;
        std::vector<std::string> inFile;
    };
    // Removals run high to low, so their offsets are positions in the old lines; insertions run
    // low to high, so theirs are positions in the new lines. In "classic", removing 5, 1 and 0
    // from a b c a b b a leaves c a b a, then inserting b at 1 and c at 5 gives c b a b a c. A
    // trailing "" stands for the text after the last line break.
    const Case cases[] = {
        {"replace", {"a", "b", "c"}, {"a", "x", "c"}, {"-1 b", "+1 x"}, {"-1 b", "+1 x"}},
        {"swap", {"a", "b"}, {"b", "a"}, {"-0 a", "+1 a"}, {"-0 a", "+1 a"}},
        {"from nothing", {""}, {"a", ""}, {"+0 a"}, {"+0 a"}},
        {"to nothing", {"a", "b", ""}, {""}, {"-1 b", "-0 a"}, {"-0 a", "-1 b"}},
        {"same", {"a", "b"}, {"a", "b"}, {}, {}},
        {"classic",
         {"a", "b", "c", "a", "b", "b", "a"},
         {"c", "b", "a", "b", "a", "c"},
         {"-5 b", "-1 b", "-0 a", "+1 b", "+5 c"},
         {"-0 a", "-1 b", "+1 b", "-5 b", "+5 c"}},
        {"hooks removed",
         {"{", "  \"hooks\": {", "    \"Stop\": []", "  },", "  \"model\": \"opus\"", "}", ""},
         {"{", "  \"model\": \"opus\"", "}", ""},
         {"-3   },", "-2     \"Stop\": []", "-1   \"hooks\": {"},
         {"-1   \"hooks\": {", "-2     \"Stop\": []", "-3   },"}},
        {"hooks added",
         {"{", "}"},
         {"{", "  \"hooks\": {", "  }", "}"},
         {"+1   \"hooks\": {", "+2   }"},
         {"+1   \"hooks\": {", "+2   }"}},
    };
    // Renders each edit as "+" or "-", its offset, a blank and the line.
    const auto shown = [](const std::vector<HookChangePlan::LineEdit>& edits) {
        std::vector<std::string> lines;
        for (const auto& edit : edits)
            lines.push_back((edit.insertion ? "+" : "-") + std::to_string(edit.offset) + " " + edit.line);
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edits = HookChangePlan::lineDifference(c.oldLines, c.newLines);
        EXPECT_EQ(shown(edits), c.applied);
        EXPECT_EQ(shown(HookChangePlan::inFileOrder(edits)), c.inFile);
    }
}

TEST(HookChangePlan, ReviewTextShowsEveryChange)
{
    TempFolder temp;
    const fs::path settings = temp.path() / "settings.json";
    const fs::path helper = temp.path() / "bin" / "corvelle-hook";
    const fs::path plugin = temp.path() / "plugins" / "corvelle.js";
    writeBytes(plugin, "one\ntwo\n");
    // Four kept changes: a new executable helper, an edited settings file, a removed plugin, and a
    // removed file with no executable flag.
    const HookChangePlan plan("Claude Code",
                              true,
                              {"PermissionRequest", "Stop"},
                              {
                                  {helper,
                                   std::nullopt,
                                   "\x7f"
                                   "ELF",
                                   true,
                                   false},
                                  {settings, "{\n  \"a\" : 1,\n  \"b\" : 2\n}", "{\n  \"a\" : 1,\n  \"c\" : 3\n}"},
                                  {plugin, "one\ntwo\n", std::nullopt},
                                  {temp.path() / "old-helper", "\x01", std::nullopt, false, false},
                              });
    // Header with the verb ("Configure" when connecting) and agent, the events, the backup note,
    // then each file's path and its lines: kept lines start with two blanks, removals with the
    // removal marker and a blank, insertions with "+ ". The helpers show a one-line summary
    // instead of their bytes; blank lines separate blocks and nothing follows the last one.
    const std::string expected = "Configure Corvelle hooks for Claude Code.\n\n"
                                 "Events: PermissionRequest, Stop\n\n"
                                 "Existing files are backed up before any change. Other integrations are preserved.\n\n"
                                 + helper.string() + "\nInstall bundled helper\n\n" + settings.string()
                                 + "\n  {\n    \"a\" : 1,\n\u2212   \"b\" : 2\n+   \"c\" : 3\n  }\n\n" + plugin.string()
                                 + "\n\u2212 one\n\u2212 two\n\n" + (temp.path() / "old-helper").string()
                                 + "\nRemove helper";
    EXPECT_EQ(plan.reviewText(), expected);

    // Not connecting gives "Remove"; an equal before and after is dropped, so no changes are left
    // and the review ends with the no-changes sentence.
    const HookChangePlan nothing("Codex", false, {}, {{settings, "x", "x"}});
    EXPECT_TRUE(nothing.changes().empty());
    EXPECT_EQ(nothing.reviewText(),
              "Remove Corvelle hooks for Codex.\n\nEvents: \n\n"
              "Existing files are backed up before any change. Other integrations are preserved.\n\n"
              "No file changes are needed.");
}

TEST(HookChangePlan, ANewOrRemovedFileShowsOnlyItsOwnLines)
{
    // No content and the empty content have no lines: a new file is all added, a removed one all
    // removed, with no lone marker for a line that is not there. A line break ends a line.
    struct Case
    {
        const char* name;
        std::optional<std::string> before;
        std::optional<std::string> after;
        std::vector<std::string> shown;
    };
    // "x" with and without a final break differs only by that break, yet the line shows as removed
    // and added again, so a line's ending is part of what is compared.
    const Case cases[] = {
        {"new file", std::nullopt, "{\n  \"a\" : 1\n}\n", {"+ {", "+   \"a\" : 1", "+ }"}},
        {"new file without a last break", std::nullopt, "x", {"+ x"}},
        {"new file of blank lines", std::nullopt, "\n\n", {"+ ", "+ "}},
        {"empty file filled", "", "x\n", {"+ x"}},
        {"file removed", "x\ny\n", std::nullopt, {"\u2212 x", "\u2212 y"}},
        {"file emptied", "x\n", "", {"\u2212 x"}},
        {"a break put after the last line", "x", "x\n", {"\u2212 x", "+ x"}},
    };
    TempFolder temp;
    const fs::path file = temp.path() / "settings.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HookChangePlan plan("Claude Code", true, {}, {{file, c.before, c.after}});
        const std::string text = plan.reviewText();
        const auto at = text.find("\n" + file.string() + "\n");
        ASSERT_NE(at, std::string::npos) << text;
        // Skips the newline, the path and the newline after it, leaving only this file's shown
        // lines.
        const std::string part = text.substr(at + file.string().size() + 2);
        std::vector<std::string> shown;
        for (const auto line : splitText(part, "\n", false))
            shown.emplace_back(line);
        EXPECT_EQ(shown, c.shown) << text;
    }
}

TEST(HookChangePlan, KeptLinesAroundAChangeAreShownAndTheRestFolded)
{
    const auto numbered = [](int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back("l" + std::to_string(i));
        return lines;
    };
    const auto kept = [](int from, int to) {
        std::vector<std::string> lines;
        for (int i = from; i < to; ++i)
            lines.push_back("  l" + std::to_string(i));
        return lines;
    };
    const auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const auto replaced = [&](int count, std::initializer_list<int> at) {
        auto lines = numbered(count);
        for (int i : at)
            lines[static_cast<std::size_t>(i)] = "x" + std::to_string(i);
        return lines;
    };
    const auto change = [](int i) {
        return std::vector<std::string>{"\u2212 l" + std::to_string(i), "+ x" + std::to_string(i)};
    };
    // Pins the expected counts to 8 context lines and the 200-line threshold, so changing either
    // constant stops compilation here instead of failing cases one by one.
    static_assert(HookChangePlan::kContextLines == 8 && HookChangePlan::kWholeFileLines == 200);
    struct Case
    {
        const char* name;
        std::vector<std::string> oldLines;
        std::vector<std::string> newLines;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"a short file is shown whole",
         numbered(30),
         replaced(30, {15}),
         joined({kept(0, 15), change(15), kept(16, 30)})},
        {"the longest shown whole",
         numbered(199),
         replaced(199, {100}),
         joined({kept(0, 100), change(100), kept(101, 199)})},
        {"one change in a long file",
         numbered(200),
         replaced(200, {100}),
         joined({{"\u22EF 92 unchanged lines"},
                 kept(92, 100),
                 change(100),
                 kept(101, 109),
                 {"\u22EF 91 unchanged lines"}})},
        {"changes 17 lines apart: all between shown",
         numbered(240),
         replaced(240, {110, 128}),
         joined({{"\u22EF 102 unchanged lines"},
                 kept(102, 110),
                 change(110),
                 kept(111, 128),
                 change(128),
                 kept(129, 137),
                 {"\u22EF 103 unchanged lines"}})},
        {"changes 18 lines apart: two folded",
         numbered(240),
         replaced(240, {110, 129}),
         joined({{"\u22EF 102 unchanged lines"},
                 kept(102, 110),
                 change(110),
                 kept(111, 119),
                 {"\u22EF 2 unchanged lines"},
                 kept(121, 129),
                 change(129),
                 kept(130, 138),
                 {"\u22EF 102 unchanged lines"}})},
        {"one line past the context is shown, not folded",
         numbered(210),
         replaced(210, {9}),
         joined({kept(0, 9), change(9), kept(10, 18), {"\u22EF 192 unchanged lines"}})},
        {"nothing changes in a long file", numbered(250), numbered(250), {"\u22EF 250 unchanged lines"}},
        {"nothing changes in a short one", numbered(2), numbered(2), {"  l0", "  l1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shown;
        // marker(kind) supplies the prefix for each kind of line, matching what reviewText prints.
        for (const auto& line : HookChangePlan::shownDifference(c.oldLines, c.newLines))
            shown.push_back(std::string(HookChangePlan::marker(line.kind)) + line.text);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(HookChangePlan, ListsTheEventsInTheOrderTheChangesShowThem)
{
    TempFolder temp;
    const fs::path settings = temp.path() / "settings.json";
    // The agent's table names its events in its own order; the file keeps its keys sorted, and an
    // unchanged hook of another tool ("Stop" of someone else) is not what the review shows.
    const std::string before = "{\n  \"hooks\": {\n    \"Stop\": [\"other tool\"]\n  }\n}\n";
    const std::string after = "{\n  \"hooks\": {\n    \"Notification\": [\"corvelle\"],\n"
                              "    \"PreToolUse\": [\"corvelle\"],\n"
                              "    \"Stop\": [\"other tool\", \"corvelle\"],\n"
                              "    \"SubagentStop\": [\"corvelle\"]\n  }\n}\n";
    struct Case
    {
        const char* name;
        bool connecting;
        std::optional<std::string> from;
        std::optional<std::string> to;
        std::vector<std::string> events;
        std::vector<std::string> listed;
    };
    // Named events are listed in the order their changed lines appear in the file (the sorted keys
    // of after); Stop counts because its line changed. Events the changes never name follow in
    // table order, and with no change at all the table's order stands.
    const Case cases[] = {
        {"connecting",
         true,
         before,
         after,
         {"Stop", "PreToolUse", "SubagentStop", "Notification"},
         {"Notification", "PreToolUse", "Stop", "SubagentStop"}},
        {"removing", false, after, before, {"PreToolUse", "Notification"}, {"Notification", "PreToolUse"}},
        {"an event the changes do not name stays after them",
         true,
         before,
         after,
         {"SessionEnd", "PreToolUse", "Notification"},
         {"Notification", "PreToolUse", "SessionEnd"}},
        {"nothing changes: the table's order", true, after, after, {"Stop", "Notification"}, {"Stop", "Notification"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HookChangePlan plan("Claude Code", c.connecting, c.events, {{settings, c.from, c.to}});
        EXPECT_EQ(plan.events(), c.listed);
        std::string line = "Events: ";
        // Rebuilds the exact "Events:" line to find it in the review text.
        for (std::size_t i = 0; i < c.listed.size(); ++i)
            line += (i > 0 ? ", " : "") + c.listed[i];
        EXPECT_NE(plan.reviewText().find(line + "\n"), std::string::npos) << plan.reviewText();
    }
}

TEST(HookChangePlan, KeepsOnlyChangesThatDoSomething)
{
    TempFolder temp;
    const fs::path program = temp.path() / "corvelle-hook";
    const fs::path script = temp.path() / "script";
    writeBytes(program, "same", 0644);
    writeBytes(script, "same", 0755);
    struct Case
    {
        const char* name;
        HookChangePlan::FileChange change;
        bool kept;
    };
    // An empty file differs from a missing one. For executables, equal bytes are still kept when
    // the file on disk lacks the execute bit: program was written 0644, script 0755. A missing
    // executable with both contents absent is kept too.
    const Case cases[] = {
        {"equal text", {temp.path() / "a", "x", "x"}, false},
        {"both absent", {temp.path() / "a", std::nullopt, std::nullopt}, false},
        {"empty versus absent", {temp.path() / "a", "", std::nullopt}, true},
        {"different bytes", {temp.path() / "a", "x", "y"}, true},
        {"same bytes, not executable yet", {program, "same", "same", true, false}, true},
        {"same bytes, already executable", {script, "same", "same", true, false}, false},
        {"missing executable", {temp.path() / "missing", std::nullopt, std::nullopt, true, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HookChangePlan plan("X", true, {}, {c.change});
        EXPECT_EQ(plan.changes().size(), c.kept ? 1u : 0u);
    }

    const HookChangePlan plan("X", true, {}, {{program, "same", "same", true, false}});
    // The change alters only the mode: the content stays the same and the file becomes 0755.
    const auto backups = plan.apply();
    ASSERT_TRUE(backups) << backups.error().message;
    EXPECT_EQ(modeOf(program), 0755u);
    EXPECT_EQ(contentOf(program), "same");
}

TEST(HookChangePlan, ApplyBacksUpWritesAndKeepsModes)
{
    TempFolder temp;
    const fs::path settings = temp.path() / "settings.json";
    const fs::path created = temp.path() / "deep" / "folder" / "hooks.json";
    const fs::path removed = temp.path() / "plugins" / "corvelle.js";
    writeBytes(settings, "old settings", 0600);
    writeBytes(removed, "plugin", 0644);

    const HookChangePlan plan("X",
                              true,
                              {},
                              {
                                  {settings, "old settings", "new settings"},
                                  {created, std::nullopt, "created"},
                                  {removed, "plugin", std::nullopt},
                              });
    const auto backups = plan.apply();
    ASSERT_TRUE(backups) << backups.error().message;

    EXPECT_EQ(contentOf(settings), "new settings");
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_EQ(contentOf(created), "created");
    EXPECT_FALSE(fs::exists(removed));

    // Two backups: the created file had nothing before it to back up.
    ASSERT_EQ(backups.value().size(), 2u);
    const std::string first = backups.value()[0].string();
    const std::string second = backups.value()[1].string();
    // rfind with position 0 only matches at the start, so this is a prefix check.
    ASSERT_EQ(first.rfind(settings.string() + ".corvelle-", 0), 0u);
    // Both backups of one apply share one suffix.
    const std::string suffix = first.substr(settings.string().size());
    EXPECT_EQ(second, removed.string() + suffix);
    // The suffix is ".corvelle-", a 36-character UUID, and ".bak".
    ASSERT_EQ(suffix.size(), std::string(".corvelle-").size() + 36 + 4);
    // ".corvelle-" is 10 characters, so the UUID starts at offset 10.
    const std::string uuid = suffix.substr(10, 36);
    EXPECT_TRUE(isUuid(uuid));
    // The UUID must be upper case: it equals its own upper-cased copy.
    EXPECT_EQ(uuid, [&] {
        std::string upper = uuid;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        return upper;
    }());
    EXPECT_EQ(suffix.substr(suffix.size() - 4), ".bak");
    EXPECT_EQ(contentOf(backups.value()[0]), "old settings");
    // The backup keeps the original file's 0600 mode.
    EXPECT_EQ(modeOf(backups.value()[0]), 0600u);
    EXPECT_EQ(contentOf(backups.value()[1]), "plugin");

    // No backup for the created file; no temporary files left behind.
    const std::vector<fs::path> expected = {
        temp.path() / "deep",
        temp.path() / "deep" / "folder",
        created,
        temp.path() / "plugins",
        removed.string() + suffix,
        settings,
        settings.string() + suffix,
    };
    // Sorted paths show the folders made for the new file, both backups and no leftover temporary
    // files.
    EXPECT_EQ(filesIn(temp.path()), expected);
}

TEST(HookChangePlan, AppliesOfDifferentPlansNeverShareABackup)
{
    TempFolder temp;
    const fs::path file = temp.path() / "config.toml";
    writeBytes(file, "one");
    // Each apply takes a fresh suffix, so the second backup leaves the first one's content intact.
    const auto first = HookChangePlan("X", true, {}, {{file, "one", "two"}}).apply();
    const auto second = HookChangePlan("X", true, {}, {{file, "two", "three"}}).apply();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_EQ(first.value().size(), 1u);
    ASSERT_EQ(second.value().size(), 1u);
    EXPECT_NE(first.value()[0], second.value()[0]);
    EXPECT_EQ(contentOf(first.value()[0]), "one");
    EXPECT_EQ(contentOf(second.value()[0]), "two");
}

TEST(HookChangePlan, FileEditedAfterPlanningStopsTheApplyBeforeAnyWrite)
{
    TempFolder temp;
    const fs::path first = temp.path() / "a.json";
    const fs::path second = temp.path() / "b.json";
    const fs::path third = temp.path() / "c.json";
    writeBytes(first, "a");
    writeBytes(second, "b");
    // The third change expects no file at all before it.
    const HookChangePlan plan("X", true, {}, {{first, "a", "A"}, {second, "b", "B"}, {third, std::nullopt, "C"}});

    struct Case
    {
        const char* name;
        std::function<void()> edit;
        fs::path named;
    };
    const Case cases[] = {
        {"content edited", [&] { writeBytes(second, "b edited"); }, second},
        {"file removed", [&] { fs::remove(second); }, second},
        {"file created", [&] { writeBytes(third, "user's"); }, third},
    };
    // Each case restores the planned state, then makes one outside edit; apply must notice it and
    // touch nothing, not even the first file, which still matches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(first, "a");
        writeBytes(second, "b");
        fs::remove(third);
        c.edit();
        const auto before = filesIn(temp.path());
        const auto firstBefore = contentOf(first);
        const auto secondBefore = contentOf(second);
        const auto thirdBefore = contentOf(third);

        const auto result = plan.apply();
        ASSERT_FALSE(result);
        // The message names the file whose content no longer matches its planned "before".
        EXPECT_EQ(result.error().message,
                  c.named.string() + " changed since the preview. Review a fresh plan before applying.");
        EXPECT_EQ(filesIn(temp.path()), before);
        EXPECT_EQ(contentOf(first), firstBefore);
        EXPECT_EQ(contentOf(second), secondBefore);
        EXPECT_EQ(contentOf(third), thirdBefore);
    }

    // A plan applied once no longer matches its files.
    writeBytes(first, "a");
    writeBytes(second, "b");
    fs::remove(third);
    ASSERT_TRUE(plan.apply());
    // After the first apply a.json holds "A", so the check stops at it: apply does not update the
    // plan's "before" contents.
    const auto again = plan.apply();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message,
              first.string() + " changed since the preview. Review a fresh plan before applying.");
}

TEST(HookChangePlan, FailedWriteRollsBackInReverseOrder)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> programBefore;
        mode_t programMode;
    };
    const Case cases[] = {
        {"program replaced", "old program", 0755},
        {"program made executable", "old program", 0644},
        {"program created", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path program = temp.path() / "bin" / "corvelle-hook";
        const fs::path blocker = temp.path() / "blocker";
        const fs::path third = temp.path() / "third.json";
        if (c.programBefore)
            writeBytes(program, *c.programBefore, c.programMode);
        writeBytes(blocker, "a file, not a folder");
        writeBytes(third, "third", 0600);

        // The second change cannot be written: its parent folder is a regular file.
        const HookChangePlan plan("X",
                                  true,
                                  {},
                                  {
                                      {program, c.programBefore, "new program", true, false},
                                      {blocker / "settings.json", std::nullopt, "new second"},
                                      {third, "third", "new third"},
                                  });
        // All three changes are kept, so the failure falls between the program change and the
        // third.
        ASSERT_EQ(plan.changes().size(), 3u);
        const auto filesBefore = filesIn(temp.path());

        const auto result = plan.apply();
        ASSERT_FALSE(result);
        // A failed write reports a non-zero code.
        EXPECT_NE(result.error().code, 0);
        // The program is restored to its old content and mode, or is gone when the plan created
        // it.
        if (c.programBefore) {
            EXPECT_EQ(contentOf(program), c.programBefore);
            EXPECT_EQ(modeOf(program), c.programMode);
        } else {
            EXPECT_FALSE(fs::exists(program));
        }
        EXPECT_EQ(contentOf(blocker), "a file, not a folder");
        EXPECT_EQ(contentOf(third), "third");
        EXPECT_EQ(modeOf(third), 0600u);

        // Only the backups were added (the created program's folder may stay).
        std::vector<std::string> added;
        for (const auto& file : filesIn(temp.path()))
            if (std::find(filesBefore.begin(), filesBefore.end(), file) == filesBefore.end())
                added.push_back(file.filename().string());
        std::size_t backups = 0;
        for (const auto& name : added)
            backups += name.find(".corvelle-") != std::string::npos ? 1 : 0;
        // Expected backups are the program's (when it existed) and third.json's; the blocked file
        // had no earlier content and gets none.
        EXPECT_EQ(backups, c.programBefore ? 2u : 1u);
        // Apart from backups, only the bin folder may be added, when the program was created.
        EXPECT_LE(added.size(), backups + (c.programBefore ? 0u : 1u));
    }
}

TEST(HookChangePlan, ChangeErrorsDescribeThemselves)
{
    using ChangeError = HookChangePlan::ChangeError;
    struct Case
    {
        ChangeError error;
        ChangeError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {ChangeError::changedSinceReview("/h/.claude/settings.json"),
         ChangeError::Kind::changedSinceReview,
         "/h/.claude/settings.json changed since the preview. Review a fresh plan before applying."},
        {ChangeError::invalidConfiguration("/h/.codex/config.toml"),
         ChangeError::Kind::invalidConfiguration,
         "/h/.codex/config.toml is not a valid configuration. It has been left unchanged."},
        {ChangeError::missingResource("/app/corvelle-hook"),
         ChangeError::Kind::missingResource,
         "The bundled helper is missing: /app/corvelle-hook. Rebuild or reinstall Corvelle."},
    };
    // Each factory sets the kind and builds its message around the given path; toError carries the
    // same message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_EQ(c.error.toError().message, c.text);
    }
}

} // namespace
} // namespace corvelle
