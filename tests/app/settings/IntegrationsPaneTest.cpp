// The Integrations pane on a temporary home with fixture agent configurations: what each row
// shows for each hook state, and connecting and disconnecting an agent through a scripted review.
#include "app/settings/IntegrationsPane.h"

#include "app/kit/CVColor.h"
#include "app/kit/PlainText.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/AlertPresenter.h"
#include "app/settings/AgentRow.h"
#include "app/settings/CVToggle.h"
#include "app/shell/HookConnectionReview.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "platform/AppLayout.h"
#include "support/AppTestSupport.h"
#include "support/RecordedAlerts.h"
#include "support/ScriptedReview.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

/// An application bundle inside the temporary home, so connecting installs its hook program.
class FixtureBundle
{
public:
    // Lays out an executable and an executable hook script under the temporary home, then points
    // AppLayout at that executable, so bundle lookups during the test resolve into this tree.
    explicit FixtureBundle(const fs::path& home)
    {
        const fs::path contents = home / "Corvelle.app" / "Contents";
        write(contents / "MacOS" / "Corvelle", "");
        // The hook script only exits 0; it needs the 0755 mode below because connecting copies it
        // into the home's bin folder as a runnable program.
        write(contents / "Helpers" / "corvelle-hook", "#!/bin/sh\nexit 0\n");
        fs::permissions(contents / "Helpers" / "corvelle-hook", fs::perms(0755));
        AppLayout::setExecutableOverride(contents / "MacOS" / "Corvelle");
    }
    // Clears the override so later tests in the same process resolve the real executable; the
    // bundle must outlive any pane that connects.
    ~FixtureBundle()
    {
        AppLayout::setExecutableOverride(std::nullopt);
    }
};

// Linear search by spec id that returns null when no row matches, so callers assert before using
// the result; rows are replaced on each rebuild, so a pointer must be fetched again after one.
AgentRow* rowOf(const IntegrationsPane& pane, const std::string& id)
{
    for (AgentRow* row : pane.rows()) {
        if (row->spec().id == id)
            return row;
    }
    return nullptr;
}

QString textOf(const QLabel* label)
{
    return label ? label->text() : QStringLiteral("<none>");
}
QString textOf(const QPushButton* button)
{
    return button ? button->text() : QStringLiteral("<none>");
}

TEST(IntegrationsPaneTest, RowsShowEachHookStateWithItsButtonsAndDetail)
{
    TempHome home;
    struct Case
    {
        const char* name;
        bool detected;
        HookConnectionHealth health;
        QString status;
        QString primary;
        QString disconnect;
        QString detail;
    };
    const QString none = QStringLiteral("<none>");
    // Each case gives the pane one detected flag and one health value for every agent; only the
    // front row is inspected, and its name label is checked first.
    const std::vector<Case> cases{
        {"not installed", false, {}, none, none, none, none},
        {"not connected",
         true,
         HookConnectionHealth::notConnected(),
         "Not connected",
         "Connect\u2026",
         none,
         "Connecting changes files in ~/.claude; each change is shown for review first."},
        {"configured",
         true,
         {HookConnectionHealth::State::configured, {}, {"Stop"}},
         "Configured",
         none,
         "Disconnect\u2026",
         "Hooked in through ~/.claude. Live activity appears when the agent sends an event."},
        {"needs repair",
         true,
         {HookConnectionHealth::State::needsRepair, {"Missing events: Stop", "Hook program missing"}, {"Notification"}},
         "Needs repair",
         "Review repair\u2026",
         "Disconnect\u2026",
         "Missing events: Stop"},
        {"unreadable: repair, nothing to disconnect",
         true,
         HookConnectionHealth::unreadable("settings.json is not valid JSON"),
         "Needs repair",
         "Review repair\u2026",
         none,
         "settings.json is not valid JSON"},
    };
    // Each pane is built and destroyed inside one iteration, so the lambdas that capture c by
    // reference never outlive the case they read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntegrationsPane::Options options;
        options.source.detected = [&c](const AgentSpec&) { return c.detected; };
        options.source.health = [&c](const AgentSpec&) { return c.health; };
        IntegrationsPane pane(options);
        // A row exists for every known agent whatever the source reports; detection decides only
        // which widgets a row carries.
        ASSERT_EQ(pane.rows().size(), Agents::all().size());
        AgentRow* row = pane.rows().front();
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), "Claude Code");
        // Undetected rows carry only the "Not installed" label, with no status, buttons or detail;
        // detected rows never have that label.
        EXPECT_EQ(textOf(row->findChild<QLabel*>(QStringLiteral("notInstalledLabel"))),
                  c.detected ? none : QStringLiteral("Not installed"));
        EXPECT_EQ(textOf(row->findChild<QLabel*>(QStringLiteral("statusLabel"))), c.status);
        EXPECT_EQ(textOf(row->findChild<QPushButton*>(QStringLiteral("primaryButton"))), c.primary);
        EXPECT_EQ(textOf(row->findChild<QPushButton*>(QStringLiteral("disconnectButton"))), c.disconnect);
        // The detail comes from the health: a needs-repair row shows its first issue, and an
        // unreadable file shows the reason passed to unreadable().
        EXPECT_EQ(textOf(row->findChild<QLabel*>(QStringLiteral("detailLabel"))), c.detail);
    }

    // Rows of different agents do not repeat one line: each names its agent's own folder.
    QStringList details;
    // Removing duplicates and then comparing the count with the number of agents proves every
    // agent's not-connected detail is distinct.
    for (const AgentSpec& spec : Agents::all())
        details << AgentRow::detail(HookConnectionHealth::notConnected(), spec);
    details.removeDuplicates();
    EXPECT_EQ(details.size(), static_cast<qsizetype>(Agents::all().size()));

    // The not-connected state uses textAt(0.52) rather than a named colour; needs-repair and
    // configured use amber and go, each with its own symbol name.
    EXPECT_EQ(AgentRow::status(HookConnectionHealth::State::needsRepair).colour, CVColor::amber());
    EXPECT_EQ(AgentRow::status(HookConnectionHealth::State::configured).colour, CVColor::go());
    EXPECT_EQ(AgentRow::status(HookConnectionHealth::State::notConnected).colour, textAt(0.52));
    EXPECT_EQ(AgentRow::status(HookConnectionHealth::State::needsRepair).symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(AgentRow::status(HookConnectionHealth::State::configured).symbol, "checkmark.circle.fill");
    EXPECT_EQ(AgentRow::status(HookConnectionHealth::State::notConnected).symbol, "circle");
}

