/*
 * Checks what the AppleScript runner returns and how it answers refusals. A scripted engine
 * registers itself as the shared ScriptEngine for its lifetime, records each script it is given,
 * and answers every run with whatever `next` holds. A refused run returns nullopt and is logged.
 * Any permission alert is posted to the event loop, so it appears only after processEvents. Alerts
 * are raised once per kind of refusal and application within a launch. With no engine registered,
 * the shared engine reports itself unavailable and a run fails with only a log line.
 */
#include "app/services/CVAppleScript.h"

#include "app/services/AlertPresenter.h"
#include "core/base/Log.h"
#include "platform/ScriptEngine.h"
#include "support/RecordedAlerts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

using namespace corvelle;
using corvelle::testing::RecordedAlerts;

namespace
{

class ScriptedEngine final : public ScriptEngine
{
public:
    ScriptedEngine()
    {
        // The constructor and destructor pair up, so the shared engine points at this object only
        // while it exists.
        ScriptEngine::setShared(this);
    }
    ~ScriptedEngine() override
    {
        ScriptEngine::setShared(nullptr);
    }
    ScriptOutcome run(const std::string& source) override
    {
        sources.push_back(source);
        return next;
    }
    bool available() const override
    {
        return true;
    }
    ScriptOutcome next;
    std::vector<std::string> sources;
};

// Builds a failed outcome with the given error number. The application name stays absent unless
// one is passed.
ScriptOutcome refused(int number, std::optional<std::string> application = std::nullopt)
{
    ScriptOutcome outcome;
    outcome.error = "refused";
    outcome.errorNumber = number;
    outcome.application = std::move(application);
    return outcome;
}

} // namespace

TEST(CVAppleScript, WithoutAnEngineEveryScriptFailsAndIsOnlyLogged)
{
    RecordedAlerts alerts{1};
    ScopedLogCapture log;
    EXPECT_EQ(CVAppleScript::run("return \"ok\"", "jumping to the iTerm tab"), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(log.contains("Corvelle: AppleScript (jumping to the iTerm tab) failed: "));
    // Once no engine has been registered, the shared engine still answers available(), but with
    // false.
    EXPECT_FALSE(ScriptEngine::shared().available());
}

TEST(CVAppleScript, GivesTheResultAndRaisesEachPermissionAlertOncePerLaunch)
{
    ScriptedEngine engine;
    RecordedAlerts alerts{1};
    ScopedLogCapture log;
    engine.next.result = "ok";
    EXPECT_EQ(CVAppleScript::run("s", "sending to the session"), "ok");
    engine.next = {};
    // A default outcome carries no result, so the run yields nullopt. The count at the end shows
    // that it logs nothing.
    EXPECT_EQ(CVAppleScript::run("s", "sending to the session"), std::nullopt);

    // Error -1743 naming iTerm2 produces the "can't control iTerm2" alert.
    engine.next = refused(-1743, "iTerm2");
    EXPECT_EQ(CVAppleScript::run("s", "sending to the session"), std::nullopt);
    // The alert comes after the runner returned.
    EXPECT_TRUE(alerts.shown.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, QStringLiteral("Corvelle can't control iTerm2"));
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("iTerm2 refused sending to the session: it does not accept control from Corvelle.\n\n"
                             "Look in iTerm2's own settings for remote control or scripting, then try again."));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{QStringLiteral("OK")}));

    // Same application again: only logged. Another one, and one without a name: alerts.
    CVAppleScript::run("s", "sending to the session");
    engine.next = refused(-1743);
    CVAppleScript::run("s", "jumping to the Terminal tab");
    CVAppleScript::run("s", "jumping to the Terminal tab");
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].message, QStringLiteral("Corvelle can't control your terminal"));

    // Two -1719 runs and one -1 run together add only one alert, the "can't type" one, bringing
    // the total to three.
    engine.next = refused(-1719);
    CVAppleScript::run("s", "typing into the active terminal tab");
    CVAppleScript::run("s", "interrupting the agent");
    engine.next = refused(-1);
    CVAppleScript::run("s", "interrupting the agent");
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown.size(), 3u);
    EXPECT_EQ(alerts.shown[2].message, QStringLiteral("Corvelle can't type into this terminal"));
    EXPECT_TRUE(alerts.shown[2].informativeText.startsWith(
        QStringLiteral("This terminal has no control channel, so typing into the active terminal tab works by typing "
                       "the text for you \u2014")));
    EXPECT_EQ(log.lines().size(), 7u);
}
