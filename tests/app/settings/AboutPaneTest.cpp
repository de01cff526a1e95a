// The About pane: the version line, the link rows and "Disconnect all agents" over real agent
// configurations in a temporary HOME.
#include "app/settings/AboutPane.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/AlertPresenter.h"
#include "app/settings/LinkRow.h"
#include "app/shell/HookConnectionReview.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "core/agents/StatusLineInstaller.h"
#include "platform/RecordingUrlOpener.h"
#include "support/AppTestSupport.h"
#include "support/RecordedAlerts.h"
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

bool holdsOurs(const char* agent)
{
    return !AgentHookInstaller(*Agents::byID(agent)).health().installedEvents.empty();
}

} // namespace

// Each case runs AboutPane::version over an info map. The line reads "v<short version> <channel>
// (<build>)". A missing entry, or one that is not text (the 3 and the list below), becomes "?". A
// missing channel leaves an empty slot, so two spaces remain. For example "1.2.0", "57" and "beta"
// give "v1.2.0 beta (57)".
TEST(AboutPane, VersionLine)
{
    struct Case
    {
        const char* name;
        QVariantMap info;
        QString expected;
    };
    const std::vector<Case> cases{
        {"all three",
         {{"CFBundleShortVersionString", "1.2.0"}, {"CFBundleVersion", "57"}, {"CVReleaseChannel", "beta"}},
         "v1.2.0 beta (57)"},
        {"no channel leaves two spaces",
         {{"CFBundleShortVersionString", "1.2.0"}, {"CFBundleVersion", "57"}},
         "v1.2.0  (57)"},
        {"missing version and build", {}, "v?  (?)"},
        {"entries that are not texts",
         {{"CFBundleShortVersionString", 3}, {"CFBundleVersion", QStringList{"x"}}},
         "v?  (?)"},
    };
    // SCOPED_TRACE puts the case name on any failure inside the loop, so a failing row can be told
    // apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AboutPane::version(c.info), c.expected);
    }
    // The pane is built under a temporary HOME, so whatever it reads at construction comes from an
    // empty home.
    TempHome home;
    AboutPane pane(AboutPane::Options{});
    // The label is found by object name; renaming "versionLabel" makes findChild return null and
    // this line dereference it. The expected text has no channel and a build equal to the short
    // version.
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(), "v0.4.0  (0.4.0)");
}

TEST(AboutPane, LinkRowsOpenTheirPagesOnly)
{
    TempHome home;
    RecordingUrlOpener opener;
    AboutPane::Options options;
    // The pane keeps this pointer, so the opener is declared before the pane and outlives it.
    options.urls = &opener;
    AboutPane pane(options);
    const auto rows = pane.findChildren<LinkRow*>();
    // ASSERT rather than EXPECT: the order check below only makes sense with exactly two rows.
    ASSERT_EQ(rows.size(), 2);
    for (LinkRow* row : rows)
        row->button()->click();
    // QList compares in order, so the rows must come back source first, then issues, and each
    // click opens exactly one URL.
    EXPECT_EQ(opener.opened(), (QList<QUrl>{QUrl(AboutPane::kSourceURL), QUrl(AboutPane::kIssuesURL)}));

    // The space in the host makes this URL invalid, so clicking must not reach the opener.
    LinkRow broken(QStringLiteral("Broken"), QStringLiteral("x"), false, QStringLiteral("http://exa mple/"), &opener);
    broken.button()->click();
    // "no-scheme" parses only as a relative URL, which is also refused.
    LinkRow relative(QStringLiteral("Relative"), QStringLiteral("x"), false, QStringLiteral("no-scheme"), &opener);
    relative.button()->click();
    // Still two: neither the invalid nor the relative URL was handed to the opener.
    EXPECT_EQ(opener.opened().size(), 2);
}

