#include "core/base/ConfigCache.h"

#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

class ConfigCacheTest : public ::testing::Test
{
protected:
    ConfigCacheTest()
        : m_file(m_dir / "numbers.txt")
    {
    }

    // Writes the content and sets the modification time explicitly, so that two writes within
    // the file system's time resolution still differ, or deliberately do not.
    void put(const fs::path& path, const std::string& content, time_t seconds)
    {
        std::ofstream(path, std::ios::trunc) << content;
        setTime(path, seconds);
    }
    static void setTime(const fs::path& path, time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    ConfigCache<int> makeCache(const fs::path& path)
    {
        return ConfigCache<int>(
            path,
            -1,
            [this](std::string_view bytes) -> Result<int> {
                ++m_parses;
                if (bytes.empty() || bytes.find_first_not_of("0123456789") != std::string_view::npos)
                    return Error{0, "not a number"};
                return std::stoi(std::string(bytes));
            },
            [this](const std::string& problem) {
                ++m_unusable;
                m_problems.push_back(problem);
            });
    }

    corvelle::testing::ScopedTempDir m_dir{"cv-configcache"};
    fs::path m_file;
    int m_parses = 0;
    int m_unusable = 0;
    std::vector<std::string> m_problems;
};

} // namespace

TEST_F(ConfigCacheTest, ParsesOncePerChangeOfTheFile)
{
    auto cache = makeCache(m_file);
    put(m_file, "7", 1000);
    EXPECT_EQ(cache.get(), 7);
    EXPECT_EQ(cache.get(), 7);
    EXPECT_EQ(m_parses, 1);

    // New content is seen even under the same modification time: the change time moves.
    put(m_file, "8", 1000);
    EXPECT_EQ(cache.get(), 8);
    EXPECT_EQ(m_parses, 2);
    // So is a change of mode alone.
    fs::permissions(m_file, fs::perms::owner_read);
    EXPECT_EQ(cache.get(), 8);
    EXPECT_EQ(m_parses, 3);
    setTime(m_file, 2000);
    EXPECT_EQ(cache.get(), 8);
    EXPECT_EQ(m_parses, 4);

    // Identical content with a new time is parsed again; so is an older time.
    setTime(m_file, 3000);
    EXPECT_EQ(cache.get(), 8);
    setTime(m_file, 500);
    EXPECT_EQ(cache.get(), 8);
    EXPECT_EQ(m_parses, 6);
    EXPECT_EQ(m_unusable, 0);
}

TEST_F(ConfigCacheTest, FallbackIsCachedLikeAValue)
{
    auto cache = makeCache(m_file);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(m_parses, 0);
    EXPECT_EQ(m_unusable, 0) << "a missing file is ordinary";

    EXPECT_FALSE(cache.read().found);
    EXPECT_FALSE(cache.read().problem);

    put(m_file, "not a number", 1000);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(m_parses, 1);
    EXPECT_EQ(m_unusable, 1);
    EXPECT_TRUE(cache.read().found);
    EXPECT_EQ(cache.read().problem, "not a number");

    put(m_file, "still bad", 2000);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(m_unusable, 2);

    put(m_file, "5", 3000);
    EXPECT_EQ(cache.get(), 5);
    fs::remove(m_file);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(m_unusable, 2);

    // A folder in the file's place exists but cannot be read, nor can a link to nothing.
    fs::create_directory(m_file);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(m_unusable, 3);
    EXPECT_EQ(m_problems.back(), "cannot read " + m_file.string() + ": it is a folder");
    fs::remove(m_file);
    fs::create_symlink(m_dir / "nowhere", m_file);
    EXPECT_EQ(cache.get(), -1);
    EXPECT_EQ(m_unusable, 4);
    EXPECT_EQ(m_problems.back(), "cannot read " + m_file.string() + ": it is a symbolic link to nothing");
    EXPECT_TRUE(cache.read().found);
}

TEST_F(ConfigCacheTest, InvalidateForcesAFreshRead)
{
    auto cache = makeCache(m_file);
    put(m_file, "1", 1000);
    EXPECT_EQ(cache.get(), 1);
    put(m_file, "2", 1000);
    cache.invalidate();
    EXPECT_EQ(cache.get(), 2);
    EXPECT_EQ(m_parses, 2);
}

TEST_F(ConfigCacheTest, FollowsASymbolicLinkToTheEditedFile)
{
    const fs::path target = m_dir / "real.txt";
    put(target, "1", 1000);
    fs::create_symlink(target, m_file);
    auto cache = makeCache(m_file);
    EXPECT_EQ(cache.get(), 1);
    put(target, "2", 2000);
    EXPECT_EQ(cache.get(), 2);
}

TEST_F(ConfigCacheTest, AFileThatCannotBeLookedAtIsAProblemNeverMissing)
{
    // The file system's answer for the file, in place of stat's; 0 lets the real one answer.
    int fault = 0;
    ConfigCache<int> cache(
        m_file,
        -1,
        [](std::string_view bytes) -> Result<int> { return std::stoi(std::string(bytes)); },
        [this](const std::string& problem) {
            ++m_unusable;
            m_problems.push_back(problem);
        },
        [&fault](const fs::path& path, struct stat& attributes) {
            if (fault != 0)
                return fault;
            return ::stat(path.c_str(), &attributes) == 0 ? 0 : errno;
        });
    put(m_file, "7", 1000);
    ASSERT_EQ(cache.get(), 7);

    // An unsearchable folder, a mount that went away, a disk that fails, a path through a file.
    for (int error : {EACCES, ENOTCONN, EIO, ESTALE, ELOOP, ENOTDIR}) {
        const std::string reason = std::system_category().message(error);
        SCOPED_TRACE(reason);
        fault = error;
        const int told = m_unusable;
        const auto loaded = cache.read();
        EXPECT_EQ(loaded.value, -1);
        EXPECT_FALSE(loaded.found);
        EXPECT_EQ(loaded.problem, "cannot look at " + m_file.string() + ": " + reason);
        (void)cache.read();
        EXPECT_EQ(m_unusable, told + 1) << "told once while it lasts";
    }
    fault = 0;
    EXPECT_EQ(cache.get(), 7) << "read again once it can be looked at";

    // The folder is there and the file alone is absent: that alone is "missing".
    fs::remove(m_file);
    EXPECT_FALSE(cache.read().problem);
    // The folder, seen before, gone: the file may be anywhere the folder went.
    const fs::path folder = m_dir.path();
    fs::remove_all(folder);
    EXPECT_EQ(cache.read().problem, "cannot read " + m_file.string() + ": its folder " + folder.string() + " is gone");
    fs::create_directories(folder);
    EXPECT_FALSE(cache.read().problem);

    // A folder never seen by this cache is no problem yet: it may not have been made.
    ConfigCache<int> fresh(folder / "later" / "numbers.txt", -1, [](std::string_view) -> Result<int> { return 1; });
    EXPECT_FALSE(fresh.read().problem);
    EXPECT_FALSE(fresh.read().found);
}