// Only the "claude" folder gets a settings file here, so only that row counts as detected; the
// loop checks that rows keep the order of Agents::all().
TEST(IntegrationsPaneTest, ListsEveryAgentInOrderAndOnlyTheLastHasNoDivider)
{
    TempHome home;
    write(home.path() / ".claude" / "settings.json", "{}\n");
    IntegrationsPane pane;
    const auto& agents = Agents::all();
    ASSERT_EQ(pane.rows().size(), agents.size());
    for (std::size_t i = 0; i < agents.size(); ++i) {
        SCOPED_TRACE(agents[i].id);
        EXPECT_EQ(pane.rows()[i]->spec().id, agents[i].id);
        // isLast is true for the final row only, which is the one drawn without a divider.
        EXPECT_EQ(pane.rows()[i]->isLast(), i + 1 == agents.size());
        const bool detected = agents[i].id == "claude";
        // A detected row has a detail label and no "Not installed" label; an undetected row is the
        // reverse.
        EXPECT_EQ(pane.rows()[i]->findChild<QLabel*>(QStringLiteral("notInstalledLabel")) == nullptr, detected);
        EXPECT_EQ(pane.rows()[i]->findChild<QLabel*>(QStringLiteral("detailLabel")) != nullptr, detected);
    }

    // The setup switch starts on and writes its key.
    EXPECT_TRUE(pane.findChild<CVToggle*>(CVSettings::autoConfigureAgents.key)->isOn());
    // Clicking stores false under the toggle's key; the rebuilt pane then starts off, showing that
    // the switch reads the stored flag when the pane is built.
    pane.findChild<CVToggle*>(CVSettings::autoConfigureAgents.key)->click();
    EXPECT_EQ(CVSettings::d().flag(CVSettings::autoConfigureAgents.key), std::optional(false));
    IntegrationsPane rebuilt;
    EXPECT_FALSE(rebuilt.findChild<CVToggle*>(CVSettings::autoConfigureAgents.key)->isOn());
}

