// The built application on a real X desktop, decided from every road at once: the command-line
// client's approve, deny, approve_all and undo, and real pointer clicks on the card's Deny button
// while requests arrive, leave and change the card under the pointer. Each request is answered
// once, and only a road that named it may allow it.
#include "DecisionDesktopTest.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using corvelle::testing::cardSettledSinceButtonMoved;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;

namespace
{

class DecisionRaceDesktopTest : public corvelle::testing::DecisionDesktopTest
{
protected:
    void SetUp() override
    {
        // No undo window, so that the socket thread's own approve and deny are on the road too.
        startDecisionDesktop();
    }

    // Where the panel last said the button `title` is, inside its window.
    std::optional<QRect> button(const QString& title)
    {
        return loggedButton(log(), title);
    }

    // Every decision the hook printed, in order.
    static std::vector<std::string> answers(QProcess* hook)
    {
        std::vector<std::string> found;
        for (const QByteArray& line : hook->readAllStandardOutput().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            auto json = corvelle::parseJson(line.toStdString());
            const auto* behavior = json ? &(*json)["hookSpecificOutput"]["decision"]["behavior"] : nullptr;
            found.push_back(behavior && behavior->is_string() ? behavior->get<std::string>() : "?");
        }
        return found;
    }

    // Where on screen `title` of the shown card is, once the card has settled there.
    std::optional<QPoint> settledButton(const QString& panel, const QString& title)
    {
        std::optional<QPoint> at;
        XDesktop::waitFor(
            [&] {
                const std::optional<QRect> before = button(title);
                const QRect first = geometry(panel);
                QThread::msleep(150);
                const QRect frame = geometry(panel);
                const std::optional<QRect> place = button(title);
                if (!place || place != before || frame != first || cardSettledSinceButtonMoved(log(), title) != frame)
                    return false;
                at = frame.topLeft() + place->center();
                return true;
            },
            kHungMs);
        return at;
    }

    void clickAt(const QPoint& at, const char* how = "click")
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        xdotool({QString::fromLatin1(how), QStringLiteral("1")});
    }
};

TEST_F(DecisionRaceDesktopTest, APressAndReleaseAcrossACardChangeDecideNothingAndASettledClickDecides)
{
    const QString panel = startPanel();
    ASSERT_FALSE(panel.isEmpty()) << log().toStdString();
    QProcess* first = askToRun("aaaa1111-settle", "echo first");
    ASSERT_TRUE(first);
    ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}), 0);
    const auto deny = settledButton(panel, QStringLiteral("Deny"));
    ASSERT_TRUE(deny) << log().toStdString();
    const QRect before = geometry(panel);

    // The pointer goes down on Deny of a settled card; a second request arrives behind it, and
    // the card changes (its footer counts two, the panel grows) before the pointer comes up.
    xdotool({QStringLiteral("mousemove"), QString::number(deny->x()), QString::number(deny->y())});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QProcess* second = askToRun("bbbb2222-settle", "echo second");
    ASSERT_TRUE(second);
    ASSERT_TRUE(XDesktop::waitFor([&] { return geometry(panel) != before; }, kHungMs)) << log().toStdString();
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // Nothing decided: give the application time to act wrongly before concluding it did not.
    EXPECT_FALSE(first->waitForFinished(1500)) << first->readAllStandardOutput().toStdString();
    QString listed;
    ASSERT_EQ(client({QStringLiteral("list")}, &listed), 0);
    EXPECT_TRUE(listed.contains(QLatin1String("aaaa1111-settle"))) << listed.toStdString();

    // Once the changed card has stood still, a click on Deny decides the request it shows.
    const auto again = settledButton(panel, QStringLiteral("Deny"));
    ASSERT_TRUE(again) << log().toStdString();
    clickAt(*again);
    ASSERT_TRUE(first->waitForFinished(kHungMs)) << log().toStdString();
    EXPECT_EQ(answers(first), std::vector<std::string>{"deny"});
    EXPECT_EQ(second->state(), QProcess::Running) << "the click decided the request behind it";
    ASSERT_EQ(client({QStringLiteral("deny")}), 0);
    ASSERT_TRUE(second->waitForFinished(kHungMs));
    EXPECT_EQ(answers(second), std::vector<std::string>{"deny"});
}

