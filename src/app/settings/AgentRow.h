#pragma once

#include "core/agents/AgentSpec.h"
#include "core/agents/HookChangePlan.h"
#include "core/agents/HookConnectionHealth.h"
#include "core/base/Result.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvelle
{

/// One agent's row in the Integrations pane: its logo and name, and, when it is installed, the
/// state of its hooks with the buttons that connect, repair or disconnect them and a line of
/// detail. Everything is read from the agent's files when the row is built; a change goes
/// through the reviewed change plan and then asks the pane to rebuild its rows.
class AgentRow final : public QWidget
{
    Q_OBJECT
public:
    /// Where a row reads and plans; empty members get the real ones (the agent's files, the
    /// default configuration folder and hook program, the bundle's hook program as the source).
    struct Source
    {
        std::function<bool(const AgentSpec&)> detected;
        std::function<HookConnectionHealth(const AgentSpec&)> health;
        std::function<Result<HookChangePlan>(const AgentSpec&, bool connecting)> plan;

        /// This source with every empty member filled in.
        Source completed() const;
    };

    /// How a health reads in the row: status text, symbol, colour and primary button (none for
    /// a configured agent).
    struct Status
    {
        QString text;
        QString symbol;
        QColor colour;
        std::optional<QString> primary;
    };
    static Status status(HookConnectionHealth::State state);
    /// The detail line under a detected agent's row: its problem, or what connecting changes and
    /// where, naming the agent's own folder.
    static QString detail(const HookConnectionHealth& health, const AgentSpec& spec);

    AgentRow(AgentSpec spec, bool isLast, std::function<void()> changed, Source source, QWidget* parent = nullptr);

    /// Connects (true) or disconnects (false) the agent through the review; after a write, and
    /// after a failure has been shown, the pane is told to rebuild.
    void toggle(bool connect);

    const AgentSpec& spec() const
    {
        return m_spec;
    }
    bool isLast() const
    {
        return m_isLast;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentSpec m_spec;
    bool m_isLast;
    std::function<void()> m_changed;
    Source m_source;
    QLabel* m_name = nullptr;
    QLabel* m_notInstalled = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_disconnect = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace corvelle
