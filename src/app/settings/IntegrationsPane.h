#pragma once

#include "app/settings/AgentRow.h"
#include "core/agents/AgentSpec.h"

#include <QWidget>

#include <vector>

namespace corvelle
{

class CVToggle;
class SectionCard;

/// The Integrations pane: every supported agent with the state of its hooks, connected,
/// repaired and disconnected through the reviewed change plan, and the switch for configuring
/// newly detected agents at launch. The agent rows are rebuilt from the files after every change.
class IntegrationsPane final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        /// The agents listed, in order; empty lists the supported agents.
        std::vector<AgentSpec> agents;
        /// Where the rows read and plan.
        AgentRow::Source source;
    };

    explicit IntegrationsPane(Options options = {}, QWidget* parent = nullptr);

    /// How many times the rows were rebuilt since the pane was made.
    int revision() const
    {
        return m_revision;
    }
    /// The current rows, in list order.
    const std::vector<AgentRow*>& rows() const
    {
        return m_rows;
    }

private:
    void buildRows();

    std::vector<AgentSpec> m_agents;
    AgentRow::Source m_source;
    int m_revision = 0;
    SectionCard* m_hooks = nullptr;
    std::vector<AgentRow*> m_rows;
    CVToggle* m_autoConfigure = nullptr;
};

} // namespace corvelle
