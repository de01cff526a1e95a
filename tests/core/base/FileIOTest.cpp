/*
 * Tests writeFileAtomic and appendToFile in a temporary folder. The atomic-write table crosses
 * what stands at the target (nothing, a file of mode 0640, or a link to such a file) with the
 * mode, keepExistingMode and followLinks options. Each case then checks the content, whether a
 * link survives, the resulting mode, and that only the expected entries remain. Two further tests
 * check that a failed write leaves the old entry and no temporary, and that appending refuses what
 * is no regular file and applies its mode only on creation.
 */
#include "core/base/FileIO.h"

#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text, mode_t mode)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // chmod runs.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const fs::path& path)
{
    // The struct is zero-initialised so that a failed lstat yields mode 0.
    struct stat st
    {
    };
    ::lstat(path.c_str(), &st);
    // lstat reports on a link itself. The mask keeps the permission, setuid, setgid and sticky
    // bits and drops the file-type bits.
    return st.st_mode & 07777;
}

std::size_t entriesIn(const fs::path& folder)
{
    // Counts the entries directly in the folder; the tests use it to prove that no temporary
    // stayed behind.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// What stands at the path before the write, which options are given, and what must stand after.
TEST(FileIOTest, AtomicWriteTable)
{
    enum class Before
    {
        nothing,
        file0640,
        linkToFile0640,
    };
    struct Case
    {
        const char* name;
        Before before;
        // Designated initialisers leave every other option at its default. The cases show that the
        // defaults keep an existing file's mode and follow links.
        AtomicWriteOptions options;
        mode_t expectedMode;
        // True when the path must still be a link afterwards; the mode is then read from the file
        // the link names.
        bool linkStays;
    };
    const Case cases[] = {
        {"new file gets the given mode", Before::nothing, {.mode = 0600}, 0600, false},
        {"existing file keeps its mode", Before::file0640, {.mode = 0600}, 0640, false},
        {"existing file can be given a fixed mode",
         Before::file0640,
         {.mode = 0755, .keepExistingMode = false},
         0755,
         false},
        {"a link is followed and the file it names is replaced", Before::linkToFile0640, {.mode = 0600}, 0640, true},
        {"a link itself is replaced when links are not followed",
         Before::linkToFile0640,
         {.mode = 0755, .keepExistingMode = false, .followLinks = false},
         0755,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedTempDir dir;
        const fs::path path = dir.path() / "target";
        const fs::path named = dir.path() / "named";
        if (c.before == Before::file0640)
            writeText(path, "old", 0640);
        if (c.before == Before::linkToFile0640) {
            writeText(named, "old", 0640);
            fs::create_symlink(named, path);
        }

        ASSERT_TRUE(writeFileAtomic(path, "new", c.options).ok());

        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(fs::is_symlink(path), c.linkStays);
        // When the link was followed, the new content went into the named file, so that file's
        // mode is the one checked.
        EXPECT_EQ(modeOf(c.linkStays ? named : path), c.expectedMode);
        if (c.before == Before::linkToFile0640 && !c.linkStays) {
            EXPECT_EQ(readFile(named), "old") << "the file the old link named is untouched";
        }
        // Two entries remain when a link stood there: the path itself and the named file.
        EXPECT_EQ(entriesIn(dir.path()), c.before == Before::linkToFile0640 ? 2u : 1u) << "no temporary file is left";
    }
}

TEST(FileIOTest, AFailedWriteLeavesWhatStoodThereAndNoTemporary)
{
    // A folder with something in it cannot be replaced by a rename, whoever runs the test.
    testing::ScopedTempDir dir;
    const fs::path target = dir.path() / "target";
    fs::create_directory(target);
    writeText(target / "kept", "old", 0600);

    // A rename cannot replace a folder that holds something, so the call must report an error.
    EXPECT_FALSE(writeFileAtomic(target, "new").ok());

    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(readFile(target / "kept"), "old");
    // Only the target folder remains, which shows the temporary made for the write was removed on
    // failure.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileIOTest, AppendRefusesWhatIsNoRegularFileAndCreatesWithTheGivenMode)
{
    testing::ScopedTempDir dir;
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(appendToFile(pipe, "x").ok());
    // Both a named pipe and a folder are refused.
    EXPECT_FALSE(appendToFile(dir.path(), "x").ok());

    const fs::path log = dir.path() / "log";
    ASSERT_TRUE(appendToFile(log, "a\n", 0640).ok());
    ASSERT_TRUE(appendToFile(log, "b\n", 0600).ok());
    EXPECT_EQ(readFile(log), "a\nb\n");
    // The second call's 0600 is ignored because the file already exists, so the 0640 set at
    // creation stays.
    EXPECT_EQ(modeOf(log), 0640u);
}

} // namespace
} // namespace corvelle
