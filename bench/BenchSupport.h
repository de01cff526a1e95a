#pragma once

#include "core/base/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvelle
{

class AppDelegate;
class NotchWindowPresenter;

/// What the benchmarks share: timing, the spinning event loop, memory, the floor server and the
/// application started as a user starts it.
namespace bench
{

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d);
double milliseconds(Clock::duration d);
/// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);
/// One line: how many runs, median, least and 90th percentile, in milliseconds. Nothing for none.
void reportMilliseconds(const char* name, std::vector<double> times);

/// Runs the GUI thread's event loop until `done` or `limitMs` has passed; whether `done` came.
bool spinUntil(const std::function<bool()>& done, int limitMs);
/// Runs the event loop for `ms`.
void spinFor(int ms);
/// Runs the event loop as the application does, asleep until something arrives, checking `done`
/// after each pass (and at least every 10 ms) until it holds or `limitMs` pass; whether it held.
/// Unlike `spinUntil` it leaves the processor to the other threads while nothing is to be done.
bool waitUntil(const std::function<bool()>& done, int limitMs);

/// This process's resident memory (VmRSS), or -1 when it cannot be read.
long residentKiB();

/// The floor of a socket round trip: one thread (named "floor") accepts each connection, reads
/// its line inline, writes `answer` when it is not empty, closes it and does nothing else.
class FloorServer
{
public:
    explicit FloorServer(std::string path, std::string answer = {});
    ~FloorServer();
    FloorServer(const FloorServer&) = delete;
    FloorServer& operator=(const FloorServer&) = delete;
    /// Connections served so far.
    long served() const;

private:
    void serve();

    std::string m_path;
    std::string m_answer;
    UniqueFd m_listen;
    std::thread m_thread;
    std::atomic<long> m_served{0};
};

/// Launches the application in this process as a user starts it (on the `QApplication` that
/// `main` made): it stays up without windows, and its delegate finishes launching.
void launchApplication(AppDelegate& delegate);
/// The application's panel window presenter.
NotchWindowPresenter& panelOf(AppDelegate& delegate);
/// Spins until the panel's window shows, at most `limitMs`; whether it does.
bool waitForPanel(AppDelegate& delegate, int limitMs);

} // namespace bench
} // namespace corvelle
