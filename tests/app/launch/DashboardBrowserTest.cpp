// The dashboard in a real browser: headless Chromium loads the page from a running Corvelle and
// the rendered document shows its sessions; a page left open from an earlier run says its access
// has expired.
#include "app/launch/AppDelegate.h"
#include "app/launch/LaunchTestSupport.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/DashboardServer.h"
#include "core/base/Scheduler.h"
#include "platform/FocusProbe.h"
#include "platform/PresenceEvents.h"
#include "platform/ScreenShareProbe.h"
#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>

#include <filesystem>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

const fs::path kChromium = "/usr/bin/chromium";
constexpr const char* kTitle = "Refactor the billing module";
constexpr const char* kExpired = "Access expired. Reopen the dashboard from Corvelle.";

std::uint16_t freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

class DashboardBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kChromium))
            GTEST_FAIL() << kChromium << " is not installed (scripts/install-deps.sh --tests installs it)";
    }
    void TearDown() override
    {
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
    }

    void launch(std::uint16_t port)
    {
        CVSettings::d().set(CVSettings::dashboardPort.key, port);
        AppDelegate::Services services = quietServices();
        m_delegate = std::make_unique<AppDelegate>(std::move(services));
        m_delegate->applicationDidFinishLaunching();
    }

    // The document as Chromium rendered it once the page's first polls have run.
    std::string renderedDocument(const std::string& url)
    {
        QProcess browser;
        QStringList arguments{"--headless",
                              "--disable-gpu",
                              "--no-first-run",
                              "--disable-extensions",
                              "--disable-dev-shm-usage",
                              "--user-data-dir=" + QString::fromStdString((m_dir.path() / "profile").string()),
                              "--virtual-time-budget=5000",
                              "--dump-dom",
                              QString::fromStdString(url)};
        // The page is our own; Chromium's sandbox refuses to run as root and needs user
        // namespaces that a CI container may not offer.
        arguments.prepend("--no-sandbox");
        browser.setProgram(QString::fromStdString(kChromium.string()));
        browser.setArguments(arguments);
        browser.start();
        EXPECT_TRUE(browser.waitForStarted(60000));
        // The page's polls run on virtual time; the limit is for a hung browser only (headless
        // Chromium took over 45 s of real time on a machine as busy as a shared CI host).
        if (!spinUntil([&] { return browser.state() == QProcess::NotRunning; }, 180s)) {
            browser.kill();
            browser.waitForFinished(5000);
            ADD_FAILURE() << "chromium did not finish";
        }
        return browser.readAllStandardOutput().toStdString();
    }

    TempHome m_home;
    ScopedTempDir m_dir{"cv-browser"};
    ScopedEnv m_socket{"CORVELLE_SOCKET", (m_home.path() / "corvelle.sock").string()};
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace

TEST_F(DashboardBrowserTest, ThePageShowsTheSessionsOfTheRunningApplication)
{
    launch(freePort());
    auto& dashboard = m_delegate->dashboard();
    ASSERT_NE(dashboard.port(), 0) << "the dashboard did not start";
    auto message = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
    message.sessionId = "browser-s1";
    message.cwd = "/srv/billing";
    message.title = kTitle;
    m_delegate->store().updateSession(message);

    // The page's script holds its own texts too: look at the output area only.
    const auto document = renderedDocument(dashboard.pageURL());
    EXPECT_NE(document.find("<div class=\"row\">billing \u00b7 claude \u00b7 UserPromptSubmit\n" + std::string(kTitle)
                            + "</div>"),
              std::string::npos)
        << document;
}

TEST_F(DashboardBrowserTest, APageFromAnEarlierRunSaysItsAccessExpired)
{
    // The earlier run serves the page and its first state; while that answer is on its way the
    // application restarts on the same port with a new key, which the page does not have.
    ManualScheduler clock;
    DashboardServer earlier(clock);
    const std::uint16_t port = freePort();
    earlier.start(port);
    ASSERT_NE(earlier.port(), 0);
    earlier.setStateProvider([&](std::function<void(std::string)> respond) {
        if (!m_delegate) {
            earlier.stop();
            launch(port);
        }
        respond(R"({"pending":[],"sessions":[]})");
    });

    const auto document = renderedDocument(earlier.pageURL());
    ASSERT_TRUE(m_delegate) << "the page never asked for its state";
    EXPECT_EQ(m_delegate->dashboard().port(), port);
    EXPECT_NE(m_delegate->dashboard().token(), earlier.token());
    EXPECT_NE(document.find("<div id=\"out\">" + std::string(kExpired) + "</div>"), std::string::npos) << document;
}
