#pragma once

// Shared by the socket server's tests and its benchmark.

#include "core/protocol/UnixSocket.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvelle::testing
{

// A child process that opens `count` connections, sends one request line on each, and then
// reads every connection to its end. The clients live in their own process so that their
// descriptors do not count against the server's limit. Everything the child uses is made
// before the fork, and the fork happens before the server's thread exists.
class RequestingChild
{
public:
    RequestingChild(const std::string& path, std::size_t count, std::string line, std::string expectedReply)
        : m_address(makeUnixAddr(path))
        , m_fds(count, -1)
        , m_line(std::move(line))
        , m_expected(std::move(expectedReply))
    {
        if (::pipe2(m_go, O_CLOEXEC) != 0 || ::pipe2(m_report, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
            childMain();
        ::close(m_go[0]);
        ::close(m_report[1]);
    }
    ~RequestingChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_go[1]);
        ::close(m_report[0]);
    }
    RequestingChild(const RequestingChild&) = delete;
    RequestingChild& operator=(const RequestingChild&) = delete;

    bool started() const
    {
        return m_pid > 0;
    }
    /// Lets the child connect; false when it could not be told.
    bool go()
    {
        return ::write(m_go[1], "g", 1) == 1;
    }
    /// The number of connections that read exactly the expected reply and then the end of the
    /// stream; -1 when the child could not send every request; absent when it did not report.
    std::optional<int> result(std::chrono::milliseconds limit)
    {
        pollfd wait{m_report[0], POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(limit.count())) != 1)
            return std::nullopt;
        int counts[2] = {0, 0};
        if (::read(m_report[0], counts, sizeof counts) != static_cast<ssize_t>(sizeof counts))
            return std::nullopt;
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_handedBack = counts[1];
        return counts[0];
    }
    /// After `result`: the connections the server closed without a word (it handed them back to
    /// their agents).
    int handedBack() const
    {
        return m_handedBack;
    }

private:
    [[noreturn]] void childMain()
    {
        char byte;
        if (::read(m_go[0], &byte, 1) != 1)
            ::_exit(1);
        int good = 0;
        int silent = 0;
        for (int& fd : m_fds) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&m_address.address), m_address.length) != 0) {
                good = -1;
                break;
            }
            const ssize_t sent = ::send(fd, m_line.data(), m_line.size(), MSG_NOSIGNAL);
            // A server that hands the connection back may close it before the line is written.
            if (sent != static_cast<ssize_t>(m_line.size()) && !(sent < 0 && (errno == EPIPE || errno == ECONNRESET))) {
                good = -1;
                break;
            }
        }
        for (std::size_t i = 0; good >= 0 && i < m_fds.size(); ++i) {
            char buffer[1024];
            std::size_t got = 0;
            ssize_t n;
            while (got < sizeof buffer && (n = ::read(m_fds[i], buffer + got, sizeof buffer - got)) > 0)
                got += static_cast<std::size_t>(n);
            if (got == m_expected.size() && std::memcmp(buffer, m_expected.data(), got) == 0)
                ++good;
            else if (got == 0)
                ++silent;
        }
        const int counts[2] = {good, silent};
        [[maybe_unused]] const auto written = ::write(m_report[1], counts, sizeof counts);
        ::_exit(0);
    }

    UnixAddress m_address;
    std::vector<int> m_fds;
    std::string m_line;
    std::string m_expected;
    int m_go[2] = {-1, -1};
    int m_report[2] = {-1, -1};
    pid_t m_pid = -1;
    int m_handedBack = 0;
};

} // namespace corvelle::testing
