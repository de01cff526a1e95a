// A reported open hears whether an application took the file: xdg-open, run as the desktop runs
// it, fails at once when nothing handles the file's type and succeeds when an entry does.
#include "platform/DesktopUrlOpener.h"

#include "core/terminal/ProcessRunner.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace corvelle;
using corvelle::testing::ScopedEnv;
namespace fs = std::filesystem;

namespace
{

// Creates missing parent folders first, so the desktop-entry paths below can be written into an
// empty temporary folder.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST(DesktopUrlOpener, ReportsWhetherAnApplicationTookTheFile)
{
    // A missing xdg-open fails the test rather than skipping it.
    if (!fs::exists("/usr/bin/xdg-open"))
        GTEST_FAIL() << "needs xdg-open, which is not installed (scripts/install-deps.sh installs it)";
    corvelle::testing::ScopedTempDir dir("cv-opener");
    const fs::path file = dir.path() / "policies.json";
    write(file, "[]");
    // A desktop xdg-open knows nothing of, with no display and no browser to fall back on.
    const ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", (dir.path() / "sysconfig").string());
    const ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    const ScopedEnv dataDirs("XDG_DATA_DIRS", (dir.path() / "sys").string());
    const ScopedEnv display("DISPLAY", std::nullopt);
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const ScopedEnv browser("BROWSER", std::nullopt);
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    const ScopedEnv session("DESKTOP_SESSION", std::nullopt);

    struct Case
    {
        const char* name;
        bool handler;
        bool expectFailure;
    };
    const Case cases[] = {
        {"nothing handles JSON", false, true},
        {"an entry is the default for JSON", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // xdg-open reads desktop entries only where a display is named; it never connects to it.
        const ScopedEnv named("DISPLAY", c.handler ? std::optional<std::string>(":97") : std::nullopt);
        if (c.handler) {
            // The mimeapps.list makes cv-editor.desktop the default for application/json, and its
            // Exec runs touch, which exits with success.
            write(dir.path() / "config/mimeapps.list", "[Default Applications]\napplication/json=cv-editor.desktop\n");
            write(dir.path() / "data/applications/cv-editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/touch\n");
        }
        DesktopUrlOpener opener;
        bool answered = false;
        std::optional<QString> failure;
        // The result comes through the callback: an empty optional means an application took the
        // file, otherwise it holds the reason shown to the user.
        opener.openReporting(QUrl::fromLocalFile(QString::fromStdString(file.string())),
                             [&](std::optional<QString> reported) {
                                 answered = true;
                                 failure = reported;
                             });
        // Qt events are processed while waiting so the answer can arrive; the 30 s cap keeps a
        // lost answer from hanging the test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!answered && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(answered);
        EXPECT_EQ(failure.has_value(), c.expectFailure) << failure.value_or(QString()).toStdString();
        if (c.expectFailure) {
            // Besides the failure itself, the exact wording given to the user is checked.
            EXPECT_EQ(failure, QStringLiteral("no application opens it here"));
        }
    }
}

TEST(DesktopUrlOpener, TheHandlerGetsTheUsersEnvironmentWithoutCorvellesOwnSwitches)
{
    if (!fs::exists("/usr/bin/xdg-open"))
        GTEST_FAIL() << "needs xdg-open, which is not installed (scripts/install-deps.sh installs it)";
    corvelle::testing::ScopedTempDir dir("cv-opener-env");
    const fs::path file = dir.path() / "policies.json";
    write(file, "[]");
    const fs::path seen = dir.path() / "seen";
    const fs::path handler = dir.path() / "handler.sh";
    // The handler writes to a .tmp file and then renames it, so the wait loop, which checks only
    // that the file exists, never reads half-written text.
    write(handler,
          "#!/bin/sh\necho \"${CV_OPENER_OWN_SWITCH:-} ${CV_OPENER_USER_VALUE:-} $1\" > " + seen.string() + ".tmp\nmv "
              + seen.string() + ".tmp " + seen.string() + "\n");
    // owner_all gives the owner execute permission, which the desktop entry's Exec needs.
    fs::permissions(handler, fs::perms::owner_all);
    write(dir.path() / "config/mimeapps.list", "[Default Applications]\napplication/json=cv-editor.desktop\n");
    write(dir.path() / "data/applications/cv-editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + handler.string() + " %f\n");
    const ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", (dir.path() / "sysconfig").string());
    const ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    const ScopedEnv dataDirs("XDG_DATA_DIRS", (dir.path() / "sys").string());
    // xdg-open reads desktop entries only where a display is named; it never connects to it.
    const ScopedEnv display("DISPLAY", ":97");
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const ScopedEnv browser("BROWSER", std::nullopt);
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    const ScopedEnv session("DESKTOP_SESSION", std::nullopt);
    // A switch this process set for itself beside a variable of the user's.
    const ScopedEnv own("CV_OPENER_OWN_SWITCH", "1");
    const ScopedEnv user("CV_OPENER_USER_VALUE", "kept");
    // CV_OPENER_OWN_SWITCH stays set in this process but must not reach programs started from it,
    // while CV_OPENER_USER_VALUE must.
    ProcessRunner::withholdFromChildren({"CV_OPENER_OWN_SWITCH"});

    DesktopUrlOpener opener;
    EXPECT_TRUE(opener.open(QUrl::fromLocalFile(QString::fromStdString(file.string()))));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(seen) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The withheld list is cleared right after the wait so later tests start with none.
    ProcessRunner::withholdFromChildren({});
    std::ifstream in(seen);
    std::string line;
    std::getline(in, line);
    // The withheld switch expands to nothing, hence the leading space; "kept" shows the user's
    // variable arrived, and the path shows the handler got the file.
    EXPECT_EQ(line, " kept " + file.string());
}
