// The built application on a real X desktop, as a hurried user meets it: a click or the decision
// chord that lands just after what a control decides has changed (a request arriving under the
// palette's pointer, "Approve all 2" becoming "Approve all 3", a new card) decides nothing; once
// the control has stood settled, the same click or key decides exactly what it showed. The
// requests come through the real hook, the clicks and keys through X; every wait ends on a fact
// the application logs, except the raced click itself, which is timed from the change.
#include "DecisionDesktopTest.h"
#include "core/base/Json.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using corvelle::testing::cardSettledSinceButtonMoved;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;

namespace
{

const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");
// How long a request that nothing should have decided is watched before the test concludes so.
constexpr int kNothingDecidedMs = 1500;
// How many times a raced click or key is tried before the test gives up on landing one inside
// the wait, on a machine no busier than its cores: on a loaded machine one may come after the
// wait ended, which proves nothing. See `DecisionGateDesktopTest::rounds`.
constexpr int kRounds = 5;

class DecisionGateDesktopTest : public corvelle::testing::DecisionDesktopTest
{
protected:
    void SetUp() override
    {
        startDecisionDesktop();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_panel = startPanel();
        ASSERT_FALSE(m_panel.isEmpty()) << log().toStdString();
    }

    // The rounds a test gets to land its click or key inside the wait: more as the machine is
    // busier than its cores, as the stall limits grow, and three times as many under
    // ThreadSanitizer, where the application's GUI thread stalls half a second at a time and
    // most clicks and keys (each one an `xdotool` run) come after the 0.6 s wait.
    static int rounds()
    {
#if defined(__SANITIZE_THREAD__)
        constexpr double kBuild = 3;
#else
        constexpr double kBuild = 1;
#endif
        return int(std::ceil(kRounds * kBuild * loadFactor()));
    }

    // The decision the hook printed, or "" while it still waits.
    static std::string answer(QProcess* hook)
    {
        if (hook->state() != QProcess::NotRunning)
            return {};
        const auto json = corvelle::parseJson(hook->readAllStandardOutput().trimmed().toStdString());
        const auto* behavior = json ? &(*json)["hookSpecificOutput"]["decision"]["behavior"] : nullptr;
        return behavior && behavior->is_string() ? behavior->get<std::string>() : "?";
    }
    // Each of `hooks`, asked by `sessions`, still waiting `kNothingDecidedMs` later: the
    // application still lists it, and its hook has had no answer.
    void expectStillWaiting(const std::vector<QProcess*>& hooks, const std::vector<const char*>& sessions)
    {
        QThread::msleep(kNothingDecidedMs);
        QString listed;
        ASSERT_EQ(client({QStringLiteral("list")}, &listed), 0);
        const auto json = corvelle::parseJson(listed.toStdString());
        ASSERT_TRUE(json && (*json)["pending"].is_array()) << listed.toStdString();
        std::vector<std::string> waiting;
        for (const auto& entry : (*json)["pending"])
            if (entry["session"].is_string())
                waiting.push_back(entry["session"].get<std::string>());
        for (const char* session : sessions)
            EXPECT_NE(std::find(waiting.begin(), waiting.end(), session), waiting.end())
                << session << " was decided: " << listed.toStdString();
        for (std::size_t i = 0; i < hooks.size(); ++i)
            EXPECT_EQ(hooks[i]->state(), QProcess::Running)
                << "request " << i << " was decided: " << hooks[i]->readAllStandardOutput().toStdString();
    }

    // A session the agent reports working in: the palette lists it.
    void session(const std::string& id)
    {
        QProcess* hook = m_desktop.startProgram(kHook, {QStringLiteral("--source"), QStringLiteral("claude")}, m_env);
        ASSERT_TRUE(hook);
        const corvelle::Json event = {
            {"session_id", id}, {"hook_event_name", "UserPromptSubmit"}, {"cwd", path("home").toStdString()}};
        hook->write(QByteArray::fromStdString(corvelle::dumpJson(event)));
        hook->closeWriteChannel();
        ASSERT_TRUE(hook->waitForFinished(20000));
    }

    void holdOpen()
    {
        DecisionDesktopTest::holdOpen(m_panel);
    }

    // The panel's parts as last written (a block of "part" lines): each named `name`, in order.
    std::vector<QRect> parts(const QString& name)
    {
        const QString text = log();
        const qsizetype end = text.lastIndexOf(QLatin1String("Corvelle: parts end"));
        const qsizetype start = end < 0 ? -1 : text.lastIndexOf(QLatin1String("Corvelle: parts end"), end - 1);
        const QString block = end < 0 ? QString() : text.mid(start + 1, end - start - 1);
        std::vector<QRect> found;
        const QRegularExpression line(
            QStringLiteral("part \"%1\" at (\\d+),(\\d+) size (\\d+)x(\\d+)").arg(QRegularExpression::escape(name)));
        for (auto it = line.globalMatch(block); it.hasNext();) {
            const auto match = it.next();
            found.emplace_back(match.captured(1).toInt(),
                               match.captured(2).toInt(),
                               match.captured(3).toInt(),
                               match.captured(4).toInt());
        }
        return found;
    }

