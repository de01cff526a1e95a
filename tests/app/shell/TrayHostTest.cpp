// The built application in a real tray: a private X server with trayer as the tray host.
#include "core/base/Json.h"
#include "support/ScopedTempHome.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <optional>
#include <vector>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");
const QString kClient = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle");

struct Geometry
{
    QString id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// The application's windows as `xwininfo -root -tree` lists them: small ones are tray icons
/// and menus, the setup guide is the big one.
std::vector<Geometry> appWindows(const XDesktop& desktop)
{
    static const QRegularExpression line(QString::fromUtf8(
        R"re((0x[0-9a-f]+) "([^"]*)": \("Corvelle" "Corvelle"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
    std::vector<Geometry> found;
    const QString tree = desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    auto it = line.globalMatch(tree);
    while (it.hasNext()) {
        const auto match = it.next();
        found.push_back({match.captured(1),
                         match.captured(5).toInt(),
                         match.captured(6).toInt(),
                         match.captured(3).toInt(),
                         match.captured(4).toInt()});
    }
    return found;
}

/// The icon inside trayer's panel: the application's window of tray size that is not part of
/// another of its windows (the panel has small windows of its own inside it).
std::optional<Geometry> trayIcon(const XDesktop& desktop)
{
    const std::vector<Geometry> windows = appWindows(desktop);
    const auto rect = [](const Geometry& g) { return QRect(g.x, g.y, g.width, g.height); };
    for (const Geometry& window : windows) {
        if (window.width > 48 || window.height > 48 || window.width <= 4)
            continue;
        const bool inside = std::any_of(windows.begin(), windows.end(), [&](const Geometry& other) {
            return other.id != window.id && other.width > window.width && rect(other).contains(rect(window));
        });
        if (!inside)
            return window;
    }
    return std::nullopt;
}

QImage capture(const XDesktop& desktop, const QString& window)
{
    QProcess import;
    import.setProcessEnvironment(desktop.environment());
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), window, QStringLiteral("png:-")});
    import.waitForFinished(10000);
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

// Pixels of the count badge's red.
int badgePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    }
    return count;
}

TEST(TrayHostTest, IconShowsTheCountAndQuitFromItsMenuAnswersWaitingRequests)
{
    CORVELLE_REQUIRE_PROGRAMS("trayer", "xwininfo", "xdotool", "import");
    XDesktop desktop;
    if (!desktop.start({}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    ScopedTempHome sandbox("cv-tray");
    const QString folder = QString::fromStdString(sandbox.path().string());

    ASSERT_NE(desktop.startProgram(QStringLiteral("trayer"),
                                   {"--edge",
                                    "top",
                                    "--align",
                                    "right",
                                    "--widthtype",
                                    "pixel",
                                    "--width",
                                    "120",
                                    "--height",
                                    "28",
                                    "--transparent",
                                    "false"}),
              nullptr);
    ASSERT_TRUE(XDesktop::waitFor([&] {
        return desktop.run(QStringLiteral("xwininfo"), {"-root", "-tree"}).contains(QStringLiteral("\"panel\""));
    })) << "trayer did not come up";

    // A first run: the setup guide opens beside the icon.
    const QProcessEnvironment environment = desktop.appEnvironment(folder, "{}\n");
    ASSERT_FALSE(environment.isEmpty());
    QProcess* app = desktop.startProgram(kApp, {}, environment);
    ASSERT_NE(app, nullptr);

    std::optional<Geometry> icon;
    ASSERT_TRUE(XDesktop::waitFor([&] { return (icon = trayIcon(desktop)).has_value(); }, 60000))
        << "no tray icon; the application wrote: " << app->readAllStandardError().toStdString();
    QImage idle;
    ASSERT_TRUE(XDesktop::waitFor([&] {
        idle = capture(desktop, icon->id);
        return !idle.isNull();
    }));
    EXPECT_EQ(badgePixels(idle), 0);

    // The socket server starts after the tray icon: wait until the command-line client is answered.
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            QProcess client;
            client.setProcessEnvironment(environment);
            client.start(kClient, {QStringLiteral("list")});
            return client.waitForFinished(10000) && client.exitCode() == 0;
        },
        30000))
        << "the application's socket did not answer";

    // A prompt makes the session known; then a permission request, whose hook waits for the answer.
    QProcess prompt;
    prompt.setProcessEnvironment(environment);
    prompt.start(kHook, {QStringLiteral("--source"), QStringLiteral("claude")});
    ASSERT_TRUE(prompt.waitForStarted(10000));
    prompt.write(QByteArray::fromStdString(dumpJson(Json{{"session_id", "5555eeee-tray"},
                                                         {"hook_event_name", "UserPromptSubmit"},
                                                         {"cwd", "/tmp/project"},
                                                         {"prompt", "tidy the build"}})));
    ASSERT_TRUE(prompt.waitForBytesWritten(10000));
    prompt.closeWriteChannel();
    ASSERT_TRUE(prompt.waitForFinished(20000));
    QProcess hook;
    hook.setProcessEnvironment(environment);
    hook.start(kHook, {QStringLiteral("--source"), QStringLiteral("claude")});
    ASSERT_TRUE(hook.waitForStarted(10000));
    const Json event = {{"session_id", "5555eeee-tray"},
                        {"hook_event_name", "PermissionRequest"},
                        {"cwd", "/tmp/project"},
                        {"tool_name", "Bash"},
                        {"tool_input", {{"command", "make clean"}}}};
    hook.write(QByteArray::fromStdString(dumpJson(event)));
    // Nothing here runs an event loop: push the bytes out before the pipe is closed.
    ASSERT_TRUE(hook.waitForBytesWritten(10000));
    hook.closeWriteChannel();
    EXPECT_TRUE(XDesktop::waitFor([&] { return badgePixels(capture(desktop, icon->id)) > 10; }, 30000))
        << "the icon did not show the waiting request; the application wrote: "
        << app->readAllStandardError().toStdString()
        << "; the hook wrote: " << hook.readAllStandardError().toStdString();
    EXPECT_EQ(hook.state(), QProcess::Running) << "the hook should still be waiting";

    // The menu from a right click on the icon; "Quit Corvelle" is its last item. A click can land
    // while trayer is still laying its panel out, or be slow to show on a loaded machine: look the
    // icon up again and click again until the menu is there, a few times at most.
    std::optional<Geometry> menu;
    const auto openMenu = [&] {
        if (const auto current = trayIcon(desktop))
            icon = current;
        desktop.run(QStringLiteral("xdotool"),
                    {"mousemove",
                     QString::number(icon->x + icon->width / 2),
                     QString::number(icon->y + icon->height / 2),
                     "click",
                     "3"});
        return XDesktop::waitFor([&] {
            for (const Geometry& window : appWindows(desktop)) {
                if (window.height > 100 && window.width < 400)
                    menu = window;
            }
            return menu.has_value();
        });
    };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt)
        opened = openMenu();
    ASSERT_TRUE(opened) << "the menu did not open";
    // Click its last item only once the menu has stopped moving.
    XDesktop::waitFor([&] {
        const Geometry before = *menu;
        QThread::msleep(200);
        for (const Geometry& window : appWindows(desktop)) {
            if (window.id == before.id)
                menu = window;
        }
        return menu->x == before.x && menu->y == before.y && menu->height == before.height;
    });
    desktop.run(
        QStringLiteral("xdotool"),
        {"mousemove", QString::number(menu->x + 30), QString::number(menu->y + menu->height - 12), "click", "1"});

