#include "core/base/RegularFile.h"

#include "support/Deadline.h"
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
    std::ofstream(path, std::ios::binary) << text;
}

// A Unix socket bound at `path`, closed when the test ends (the file stays).
class BoundSocket
{
public:
    explicit BoundSocket(const fs::path& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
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
    fs::create_symlink("/dev/zero", dir / "link-to-device");
    const BoundSocket socket(dir / "socket");

    struct Case
    {
        const char* name;
        fs::path path;
        std::size_t cap;
        std::optional<std::string> content; // absent: an error is expected
        int code = 0;
        const char* says = "";
    };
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
        ASSERT_TRUE(testing::endsWithin(1s, [&] { got = RegularFile::read(c.path, c.cap); }, {dir / "pipe.jsonl"}))
            << "the read waited";
        if (c.content) {
            ASSERT_TRUE(got->ok()) << got->error().message;
            EXPECT_EQ(got->value(), *c.content);
            continue;
        }
        ASSERT_FALSE(got->ok());
        EXPECT_EQ(got->error().code, c.code) << got->error().message;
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
    EXPECT_EQ(file.value().size, 10u);
    ASSERT_EQ(::lseek(file.value().fd.get(), 4, SEEK_SET), 4);
    EXPECT_EQ(file.value().readUpTo(3).value(), "456");
    EXPECT_EQ(file.value().readUpTo(100).value(), "789");
    EXPECT_EQ(file.value().readUpTo(100).value(), "");

    // The descriptor is closed with the last owner.
    const int fd = file.value().fd.get();
    {
        RegularFile moved = std::move(file).value();
        EXPECT_EQ(moved.fd.get(), fd);
        EXPECT_GE(::fcntl(fd, F_GETFD), 0);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

} // namespace corvelle