TEST(AboutPane, DisconnectAllOverRealConfigurations)
{
    enum class Extra
    {
        none,
        // Gemini's settings hold nothing of ours and are not JSON: left alone.
        brokenGemini,
        // Codex holds our hooks, but its config.toml is not UTF-8: its plan fails.
        brokenCodexToml,
        // Claude's settings change while the dialog is open: the write is refused.
        changedDuringReview,
    };
    // One scenario: what is installed beforehand, what the confirm dialog answers, and the
    // expected outcome and number of dialogs shown.
    struct Case
    {
        const char* name;
        // Connect Claude's hooks before the pane runs.
        bool claude;
        // Install the status-line bridge before the pane runs.
        bool bridge;
        Extra extra;
        // The value the confirm stub returns, standing in for the user's choice.
        bool answer;
        AboutPane::DisconnectOutcome outcome;
        // How many times the confirm stub must be called; 0 means the run ended before any dialog.
        int asked;
    };
    using O = AboutPane::DisconnectOutcome;
    // Claude's hooks and the bridge both change Claude's settings file, yet "agent and bridge"
    // expects one dialog: both edits go into a single review. A failing plan yields failed with
    // asked 0.
    const std::vector<Case> cases{
        {"nothing of ours anywhere", false, false, Extra::none, true, O::nothingToDo, 0},
        {"only a broken configuration with nothing of ours",
         false,
         false,
         Extra::brokenGemini,
         true,
         O::nothingToDo,
         0},
        {"one agent beside a broken configuration", true, false, Extra::brokenGemini, true, O::disconnected, 1},
        {"agent and bridge edit the same file in one review", true, true, Extra::none, true, O::disconnected, 1},
        {"only the bridge", false, true, Extra::none, true, O::disconnected, 1},
        {"cancelled", true, true, Extra::brokenGemini, false, O::cancelled, 1},
        {"a plan that fails stops before any dialog", true, false, Extra::brokenCodexToml, true, O::failed, 0},
        {"a write that fails", true, false, Extra::changedDuringReview, true, O::failed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TempHome per case, so no case sees another's files or settings.
        TempHome home;
        const fs::path hookSource = home.path() / "hook-source";
        // A trivial script that exits 0 is enough as the hook source the installers link to.
        write(hookSource, "#!/bin/sh\nexit 0\n");
        if (c.claude) {
            ASSERT_TRUE(AgentHookInstaller(*Agents::byID("claude")).connect(hookSource).ok());
        }
        if (c.bridge) {
            // The true argument asks for a connecting plan; it is applied here and checked so the
            // case really starts with the bridge installed.
            auto plan = StatusLineInstaller::connectionPlan(true);
            ASSERT_TRUE(plan.ok()) << plan.error().message;
            ASSERT_TRUE(plan.value().apply().ok());
            ASSERT_TRUE(StatusLineInstaller::isInstalled());
        }
        const fs::path gemini = home.path() / ".gemini/settings.json";
        if (c.extra == Extra::brokenGemini)
            write(gemini, "{ \"hooks\": oops");
        if (c.extra == Extra::brokenCodexToml) {
            ASSERT_TRUE(AgentHookInstaller(*Agents::byID("codex")).connect(hookSource).ok());
            // Codex is connected first so it holds our hooks. Rewriting config.toml afterwards
            // makes its disconnect plan fail to build.
            write(home.path() / ".codex/config.toml", "model = \"\xff\"\n");
        }
        const fs::path claudeSettings = home.path() / ".claude/settings.json";
        // Taken before the pane runs; untouched outcomes must leave the file byte-identical to
        // this.
        const std::string claudeBefore = read(claudeSettings);

        int asked = 0;
        // The stub replaces the real dialog. In the changedDuringReview case it appends a newline
        // to Claude's settings while the "dialog" is open, so the later write finds the file
        // changed and refuses.
        HookConnectionReview::setConfirm([&](const HookChangePlan&) {
            ++asked;
            if (c.extra == Extra::changedDuringReview)
                write(claudeSettings, read(claudeSettings) + "\n");
            return c.answer;
        });
        // Alerts are recorded instead of shown, so the message and informative text can be
        // checked.
        RecordedAlerts alerts;
        AboutPane::Options options;
        options.alerts = &alerts;
        AboutPane pane(options);
        const AboutPane::DisconnectOutcome outcome = pane.disconnectAll();
        // Clears the stub, since it captures this iteration's locals by reference and they die at
        // the end of the loop body.
        HookConnectionReview::setConfirm({});

        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(asked, c.asked);
        // Auto-configuration is switched off only by a successful disconnect; it stays on for
        // nothingToDo, cancelled and failed.
        EXPECT_EQ(CVSettings::autoConfigureAgents(), c.outcome != O::disconnected);
        if (c.extra == Extra::brokenGemini) {
            // The unparseable Gemini file, which holds nothing of ours, is left exactly as
            // written.
            EXPECT_EQ(read(gemini), "{ \"hooks\": oops");
        }
        if (c.outcome == O::failed) {
            // A failure shows exactly one alert, with a fixed message and a non-empty explanation.
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].message, "Could not disconnect agents");
            EXPECT_FALSE(alerts.shown[0].informativeText.isEmpty());
        } else {
            // Cancelling and having nothing to do show no alert at all.
            EXPECT_TRUE(alerts.shown.empty());
        }
        if (c.outcome == O::disconnected) {
            EXPECT_FALSE(holdsOurs("claude"));
            EXPECT_FALSE(StatusLineInstaller::isInstalled());
        } else if (c.extra != Extra::changedDuringReview) {
            EXPECT_EQ(read(claudeSettings), claudeBefore);
            // Nothing was removed: hooks and bridge are exactly as set up.
            EXPECT_EQ(holdsOurs("claude"), c.claude);
            EXPECT_EQ(StatusLineInstaller::isInstalled(), c.bridge);
        }
    }
}

TEST(AboutPane, DisconnectButtonRunsTheAction)
{
    TempHome home;
    const fs::path hookSource = home.path() / "hook-source";
    write(hookSource, "#!/bin/sh\nexit 0\n");
    // Droid is connected so the button has something to disconnect.
    ASSERT_TRUE(AgentHookInstaller(*Agents::byID("droid")).connect(hookSource).ok());
    int asked = 0;
    HookConnectionReview::setConfirm([&](const HookChangePlan& plan) {
        ++asked;
        // The plan the button reviews is a disconnecting one, not a connecting one.
        EXPECT_FALSE(plan.connecting());
        return true;
    });
    AboutPane pane(AboutPane::Options{});
    EXPECT_EQ(pane.findChild<QPushButton*>(QStringLiteral("disconnectButton"))->text(),
              QStringLiteral("Disconnect\u2026"));
    // The click runs the disconnect before returning, so the checks below see its result.
    pane.findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click();
    HookConnectionReview::setConfirm({});
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(holdsOurs("droid"));
    EXPECT_FALSE(CVSettings::autoConfigureAgents());
}