    ASSERT_TRUE(app->waitForFinished(30000)) << "Corvelle did not quit";
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0) << app->readAllStandardError().toStdString();
    // The waiting hook got its answer, and the sessions were written on the way out.
    ASSERT_TRUE(hook.waitForFinished(10000)) << "the hook was not answered";
    EXPECT_EQ(hook.exitCode(), 0);
    QFile sessions(folder + "/home/.corvelle/data/sessions.json");
    ASSERT_TRUE(sessions.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sessions.readAll().contains("5555eeee-tray"));
}

} // namespace

namespace
{

TEST(TrayHostTest, WithoutATrayHostTheApplicationLogsOnceAndKeepsServing)
{
    XDesktop desktop;
    if (!desktop.start({}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    ScopedTempHome sandbox("cv-notray");
    const QProcessEnvironment environment =
        desktop.appEnvironment(QString::fromStdString(sandbox.path().string()), "{}\n");
    ASSERT_FALSE(environment.isEmpty());
    QProcess* app = desktop.startProgram(kApp, {}, environment);
    ASSERT_NE(app, nullptr);

    EXPECT_TRUE(XDesktop::waitFor(
        [&] {
            QProcess client;
            client.setProcessEnvironment(environment);
            client.start(kClient, {QStringLiteral("list")});
            return client.waitForFinished(10000) && client.exitCode() == 0;
        },
        30000))
        << "the command-line client was not answered";
    EXPECT_EQ(app->state(), QProcess::Running);
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(30000));
    const QString log = QString::fromUtf8(app->readAllStandardError());
    EXPECT_EQ(log.count(QStringLiteral("no system tray found")), 1) << log.toStdString();
}

} // namespace
