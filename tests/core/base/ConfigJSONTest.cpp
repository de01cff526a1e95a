/*
 * Exercises ConfigJSON's three entry points. serialize writes one fixed text layout: sorted keys,
 * two-space indents, " : " between key and value, and empty containers as brackets around a blank
 * line. read accepts only a file holding a JSON object. write creates missing folders and writes
 * through a symbolic link. It keeps the mode of an existing file, leaves the old content whole
 * when writing fails, and refuses anything but an object.
 */
#include "core/base/ConfigJSON.h"

#include "core/base/FileIO.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

using TempDir = corvelle::testing::ScopedTempDir;

// Keeps the permission bits with setuid, setgid and sticky, dropping the file type. If stat fails,
// st stays zeroed and the result is 0.
mode_t modeOf(const fs::path& path)
{
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// ASSERT here only leaves this helper: the calling test is marked failed but goes on running.
void writeText(const fs::path& path, const std::string& text)
{
    ASSERT_TRUE(writeFileAtomic(path, text, 0644).ok());
}

} // namespace

TEST(ConfigJSON, SerializesInTheSharedLayout)
{
    const Json value = Json::parse(R"({
        "zeta": 1, "Alpha": true, "alpha": null,
        "path": "/usr/local/bin/corvelle-hook --source claude",
        "hooks": {"Stop": [{"hooks": [{"command": "x", "timeout": 5}], "matcher": "*"}]},
        "empty": [], "none": {}, "nested": [[], {}],
        "text": "tab\there \"quoted\" back\\slash \u00e9 \u0001",
        "ratio": 0.5, "negative": -3
    })");
    const std::string expected = "{\n"
                                 "  \"Alpha\" : true,\n"
                                 "  \"alpha\" : null,\n"
                                 "  \"empty\" : [\n"
                                 "\n"
                                 "  ],\n"
                                 "  \"hooks\" : {\n"
                                 "    \"Stop\" : [\n"
                                 "      {\n"
                                 "        \"hooks\" : [\n"
                                 "          {\n"
                                 "            \"command\" : \"x\",\n"
                                 "            \"timeout\" : 5\n"
                                 "          }\n"
                                 "        ],\n"
                                 "        \"matcher\" : \"*\"\n"
                                 "      }\n"
                                 "    ]\n"
                                 "  },\n"
                                 "  \"negative\" : -3,\n"
                                 "  \"nested\" : [\n"
                                 "    [\n"
                                 "\n"
                                 "    ],\n"
                                 "    {\n"
                                 "\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"none\" : {\n"
                                 "\n"
                                 "  },\n"
                                 "  \"path\" : \"/usr/local/bin/corvelle-hook --source claude\",\n"
                                 "  \"ratio\" : 0.5,\n"
                                 "  \"text\" : \"tab\\there \\\"quoted\\\" back\\\\slash \xc3\xa9 \\u0001\",\n"
                                 "  \"zeta\" : 1\n"
                                 "}";
    EXPECT_EQ(ConfigJSON::serialize(value), expected);
    // An empty object still gets the blank line between its braces. No text serialized here ends
    // in a line feed.
    EXPECT_EQ(ConfigJSON::serialize(Json::object()), "{\n\n}");
    // What we write reads back as the same value.
    EXPECT_EQ(Json::parse(ConfigJSON::serialize(value)), value);
}

TEST(ConfigJSON, SerializesInvalidUtf8AsReplacementCharacter)
{
    // The lone byte 0xFF is not valid UTF-8; it comes out as U+FFFD, whose bytes are EF BF BD,
    // with "a" and "b" around it kept.
    const Json value = {{"bad",
                         std::string("a\xff"
                                     "b")}};
    EXPECT_EQ(ConfigJSON::serialize(value),
              "{\n  \"bad\" : \"a\xef\xbf\xbd"
              "b\"\n}");
}

