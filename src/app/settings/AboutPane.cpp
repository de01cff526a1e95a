/*
 * Builds the settings window's About pane and runs its "Disconnect all agents" action. The
 * constructor lays out a header (the animated mascot driven by a given or self-owned clock, the
 * name and the version line), a links card and a Remove card whose button calls disconnectAll.
 * disconnectAll takes the plans from disconnectPlans, hands them to HookConnectionReview::apply
 * for one review, shows any failure in an alert, and turns automatic agent configuration off only
 * once the review was applied. bundleInfo and version build the version line from a map of
 * entries.
 */
#include "app/settings/AboutPane.h"

#include "app/kit/CVFont.h"
#include "app/kit/PixelGhost.h"
#include "app/kit/PlainText.h"
#include "app/kit/SpriteView.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/AlertPresenter.h"
#include "app/services/QtScheduler.h"
#include "app/settings/LinkRow.h"
#include "app/settings/PaneButtons.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "app/shell/HookConnectionReview.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "core/agents/StatusLineInstaller.h"
#include "core/protocol/CVProtocol.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvelle
{

namespace
{

// Only a string value is used: a missing key, or a value of any other type such as a number, gives
// the fallback.
QString entry(const QVariantMap& info, const QString& key, const QString& fallback)
{
    const QVariant value = info.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

AboutPane::AboutPane(QWidget* parent)
    : AboutPane(Options{}, parent)
{
}

AboutPane::AboutPane(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    // Without a caller's clock the pane makes a QtScheduler and keeps it in m_ownClock, so the
    // clock lives as long as the pane; m_options.clock then points into it.
    if (!m_options.clock) {
        auto own = std::make_unique<QtScheduler>();
        m_options.clock = own.get();
        m_ownClock = std::move(own);
    }

    QVBoxLayout* column = PaneControls::cardColumn(this);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 6, 0, 6);
    headerColumn->setSpacing(10);
    PixelGhost ghost;
    ghost.mood = PixelGhost::Mood::working;
    // Six pixels per mascot cell at scale 1; a content scale factor of 2 gives 12.
    ghost.px = 6 * CVFont::contentScaleFactor();
    ghost.sweat = false;
    headerColumn->addWidget(SpriteView::ghost(*m_options.clock, ghost, header).release(), 0, Qt::AlignHCenter);
    FontSpec nameFont{CVFont::scaledSize(19), QFont::DemiBold};
    headerColumn->addWidget(
        plainLabel(QStringLiteral("Corvelle"), nameFont.toQFont(), SettingsLook::primaryText(), header),
        0,
        Qt::AlignHCenter);
    // The entries given in the options win; otherwise this build's own.
    m_version = plainLabel(version(m_options.info.value_or(bundleInfo())),
                           CVFont::mono(11, QFont::Medium),
                           SettingsLook::secondaryText(),
                           header);
    m_version->setObjectName(QStringLiteral("versionLabel"));
    headerColumn->addWidget(m_version, 0, Qt::AlignHCenter);
    column->addWidget(header);

    auto* links = new SectionCard(std::nullopt, std::nullopt, this);
    links->addRow(new LinkRow(QStringLiteral("Source & releases"),
                              QStringLiteral("GitHub"),
                              true,
                              QString::fromLatin1(kSourceURL),
                              m_options.urls));
    links->addRow(new LinkRow(QStringLiteral("Report a bug"),
                              QStringLiteral("Issues"),
                              false,
                              QString::fromLatin1(kIssuesURL),
                              m_options.urls));
    column->addWidget(links);

    auto* remove = new SectionCard(QStringLiteral("Remove"),
                                   QStringLiteral("Unhooks every agent config, leaving your own hooks and status line "
                                                  "intact. The app and ~/.corvelle stay \u2014 delete them yourself."),
                                   this);
    m_disconnect = PaneButtons::destructive(QStringLiteral("Disconnect\u2026"));
    m_disconnect->setObjectName(QStringLiteral("disconnectButton"));
    remove->addRow(new SettingRow(QStringLiteral("Disconnect all agents"),
                                  QStringLiteral("Stop sending events here, without uninstalling."),
                                  false,
                                  m_disconnect));
    // The outcome is dropped here; failures have already shown their alert.
    connect(m_disconnect, &QPushButton::clicked, this, [this] { disconnectAll(); });
    column->addWidget(remove);
    column->addStretch(1);
}

AboutPane::~AboutPane() = default;

QVariantMap AboutPane::bundleInfo()
{
    // One version number names both the release and the build on this platform.
    const QString build = QString::fromUtf8(CVProtocol::build.data(), qsizetype(CVProtocol::build.size()));
    return QVariantMap{{QStringLiteral("CFBundleShortVersionString"), build},
                       {QStringLiteral("CFBundleVersion"), build}};
}

QString AboutPane::version(const QVariantMap& info)
{
    // {short "1.2", build "42"} with no channel gives "v1.2  (42)"; an empty map gives "v?  (?)".
    return QStringLiteral("v%1 %2 (%3)")
        .arg(entry(info, QStringLiteral("CFBundleShortVersionString"), QStringLiteral("?")),
             entry(info, QStringLiteral("CVReleaseChannel"), QString()),
             entry(info, QStringLiteral("CFBundleVersion"), QStringLiteral("?")));
}

Result<std::vector<HookChangePlan>> AboutPane::disconnectPlans(const std::vector<AgentSpec>& agents)
{
    std::vector<HookChangePlan> plans;
    for (const AgentSpec& agent : agents) {
        // Only configurations that hold something of ours: one the agent itself cannot read
        // either, with nothing of ours in it, would otherwise stop every other agent's removal.
        if (AgentHookInstaller(agent).health().installedEvents.empty())
            continue;
        // A plan with connecting false removes the hooks; the first agent whose plan fails ends
        // the call with that error and drops the plans made so far.
        auto plan = AgentHookInstaller(agent).connectionPlan(false);
        if (!plan)
            return plan.error();
        plans.push_back(std::move(plan.value()));
    }
    // Without the bridge installed, the result is the agents' plans alone.
    if (!StatusLineInstaller::isInstalled())
        return plans;

    // Claude Code's plan and the bridge's both edit Claude's settings file: the bridge's edit is
    // made on top of the hooks' removal, and that one change stands in both plans, so the review
    // merges them and the file is written once with both edits.
    auto bridge = StatusLineInstaller::connectionPlan(false);
    if (!bridge)
        return bridge.error();
    // Looks for the first agent plan that edits a file the bridge also edits, and takes that
    // change's content after the edit as the base for a rebuilt bridge plan.
    for (HookChangePlan& plan : plans) {
        std::optional<std::string> base;
        for (const auto& change : plan.changes()) {
            for (const auto& bridgeChange : bridge.value().changes()) {
                // When several changes match, the last one's content is kept.
                if (change.url == bridgeChange.url)
                    base = change.after;
            }
        }
        if (!base)
            continue;
        // The bridge plan is made again on top of the hooks' removal, so its change to the shared
        // file holds both edits.
        auto combined = StatusLineInstaller::connectionPlan(false, std::nullopt, std::nullopt, base);
        if (!combined)
            return combined.error();
        std::vector<HookChangePlan::FileChange> changes = plan.changes();
        // The agent plan's change to that file is swapped for the combined one, so both plans
        // carry the same final content for it.
        for (auto& change : changes) {
            for (const auto& combinedChange : combined.value().changes()) {
                if (change.url == combinedChange.url)
                    change = combinedChange;
            }
        }
        plan = HookChangePlan(plan.agentName(), plan.connecting(), plan.events(), std::move(changes));
        bridge = std::move(combined);
        // Only the first plan that shares a file is merged.
        break;
    }
    // The bridge's plan goes last, combined or as first made.
    plans.push_back(std::move(bridge.value()));
    return plans;
}

AboutPane::DisconnectOutcome AboutPane::disconnectAll()
{
    // The alerts given in the options, else the application's.
    AlertPresenter& alerts = m_options.alerts ? *m_options.alerts : AlertPresenter::shared();
    const auto fail = [&](const std::string& message) {
        alerts.present(AlertSpec{QStringLiteral("Could not disconnect agents"), QString::fromStdString(message), {}});
        return DisconnectOutcome::failed;
    };
    auto plans = disconnectPlans(m_options.agents.value_or(Agents::all()));
    // A plan error is shown before any review dialog opens.
    if (!plans)
        return fail(plans.error().message);
    // Nothing of ours anywhere: no dialog, and the setting stays as it was.
    if (plans.value().empty())
        return DisconnectOutcome::nothingToDo;
    // apply gives an error, false when the user cancelled, or true when applied; only true goes on
    // to the setting.
    auto applied = HookConnectionReview::apply(plans.value());
    if (!applied)
        return fail(applied.error().message);
    if (!applied.value())
        return DisconnectOutcome::cancelled;
    // Launches would otherwise connect the detected agents again.
    CVSettings::autoConfigureAgents.set(false);
    return DisconnectOutcome::disconnected;
}

} // namespace corvelle
