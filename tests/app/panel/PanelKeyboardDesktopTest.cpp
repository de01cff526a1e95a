// The built application on a real X desktop with a terminal holding the keyboard: showing the
// panel leaves the keyboard where it is, a click into the panel gives the panel its keys (the
// palette's Ctrl+K, a question's Alt+digits, Escape), and the keyboard goes back to the terminal
// when the panel collapses, so the next keys typed reach it.
#include "core/base/Json.h"
#include "support/AppDesktopTest.h"
#include "support/PanelGeometryLog.h"
#include "support/StrutBar.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>

#include <optional>
#include <string>

using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");

class PanelKeyboardDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool", "xterm"}, "{\"welcomeSeen\": true}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The panel's header buttons and the palette's field are logged once laid out.
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));

        // A terminal whose program records every byte it reads, raw, holding the keyboard.
        QProcess* term = m_desktop.startProgram(QStandardPaths::findExecutable(QStringLiteral("xterm")),
                                                {QStringLiteral("-geometry"),
                                                 QStringLiteral("80x20+100+400"),
                                                 QStringLiteral("-e"),
                                                 QStringLiteral("/bin/sh"),
                                                 QStringLiteral("-c"),
                                                 QStringLiteral("stty raw -echo; exec cat > \"$1\""),
                                                 QStringLiteral("sh"),
                                                 path("typed")},
                                                m_env);
        ASSERT_TRUE(term);
        m_xterm = waitForWindow(QStringLiteral("--class"), QStringLiteral("xterm"), kStartMs);
        ASSERT_FALSE(m_xterm.isEmpty());
        ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("typed")); }, 10000));

        m_app = startApp(kApp, {}, m_env);
        ASSERT_TRUE(m_app);
        m_panel = panelWindow();
        ASSERT_FALSE(m_panel.isEmpty()) << log().toStdString();
        ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, kStartMs));
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_xterm});
        ASSERT_TRUE(XDesktop::waitFor([&] { return active() == m_xterm; }, 10000));
    }

    QString active() const
    {
        return xdotool({QStringLiteral("getactivewindow")});
    }
    QByteArray typed() const
    {
        QFile file(path("typed"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // What the command-line client prints for `arguments`.
    QString client(const QStringList& arguments) const
    {
        QString out;
        AppDesktopTest::client(arguments, &out, 10000);
        return out;
    }
    QString log()
    {
        m_log += appErrors();
        return m_log;
    }
    // The compact bar is some thirty pixels high; the expanded panel, even idle, twice that.
    bool expanded() const
    {
        return geometry(m_panel).height() > 50;
    }

    // The pointer onto the compact panel: it expands, and the keyboard stays with the terminal
    // (or with `keyboard`, the window that has it).
    void hoverOpen(QString keyboard = {})
    {
        if (keyboard.isEmpty())
            keyboard = m_xterm;
        // The pointer goes to the bar where it is now: it may still be settling at the start.
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                if (!expanded()) {
                    const QRect bar = geometry(m_panel);
                    xdotool({QStringLiteral("mousemove"),
                             QString::number(bar.center().x()),
                             QString::number(bar.top() + 5)});
                }
                return expanded() && log().contains(QLatin1String("button \"Session history\""));
            },
            30000))
            << log().toStdString();
        EXPECT_FALSE(XDesktop::waitFor([&] { return active() != keyboard; }, 1000))
            << "showing the panel took the keyboard";
    }

    // Where the panel last said the button `title` is, inside its window.
    std::optional<QRect> button(const QString& title)
    {
        return corvelle::testing::loggedButton(log(), title);
    }

    // A click on the panel's header, between its wings, where no control lies.
    void clickPanel()
    {
        const QRect frame = geometry(m_panel);
        xdotool({QStringLiteral("mousemove"), QString::number(frame.center().x()), QString::number(frame.top() + 8)});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // A permission request from Claude Code's hook, waiting for its answer.
    QProcess* ask(const std::string& session)
    {
        return askToRun(session, "make clean");
    }
    // The card of the request `session` is shown and has stood still: a key may decide it.
    void cardSettled(const std::string& session, const QString& keyboard = {})
    {
        ASSERT_TRUE(XDesktop::waitFor(
            [&] { return client({QStringLiteral("list")}).contains(QString::fromStdString(session)); }, 30000));
        hoverOpen(keyboard);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                return corvelle::testing::cardSettledSinceButtonMoved(log(), QStringLiteral("Allow Once"))
                       == geometry(m_panel);
            },
            30000))
            << log().toStdString();
    }
    // The pointer off the panel: with nothing waiting, it folds away.
    void leavePanel()
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("700")});
    }

    QString m_xterm;
    QString m_panel;
    QProcess* m_app = nullptr;
    QString m_log;
};

