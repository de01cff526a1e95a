/*
 * Registers four settings panes with the preview registry: each addView factory turns a JSON
 * fixture into a pane inside a PanePreviewColumn, and each addState attaches a named fixture to a
 * view by its name. The fixtures stand in for every read. The Integrations pane gets detection and
 * health callbacks that share one map built from the fixture, the Usage pane gets a fixed
 * installed flag, and the General pane may get a CurrentPolicies whose read returns the fixture's
 * problem texts. Both planning callbacks return an error, so no preview can change an agent's
 * files. The factories here never read a state's "settings" object.
 */
#include "app/settings/BasicPanePreviews.h"

#include "app/kit/PreviewRegistry.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/SoundManager.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/IntegrationsPane.h"
#include "app/settings/PanePreviewColumn.h"
#include "app/settings/SoundPane.h"
#include "app/settings/UsagePane.h"
#include "core/agents/Agents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <memory>

namespace corvelle
{
namespace
{

/// The fixture's agents ({"id", "state", "issue", "installed"}); an agent it does not name is
/// not installed.
IntegrationsPane::Options integrationsFixture(const QJsonObject& fixture)
{
    // The map is held by a shared pointer because the detected and health lambdas outlive this
    // function inside the returned options, and both must read the same entries.
    auto healths = std::make_shared<std::map<std::string, HookConnectionHealth>>();
    // A repeated id overwrites the earlier entry, so the last one in the array wins.
    for (const auto& value : fixture.value("agents").toArray()) {
        const QJsonObject agent = value.toObject();
        HookConnectionHealth health;
        // A missing or unrecognised state text falls back to notConnected.
        health.state = HookConnectionHealth::stateFromRawValue(agent.value("state").toString().toStdString())
                           .value_or(HookConnectionHealth::State::notConnected);
        if (agent.contains("issue"))
            health.issues.push_back(agent.value("issue").toString().toStdString());
        // "installed" defaults to true for every state except notConnected; when it holds, one
        // installed event, "Stop", is recorded.
        if (agent.value("installed").toBool(health.state != HookConnectionHealth::State::notConnected))
            health.installedEvents.push_back("Stop");
        (*healths)[agent.value("id").toString().toStdString()] = health;
    }
    IntegrationsPane::Options options;
    // An agent counts as detected only if its id is in the map; health uses at(), which throws for
    // any other id, so health must be asked only for agents detected here.
    options.source.detected = [healths](const AgentSpec& spec) { return healths->contains(spec.id); };
    options.source.health = [healths](const AgentSpec& spec) { return healths->at(spec.id); };
    // Every plan fails with error code 0, so connecting or disconnecting in a preview writes
    // nothing.
    options.source.plan = [](const AgentSpec&, bool) -> Result<HookChangePlan> {
        return Error{0, "previews change nothing"};
    };
    return options;
}

} // namespace

void registerBasicPanePreviews(PreviewRegistry& registry)
{
    registry.addView("general-pane", "the General settings pane", [](const QJsonObject& fixture) {
        const bool login = fixture.value("launchAtLogin").toBool();
        // Launch at login reads the fixture's flag, and the setter discards what it is given.
        GeneralPane::Options options{[login] { return login; }, [](bool) {}};
        // Rule files that cannot be used, as a read of them finds them ("policiesProblem",
        // "safeListProblem"): the rows say so. Nothing on this machine is read.
        CurrentPolicies* rules = nullptr;
        // A CurrentPolicies is made only when a problem key is present; otherwise options.rules is
        // left as the Options constructor set it.
        if (fixture.contains("policiesProblem") || fixture.contains("safeListProblem")) {
            CurrentPolicies::Read read;
            if (fixture.contains("policiesProblem")) {
                // A problem is recorded only together with found set to true, as a read that found
                // the file but could not use it.
                read.policies.found = true;
                read.policies.problem = fixture.value("policiesProblem").toString().toStdString();
            }
            if (fixture.contains("safeListProblem")) {
                read.safeList.found = true;
                read.safeList.problem = fixture.value("safeListProblem").toString().toStdString();
            }
            // The lambda captures a copy of read, so the answer stays valid after this block ends.
            rules = new CurrentPolicies([read] { return read; });
            options.rules = rules;
            // The read comes back through the event loop: the pane is laid out with its rows'
            // problem lines, as it would be when opened after the read.
            QDeadlineTimer deadline(5000);
            while (!rules->known() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        auto column = std::make_unique<PanePreviewColumn>(Pane::general, new GeneralPane(options));
        // rules was created with no parent; making it a child of the column ties its lifetime to
        // the column.
        if (rules)
            rules->setParent(column.get());
        return column;
    });
    registry.addState("general-pane", "defaults", QJsonObject{});
    registry.addState("general-pane",
                      "changed",
                      QJsonObject{{"launchAtLogin", true},
                                  {"settings",
                                   QJsonObject{{"collapseOnLeave", false},
                                               {"autoHideWhenIdle", true},
                                               {"safeListEnabled", true},
                                               {"notchMinRisk", "medium"},
                                               {"undoSeconds", 5}}}});
    registry.addState("general-pane",
                      "policies-problem",
                      QJsonObject{{"policiesProblem", "it is not JSON (a comma is missing at line 4)"}});
    registry.addState(
        "general-pane", "safe-list-problem", QJsonObject{{"safeListProblem", "it is not a list of texts"}});
    // Both problems at once, with the safe list switched on.
    registry.addState("general-pane",
                      "broken-rule-files",
                      QJsonObject{{"settings", QJsonObject{{"safeListEnabled", true}}},
                                  {"policiesProblem", "not valid JSON at line 4, column 12"},
                                  {"safeListProblem", "entry 2 is not text"}});
    registry.addState(
        "general-pane",
        "untrusted-rule-files",
        QJsonObject{
            {"settings", QJsonObject{{"safeListEnabled", true}}},
            {"policiesProblem", "cannot trust /home/you/.corvelle/data/policies.json: anyone can write it (mode 0666)"},
            {"safeListProblem",
             "cannot trust /home/you/.corvelle/data/safelist.json: it leads to /tmp/safelist.json, which "
             "belongs to another user (uid 1001)"}});
    registry.addState("general-pane",
                      "aurora-large-text",
                      QJsonObject{{"settings", QJsonObject{{"interfaceStyle", "aurora"}, {"contentScale", 1.25}}}});

    // All of the fixture's data reaches this pane through the callbacks built by
    // integrationsFixture.
    registry.addView("integrations-pane", "the Integrations settings pane", [](const QJsonObject& fixture) {
        return std::make_unique<PanePreviewColumn>(Pane::integrations,
                                                   new IntegrationsPane(integrationsFixture(fixture)));
    });
    // One agent in each state; the fixture's other agents are absent from the map and therefore
    // undetected.
    registry.addState(
        "integrations-pane",
        "mixed",
        QJsonObject{{"agents",
                     QJsonArray{QJsonObject{{"id", "claude"}, {"state", "configured"}},
                                QJsonObject{{"id", "codex"},
                                            {"state", "needsRepair"},
                                            {"issue", "The hooks feature is off in ~/.codex/config.toml."}},
                                QJsonObject{{"id", "gemini"}, {"state", "notConnected"}}}}});
    // With no "agents" key the map is empty, so every agent reads as not installed.
    registry.addState("integrations-pane", "none-installed", QJsonObject{});
    registry.addState(
        "integrations-pane",
        "all-configured",
        QJsonObject{
            {"settings", QJsonObject{{"autoConfigureAgents", false}}},
            {"agents", [] {
                 // The array is built once, when the state is registered, with one configured
                 // entry for each agent Agents::all() lists.
                 QJsonArray agents;
                 for (const AgentSpec& spec : Agents::all())
                     agents.append(QJsonObject{{"id", QString::fromStdString(spec.id)}, {"state", "configured"}});
                 return agents;
             }()}});

    registry.addView("sound-pane", "the Sound settings pane", [](const QJsonObject& fixture) {
        auto* pane = new SoundPane;
        // The noOutput failure line is shown as the pane's note only when "previewNotHeard" is
        // true.
        if (fixture.value("previewNotHeard").toBool())
            pane->setNote(SoundManager::failureLine(SoundManager::Failure::noOutput));
        return std::make_unique<PanePreviewColumn>(Pane::sound, pane);
    });
    registry.addState("sound-pane", "defaults", QJsonObject{});
    registry.addState(
        "sound-pane",
        "off-arcade-quiet",
        QJsonObject{
            {"settings", QJsonObject{{"soundEnabled", false}, {"soundTheme", "arcade"}, {"soundVolume", 0.2}}}});
    registry.addState("sound-pane", "unknown-theme", QJsonObject{{"settings", QJsonObject{{"soundTheme", "kazoo"}}}});
    registry.addState("sound-pane", "preview-not-heard", QJsonObject{{"previewNotHeard", true}});

    registry.addView("usage-pane", "the Usage settings pane", [](const QJsonObject& fixture) {
        // A missing "connected" key reads as false.
        const bool connected = fixture.value("connected").toBool();
        UsagePane::Options options;
        options.isInstalled = [connected] { return connected; };
        options.plan = [](bool) -> Result<HookChangePlan> { return Error{0, "previews change nothing"}; };
        return std::make_unique<PanePreviewColumn>(Pane::usage, new UsagePane(options));
    });
    registry.addState("usage-pane", "not-connected", QJsonObject{});
    registry.addState("usage-pane",
                      "connected",
                      QJsonObject{{"connected", true}, {"settings", QJsonObject{{"showUsageLimits", false}}}});
}

} // namespace corvelle
