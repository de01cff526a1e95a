/*
 * Shows the usage-limits switch and the status-line bridge row, whose caption and button follow
 * `m_connected`. The two `Options` callbacks are filled with the real installer when left empty,
 * so the rest of the pane calls them unguarded. The button calls `changeBridge` with the opposite
 * of the current state; that runs the plan through the reviewed apply and reads the installed
 * state again only after a write. `showBridge` then redraws the row from `m_connected` in every
 * case.
 */
#include "app/settings/UsagePane.h"

#include "app/prefs/CVSettings.h"
#include "app/services/AlertPresenter.h"
#include "app/settings/CVToggle.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/shell/HookConnectionReview.h"
#include "core/agents/StatusLineInstaller.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace corvelle
{

UsagePane::UsagePane(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    if (!m_options.isInstalled)
        m_options.isInstalled = [] { return StatusLineInstaller::isInstalled(); };
    if (!m_options.plan)
        m_options.plan = [](bool connecting) { return StatusLineInstaller::connectionPlan(connecting); };
    // The installed state is read here once; it is read again only after a confirmed write.
    m_connected = m_options.isInstalled();

    QVBoxLayout* column = PaneControls::cardColumn(this);
    auto* limits = new SectionCard(QStringLiteral("Usage limits"), std::nullopt, this);
    m_showLimits = PaneControls::toggle(CVSettings::showUsageLimits);
    limits->addRow(new SettingRow(QStringLiteral("Show usage limits"),
                                  QStringLiteral("Plan windows in the expanded panel header."),
                                  false,
                                  m_showLimits));
    column->addWidget(limits);

    auto* bridge = new SectionCard(QStringLiteral("Claude usage bridge"),
                                   QStringLiteral("Read from local files only \u2014 no API keys, no accounts, no "
                                                  "network. Codex usage needs no setup; it comes from its own session "
                                                  "logs."),
                                   this);
    m_bridgeButton = PaneControls::smallButton(QString());
    m_bridgeButton->setObjectName(QStringLiteral("bridgeButton"));
    // Each click asks for the opposite of what the row shows: a connected bridge is disconnected.
    connect(m_bridgeButton, &QPushButton::clicked, this, [this] { changeBridge(!m_connected); });
    // The card's only row: its border closes it, a divider under it would stand alone.
    m_bridgeRow = new SettingRow(QStringLiteral("Status line bridge"), QString(), false, m_bridgeButton);
    m_bridgeRow->setObjectName(QStringLiteral("bridgeRow"));
    bridge->addRow(m_bridgeRow);
    column->addWidget(bridge);
    showBridge();
}

void UsagePane::changeBridge(bool connecting)
{
    // Three outcomes: an error from building, merging or writing; false when the user declined;
    // true when the files were written.
    const auto applied = HookConnectionReview::applyOne(m_options.plan(connecting));
    if (!applied) {
        // On failure `m_connected` is left as it was, so the row keeps its old text.
        AlertPresenter::shared().present(AlertSpec{
            QStringLiteral("Could not update usage bridge"), QString::fromStdString(applied.error().message), {}});
    } else if (applied.value()) {
        // Read from the files rather than set to `connecting`, so the row shows what was actually
        // installed.
        m_connected = m_options.isInstalled();
    }
    // Runs for every outcome, including a declined review, where it redraws the same text.
    showBridge();
}

void UsagePane::showBridge()
{
    if (m_connected) {
        m_bridgeRow->setCaption(QStringLiteral(
            "Connected. Your own status line output is unchanged \u2014 we only tee the rate-limit numbers."));
        m_bridgeButton->setText(QStringLiteral("Disconnect\u2026"));
    } else {
        m_bridgeRow->setCaption(
            QStringLiteral("Claude reports its limits to the status line. Corvelle wraps yours to read them."));
        m_bridgeButton->setText(QStringLiteral("Connect usage\u2026"));
    }
}

} // namespace corvelle