TEST_F(PanelKeyboardDesktopTest, AClickGivesThePanelItsKeysAndEscapeGivesThemBackToTheTerminal)
{
    hoverOpen();
    ASSERT_FALSE(HasFatalFailure());

    clickPanel();
    ASSERT_TRUE(XDesktop::waitFor([&] { return active() == m_panel; }, 10000))
        << "the click left the keyboard with " << active().toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().contains(QLatin1String("part \"palette\"")); }, 10000))
        << log().toStdString();
    xdotool({QStringLiteral("type"), QStringLiteral("zz")});

    // Escape folds the panel and hands the keyboard back: the terminal reads what comes next,
    // and never what went to the palette.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(XDesktop::waitFor([&] { return !expanded() && active() == m_xterm; }, 10000))
        << "the panel is " << corvelle::testing::describe(geometry(m_panel)) << ", the keyboard with "
        << active().toStdString();
    xdotool({QStringLiteral("type"), QStringLiteral("hello")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return typed() == QByteArray("hello"); }, 10000))
        << "the terminal read \"" << typed().toStdString() << "\"";
}

TEST_F(PanelKeyboardDesktopTest, AClickThenAltTwoAnswersTheSecondOption)
{
    QProcess* hook = m_desktop.startProgram(kHook, {QStringLiteral("--source"), QStringLiteral("claude")}, m_env);
    ASSERT_TRUE(hook);
    const corvelle::Json question = {
        {"question", "Which rounding?"},
        {"header", "Rounding"},
        {"multiSelect", false},
        {"options", {{{"label", "Half up"}}, {{"label", "Bankers"}}, {{"label", "Truncate"}}}}};
    const corvelle::Json event = {{"session_id", "5b1f0c3e-keys"},
                                  {"hook_event_name", "PermissionRequest"},
                                  {"cwd", path("home").toStdString()},
                                  {"tool_name", "AskUserQuestion"},
                                  {"tool_input", {{"questions", {question}}}}};
    hook->write(QByteArray::fromStdString(corvelle::dumpJson(event)));
    hook->waitForBytesWritten(10000);
    hook->closeWriteChannel();
    // With the terminal in front the question waits in the compact panel; the pointer opens it.
    ASSERT_TRUE(
        XDesktop::waitFor([&] { return client({QStringLiteral("list")}).contains(QLatin1String("5b1f0c3e")); }, 30000));
    hoverOpen();
    ASSERT_FALSE(HasFatalFailure());
    // An answer's key, like a decision's, counts once the card has stood still on screen.
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().contains(QLatin1String("\" settled in ")); }, 30000))
        << log().toStdString();
    clickPanel();
    ASSERT_TRUE(XDesktop::waitFor([&] { return active() == m_panel; }, 10000))
        << "the click left the keyboard with " << active().toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("alt+2")});
    ASSERT_TRUE(hook->waitForFinished(20000)) << log().toStdString();
    const QString answer = QString::fromUtf8(hook->readAllStandardOutput());
    EXPECT_TRUE(answer.contains(QLatin1String("\"answers\":{\"Which rounding?\":\"Bankers\"}")))
        << answer.toStdString();

    // Answered, the panel folds away once the pointer leaves, and the terminal has the keyboard again.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("700")});
    ASSERT_TRUE(XDesktop::waitFor([&] { return active() == m_xterm; }, 20000))
        << "the keyboard stayed with " << active().toStdString();
    xdotool({QStringLiteral("type"), QStringLiteral("ok")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return typed() == QByteArray("ok"); }, 10000))
        << "the terminal read \"" << typed().toStdString() << "\"";
}

TEST_F(PanelKeyboardDesktopTest, TheGearOpensTheSettingsWindowInFrontOfTheFoldedPanel)
{
    hoverOpen();
    ASSERT_FALSE(HasFatalFailure());
    const auto gear = button(QStringLiteral("Settings"));
    ASSERT_TRUE(gear) << log().toStdString();
    const QPoint target = geometry(m_panel).topLeft() + gear->center();
    xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});

    const QString settings = waitForWindow(QStringLiteral("--name"), QStringLiteral("^Corvelle Settings$"), kStartMs);
    ASSERT_FALSE(settings.isEmpty());
    // The panel folds away, and the keyboard is the settings window's.
    EXPECT_TRUE(XDesktop::waitFor([&] { return !expanded() && active() == settings; }, 10000))
        << "the panel is " << corvelle::testing::describe(geometry(m_panel)) << ", the keyboard with "
        << active().toStdString();
}

} // namespace