// Drives one agent through a declined connect, an accepted connect and an accepted disconnect, all
// against a real settings file that already holds a user hook.
TEST(IntegrationsPaneTest, ConnectsAndDisconnectsAnAgentThroughTheReview)
{
    TempHome home;
    FixtureBundle bundle(home.path());
    RecordedAlerts alerts;
    const fs::path settings = home.path() / ".claude" / "settings.json";
    // The file holds a model entry and a user Stop hook that runs "say done"; both connecting and
    // disconnecting must leave that hook in place.
    const std::string original = "{\n  \"model\": \"opus\",\n  \"hooks\": {\"Stop\": [{\"hooks\": [{\"type\": "
                                 "\"command\", \"command\": \"say done\"}]}]}\n}\n";
    write(settings, original);

    IntegrationsPane pane;
    AgentRow* claude = rowOf(pane, "claude");
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(textOf(claude->findChild<QLabel*>(QStringLiteral("statusLabel"))), "Not connected");

    {
        // A cancelled review writes nothing and keeps every row.
        ScriptedReview review(false);
        // Toggling on asks the review exactly once, with connecting set; a declined answer must
        // stop the pane before any file is written.
        claude->toggle(true);
        EXPECT_EQ(review.asked, 1);
        EXPECT_TRUE(review.connecting);
        // Flushes any queued work so that a rebuild, had one been scheduled, would already have
        // bumped the revision and replaced the row pointer.
        QCoreApplication::processEvents();
        EXPECT_EQ(pane.revision(), 0);
        EXPECT_EQ(rowOf(pane, "claude"), claude);
        EXPECT_EQ(read(settings), original);
    }
    {
        ScriptedReview review(true);
        // The primary button takes the same review path as toggle(true); the revision counts row
        // rebuilds, and the wait spins the event loop until the first one lands.
        claude->findChild<QPushButton*>(QStringLiteral("primaryButton"))->click();
        EXPECT_EQ(review.asked, 1);
        ASSERT_TRUE(spinUntil([&] { return pane.revision() == 1; }));
    }
    claude = rowOf(pane, "claude");
    EXPECT_EQ(textOf(claude->findChild<QLabel*>(QStringLiteral("statusLabel"))), "Configured");
    EXPECT_EQ(claude->findChild<QPushButton*>(QStringLiteral("primaryButton")), nullptr);
    EXPECT_EQ(textOf(claude->findChild<QPushButton*>(QStringLiteral("disconnectButton"))), "Disconnect\u2026");
    // A separate installer re-reads the file, so the check does not rely on anything the pane
    // remembers.
    EXPECT_TRUE(AgentHookInstaller(*Agents::byID("claude")).isConnected());
    EXPECT_NE(read(settings).find("say done"), std::string::npos) << "the user's own hook stays";
    // Connecting copies the bundle's hook script into the home's .corvelle/bin folder.
    EXPECT_TRUE(fs::exists(home.path() / ".corvelle" / "bin" / "corvelle-hook")) << "the bundle's hook program";

    {
        ScriptedReview review(true);
        claude->findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click();
        // The disconnect review is asked with connecting false, which is how the scripted review
        // tells the two directions apart.
        EXPECT_FALSE(review.connecting);
        ASSERT_TRUE(spinUntil([&] { return pane.revision() == 2; }));
    }
    claude = rowOf(pane, "claude");
    EXPECT_EQ(textOf(claude->findChild<QLabel*>(QStringLiteral("statusLabel"))), "Not connected");
    EXPECT_EQ(textOf(claude->findChild<QPushButton*>(QStringLiteral("primaryButton"))), "Connect\u2026");
    EXPECT_FALSE(AgentHookInstaller(*Agents::byID("claude")).isConnected());
    EXPECT_NE(read(settings).find("say done"), std::string::npos);
    // No alert appears anywhere in the connect and disconnect sequence.
    EXPECT_TRUE(alerts.shown.empty());
}

TEST(IntegrationsPaneTest, AFailedPlanIsShownByNameAndTheRowsAreRebuilt)
{
    TempHome home;
    RecordedAlerts alerts;
    ScriptedReview review(true);
    const fs::path settings = home.path() / ".gemini" / "settings.json";
    // The JSON is cut off, so no plan can be built from this file for the "gemini" agent.
    write(settings, "{\"hooks\": [1, 2");

    IntegrationsPane pane;
    AgentRow* gemini = rowOf(pane, "gemini");
    ASSERT_NE(gemini, nullptr);
    gemini->toggle(true);
    EXPECT_EQ(review.asked, 0) << "a plan that cannot be built is never reviewed";
    ASSERT_EQ(alerts.shown.size(), 1u);
    // The alert message names the agent, and the informative text carries the reason for the
    // failure.
    EXPECT_EQ(alerts.shown.front().message, "Could not update Gemini CLI");
    EXPECT_FALSE(alerts.shown.front().informativeText.isEmpty());
    // Rows are rebuilt even on failure, and the broken file is left byte for byte as it was.
    EXPECT_TRUE(spinUntil([&] { return pane.revision() == 1; }));
    EXPECT_EQ(read(settings), "{\"hooks\": [1, 2");
}

} // namespace
