/*
 * Tests X11WindowWatch, which hands a callback the full list of window names on an X display. With
 * DISPLAY aimed at a display no server answers, start returns no watch. On a nested desktop with a
 * window manager, the test waits for the first report, then runs three steps in order: show a
 * window, rename it, kill it. Before each step it waits until reports stop arriving, so that every
 * step must bring a new report, whose latest name list is then checked. Once the watch is reset, a
 * new window must bring no report.
 */
#include "platform/X11WindowWatch.h"

#include "support/ScopedEnv.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <memory>

using namespace corvelle;

namespace
{

// Pumps the Qt event loop in slices of at most 20 ms until done holds or limitMs runs out, then
// checks done once more so that a change made by the last slice still counts; false means the
// limit ran out.
bool spinUntil(const std::function<bool()>& done, int limitMs = 15000)
{
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

} // namespace

TEST(X11WindowWatch, WithoutADisplayThereIsNoWatch)
{
    // No server in the test listens on this display number, so start has nothing to connect to and
    // must return nullptr, not a watch.
    const corvelle::testing::ScopedEnv display("DISPLAY", std::string(":65000"));
    QObject receiver;
    EXPECT_EQ(X11WindowWatch::start(&receiver, [](const std::vector<std::string>&) {}), nullptr);
}

TEST(X11WindowWatch, ReportsWindowsShownRenamedAndClosed)
{
    CORVELLE_REQUIRE_PROGRAMS("xmessage", "xdotool", "openbox");
    corvelle::testing::XDesktop desktop;
    if (!desktop.start({.windowManager = true}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    // The watch reads DISPLAY, so this points it at the nested desktop rather than any session the
    // tests run under.
    const corvelle::testing::ScopedEnv display("DISPLAY",
                                               desktop.environment().value(QStringLiteral("DISPLAY")).toStdString());

    QObject receiver;
    int reports = 0;
    std::vector<std::string> names;
    // The callback captures locals by reference; watch is declared after them, so it is destroyed
    // first. Each report replaces names with the full current list.
    auto watch = X11WindowWatch::start(
        &receiver,
        [&](const std::vector<std::string>& now) {
            ++reports;
            names = now;
        },
        std::chrono::milliseconds(50),
        std::chrono::milliseconds(100));
    ASSERT_NE(watch, nullptr);
    const auto named = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // The names come once as the watch begins, unasked.
    EXPECT_TRUE(spinUntil([&] { return reports > 0; }));

    // Each step must bring a report of its own: the reports of the step before have settled
    // (none for half a second) before it starts.
    const auto settle = [&] {
        // Repeats 500 ms quiet windows until one passes with no new report; last starting at -1
        // forces at least one. For example, a report at 300 ms into the first window changes
        // reports, so another full window follows.
        for (int last = -1; last != reports;) {
            last = reports;
            QDeadlineTimer quiet(500);
            while (!quiet.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    QProcess* shown = nullptr;
    QString window;
    struct Step
    {
        const char* what;
        std::function<void()> act;
        // What the names handed over with the step's report say.
        std::function<bool()> reported;
    };
    // The steps share shown and window: the rename looks up the window the first step titled, and
    // the close kills the process the first step started.
    const std::vector<Step> steps{
        {"a window shown",
         [&] {
             shown = desktop.startProgram(QStringLiteral("xmessage"),
                                          {QStringLiteral("-title"), QStringLiteral("Plain"), QStringLiteral("hi")});
         },
         [&] { return named("Plain"); }},
        {"a window renamed",
         [&] {
             // The anchored pattern matches the exact title; search may list several ids, so only
             // the first line is kept. It retries until the window is mapped.
             ASSERT_TRUE(spinUntil([&] {
                 window = desktop
                              .run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Plain$")})
                              .section(QLatin1Char('\n'), 0, 0)
                              .trimmed();
                 return !window.isEmpty();
             }));
             desktop.run(QStringLiteral("xdotool"),
                         {QStringLiteral("set_window"),
                          QStringLiteral("--name"),
                          QStringLiteral("Zoom Share Toolbar"),
                          window});
         },
         [&] { return named("Zoom Share Toolbar") && !named("Plain"); }},
        {"a window closed",
         [&] {
             // An ASSERT in this void lambda returns only from the lambda, so the step loop still
             // goes on to its checks.
             ASSERT_NE(shown, nullptr);
             shown->kill();
         },
         [&] { return !named("Zoom Share Toolbar"); }},
    };
    // Lets the unasked start-up reports finish, so the first step's count goes up only from its
    // own change.
    settle();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = reports;
        step.act();
        EXPECT_TRUE(spinUntil([&] { return reports > before; }));
        settle();
        EXPECT_TRUE(step.reported());
    }

    // Gone with the watch: no report after it, though windows still change.
    watch.reset();
    // From here on the callback must not run; the count at reset is the baseline.
    const int after = reports;
    desktop.startProgram(QStringLiteral("xmessage"),
                         {QStringLiteral("-title"), QStringLiteral("Later"), QStringLiteral("hi")});
    ASSERT_TRUE(spinUntil([&] {
        return !desktop
                    .run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Later$")})
                    .trimmed()
                    .isEmpty();
    }));
    // The Later window is already visible to xdotool, so any report the watch still sent would be
    // queued; this delivers it before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, after);
}