TEST(ConfigJSON, ReadsOnlyObjects)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        const char* content; // nullptr: no file
        bool readable;
    };
    // Only an object is readable. Valid JSON of any other type, broken JSON, an empty file and a
    // missing file all give no value alike.
    const Case cases[] = {
        {"object", R"({"a": {"b": [1, 2]}})", true},
        {"empty object", "{}", true},
        {"array", "[1, 2]", false},
        {"string", "\"text\"", false},
        {"number", "3", false},
        {"not json", "{\"a\": ", false},
        {"empty file", "", false},
        {"missing file", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "settings.json";
        // Removing first makes sure the missing-file case does not see the previous case's
        // content.
        fs::remove(path);
        if (c.content)
            writeText(path, c.content);
        const auto result = ConfigJSON::read(path);
        ASSERT_EQ(result.has_value(), c.readable);
        if (c.readable) {
            EXPECT_EQ(*result, Json::parse(c.content));
        }
    }
    // A folder in place of the file also gives no value.
    EXPECT_FALSE(ConfigJSON::read(dir.path()).has_value());
}

TEST(ConfigJSON, WriteCreatesMissingFoldersAndKeepsTheModeOfAnExistingFile)
{
    TempDir dir;
    const fs::path fresh = dir.path() / "a" / "b" / "settings.json";
    // Both folders "a" and "b" are made on the way.
    ASSERT_TRUE(ConfigJSON::write({{"k", "v/w"}}, fresh).ok());
    EXPECT_EQ(readFile(fresh).value_or(""), "{\n  \"k\" : \"v/w\"\n}");

    const fs::path secret = dir.path() / "secret.json";
    writeText(secret, "{}");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_TRUE(ConfigJSON::write({{"token", "x"}}, secret).ok());
    // The existing 0600 survives the write rather than being replaced by a default mode.
    EXPECT_EQ(modeOf(secret), 0600u);
    EXPECT_EQ(ConfigJSON::read(secret), Json({{"token", "x"}}));

    // An existing folder keeps its own mode.
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    ASSERT_TRUE(ConfigJSON::write(Json::object(), shared / "x.json").ok());
    // Creating missing folders leaves the mode of a folder that already exists alone.
    EXPECT_EQ(modeOf(shared), 0755u);
}

TEST(ConfigJSON, WriteReplacesTheFileALinkNamesAndKeepsTheLink)
{
    TempDir dir;
    const fs::path real = dir.path() / "dotfiles" / "settings.json";
    fs::create_directories(real.parent_path());
    writeText(real, R"({"old": 1})");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const fs::path link = dir.path() / "settings.json";
    // The relative link target resolves against the link's own folder.
    fs::create_symlink("dotfiles/settings.json", link);

    // The write lands in the file the link names: the link stays a link, and the real file keeps
    // its 0640.
    ASSERT_TRUE(ConfigJSON::write({{"new", 2}}, link).ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ConfigJSON::read(real), Json({{"new", 2}}));
    EXPECT_EQ(modeOf(real), 0640u);
}

TEST(ConfigJSON, FailedWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    const fs::path path = dir.path() / "settings.json";
    const std::string original = R"({"keep": "me"})";
    writeText(path, original);

    // A file-size limit makes the write itself fail even for root.
    struct rlimit saved
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // With a 16-byte limit, writing the longer text fails partway. SIGXFSZ is ignored so that the
    // process gets an error instead of being killed. Limit and handler are restored before any
    // check runs.
    tight.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const auto result = ConfigJSON::write({{"a much longer value", std::string(200, 'x')}}, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(readFile(path).value_or(""), original);
    // The folder holds only the original file afterwards, so no leftover temporary file is written
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ConfigJSON, WriteReportsFailuresAndRefusesNonObjects)
{
    TempDir dir;
    const fs::path blocker = dir.path() / "file";
    writeText(blocker, "x");
    // The path runs through a regular file, so its folder cannot be created and the write fails.
    EXPECT_FALSE(ConfigJSON::write(Json::object(), blocker / "settings.json").ok());
    // An array is refused before anything is written, so no file appears.
    EXPECT_FALSE(ConfigJSON::write(Json::array(), dir.path() / "array.json").ok());
    EXPECT_FALSE(fs::exists(dir.path() / "array.json"));
}