    // Whether the log says, after `from`, that the palette showed `offers` ("" for nothing to
    // approve) and then settled with its window where it stands now.
    bool paletteSettled(qsizetype from, const QString& offers)
    {
        const QString text = log();
        const QRect frame = geometry(m_panel);
        const QString settled = QStringLiteral("palette \"%1\" settled in %2,%3 size %4x%5")
                                    .arg(offers)
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(frame.width())
                                    .arg(frame.height());
        return text.indexOf(settled, from) >= 0;
    }

    // Where on screen `title` of the shown card is, once the card has settled there.
    std::optional<QPoint> settledButton(const QString& title)
    {
        std::optional<QPoint> at;
        XDesktop::waitFor(
            [&] {
                const QRect frame = geometry(m_panel);
                const std::optional<QRect> place = loggedButton(log(), title);
                if (!place || cardSettledSinceButtonMoved(log(), title) != frame)
                    return false;
                at = frame.topLeft() + place->center();
                return true;
            },
            30000);
        return at;
    }

    QString m_panel;
};

TEST_F(DecisionGateDesktopTest, APaletteClickAsARequestArrivesDecidesNothingAndASettledOneDecidesWhatItNamed)
{
    for (const char* id : {"aaaa0001-palette", "bbbb0002-palette", "cccc0003-palette"}) {
        session(id);
        ASSERT_FALSE(HasFatalFailure());
    }
    holdOpen();
    ASSERT_FALSE(HasFatalFailure());

    // The palette's key works while the panel has the keyboard: a click on the header, where no
    // control lies, gives it the keyboard; then Control+K opens the palette.
    const auto openPalette = [&] {
        const qsizetype from = log().size();
        const QRect frame = geometry(m_panel);
        pointAt({frame.center().x(), frame.top() + 8});
        click();
        ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == m_panel; }, 10000))
            << "the click on the panel left the keyboard with "
            << xdotool({QStringLiteral("getactivewindow")}).toStdString() << ", the panel " << m_panel.toStdString()
            << " is " << corvelle::testing::describe(geometry(m_panel))
            << (screenshot(QStringLiteral("palette-click.png")), "\n") << log().mid(from).toStdString();
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                return log().indexOf(QLatin1String("Corvelle: palette \""), from) >= 0 && !parts("palette").empty()
                       && parts("row").size() >= 3;
            },
            20000))
            << log().mid(from).toStdString();
    };
    openPalette();
    ASSERT_FALSE(HasFatalFailure());

    // 1. The pointer on the first session row; a request arrives. A click 0.15 s after the
    //    palette offers to approve it lands on that same row, which jumps and decides nothing.
    // The palette lays its rows out again as their ages change; the latest layout with rows counts.
    qsizetype from = log().size();
    std::vector<QRect> rows;
    ASSERT_TRUE(XDesktop::waitFor([&] { return !(rows = parts("row")).empty(); }, 20000)) << log().toStdString();
    const QPoint firstRow = geometry(m_panel).topLeft() + rows.front().center();
    pointAt(firstRow);
    from = log().size();
    QProcess* first = askToRun("aaaa0001-palette", "echo first");
    ASSERT_TRUE(first);
    ASSERT_TRUE(XDesktop::waitFor([&] { return !parts("approve all").empty(); }, 20000))
        << log().mid(from).toStdString();
    QThread::msleep(150);
    click();
    expectStillWaiting({first}, {"aaaa0001-palette"});
    // The session has no terminal to jump to: the dialog that says so, which has the keyboard
    // now, is dismissed.
    QString dialog;
    if (XDesktop::waitFor(
            [&] {
                for (const QString& window : xdotool({QStringLiteral("search"),
                                                      QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--name"),
                                                      QStringLiteral("^Corvelle$")})
                                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    if (window != m_panel)
                        dialog = window;
                return !dialog.isEmpty();
            },
            5000)) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                return !xdotool({QStringLiteral("search"),
                                 QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"),
                                 QStringLiteral("^Corvelle$")})
                            .contains(dialog);
            },
            10000));
    }

    // 2. Approve-all stands at the palette's foot. The pointer on it while it offers one; a
    //    second request arrives, and a click 0.3 s after the offer becomes two decides nothing.
    const std::string firstSession = "aaaa0001-palette";
    const std::string secondSession = "bbbb0002-palette";
    const int rounds = DecisionGateDesktopTest::rounds();
    for (int round = 1;; ++round) {
        ASSERT_LE(round, rounds) << "no click of " << rounds << " rounds landed inside the wait of " << kSettleMs
                                 << " ms after the offer grew: the machine is too slow to tell whether an early "
                                 << "click decides anything";
        SCOPED_TRACE("round " + std::to_string(round));
        if (!first) {
            // The last round's click came after the wait and allowed both: one waits again.
            first = askToRun(firstSession, "echo first");
            ASSERT_TRUE(first);
        }
        qsizetype opened = from;
        if (parts("palette").empty() || parts("approve all").empty()) {
            // The jump or the approval closed the palette: opened again, it offers the one
            // request waiting.
            opened = log().size();
            openPalette();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_TRUE(
            XDesktop::waitFor([&] { return paletteSettled(opened, QStringLiteral("Approve all 1 pending")); }, kHungMs))
            << log().mid(opened).toStdString();
        ASSERT_FALSE(parts("approve all").empty());
        const QPoint foot = geometry(m_panel).topLeft() + parts("approve all").front().center();
        pointAt(foot);
        from = log().size();
        QProcess* second = askToRun(secondSession, "echo second");
        ASSERT_TRUE(second);
        // The offer changed in place: the row went waiting, offering two.
        ASSERT_TRUE(XDesktop::waitFor(
            [&] { return log().indexOf(QLatin1String("palette \"Approve all 2 pending\" waiting"), from) >= 0; },
            kHungMs))
            << log().mid(from).toStdString();
        QThread::msleep(300);
        click();
        const auto press = judgedAfter(from, "press", {QStringLiteral("Approve all 2 pending")});
        ASSERT_TRUE(press) << "the click never reached the approve-all row\n" << log().mid(from).toStdString();
        if (!press->early()) {
            // Too late to prove anything: the offer had stood its wait, and the click allows both.
            ASSERT_TRUE(press->taken) << "a press " << press->stoodMs << " ms after the offer grew was refused";
            for (QProcess* hook : {first, second}) {
                ASSERT_TRUE(hook->waitForFinished(kHungMs)) << log().mid(from).toStdString();
                EXPECT_EQ(answer(hook), "allow");
            }
            first = nullptr;
            continue;
        }
        EXPECT_FALSE(press->taken) << "a press " << press->stoodMs << " ms after the offer grew was taken";
        expectStillWaiting({first, second}, {firstSession.c_str(), secondSession.c_str()});

        // 3. Once it has stood settled offering both, a click on it allows exactly those two.
        ASSERT_TRUE(
            XDesktop::waitFor([&] { return paletteSettled(from, QStringLiteral("Approve all 2 pending")); }, kHungMs))
            << log().mid(from).toStdString();
        click();
        ASSERT_TRUE(first->waitForFinished(kHungMs)) << log().mid(from).toStdString();
        ASSERT_TRUE(second->waitForFinished(kHungMs));
        EXPECT_EQ(answer(first), "allow");
        EXPECT_EQ(answer(second), "allow");
        break;
    }
}

