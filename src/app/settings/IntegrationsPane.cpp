/*
 * Shows one `AgentRow` per agent in a "CLI Hooks" card, followed by a setup toggle. Every row gets
 * the same callback, which schedules a full rebuild of all rows after the current event; each
 * rebuild raises `m_revision`. The agent list and source are fixed at construction and reused by
 * each rebuild.
 */
#include "app/settings/IntegrationsPane.h"

#include "app/prefs/CVSettings.h"
#include "app/settings/CVToggle.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "core/agents/Agents.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace corvelle
{

IntegrationsPane::IntegrationsPane(Options options, QWidget* parent)
    : QWidget(parent)
    , m_agents(options.agents.empty() ? Agents::all() : std::move(options.agents))
    , m_source(options.source.completed())
{
    QVBoxLayout* column = PaneControls::cardColumn(this);
    m_hooks = new SectionCard(
        QStringLiteral("CLI Hooks"),
        QStringLiteral("Corvelle backs up each config once before its first edit, and removes only its own entries."),
        this);
    column->addWidget(m_hooks);
    buildRows();

    auto* setup = new SectionCard(QStringLiteral("Setup"), std::nullopt, this);
    m_autoConfigure = PaneControls::toggle(CVSettings::autoConfigureAgents);
    setup->addRow(new SettingRow(QStringLiteral("Auto-configure new CLIs"),
                                 QStringLiteral("Wire up newly detected agents on launch. Off means Corvelle never "
                                                "touches a config you didn't connect yourself."),
                                 false,
                                 m_autoConfigure));
    column->addWidget(setup);
}

void IntegrationsPane::buildRows()
{
    // The old rows are removed from the card and from `m_rows` before new ones are made, so
    // `rows()` never mixes the two generations.
    m_hooks->clearRows();
    m_rows.clear();
    QPointer<IntegrationsPane> pane(this);
    // A row asks for the rebuild from inside its own button's click: the rows are replaced once
    // that click has returned, never under it.
    auto changed = [pane] {
        // A zero-delay timer with `pane` as context runs after the click returns, and is dropped
        // if the pane is destroyed first. The null check inside also covers a deletion between
        // posting and running.
        QTimer::singleShot(0, pane, [pane] {
            if (!pane)
                return;
            ++pane->m_revision;
            pane->buildRows();
        });
    };
    for (std::size_t i = 0; i < m_agents.size(); ++i) {
        // The second argument is true only for the final agent: with three agents, only index 2
        // gets true.
        auto* row = new AgentRow(m_agents[i], i + 1 == m_agents.size(), changed, m_source);
        m_rows.push_back(row);
        m_hooks->addRow(row);
    }
}

} // namespace corvelle
