/*
 * Tests removeLeftoverTemporaries, which sweeps one folder for temporaries left by interrupted
 * atomic writes and returns how many it removed. A name counts only as a dot, a non-empty name,
 * ".tmp-" and six letters or digits. Of the matching entries, only regular files that no process
 * holds under flock are removed, however fresh they are. Links, folders, fifos and anything inside
 * subfolders stay. A folder given as a link, or a missing one, is not searched. A temporary from
 * createTemporaryBeside that was stranded by its folder being renamed away is removed once the
 * folder is back.
 */
#include "core/base/LeftoverTemporaries.h"

#include "core/base/FileIO.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace corvelle;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Sets both access and modification times age seconds back, so the sweep can be shown to ignore
// age. AT_SYMLINK_NOFOLLOW sets the times on the entry itself.
void makeFile(const fs::path& file, std::chrono::seconds age)
{
    std::ofstream(file) << "half a write";
    const timespec when{::time(nullptr) - static_cast<time_t>(age.count()), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

} // namespace

TEST(LeftoverTemporaries, RemovesOnlyUnheldTemporariesOfAtomicWritesInTheFolderItself)
{
    const corvelle::testing::ScopedTempHome home("cv-leftovers");
    const fs::path folder = home.path() / "data";
    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);

    struct Case
    {
        const char* name;
        std::string file;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"an interrupted write", ".sessions.json.tmp-Ab3xZ9", true},
        {"a write interrupted a moment ago", ".activity-timeline.json.tmp-Fresh0", true},
        {"an interrupted write of a dotted name", "..hidden.tmp-000000", true},
        {"too few random letters", ".sessions.json.tmp-Ab3xZ", false},
        {"not random letters", ".sessions.json.tmp-Ab3-Z9", false},
        {"no leading dot", "sessions.json.tmp-Ab3xZ9", false},
        {"no name before the marker", ".tmp-Ab3xZ9", false},
        {"the user's own file", "sessions.json", false},
        {"a backup", "sessions.json.bad", false},
    };
    for (const auto& c : cases)
        makeFile(folder / c.file, c.file.find("Fresh") != std::string::npos ? 0s : 2min);
    // Another program's write in progress holds its temporary locked, however old it looks.
    makeFile(folder / ".history.jsonl.tmp-Held01", 2min);
    // A read-only descriptor is enough for flock, which locks the open file without needing write
    // access.
    const int held = ::open((folder / ".history.jsonl.tmp-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock is kept through the first sweep and released before the second, which then removes
    // the same file.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Links, folders and special files with the name are not files of ours to remove.
    makeFile(elsewhere / "target", 2min);
    fs::create_symlink(elsewhere / "target", folder / ".link.tmp-Lnk123");
    fs::create_directory(folder / ".folder.tmp-Dir123");
    makeFile(folder / ".folder.tmp-Dir123" / ".inner.tmp-Inn123", 2min);
    ASSERT_EQ(::mkfifo((folder / ".pipe.tmp-Pip123").c_str(), 0600), 0);

    // Three files go: the three matching regular files in the cases. The held file, the link, the
    // folder, the fifo and the file inside the folder all stay.
    EXPECT_EQ(removeLeftoverTemporaries(folder), 3u);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(fs::exists(folder / c.file), c.removed);
    }
    EXPECT_TRUE(fs::exists(folder / ".history.jsonl.tmp-Held01"));
    ::close(held);
    // With the lock released, the formerly held temporary is the one file left to remove.
    EXPECT_EQ(removeLeftoverTemporaries(folder), 1u);
    EXPECT_FALSE(fs::exists(folder / ".history.jsonl.tmp-Held01"));
    // The link stays, and the file it points at outside the folder is untouched.
    EXPECT_TRUE(fs::is_symlink(folder / ".link.tmp-Lnk123"));
    EXPECT_TRUE(fs::exists(elsewhere / "target"));
    EXPECT_TRUE(fs::exists(folder / ".folder.tmp-Dir123" / ".inner.tmp-Inn123"));
    EXPECT_TRUE(fs::exists(folder / ".pipe.tmp-Pip123"));
}

TEST(LeftoverTemporaries, AFolderThatIsALinkIsNotEntered)
{
    const corvelle::testing::ScopedTempHome home("cv-leftovers");
    const fs::path real = home.path() / "real";
    fs::create_directories(real);
    makeFile(real / ".sessions.json.tmp-Ab3xZ9", 2min);
    fs::create_directory_symlink(real, home.path() / "data");

    // The data path is a link to a folder holding a matching temporary, yet nothing is removed
    // through it. A missing folder also gives zero.
    EXPECT_EQ(removeLeftoverTemporaries(home.path() / "data"), 0u);
    EXPECT_EQ(removeLeftoverTemporaries(home.path() / "missing"), 0u);
    EXPECT_TRUE(fs::exists(real / ".sessions.json.tmp-Ab3xZ9"));

    // The same temporary, reached through its real folder, is removed.
    EXPECT_EQ(removeLeftoverTemporaries(real), 1u);
    EXPECT_FALSE(fs::exists(real / ".sessions.json.tmp-Ab3xZ9"));
}

TEST(LeftoverTemporaries, AStatisticsWriteCutOffByItsFolderGoingAwayIsRemovedOnceTheFolderIsBack)
{
    const corvelle::testing::ScopedTempHome home("cv-leftovers");
    const fs::path folder = home.path() / "data";
    fs::create_directories(folder);
    // The writer made and locked its temporary, then the folder was renamed away: the rename
    // into place and the removal after it both missed, and the writer let the lock go.
    std::string name;
    {
        // name receives the temporary's path. created lives only inside this block, so what it
        // holds is released before the sweep.
        auto created = createTemporaryBeside(folder / "stats-2026-12.json", name);
        ASSERT_TRUE(created) << created.error().message;
        fs::rename(folder, home.path() / "data.away");
        // Both the rename into place and the unlink use the old path, so both fail while the
        // folder is away.
        EXPECT_NE(::rename(name.c_str(), (folder / "stats-2026-12.json").c_str()), 0);
        EXPECT_NE(::unlink(name.c_str()), 0);
    }
    fs::rename(home.path() / "data.away", folder);
    ASSERT_TRUE(fs::exists(name));
    // The temporary is named after its target with a leading dot and the .tmp- marker, which is
    // the form the sweep looks for.
    EXPECT_TRUE(fs::path(name).filename().string().starts_with(".stats-2026-12.json.tmp-"));

    EXPECT_EQ(removeLeftoverTemporaries(folder), 1u);
    EXPECT_FALSE(fs::exists(name));
}