TEST_F(PanelKeyboardDesktopTest, TheApproveChordDecidesWhicheverWindowHasTheKeyboard)
{
    // 1. After a click on the panel, the panel has the keyboard: the chord still approves, and
    //    once the panel folds, the terminal has the keyboard again.
    QProcess* first = ask("7d7d0001-chord");
    ASSERT_TRUE(first);
    cardSettled("7d7d0001-chord");
    ASSERT_FALSE(HasFatalFailure());
    clickPanel();
    ASSERT_TRUE(XDesktop::waitFor([&] { return active() == m_panel; }, 10000))
        << "the click left the keyboard with " << active().toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
    ASSERT_TRUE(first->waitForFinished(20000)) << "the chord decided nothing\n" << log().toStdString();
    EXPECT_TRUE(QString::fromUtf8(first->readAllStandardOutput()).contains(QLatin1String("\"behavior\":\"allow\"")));
    leavePanel();
    ASSERT_TRUE(XDesktop::waitFor([&] { return !expanded() && active() == m_xterm; }, 20000))
        << "the panel is " << corvelle::testing::describe(geometry(m_panel)) << ", the keyboard with "
        << active().toStdString();
    xdotool({QStringLiteral("type"), QStringLiteral("ok")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return typed() == QByteArray("ok"); }, 10000))
        << "the terminal read \"" << typed().toStdString() << "\"";

    // 2. With the settings window in front, the chord approves the card the pointer opened.
    ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("30")}).trimmed(),
              QStringLiteral(R"({"ok":true})"));
    ASSERT_TRUE(XDesktop::waitFor([&] { return expanded() && button(QStringLiteral("Settings")).has_value(); }, 30000));
    const QPoint gear = geometry(m_panel).topLeft() + button(QStringLiteral("Settings"))->center();
    xdotool({QStringLiteral("mousemove"), QString::number(gear.x()), QString::number(gear.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    const QString settings = waitForWindow(QStringLiteral("--name"), QStringLiteral("^Corvelle Settings$"), kStartMs);
    ASSERT_FALSE(settings.isEmpty());
    ASSERT_TRUE(XDesktop::waitFor([&] { return !expanded() && active() == settings; }, 10000));
    QProcess* second = ask("7d7d0002-chord");
    ASSERT_TRUE(second);
    cardSettled("7d7d0002-chord", settings);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(active(), settings);
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
    ASSERT_TRUE(second->waitForFinished(20000)) << "the chord decided nothing\n" << log().toStdString();
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardOutput()).contains(QLatin1String("\"behavior\":\"allow\"")));
    leavePanel();
    EXPECT_TRUE(XDesktop::waitFor([&] { return !expanded(); }, 20000));
    EXPECT_EQ(active(), settings) << "the keyboard stays where it was";
}

TEST_F(PanelKeyboardDesktopTest, EveryClickTakesTheKeyboardAndEveryCollapseGivesItBack)
{
    // Round after round, a click on the panel always takes the keyboard, and the panel folding
    // (by Escape, or once the card the click decided is gone) always gives it back.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string session = "9e9e000" + std::to_string(round) + "-click";
        QProcess* hook = ask(session);
        ASSERT_TRUE(hook);
        cardSettled(session);
        ASSERT_FALSE(HasFatalFailure());
        clickPanel();
        ASSERT_TRUE(XDesktop::waitFor([&] { return active() == m_panel; }, 10000))
            << "the click left the keyboard with " << active().toStdString();
        if (round % 2 == 0) {
            xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
            ASSERT_TRUE(hook->waitForFinished(20000)) << log().toStdString();
            leavePanel();
        } else {
            // Escape folds the panel with the request still waiting; the client then denies it.
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        ASSERT_TRUE(XDesktop::waitFor([&] { return !expanded() && active() == m_xterm; }, 20000))
            << "the panel is " << corvelle::testing::describe(geometry(m_panel)) << ", the keyboard with "
            << active().toStdString();
        if (round % 2 == 1) {
            leavePanel();
            EXPECT_EQ(client({QStringLiteral("deny"), QStringLiteral("--session"), QString::fromStdString(session)})
                          .trimmed(),
                      QStringLiteral(R"({"ok":true})"));
            ASSERT_TRUE(hook->waitForFinished(20000));
        }
    }
    xdotool({QStringLiteral("type"), QStringLiteral("done")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return typed() == QByteArray("done"); }, 10000))
        << "the terminal read \"" << typed().toStdString() << "\"";
}

