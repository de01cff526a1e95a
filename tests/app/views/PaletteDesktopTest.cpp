// The command palette in the expanded panel on a real X server: Ctrl+K gives its field the
// keyboard, and Return jumps to the first session rather than approving the waiting request.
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
#include <QLineEdit>
#include <QProcess>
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

// When this environment variable is set, the process is the child that draws the panel; when it is
// unset, it is the parent that drives it.
const char* const kChild = "CORVELLE_PALETTE_CHILD";
// The window title the parent searches for with xdotool to find the child's window.
const char* const kTitle = "Corvelle palette test";

// A jumper that records each request instead of acting on a terminal, so the child can report
// where Return jumped.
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

// Flushed after each line so the parent, reading the child's standard output through a pipe, sees
// each report as soon as it is made.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A notify message for session `id` with hook name `name`, a working folder of "/work/<id>", the
// kitty terminal and the given tty. The tty is what the child prints on a jump.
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
    // Runs only inside the child process started by the parent test below.
    if (!std::getenv(kChild))
        GTEST_SKIP();
    TempHome home;
    std::filesystem::create_directories(CVPaths::data());
    ManualScheduler clock(nowUnix());
    auto options = EventStore::Options::standard();
    // With timers off, the store's time moves only through the manual scheduler.
    options.startTimers = false;
    EventStore store(clock, options);
    store.updateSession(event("done", "Stop", "pts/8"));
    // "busy" is added after "done", yet the parent expects the jump to pts/5, so Return must pick
    // this working session over the finished one.
    store.updateSession(event("busy", "PreToolUse", "pts/5"));
    auto remote = event("far", "PreToolUse", "pts/9");
    remote.host = "build@example";
    // A remote session; the parent's single expected jump shows that it is not the one chosen.
    store.updateSession(remote);
    auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    request.sessionId = "elsewhere";
    request.tool = "Bash";
    request.detail = "rm -rf build";
    // A reply to this request would print "replied"; the parent checks that this never happens, so
    // Return must not approve the request.
    store.enqueue(PendingApproval{"R1", request, [](const CVReply&) { say("replied"); }, clock.now()});

    RecordingJumper jumper;
    // Routes jumps to the recorder. It is reset at the end of the test, before the recorder goes
    // out of scope.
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
    // The parent waits for this line before searching for the window.
    say("ready");

    QString lastFocus;
    std::size_t reported = 0;
    // Each pass reports focus changes by accessible name ("-" when nothing has focus) and every
    // jump not yet reported, using `reported` as the index. It stops at the first jump, or after
    // 90 seconds without one.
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
    // The parent expects "pending:1", meaning the request was still waiting after the jump.
    say("pending:" + std::to_string(store.pending().size()));
    TerminalJumper::setShared(nullptr);
    EXPECT_TRUE(finished);
}

TEST(PaletteDesktop, CtrlKFocusesTheFieldAndReturnJumpsToTheFirstSession)
{
    // In the child this parent test must not run, or it would start yet another child.
    if (std::getenv(kChild))
        GTEST_SKIP();
    CORVELLE_REQUIRE_PROGRAMS("xdotool", "openbox");
    XDesktop desktop;
    // The desktop is started with a window manager, since activating a window and giving it focus
    // are asked of one.
    if (!desktop.start({.windowManager = true}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    TempHome home;

    // The child gets the desktop's environment, so it draws on that X server, plus the marker that
    // makes it run the child test.
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    // Relaunches this same test binary with only the disabled child test selected; the flag lets a
    // disabled test run.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PaletteDesktop.DISABLED_PanelAsChild")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString output;
    // Polls the child's output, adding to `output` on every pass. A line counts only once its
    // newline has arrived, so a partly written line is not matched.
    const auto saw = [&](const QString& line, int timeoutMs) {
        return XDesktop::waitFor(
            [&] {
                // Waits at most 20 ms for data, so each poll stays short and `waitFor` can keep
                // checking its timeout.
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
            // xdotool prints one window id per line; a newline means more than one window matched,
            // so the search is repeated until exactly one does.
            return !window.isEmpty() && !window.contains(QLatin1Char('\n'));
        },
        30000));
    // Keys sent by xdotool go to the focused window, so the test waits until X reports the child's
    // window as focused before typing.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}) == window; }, 30000));

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});
    // "Search the palette" is the accessible name the child reports for the focused widget, which
    // here is the palette's search field.
    ASSERT_TRUE(saw(QStringLiteral("focus:Search the palette"), 30000)) << output.toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(saw(QStringLiteral("jump:pts/5"), 30000)) << output.toStdString();
    ASSERT_TRUE(child.waitForFinished(60000));
    // Output written between the last poll and the child's exit is read here, so that the
    // "pending:" line is included.
    output += QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    // One jump, to the working session; the waiting request was left alone.
    EXPECT_EQ(output.count(QStringLiteral("jump:")), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("pending:1\n"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("replied"))) << output.toStdString();
}

} // namespace
} // namespace corvelle
