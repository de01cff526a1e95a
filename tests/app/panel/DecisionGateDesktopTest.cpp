// The built application on a real X desktop, as a hurried user meets it: a click or the decision
// chord that lands just after what a control decides has changed (a request arriving under the
// palette's pointer, "Approve all 2" becoming "Approve all 3", a new card) decides nothing; once
// the control has stood settled, the same click or key decides exactly what it showed. The
// requests come through the real hook, the clicks and keys through X; every wait ends on a fact
// the application logs, except the raced click itself, which is timed from the change.
#include "core/base/Json.h"
#include "support/AppDesktopTest.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using corvelle::testing::cardSettledSinceButtonMoved;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");
// How long a request that nothing should have decided is watched before the test concludes so.
constexpr int kNothingDecidedMs = 1500;

class DecisionGateDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        // No undo window: what a click allows reaches the hook at once.
        startDesktop({"xdotool"},
                     "{\"welcomeSeen\": true, \"collapseOnLeave\": false, \"autoConfigureAgents\": false,"
                     " \"undoSeconds\": 0, \"soundEnabled\": false}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
        m_app = startApp(kApp, {}, m_env);
        ASSERT_TRUE(m_app);
        m_panel = panelWindow();
        ASSERT_FALSE(m_panel.isEmpty()) << log().toStdString();
        ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));
    }

    QString log()
    {
        m_log += appErrors();
        return m_log;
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

    // The panel held open for ten minutes, whatever it shows.
    void holdOpen()
    {
        ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}), 0);
        ASSERT_TRUE(XDesktop::waitFor([&] { return geometry(m_panel).height() > 50; }, 30000)) << log().toStdString();
    }

    void pointAt(const QPoint& at)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    void click()
    {
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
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

    QProcess* m_app = nullptr;
    QString m_panel;
    QString m_log;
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
    const QPoint firstRow = geometry(m_panel).topLeft() + parts("row").front().center();
    pointAt(firstRow);
    qsizetype from = log().size();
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
    qsizetype opened = from;
    if (parts("palette").empty() || parts("approve all").empty()) {
        // The jump closed the palette: opened again, it offers the one request waiting.
        opened = log().size();
        openPalette();
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(
        XDesktop::waitFor([&] { return paletteSettled(opened, QStringLiteral("Approve all 1 pending")); }, 30000))
        << log().mid(opened).toStdString();
    ASSERT_FALSE(parts("approve all").empty());
    const QPoint foot = geometry(m_panel).topLeft() + parts("approve all").front().center();
    pointAt(foot);
    from = log().size();
    QProcess* second = askToRun("bbbb0002-palette", "echo second");
    ASSERT_TRUE(second);
    // The offer changed in place: the row went waiting, offering two.
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return log().indexOf(QLatin1String("palette \"Approve all 2 pending\" waiting"), from) >= 0; }, 20000))
        << log().mid(from).toStdString();
    QThread::msleep(300);
    click();
    expectStillWaiting({first, second}, {"aaaa0001-palette", "bbbb0002-palette"});

    // 3. Once it has stood settled offering both, a click on it allows exactly those two.
    ASSERT_TRUE(XDesktop::waitFor([&] { return paletteSettled(from, QStringLiteral("Approve all 2 pending")); }, 30000))
        << log().mid(from).toStdString();
    click();
    ASSERT_TRUE(first->waitForFinished(20000)) << log().mid(from).toStdString();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(answer(first), "allow");
    EXPECT_EQ(answer(second), "allow");
}

TEST_F(DecisionGateDesktopTest, ApproveAllTakesNoClickRightAfterItsCountGrowsAndThenAllowsWhatItCounted)
{
    holdOpen();
    ASSERT_FALSE(HasFatalFailure());
    QProcess* a = askToRun("aaaa1111-count", "echo a");
    QProcess* b = askToRun("bbbb2222-count", "echo b");
    ASSERT_TRUE(a && b);
    const auto two = settledButton(QStringLiteral("Approve all 2"));
    ASSERT_TRUE(two) << log().toStdString();
    pointAt(*two);

    // A third request: "Approve all 2" becomes "Approve all 3" under the pointer, and a click
    // 0.15 s later decides nothing.
    const qsizetype from = log().size();
    QProcess* c = askToRun("cccc3333-count", "echo c");
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        XDesktop::waitFor([&] { return log().indexOf(QLatin1String("button \"Approve all 3\""), from) >= 0; }, 20000))
        << log().mid(from).toStdString();
    const QPoint three = geometry(m_panel).topLeft() + loggedButton(log(), QStringLiteral("Approve all 3"))->center();
    if (three != *two)
        pointAt(three);
    QThread::msleep(150);
    click();
    expectStillWaiting({a, b, c}, {"aaaa1111-count", "bbbb2222-count", "cccc3333-count"});

    // Once it has stood settled, the click allows the three it counted.
    const auto settled = settledButton(QStringLiteral("Approve all 3"));
    ASSERT_TRUE(settled) << log().mid(from).toStdString();
    pointAt(*settled);
    click();
    for (QProcess* hook : {a, b, c}) {
        ASSERT_TRUE(hook->waitForFinished(20000)) << log().mid(from).toStdString();
        EXPECT_EQ(answer(hook), "allow");
    }
}

TEST_F(DecisionGateDesktopTest, TheApproveChordRightAfterARequestArrivesDecidesNothingUntilTheCardSettled)
{
    holdOpen();
    ASSERT_FALSE(HasFatalFailure());
    // The card appears: the chord 0.15 s later decides nothing.
    const qsizetype from = log().size();
    QProcess* hook = askToRun("dddd4444-chord", "echo chord");
    ASSERT_TRUE(hook);
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return loggedButton(log().mid(from), QStringLiteral("Allow Once")).has_value(); }, 20000))
        << log().mid(from).toStdString();
    QThread::msleep(150);
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
    expectStillWaiting({hook}, {"dddd4444-chord"});

    // Once the card has stood settled, the same chord allows it.
    ASSERT_TRUE(settledButton(QStringLiteral("Allow Once"))) << log().mid(from).toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
    ASSERT_TRUE(hook->waitForFinished(20000)) << "the chord decided nothing\n" << log().mid(from).toStdString();
    EXPECT_EQ(answer(hook), "allow");
}

} // namespace