TEST_F(DecisionGateDesktopTest, ApproveAllTakesNoClickRightAfterItsCountGrowsAndThenAllowsWhatItCounted)
{
    holdOpen();
    ASSERT_FALSE(HasFatalFailure());
    const int rounds = DecisionGateDesktopTest::rounds();
    for (int round = 1;; ++round) {
        ASSERT_LE(round, rounds) << "no click of " << rounds << " rounds landed inside the wait of " << kSettleMs
                                 << " ms after the count grew: the machine is too slow to "
                                 << "tell whether an early click decides anything";
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string tag = "-count" + std::to_string(round);
        QProcess* a = askToRun("aaaa1111" + tag, "echo a");
        QProcess* b = askToRun("bbbb2222" + tag, "echo b");
        ASSERT_TRUE(a && b);
        const auto two = settledButton(QStringLiteral("Approve all 2"));
        ASSERT_TRUE(two) << log().toStdString();
        pointAt(*two);

        // A third request: "Approve all 2" becomes "Approve all 3" under the pointer, and a click
        // 0.15 s later decides nothing.
        const qsizetype from = log().size();
        QProcess* c = askToRun("cccc3333" + tag, "echo c");
        ASSERT_TRUE(c);
        ASSERT_TRUE(XDesktop::waitFor(
            [&] { return log().indexOf(QLatin1String("button \"Approve all 3\""), from) >= 0; }, kHungMs))
            << log().mid(from).toStdString();
        // A click on the button once it has stood settled allows the three it counted.
        const auto clickSettledAndExpectAllowed = [&] {
            const auto settled = settledButton(QStringLiteral("Approve all 3"));
            ASSERT_TRUE(settled) << log().mid(from).toStdString();
            pointAt(*settled);
            click();
            for (QProcess* hook : {a, b, c}) {
                ASSERT_TRUE(hook->waitForFinished(kHungMs)) << log().mid(from).toStdString();
                EXPECT_EQ(answer(hook), "allow");
            }
        };
        // The new count can move the footer over a few layout passes (the panel takes its new
        // height last, seconds later on a busy machine): the pointer follows the button until it
        // has stood 0.15 s where the pointer is. Each move starts its wait anew, so the click
        // still comes inside it.
        const auto threeAt = [&] {
            return geometry(m_panel).topLeft() + loggedButton(log(), QStringLiteral("Approve all 3"))->center();
        };
        QPoint aim = *two;
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                if (const QPoint at = threeAt(); at != aim) {
                    pointAt(at);
                    aim = at;
                }
                QThread::msleep(150);
                return threeAt() == aim;
            },
            kHungMs));
        click();
        const auto press = judgedAfter(from, "press", {QStringLiteral("Approve all 3")});
        if (!press && threeAt() != aim) {
            // The button moved once more between the last look and the click, which then met no
            // button: it proves nothing. The three are allowed once it settles, and the next
            // round tries again.
            clickSettledAndExpectAllowed();
            ASSERT_FALSE(HasFatalFailure());
            continue;
        }
        ASSERT_TRUE(press) << "the click at " << aim.x() << "," << aim.y() << " never reached \"Approve all 3\"\n"
                           << log().mid(from).toStdString();
        if (!press->early()) {
            // Too late to prove anything: the wait had ended, so the click allows the three it
            // counted, as a settled click should; the next round tries again.
            ASSERT_TRUE(press->taken) << "a press " << press->stoodMs << " ms after the change was refused";
            for (QProcess* hook : {a, b, c}) {
                ASSERT_TRUE(hook->waitForFinished(kHungMs)) << log().mid(from).toStdString();
                EXPECT_EQ(answer(hook), "allow");
            }
            continue;
        }
        EXPECT_FALSE(press->taken) << "a press " << press->stoodMs << " ms after the count grew was taken";
        expectStillWaiting({a, b, c},
                           {("aaaa1111" + tag).c_str(), ("bbbb2222" + tag).c_str(), ("cccc3333" + tag).c_str()});

        // Once it has stood settled, the click allows the three it counted.
        clickSettledAndExpectAllowed();
        break;
    }
}

