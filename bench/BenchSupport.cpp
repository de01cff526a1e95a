/*
 * Shared helpers for the benchmarks: duration conversions and summaries of timing samples, two
 * ways of driving the Qt event loop until a condition holds, a resident-memory reading, a socket
 * server that serves one line per connection on its own thread, and the steps that start the
 * application and wait for its panel. The loop helpers run events of the calling thread, which
 * must own the QApplication. launchApplication comes before panelOf and waitForPanel. FloorServer
 * shares only its served counter with other threads.
 */
#include "BenchSupport.h"

#include "app/launch/AppDelegate.h"
#include "app/panel/NotchPanelController.h"
#include "app/panel/NotchWindowPresenter.h"
#include "core/protocol/UnixSocket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvelle::bench
{

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy and takes index size/2: for {1, 2, 3, 4} that is 3, the upper middle.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Indexes the sorted copy directly: with 300 runs the median is times[150] and the 90th percentile
// times[270]; with one run all three are that run.
void reportMilliseconds(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    std::printf("%s: %zu runs, median %.3f ms, min %.3f ms, 90th %.3f ms\n",
                name,
                times.size(),
                times[times.size() / 2],
                times.front(),
                times[times.size() * 9 / 10]);
}

bool spinUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // Each pass processes events for at most 5 ms and returns at once when none wait, so this
        // loop keeps a processor busy.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    // The 10 ms timer gives WaitForMoreEvents something to wake for, so `done` is rechecked and
    // the limit noticed even when nothing else arrives.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

FloorServer::FloorServer(std::string path, std::string answer)
    : m_path(std::move(path))
    , m_answer(std::move(answer))
{
    ::unlink(m_path.c_str());
    m_listen.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = makeUnixAddr(m_path);
    ::bind(m_listen.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length);
    ::listen(m_listen.get(), SOMAXCONN);
    // The thread starts last, once the socket is listening.
    m_thread = std::thread([this] { serve(); });
}

FloorServer::~FloorServer()
{
    ::shutdown(m_listen.get(), SHUT_RDWR);
    m_thread.join();
    ::unlink(m_path.c_str());
}

long FloorServer::served() const
{
    return m_served.load();
}

void FloorServer::serve()
{
    ::pthread_setname_np(::pthread_self(), "floor");
    char buffer[65536];
    for (;;) {
        const int fd = ::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Reads until a chunk holds a newline, or the peer closes or errors; it waits for
            // nothing past the first line.
            if (n <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(n)))
                break;
        }
        if (!m_answer.empty())
            ::send(fd, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        ::close(fd);
        // Counted only after the close, so served() reaching a target means those connections are
        // fully handled.
        m_served.fetch_add(1);
    }
}

void launchApplication(AppDelegate& delegate)
{
    // Keeps the application running while it has no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    delegate.applicationDidFinishLaunching();
}

NotchWindowPresenter& panelOf(AppDelegate& delegate)
{
    return static_cast<NotchWindowPresenter&>(delegate.notch()->notch());
}

bool waitForPanel(AppDelegate& delegate, int limitMs)
{
    NotchWindowPresenter& presenter = panelOf(delegate);
    return spinUntil([&] { return presenter.window() && presenter.window()->isVisible(); }, limitMs);
}

} // namespace corvelle::bench