// A question of hundreds of options read far down with the wheel on the real panel: its first
// rows, which carry the keys, stay with the card, so once it has stood still again a click and
// Alt+2 still answer the second option through the gate.
TEST_F(PanelKeyboardDesktopTest, AfterTheWheelReadsFarDownALongQuestionAltTwoStillAnswersTheSecondOption)
{
    // Under a desktop's top bar, as the panel hangs on most desktops.
    corvelle::testing::StrutBar bar;
    ASSERT_TRUE(bar.connect(m_desktop.display()));
    bar.show(corvelle::testing::StrutBar::Edge::top, 28);
    ASSERT_TRUE(XDesktop::waitFor([&] { return geometry(m_panel).top() >= 28; }, 30000));
    QProcess* hook = m_desktop.startProgram(kHook, {QStringLiteral("--source"), QStringLiteral("claude")}, m_env);
    ASSERT_TRUE(hook);
    corvelle::Json options = corvelle::Json::array();
    for (int i = 0; i < 400; ++i)
        options.push_back({{"label", "option " + std::to_string(i)}, {"description", "what it does"}});
    const corvelle::Json question = {
        {"question", "Which one?"}, {"header", "Pick"}, {"multiSelect", false}, {"options", options}};
    const corvelle::Json event = {{"session_id", "5b1f0c3e-wheel"},
                                  {"hook_event_name", "PermissionRequest"},
                                  {"cwd", path("home").toStdString()},
                                  {"tool_name", "AskUserQuestion"},
                                  {"tool_input", {{"questions", {question}}}}};
    hook->write(QByteArray::fromStdString(corvelle::dumpJson(event)));
    hook->waitForBytesWritten(10000);
    hook->closeWriteChannel();
    ASSERT_TRUE(
        XDesktop::waitFor([&] { return client({QStringLiteral("list")}).contains(QLatin1String("5b1f0c3e")); }, 30000));
    hoverOpen();
    ASSERT_FALSE(HasFatalFailure());
    const QLatin1String settled("\" settled in ");
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().contains(settled); }, 30000)) << log().toStdString();

    // The wheel over the options' list, until a row of the list lies far above its top.
    static const QRegularExpression listPart(QStringLiteral("part \"list\" at (-?\\d+),(-?\\d+) size (\\d+)x(\\d+)"));
    static const QRegularExpression rowPart(QStringLiteral("part \"row\" at -?\\d+,(-?\\d+) "));
    QRegularExpressionMatch list;
    for (auto it = listPart.globalMatch(log()); it.hasNext();)
        list = it.next();
    ASSERT_TRUE(list.hasMatch()) << log().toStdString();
    const QRect frame = geometry(m_panel);
    xdotool({QStringLiteral("mousemove"),
             QString::number(frame.x() + list.captured(1).toInt() + list.captured(3).toInt() / 2),
             QString::number(frame.y() + list.captured(2).toInt() + list.captured(4).toInt() / 2)});
    const auto scrolledFar = [&] {
        for (auto it = rowPart.globalMatch(log()); it.hasNext();)
            if (it.next().captured(1).toInt() < -3000)
                return true;
        return false;
    };
    const qsizetype settledBefore = log().count(settled);
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            xdotool({QStringLiteral("click"),
                     QStringLiteral("--repeat"),
                     QStringLiteral("20"),
                     QStringLiteral("--delay"),
                     QStringLiteral("10"),
                     QStringLiteral("5")});
            return scrolledFar();
        },
        60000))
        << log().toStdString();
    // Scrolled, every row moved: the card waits again before a key may answer.
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().count(settled) > settledBefore; }, 30000)) << log().toStdString();
    clickPanel();
    ASSERT_TRUE(XDesktop::waitFor([&] { return active() == m_panel; }, 10000))
        << "the click left the keyboard with " << active().toStdString();
    // The click's own look over the card: the key waits for it to stand still once more.
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            xdotool({QStringLiteral("key"), QStringLiteral("alt+2")});
            return hook->waitForFinished(1000);
        },
        30000))
        << log().toStdString();
    const QString answer = QString::fromUtf8(hook->readAllStandardOutput());
    EXPECT_TRUE(answer.contains(QLatin1String("\"answers\":{\"Which one?\":\"option 1\"}"))) << answer.toStdString();
}