TEST_F(DecisionGateDesktopTest, TheApproveChordRightAfterARequestArrivesDecidesNothingUntilTheCardSettled)
{
    holdOpen();
    ASSERT_FALSE(HasFatalFailure());
    const int rounds = DecisionGateDesktopTest::rounds();
    for (int round = 1;; ++round) {
        ASSERT_LE(round, rounds) << "no chord of " << rounds << " rounds came inside the wait of " << kSettleMs
                                 << " ms after its card appeared: the machine is too slow to tell whether an "
                                 << "early chord decides anything";
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string session = "dddd4444-chord" + std::to_string(round);
        // The card appears: the chord 0.15 s later decides nothing.
        const qsizetype from = log().size();
        QProcess* hook = askToRun(session, "echo chord");
        ASSERT_TRUE(hook);
        ASSERT_TRUE(XDesktop::waitFor(
            [&] { return loggedButton(log().mid(from), QStringLiteral("Allow Once")).has_value(); }, kHungMs))
            << log().mid(from).toStdString();
        QThread::msleep(150);
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
        const auto act = judgedAfter(from, "act", {QStringLiteral("Allow Once")});
        ASSERT_TRUE(act) << "the chord never reached the card\n" << log().mid(from).toStdString();
        if (!act->early()) {
            // Too late to prove anything: the card had settled, and the chord allows it.
            ASSERT_TRUE(act->taken) << "a chord " << act->stoodMs << " ms after the card appeared was refused";
            ASSERT_TRUE(hook->waitForFinished(kHungMs)) << log().mid(from).toStdString();
            EXPECT_EQ(answer(hook), "allow");
            continue;
        }
        EXPECT_FALSE(act->taken) << "a chord " << act->stoodMs << " ms after the card appeared was taken";
        expectStillWaiting({hook}, {session.c_str()});

        // Once the card has stood settled, the same chord allows it.
        ASSERT_TRUE(settledButton(QStringLiteral("Allow Once"))) << log().mid(from).toStdString();
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
        ASSERT_TRUE(hook->waitForFinished(kHungMs)) << "the chord decided nothing\n" << log().mid(from).toStdString();
        EXPECT_EQ(answer(hook), "allow");
        break;
    }
}

} // namespace
