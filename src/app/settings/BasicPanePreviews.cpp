#include "app/settings/BasicPanePreviews.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/IntegrationsPane.h"
#include "app/settings/PaneHeader.h"
#include "app/settings/SoundPane.h"
#include "app/settings/UsagePane.h"
#include "core/agents/Agents.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace corvelle
{
namespace
{

// The settings window's content column: 760 wide less the 208-point sidebar and its rule.
constexpr int kColumnWidth = 551;

/// A pane as the settings window shows it: its header above it on the style's surface, with
/// the column's insets.
class PaneColumn final : public QWidget
{
public:
    PaneColumn(Pane pane, QWidget* content)
    {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(26, 14, 26, 26);
        stack->setSpacing(20);
        stack->addWidget(new PaneHeader(pane, this));
        content->setParent(this);
        stack->addWidget(content);
        stack->addStretch(1);
    }

    QSize sizeHint() const override
    {
        const int height = layout()->heightForWidth(kColumnWidth);
        return {kColumnWidth, height > 0 ? height : layout()->sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), CVInterfaceStyle::current().surface());
    }
};

std::unique_ptr<QWidget> column(Pane pane, QWidget* content)
{
    auto preview = std::make_unique<PaneColumn>(pane, content);
    preview->resize(preview->sizeHint());
    return preview;
}

/// The fixture's agents ({"id", "state", "issue", "installed"}); an agent it does not name is
/// not installed.
IntegrationsPane::Options integrationsFixture(const QJsonObject& fixture)
{
    auto healths = std::make_shared<std::map<std::string, HookConnectionHealth>>();
    for (const auto& value : fixture.value("agents").toArray()) {
        const QJsonObject agent = value.toObject();
        HookConnectionHealth health;
        health.state = HookConnectionHealth::stateFromRawValue(agent.value("state").toString().toStdString())
                           .value_or(HookConnectionHealth::State::notConnected);
        if (agent.contains("issue"))
            health.issues.push_back(agent.value("issue").toString().toStdString());
        if (agent.value("installed").toBool(health.state != HookConnectionHealth::State::notConnected))
            health.installedEvents.push_back("Stop");
        (*healths)[agent.value("id").toString().toStdString()] = health;
    }
    IntegrationsPane::Options options;
    options.source.detected = [healths](const AgentSpec& spec) { return healths->contains(spec.id); };
    options.source.health = [healths](const AgentSpec& spec) { return healths->at(spec.id); };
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
        GeneralPane::Options options{[login] { return login; }, [](bool) {}};
        return column(Pane::general, new GeneralPane(options));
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
                      "aurora-large-text",
                      QJsonObject{{"settings", QJsonObject{{"interfaceStyle", "aurora"}, {"contentScale", 1.25}}}});

    registry.addView("integrations-pane", "the Integrations settings pane", [](const QJsonObject& fixture) {
        return column(Pane::integrations, new IntegrationsPane(integrationsFixture(fixture)));
    });
    registry.addState(
        "integrations-pane",
        "mixed",
        QJsonObject{{"agents",
                     QJsonArray{QJsonObject{{"id", "claude"}, {"state", "configured"}},
                                QJsonObject{{"id", "codex"},
                                            {"state", "needsRepair"},
                                            {"issue", "The hooks feature is off in ~/.codex/config.toml."}},
                                QJsonObject{{"id", "gemini"}, {"state", "notConnected"}}}}});
    registry.addState("integrations-pane", "none-installed", QJsonObject{});
    registry.addState(
        "integrations-pane",
        "all-configured",
        QJsonObject{{"settings", QJsonObject{{"autoConfigureAgents", false}}},
                    {"agents", [] {
                         QJsonArray agents;
                         for (const AgentSpec& spec : Agents::all())
                             agents.append(QJsonObject{{"id", QString::fromStdString(spec.id)}, {"state", "configured"}});
                         return agents;
                     }()}});

    registry.addView("sound-pane", "the Sound settings pane", [](const QJsonObject&) {
        return column(Pane::sound, new SoundPane);
    });
    registry.addState("sound-pane", "defaults", QJsonObject{});
    registry.addState(
        "sound-pane",
        "off-arcade-quiet",
        QJsonObject{{"settings", QJsonObject{{"soundEnabled", false}, {"soundTheme", "arcade"}, {"soundVolume", 0.2}}}});
    registry.addState("sound-pane", "unknown-theme", QJsonObject{{"settings", QJsonObject{{"soundTheme", "kazoo"}}}});

    registry.addView("usage-pane", "the Usage settings pane", [](const QJsonObject& fixture) {
        const bool connected = fixture.value("connected").toBool();
        UsagePane::Options options;
        options.isInstalled = [connected] { return connected; };
        options.plan = [](bool) -> Result<HookChangePlan> { return Error{0, "previews change nothing"}; };
        return column(Pane::usage, new UsagePane(options));
    });
    registry.addState("usage-pane", "not-connected", QJsonObject{});
    registry.addState("usage-pane",
                      "connected",
                      QJsonObject{{"connected", true}, {"settings", QJsonObject{{"showUsageLimits", false}}}});
}

} // namespace corvelle
