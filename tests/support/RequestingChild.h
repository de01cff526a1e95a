#pragma once

// Shared by the socket server's tests and its benchmark.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace corvelle::testing
{

// A child process that opens `count` connections, sends one request line on each, and then
// reads every connection to its end. The clients live in their own process so that their
// descriptors do not count against the server's limit. The child is a program of its own
// (tests/support/RequestingChildMain.cpp), started with posix_spawn: a fork of the threaded test
// process could not safely run that much code before an exec.
class RequestingChild
{
public:
    RequestingChild(const std::string& path, std::size_t count, std::string line, std::string expectedReply)
    {
        if (::pipe2(m_go, O_CLOEXEC) != 0 || ::pipe2(m_report, O_CLOEXEC) != 0)
            return;
        std::string program = CORVELLE_REQUESTING_CHILD;
        std::string socket = path;
        std::string number = std::to_string(count);
        char* arguments[] = {program.data(), socket.data(), number.data(), line.data(), expectedReply.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, m_go[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, m_report[1], STDOUT_FILENO);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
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
    int m_go[2] = {-1, -1};
    int m_report[2] = {-1, -1};
    pid_t m_pid = -1;
    int m_handedBack = 0;
};

} // namespace corvelle::testing