TEST_F(DecisionRaceDesktopTest, EveryRoadAtOnceAnswersEachRequestOnceAndAllowsOnlyWhatARoadNamed)
{
    const QString panel = startPanel();
    ASSERT_FALSE(panel.isEmpty()) << log().toStdString();
    // The panel opens on a first request; the clicks aim where its Deny button settled.
    QProcess* setup = askToRun("S0-setup", "echo setup");
    ASSERT_TRUE(setup);
    ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}), 0);
    const auto deny = settledButton(panel, QStringLiteral("Deny"));
    ASSERT_TRUE(deny) << log().toStdString();
    clickAt(*deny);
    ASSERT_TRUE(setup->waitForFinished(kHungMs)) << log().toStdString();
    ASSERT_EQ(answers(setup), std::vector<std::string>{"deny"}) << "a click on a settled card decides";

    // Sessions A may be allowed (approve by session, approve_all of listed ids); sessions D are
    // only ever denied, so an allow of a D request is a decision no road aimed at.
    std::atomic<bool> stop{false};
    std::vector<std::thread> roads;
    // However the test leaves this part, the roads end first.
    struct Ending
    {
        std::atomic<bool>& stop;
        std::vector<std::thread>& roads;
        ~Ending()
        {
            stop = true;
            for (std::thread& road : roads)
                if (road.joinable())
                    road.join();
        }
    } ending{stop, roads};
    roads.emplace_back([&] {
        std::mt19937 random(11);
        while (!stop) {
            const int n = int(random() % 4);
            const QString session = QStringLiteral("%1%2").arg(QLatin1Char("AD"[random() % 2])).arg(n);
            if (random() % 2 == 0 && session.startsWith(QLatin1Char('A')))
                client({QStringLiteral("approve"), QStringLiteral("--session"), session}, nullptr, 30000);
            else if (random() % 4 == 0)
                client({QStringLiteral("deny")}, nullptr, 30000);
            else
                client({QStringLiteral("deny"), QStringLiteral("--session"), session}, nullptr, 30000);
            QThread::msleep(20 + random() % 150);
        }
    });
    roads.emplace_back([&] {
        std::mt19937 random(12);
        while (!stop) {
            QString listed;
            client({QStringLiteral("list")}, &listed, 30000);
            auto json = corvelle::parseJson(listed.toStdString());
            QStringList ids;
            if (json && (*json)["pending"].is_array()) {
                for (const auto& entry : (*json)["pending"]) {
                    if (entry["session"].is_string() && entry["session"].get<std::string>().starts_with("A")
                        && random() % 3 != 0)
                        ids << QString::fromStdString(entry["id"].get<std::string>());
                }
            }
            QThread::msleep(random() % 150);
            if (!ids.isEmpty())
                client({QStringLiteral("approve_all"), QStringLiteral("--detail"), ids.join(QLatin1Char(' '))},
                       nullptr,
                       30000);
            QThread::msleep(100 + random() % 300);
        }
    });
    roads.emplace_back([&] {
        std::mt19937 random(13);
        while (!stop) {
            client({QStringLiteral("undo")}, nullptr, 30000);
            QThread::msleep(100 + random() % 400);
        }
    });
    roads.emplace_back([&] {
        std::mt19937 random(14);
        for (int clicks = 1; !stop; ++clicks) {
            clickAt(*deny);
            // The panel stays open on whatever it shows, so the clicks keep landing on cards.
            if (clicks % 5 == 0)
                client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}, nullptr, 30000);
            QThread::msleep(50 + random() % 250);
        }
    });

    // Requests arrive at random, some with a command too long to show whole (a card whose
    // buttons sit lower), and some are given up by their agent while waiting.
    struct Asked
    {
        QProcess* hook;
        bool allowable;
        bool killed = false;
    };
    std::vector<Asked> asked;
    std::mt19937 random(15);
    const std::string padding(40000, 'x');
    // Twelve seconds of arrivals, and more until some agent was allowed: on a loaded machine the
    // roads' clients run slowly and the clicks and denials can take every request first.
    const auto someAllowed = [&asked] {
        for (const Asked& request : asked) {
            // Reads what a hook that ended printed, and leaves it to be read.
            if (request.hook->waitForFinished(0)
                && request.hook->peek(request.hook->bytesAvailable()).contains("\"allow\""))
                return true;
        }
        return false;
    };
    // Past the first burst, requests come one at a time, each once the one before was answered,
    // so a slow machine is not flooded with waiting agents while it catches up.
    QDeadlineTimer arrivals(12000);
    QDeadlineTimer noneAllowed(kHungMs);
    for (int i = 0;; ++i) {
        if (i >= 36 || arrivals.hasExpired()) {
            if (someAllowed() || noneAllowed.hasExpired())
                break;
            if (!asked.empty() && !asked.back().killed && asked.back().hook->state() != QProcess::NotRunning
                && !asked.back().hook->waitForFinished(int(std::max<qint64>(1, noneAllowed.remainingTime()))))
                break;
        }
        const bool allowable = i % 2 == 0;
        const std::string session = std::string(allowable ? "A" : "D") + std::to_string(random() % 4);
        std::string command = "echo RACE-" + session + "-" + std::to_string(i);
        if (random() % 4 == 0)
            command += " " + padding;
        QProcess* hook = askToRun(session, command);
        ASSERT_TRUE(hook);
        asked.push_back({hook, allowable});
        if (random() % 6 == 0 && i > 0 && asked[i - 1].hook->state() == QProcess::Running) {
            asked[i - 1].hook->kill();
            asked[i - 1].killed = true;
        }
        QThread::msleep(100 + random() % 300);
    }
    stop = true;
    for (std::thread& road : roads)
        road.join();
    ASSERT_FALSE(asked.empty());

    // Whatever still waits is denied, until nothing does. Each round costs two runs of the
    // client, which a loaded machine makes slow: the test gives up only once the queue stopped
    // shrinking for as long as a hung application would take.
    std::optional<std::size_t> fewestWaiting;
    QDeadlineTimer stuck(kHungMs);
    for (;;) {
        QString listed;
        client({QStringLiteral("list")}, &listed, kHungMs);
        auto json = corvelle::parseJson(listed.toStdString());
        if (json && (*json)["pending"].is_array()) {
            const std::size_t waiting = (*json)["pending"].size();
            if (waiting == 0)
                break;
            if (!fewestWaiting || waiting < *fewestWaiting) {
                fewestWaiting = waiting;
                stuck.setRemainingTime(kHungMs);
            }
        }
        ASSERT_FALSE(stuck.hasExpired()) << "denying stopped taking requests off the queue: " << listed.toStdString()
                                         << log().toStdString();
        client({QStringLiteral("deny")}, nullptr, kHungMs);
    }
    int allowed = 0;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        const Asked& request = asked[i];
        if (!request.killed) {
            // Seen ended while requests arrived, or ending now.
            ASSERT_TRUE(request.hook->state() == QProcess::NotRunning || request.hook->waitForFinished(kHungMs));
        }
        const auto given = answers(request.hook);
        EXPECT_EQ(given.size(), request.killed ? std::min<std::size_t>(given.size(), 1) : 1u)
            << "answered exactly once";
        for (const std::string& answer : given) {
            EXPECT_TRUE(answer == "allow" || answer == "deny") << answer;
            EXPECT_FALSE(!request.allowable && answer == "allow") << "a request only ever denied was allowed";
            allowed += answer == "allow";
        }
    }
    // The timeline agrees: no request of a D session recorded as allowed, and no request
    // recorded as decided twice.
    m_app->terminate();
    ASSERT_TRUE(m_app->waitForFinished(kHungMs));
    const auto timeline =
        corvelle::readFile((path("home") + QStringLiteral("/.corvelle/data/activity-timeline.json")).toStdString());
    ASSERT_TRUE(timeline);
    auto json = corvelle::parseJson(*timeline);
    ASSERT_TRUE(json);
    const corvelle::Json& entries = json->is_object() && json->contains("entries") ? (*json)["entries"] : *json;
    std::map<std::string, int> decisions;
    for (const auto& entry : entries) {
        if (!entry.contains("outcome") || !entry.contains("detail") || !entry["outcome"].is_string()
            || !entry["detail"].is_string())
            continue;
        const std::string outcome = entry["outcome"].get<std::string>();
        if (outcome != "allow" && outcome != "deny")
            continue;
        const std::string detail = entry["detail"].get<std::string>();
        const auto end = detail.find(' ', 5);
        const std::string key = detail.substr(0, end);
        ++decisions[key];
        EXPECT_FALSE(detail.starts_with("echo RACE-D") && outcome == "allow") << key;
    }
    for (const auto& [key, count] : decisions)
        EXPECT_EQ(count, 1) << key << " decided more than once";
    // The roads did race: some requests of A sessions were allowed, the rest denied.
    EXPECT_GT(allowed, 0);
}

} // namespace
