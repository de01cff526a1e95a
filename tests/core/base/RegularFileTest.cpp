/*
 * Tests RegularFile, which opens or reads a path only when it leads, through any links, to a
 * regular file within a size cap. Failures carry an errno-style code and a message naming the
 * path. The read table covers files, links, folders, a fifo, devices and a socket, each read run
 * under a deadline so that a read that waits fails the test. The open test checks the reported
 * size, reading from the descriptor's offset, and closing with the last owner. The last test
 * checks Writers::user, which refuses files that another user owns or that the group or anyone can
 * write, following links to their final file.
 */
#include "core/base/RegularFile.h"

#include "support/Deadline.h"
#include "support/ScopedTempDir.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before any read.
    std::ofstream(path, std::ios::binary) << text;
}

// A Unix socket bound at `path`, closed when the test ends (the file stays).
class BoundSocket
{
public:
    // Binding is what puts a socket entry at the path, giving the read table a socket to refuse.
    explicit BoundSocket(const fs::path& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most sizeof sun_path - 1 bytes, leaving the zeroed last byte as the
        // terminator.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~BoundSocket()
    {
        ::close(m_fd);
    }

private:
    int m_fd;
};

} // namespace

TEST(RegularFile, ReadsRegularFilesOnlyWithinTheCap)
{
    testing::ScopedTempHome home("cv-regular");
    const fs::path dir = home.path();
    writeText(dir / "hello", "hello");
    writeText(dir / "empty", "");
    writeText(dir / "eleven", "0123456789A");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe.jsonl").c_str(), 0600), 0);
    fs::create_symlink(dir / "hello", dir / "link-to-file");
    fs::create_symlink(dir / "pipe.jsonl", dir / "link-to-pipe");
    // /dev/zero never ends, so a read that did not refuse devices up front would run on up to its
    // cap.
    fs::create_symlink("/dev/zero", dir / "link-to-device");
    const BoundSocket socket(dir / "socket");

    struct Case
    {
        const char* name;
        fs::path path;
        std::size_t cap;
        std::optional<std::string> content; // absent: an error is expected
        int code = 0;
        // An empty says is found in any message, so cases that leave it out check only the code
        // and the path.
        const char* says = "";
    };
    // The eleven-byte file marks the edge of the cap: a cap of 11 reads it, a cap of 10 fails with
    // EFBIG, and a cap of 0 refuses even the five-byte file.
    const std::vector<Case> cases = {
        {"regular file", dir / "hello", 100, "hello"},
        {"empty file", dir / "empty", 100, ""},
        {"file exactly at the cap", dir / "eleven", 11, "0123456789A"},
        {"link to a regular file", dir / "link-to-file", 100, "hello"},
        {"missing", dir / "nothing", 100, std::nullopt, ENOENT},
        {"below a missing folder", dir / "nothing" / "file", 100, std::nullopt, ENOENT},
        {"below a file", dir / "hello" / "file", 100, std::nullopt, ENOTDIR},
        {"folder", dir / "folder", 100, std::nullopt, EISDIR, "a folder"},
        {"named pipe", dir / "pipe.jsonl", 100, std::nullopt, EINVAL, "a named pipe"},
        {"link to a named pipe", dir / "link-to-pipe", 100, std::nullopt, EINVAL, "a named pipe"},
        {"device that never ends", "/dev/zero", 1u << 30, std::nullopt, EINVAL, "a device"},
        {"link to a device", dir / "link-to-device", 100, std::nullopt, EINVAL, "a device"},
        {"socket", dir / "socket", 100, std::nullopt, EINVAL, "a socket"},
        {"one byte over the cap", dir / "eleven", 10, std::nullopt, EFBIG, "larger than 10 bytes"},
        {"any content over a cap of nothing", dir / "hello", 0, std::nullopt, EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Result<std::string>> got;
        // Each read must finish within a second, so the fifo and the devices must be refused
        // rather than opened and waited on.
        ASSERT_TRUE(testing::endsWithin(1s, [&] { got = RegularFile::read(c.path, c.cap); }, {dir / "pipe.jsonl"}))
            << "the read waited";
        if (c.content) {
            ASSERT_TRUE(got->ok()) << got->error().message;
            EXPECT_EQ(got->value(), *c.content);
            continue;
        }
        ASSERT_FALSE(got->ok());
        EXPECT_EQ(got->error().code, c.code) << got->error().message;
        // Every message must name the path that was asked for, including when that path is a link.
        EXPECT_NE(got->error().message.find(c.path.string()), std::string::npos) << got->error().message;
        EXPECT_NE(got->error().message.find(c.says), std::string::npos) << got->error().message;
    }
}

TEST(RegularFile, OpenGivesTheSizeAndReadsFromTheOffsetUpToTheLimit)
{
    testing::ScopedTempHome home("cv-regular");
    writeText(home.path() / "log", "0123456789");
    auto file = RegularFile::open(home.path() / "log");
    ASSERT_TRUE(file.ok()) << file.error().message;
    // size is the file's length at opening, here 10 bytes.
    EXPECT_EQ(file.value().size, 10u);
    // readUpTo reads from the descriptor's current offset, so moving it to 4 makes the next read
    // start at "4".
    ASSERT_EQ(::lseek(file.value().fd.get(), 4, SEEK_SET), 4);
    EXPECT_EQ(file.value().readUpTo(3).value(), "456");
    // A limit past the end gives what is left, "789". A read at the end gives an empty string, not
    // an error.
    EXPECT_EQ(file.value().readUpTo(100).value(), "789");
    EXPECT_EQ(file.value().readUpTo(100).value(), "");

    // The descriptor is closed with the last owner.
    const int fd = file.value().fd.get();
    {
        // The move hands over the same descriptor, which stays open while moved lives.
        RegularFile moved = std::move(file).value();
        EXPECT_EQ(moved.fd.get(), fd);
        EXPECT_GE(::fcntl(fd, F_GETFD), 0);
    }
    // F_GETFD fails once moved is destroyed, showing that the descriptor closed with its last
    // owner.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// Tests run as root: a file of "another user" is one given to nobody's uid.
TEST(RegularFile, OnlyTheUsersOwnFilesCountWhenOnlyTheUserMayHaveWrittenThem)
{
    testing::ScopedTempHome home("cv-regular");
    const fs::path dir = home.path();
    // Outside the folder the links are in, as a link into /tmp would be.
    const testing::ScopedTempDir elsewhere("cv-elsewhere");
    constexpr uid_t kOther = 65534;
    // Writes "[]", then sets the mode and the owner. chown needs the root the tests run as, and a
    // gid of -1 leaves the group unchanged.
    const auto file = [](const fs::path& path, mode_t mode, uid_t owner) {
        writeText(path, "[]");
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        return path;
    };
    const uid_t me = ::geteuid();
    file(dir / "mine-0600", 0600, me);
    file(dir / "mine-0644", 0644, me);
    file(dir / "mine-0400", 0400, me);
    file(dir / "other-0666", 0666, kOther);
    file(dir / "other-0600", 0600, kOther);
    file(dir / "group-0664", 0664, me);
    file(dir / "group-0620", 0620, me);
    file(dir / "anyone-0646", 0646, me);
    file(dir / "anyone-0602", 0602, me);
    // canonical resolves the temporary folder's own path, so the expected messages hold the fully
    // resolved target that the refusal names.
    const fs::path open = fs::canonical(file(elsewhere / "open", 0666, me));
    const fs::path others = fs::canonical(file(elsewhere / "others", 0644, kOther));
    const fs::path good = fs::canonical(file(elsewhere / "good", 0600, me));
    fs::create_symlink(open, dir / "link-to-open");
    fs::create_symlink(others, dir / "link-to-others");
    fs::create_symlink(good, dir / "link-to-good");
    // For a link to a link, the check follows the whole chain and names the final file, not the
    // middle link.
    fs::create_symlink(dir / "link-to-open", dir / "link-to-link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case
    {
        const char* name;
        std::string says; // empty: the file counts
    };
    // Ownership is reported first, so other-0666 is refused as another user's file, not as one
    // anyone can write. group-0620 shows that group write counts even without group read.
    const std::vector<std::pair<fs::path, Case>> cases = {
        {dir / "mine-0600", {"own file, 0600", ""}},
        {dir / "mine-0644", {"own file, 0644", ""}},
        {dir / "mine-0400", {"own file, read-only", ""}},
        {dir / "link-to-good", {"link to an own file elsewhere", ""}},
        {dir / "other-0666", {"another's file anyone can write", "it belongs to another user (uid 65534)"}},
        {dir / "other-0600", {"another's file only they can write", "it belongs to another user (uid 65534)"}},
        {dir / "group-0664", {"group-writable", "its group can write it (mode 0664)"}},
        {dir / "group-0620", {"group-writable, not readable", "its group can write it (mode 0620)"}},
        {dir / "anyone-0646", {"world-writable", "anyone can write it (mode 0646)"}},
        {dir / "anyone-0602", {"world-writable only", "anyone can write it (mode 0602)"}},
        {dir / "link-to-open",
         {"link to a world-writable file", "it leads to " + open.string() + ", which anyone can write (mode 0666)"}},
        {dir / "link-to-link",
         {"link to a link to a world-writable file",
          "it leads to " + open.string() + ", which anyone can write (mode 0666)"}},
        {dir / "link-to-others",
         {"link to another's file", "it leads to " + others.string() + ", which belongs to another user (uid 65534)"}},
    };
    for (const auto& [path, c] : cases) {
        SCOPED_TRACE(c.name);
        const auto got = RegularFile::read(path, 100, RegularFile::Writers::user);
        // The open takes the same check as the read and must refuse with the same message.
        const auto opened = RegularFile::open(path, RegularFile::Writers::user);
        // Whoever wrote it, the file reads as before for everything else.
        EXPECT_EQ(RegularFile::read(path, 100).value(), "[]");
        if (c.says.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(got.value(), "[]");
            EXPECT_TRUE(opened.ok());
            continue;
        }
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().code, EPERM);
        // The message is "cannot trust", the path asked for, and the reason. For example,
        // group-0664 gives "its group can write it (mode 0664)".
        EXPECT_EQ(got.error().message, "cannot trust " + path.string() + ": " + c.says);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().message, got.error().message);
    }

    // What is no regular file is refused as before, without waiting.
    std::optional<Result<std::string>> got;
    // Even with the ownership check, the fifo must be refused as before rather than opened and
    // waited on.
    ASSERT_TRUE(testing::endsWithin(
        30s, [&] { got = RegularFile::read(dir / "pipe", 100, RegularFile::Writers::user); }, {dir / "pipe"}));
    ASSERT_FALSE(got->ok());
    EXPECT_EQ(got->error().code, EINVAL);
    // A missing file keeps ENOENT rather than EPERM, so the ownership check does not replace the
    // existence error.
    EXPECT_EQ(RegularFile::read(dir / "nothing", 100, RegularFile::Writers::user).error().code, ENOENT);
}

} // namespace corvelle
