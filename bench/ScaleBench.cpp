// How the application's cost grows with the number of sessions, in process (run with
// QT_QPA_PLATFORM=offscreen, or on Xvfb):
//   intake   notify messages into the store with both compact views following it, at 10 and at
//            5,000 known sessions, both in one run in alternating rounds (the goal: the
//            per-message cost at 5,000 within twice the cost at 10). `bench_Scale intake` runs
//            only this;
//   expand   hover to the expanded session list on screen, median of 9, at 50, 1,000 and 5,000
//            sessions (the views built once before, as the panel does), and the resident memory
//            with the list shown. Run `bench_Scale expand N` for one count in a fresh process:
//            the memory of the earlier counts is not in its figure.
// Build with -DCORVELLE_BENCH=ON in a Release folder; not run by CI.
#include "BenchSupport.h"
#include "app/panel/PanelContent.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "app/views/ActivityCard.h"
#include "app/views/CompactLeading.h"
#include "app/views/CompactTrailing.h"
#include "app/views/ExpandedContent.h"
#include "core/protocol/CVPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace corvelle;
using namespace corvelle::bench;

namespace
{

CVInbound notify(const std::string& session, const char* event, int n)
{
    auto m = CVInbound::make(CVMessageType::notify, "claude", event);
    m.sessionId = session;
    m.cwd = "/home/user/projects/app-" + session;
    m.tool = "Bash";
    m.detail = "npm test -- --watch=false # run " + std::to_string(n) + "\nPASS src/app.test.ts\nTests: 42 passed";
    m.tokensIn = 1200;
    return m;
}

std::unique_ptr<EventStore> storeWith(ManualScheduler& clock, int sessions)
{
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    auto store = std::make_unique<EventStore>(clock, options);
    // Finished sessions with full consoles, as after a day's work.
    for (int i = 0; i < sessions; ++i) {
        const std::string id = "known-" + std::to_string(i);
        for (int line = 0; line < 12; ++line)
            store->updateSession(notify(id, line % 2 ? "PostToolUse" : "PreToolUse", line));
        store->updateSession(notify(id, "Stop", 0));
    }
    // Their turns ended a while ago: the few seconds of each finished notice are over, as they
    // are in the application, and no timer of the setup is left for the measured messages.
    clock.advance(10);
    QCoreApplication::processEvents();
    return store;
}

// A store with both compact views following it, fed notify messages for 32 live sessions with
// the event loop run between bursts of 64, as the socket would deliver them.
class Intake
{
public:
    explicit Intake(int sessions)
        : m_store(storeWith(m_clock, sessions))
        , m_leading(*m_store, m_panel, {})
        , m_trailing(*m_store, m_panel, {})
    {
        m_leading.show();
        m_trailing.show();
        QCoreApplication::processEvents();
    }

    // Microseconds per message for the next `count` messages.
    double run(int count)
    {
        static const char* const events[] = {
            "PreToolUse", "PostToolUse", "PreToolUse", "PostToolUse", "Notification", "UserPromptSubmit"};
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i, ++m_sent) {
            m_store->updateSession(notify("live-" + std::to_string(m_sent % 32), events[m_sent % 6], m_sent));
            m_clock.advance(0.0001);
            if (m_sent % 64 == 63)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
    }

private:
    ManualScheduler m_clock;
    std::unique_ptr<EventStore> m_store;
    PanelState m_panel;
    CompactLeading m_leading;
    CompactTrailing m_trailing;
    int m_sent = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both counts in one process, alternating in short rounds, so that load on the machine falls on
// both alike; each round's ratio compares two measurements taken a few milliseconds apart.
void intake()
{
    constexpr int kRounds = 101;
    constexpr int kPerRound = 500;
    Intake few(10);
    Intake many(5000);
    // Both reach their steady state (32 live sessions known) before anything is measured.
    few.run(640);
    many.run(640);
    std::vector<double> atFew, atMany, ratios;
    for (int round = 0; round < kRounds; ++round) {
        // The order alternates too, so neither count always runs on a warm cache.
        const bool fewFirst = round % 2 == 0;
        const double first = fewFirst ? few.run(kPerRound) : many.run(kPerRound);
        const double second = fewFirst ? many.run(kPerRound) : few.run(kPerRound);
        atFew.push_back(fewFirst ? first : second);
        atMany.push_back(fewFirst ? second : first);
        ratios.push_back(atMany.back() / atFew.back());
    }
    std::vector<double> sortedRatios = ratios;
    std::sort(sortedRatios.begin(), sortedRatios.end());
    std::printf("intake: %d interleaved rounds of %d messages: %.2f us per message at 10 sessions, %.2f us at "
                "5,000; ratio median %.2f (round ratios %.2f-%.2f, quartiles %.2f-%.2f; goal <= 2)\n",
                kRounds,
                kPerRound,
                median(atFew),
                median(atMany),
                median(ratios),
                sortedRatios.front(),
                sortedRatios.back(),
                sortedRatios[sortedRatios.size() / 4],
                sortedRatios[sortedRatios.size() * 3 / 4]);
    std::fflush(stdout);
}

// The panel's views are built once, at the first expansion, and kept: a hover then switches the
// shown card to the session list. Measured from the hover to the list laid out and painted.
void expand(int sessions)
{
    ManualScheduler clock;
    auto store = storeWith(clock, sessions);
    PanelState panelState;
    PanelContent content = PanelContent::standard(*store, panelState, nullptr, nullptr, {});
    auto start = Clock::now();
    std::unique_ptr<QWidget> panel(content.expanded(nullptr));
    panel->resize(panel->sizeHint());
    panel->show();
    QCoreApplication::processEvents();
    panel->repaint();
    const double built = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto listShown = [&] {
        const auto* card = panel->findChild<ActivityCard*>();
        return card && card->layout() == ActivityCard::Layout::list;
    };
    std::vector<double> times;
    long rss = 0;
    for (int run = 0; run < 9; ++run) {
        start = Clock::now();
        panelState.setHovering(true);
        while (!listShown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        panel->resize(panel->sizeHint());
        panel->repaint();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        rss = std::max(rss, residentKiB());
        panelState.setHovering(false);
        while (listShown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::sort(times.begin(), times.end());
    std::printf("expand: %5d sessions, views built in %.1f ms; hover to list shown median %.1f ms (min %.1f, max "
                "%.1f), resident %.1f MiB\n",
                sessions,
                built,
                times[times.size() / 2],
                times.front(),
                times.back(),
                static_cast<double>(rss) / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QApplication app(argc, argv);
    std::filesystem::create_directories(CVPaths::data());
    Defaults::resetShared(std::make_unique<Defaults>(Defaults::defaultFilePath()));
    CVSettings::d().set(QStringLiteral("soundEnabled"), false);

    if (argc == 3 && std::string(argv[1]) == "expand") {
        expand(std::atoi(argv[2]));
        Defaults::resetShared();
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "intake") {
        intake();
        Defaults::resetShared();
        return 0;
    }
    intake();
    for (const int sessions : {50, 1000, 5000})
        expand(sessions);
    Defaults::resetShared();
    return 0;
}
