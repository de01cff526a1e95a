// The built application with its panel shown on a real X desktop, started under the usual
// desktop limit of 1,024 open descriptors, while 1,000 agents wait for a decision: it stays alive,
// answers every request it took exactly once and hands the rest back to their agents at once.
#include "core/base/Json.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"
#include "support/AppDesktopTest.h"
#include "support/RequestingChild.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <chrono>

using namespace corvelle;
using corvelle::testing::RequestingChild;
using corvelle::testing::XDesktop;
using namespace std::chrono_literals;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");

class DescriptorLimitDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"prlimit", "xdotool"}, "{\"welcomeSeen\": true, \"smartSuppression\": false}\n");
    }

    int pendingCount()
    {
        QString out;
        if (client({QStringLiteral("list")}, &out) != 0)
            return -1;
        const auto json = parseJson(out.toStdString());
        return json && json->is_object() && json->contains("pending") ? static_cast<int>((*json)["pending"].size())
                                                                      : -1;
    }
};

} // namespace

TEST_F(DescriptorLimitDesktopTest, AThousandWaitingRequestsAreAnsweredOrHandedBackAndTheAppLives)
{
    constexpr int kRequests = 1000;
    const std::string socket = m_env.value(QStringLiteral("CORVELLE_SOCKET")).toStdString();
    auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    request.sessionId = "7777aaaa-many";
    request.tool = "Bash";
    request.detail = "make test";
    RequestingChild agents(socket,
                           kRequests,
                           encodeInbound(request) + "\n",
                           encodeReply(CVReply{CVDecision::allow, std::nullopt, std::nullopt}) + "\n");
    ASSERT_TRUE(agents.started());

    QProcess* app = m_desktop.startProgram(
        QStringLiteral("prlimit"), {QStringLiteral("--nofile=1024"), QStringLiteral("--"), kApp}, m_env);
    ASSERT_TRUE(app);
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 60000))
        << app->readAllStandardError().toStdString();

    ASSERT_TRUE(agents.go());
    // The panel opens on the first card while the rest arrive.
    QString panel;
    EXPECT_TRUE(XDesktop::waitFor(
        [&] {
            panel = xdotool({QStringLiteral("search"),
                             QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"),
                             QStringLiteral("^Corvelle$")})
                        .section(QLatin1Char('\n'), 0, 0);
            return !panel.isEmpty() && geometry(panel).height() > 100;
        },
        // Only a hang reaches this: a thousand requests arriving at a sanitizer build on a starved
        // machine once kept the panel from opening within a minute.
        180000));
    // Every request the application took is listed; it took as many as its reserve allows. The
    // count is settled when two answers in a row agree; on a starved machine the busy application
    // may let a list run out of time, which says nothing, so only a hang reaches the limit.
    int waiting = 0;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            const int now = pendingCount();
            const bool settled = now > 0 && now == waiting;
            waiting = now;
            return settled;
        },
        300000));
    EXPECT_GT(waiting, 500);
    EXPECT_LT(waiting, 1000 - 100) << "no descriptors kept for the application itself";
    screenshot(QStringLiteral("descriptor-limit-panel.png"));

    QString answer;
    EXPECT_EQ(client({QStringLiteral("approve_all")}, &answer), 0) << answer.toStdString();
    const auto answered = agents.result(120s);
    ASSERT_TRUE(answered) << "some agents are still waiting";
    EXPECT_EQ(*answered, waiting) << "every request the application took answered exactly once";
    EXPECT_EQ(*answered + agents.handedBack(), kRequests) << "the rest handed back to their agents";

    EXPECT_EQ(app->state(), QProcess::Running) << app->readAllStandardError().toStdString();
    EXPECT_EQ(client({QStringLiteral("list")}), 0) << "the application still answers";
    EXPECT_EQ(pendingCount(), 0);
    const QString errors = QString::fromUtf8(app->readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("Too many open files"))) << errors.toStdString();
}
