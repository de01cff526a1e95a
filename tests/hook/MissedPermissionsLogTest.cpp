/*
 * Tests MissedPermissionsLog, which appends one line per missed permission request, giving the
 * time, source, tool and session id, with "?" for missing values. The tests cover the line format,
 * file mode 0600, and that a missing folder is not created. They also check that fields from the
 * agent are sanitized so they cannot add or stretch lines, and that the file is trimmed to its
 * last lines once it grows past a size limit. Each test works in its own ScopedTempDir.
 */
#include "hook/MissedPermissionsLog.h"

#include "core/base/FileIO.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

using TempDir = corvelle::testing::ScopedTempDir;

constexpr double kTime = 1797242400.0; // 2026-12-14T10:00:00Z

// Returns "<missing>" when the file cannot be read, so that a missing file fails equality checks
// visibly instead of comparing as empty text.
std::string content(const fs::path& file)
{
    return readFile(file).value_or("<missing>");
}

} // namespace

TEST(MissedPermissionsLog, WritesOneLinePerMiss)
{
    TempDir dir;
    const auto file = dir.path() / "missed-permissions.log";
    MissedPermissionsLog::append(file, "claude", "Bash", "abc-123", kTime);
    MissedPermissionsLog::append(file, "qwen", std::nullopt, std::nullopt, kTime + 1);
    EXPECT_EQ(content(file),
              "2026-12-14T10:00:00Z source=claude tool=Bash sid=abc-123\n"
              "2026-12-14T10:00:01Z source=qwen tool=? sid=?\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared, and only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MissedPermissionsLog, NeverCreatesTheFolder)
{
    TempDir dir;
    const auto file = dir.path() / "data" / "missed-permissions.log";
    MissedPermissionsLog::append(file, "claude", "Bash", "s", kTime);
    // Appending into a missing folder leaves the folder absent; no error is expected to be
    // reported.
    EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

TEST(MissedPermissionsLog, AgentFieldsCannotForgeOrStretchLines)
{
    struct Case
    {
        const char* name;
        std::string value;
        std::string expected;
    };
    // Every line or field break (LF, CR, tab, C1 next line, line separator) becomes '?', invalid
    // bytes are repaired, and values are capped at 200 characters; valid non-ASCII text passes
    // unchanged.
    const std::vector<Case> cases = {
        {"line feed", "x\n2026-01-01T00:00:00Z source=fake", "x?2026-01-01T00:00:00Z source=fake"},
        {"carriage return and tab", "a\rb\tc", "a?b?c"},
        {"C1 next line and line separator",
         "a\xC2\x85"
         "b\xE2\x80\xA8"
         "c",
         "a?b?c"},
        {"invalid UTF-8 repaired",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"capped at 200 characters", std::string(5000, 'z'), std::string(200, 'z')},
        {"plain text unchanged", "Bash(ls -la) é", "Bash(ls -la) é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MissedPermissionsLog::sanitizeField(c.value), c.expected);
    }
    TempDir dir;
    const auto file = dir.path() / "log";
    MissedPermissionsLog::append(file, "cl\naude", std::string("T\n") + std::string(1000, 't'), "s\r\n", kTime);
    const auto text = content(file);
    // Despite line breaks in every field and a 1000-character tool, the file gains exactly one
    // line, kept under 300 bytes by the cap.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_LT(text.size(), 300u);
}

TEST(MissedPermissionsLog, TrimsOnlyAboveTheLimit)
{
    TempDir dir;
    const auto file = dir.path() / "log";
    // 1,000 lines of 256 bytes = 256,000 bytes: not trimmed.
    std::string lines;
    for (int i = 0; i < 1000; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(255, '.');
        lines += line + "\n";
    }
    // Trimming starts only above 256000 bytes, so a file of exactly this size gets the new line
    // appended and nothing removed.
    ASSERT_EQ(lines.size(), 256000u);
    const std::string added = "2026-12-14T10:00:00Z source=claude tool=Bash sid=s\n";

    std::ofstream(file, std::ios::binary) << lines;
    MissedPermissionsLog::append(file, "claude", "Bash", "s", kTime);
    EXPECT_EQ(content(file), lines + added);

    // One byte more: cut to the last 500 pieces (499 lines and the empty piece), then appended.
    std::ofstream(file, std::ios::binary) << lines << "x";
    MissedPermissionsLog::append(file, "claude", "Bash", "s", kTime);
    const auto trimmed = content(file);
    // Splitting on newlines gives 1001 pieces with "x" last. Keeping the last 500 leaves 499 full
    // lines (499 × 256 bytes) plus "x", and the new line follows "x" directly.
    const std::string lastLines = lines.substr(lines.size() - 499 * 256) + "x";
    EXPECT_EQ(trimmed, lastLines + added);
}

TEST(MissedPermissionsLog, FileWithoutLineFeedsIsKeptWhole)
{
    TempDir dir;
    const auto file = dir.path() / "log";
    const std::string blob(300000, 'b');
    // A single 300000-byte line is over the size limit, but splitting it gives only two pieces,
    // fewer than 500, so nothing is dropped.
    std::ofstream(file, std::ios::binary) << blob << "\n";
    MissedPermissionsLog::append(file, "claude", "Bash", "s", kTime);
    EXPECT_EQ(content(file), blob + "\n2026-12-14T10:00:00Z source=claude tool=Bash sid=s\n");
}
