#pragma once

#include "app/shell/WelcomeModel.h"
#include "core/agents/AgentSpec.h"
#include "core/agents/HookConnectionHealth.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace corvelle
{

class AccessibilityTrust;
class GrantControl;
class SectionCard;
class SettingRow;

/// The one-page setup guide: where Corvelle lives, the agents found here with their connection
/// state and one reviewed step that connects them all, the permissions it uses, and two hints.
class WelcomeView final : public QWidget
{
    Q_OBJECT
public:
    /// Where the guide reads its facts and sends its one write; each part left empty gets the
    /// real one (the agent table, the installers, the shared trust check).
    struct Source
    {
        std::function<std::vector<AgentSpec>()> detected;
        std::function<HookConnectionHealth::State(const AgentSpec&)> health;
        std::function<WelcomeModel::ConnectOutcome(const std::vector<AgentSpec>&)> connectAll;
        AccessibilityTrust* trust = nullptr;
    };

    static constexpr int kWidth = 520;
    static constexpr int kHeight = 640;
    /// The window's size at the current text scale: it grows with its text.
    static QSize scaledSize();
    /// How often the agents and the Accessibility trust are read again while the guide is shown.
    static constexpr int kPollMilliseconds = 1500;

    WelcomeView(Source source, std::function<void()> close, QWidget* parent = nullptr);
    /// Never waits for a read under way: its result is dropped when it comes back.
    ~WelcomeView() override;

    /// The connect button's action.
    void connectAll();
    /// One poll tick: reads the trust again, and the agents and their configuration files on a
    /// worker, and redraws what changed when they are read.
    void refresh();
    /// Whether the agents are being read.
    bool reading() const
    {
        return m_reading;
    }
    /// Whether a read of the agents has come back; until then the agents show as being checked.
    bool checked() const
    {
        return m_checked;
    }
    /// True when agents are detected and every one is configured.
    bool allConnected() const;

    const std::vector<AgentSpec>& detected() const
    {
        return m_detected;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// Builds the page and its footer at the present text size.
    void build();
    /// Builds them again at a new text size, keeping what the guide has read and done.
    void rebuild();
    /// Lays the footer along the guide's bottom and the page above it.
    void placeParts();
    // The parts `build` makes, top to bottom.
    void buildScrollArea();
    static QHBoxLayout* headerLine(QWidget* content);
    static SectionCard* whereSection(QWidget* content);
    void addAgentsSection(QVBoxLayout* column, QWidget* content);
    SectionCard* permissionsSection(QWidget* content);
    static SectionCard* hintsSection(QWidget* content);
    /// The footer with "Start using Corvelle", below the page; `column` is the page's column.
    void buildFooter(QVBoxLayout* column);
    /// Leaves the scroller's width free at the right, and makes the page as tall as its wrapped
    /// cards need.
    void fitColumn();

    /// Reads the agents and their configuration files on a worker, unless a read is under way.
    void readAgents();
    void rebuildAgents();
    void relayout();
    void updatePermissions();
    HookConnectionHealth::State healthOf(const AgentSpec& agent) const;
    AccessibilityTrust& trust() const;

    Source m_source;
    std::function<void()> m_close;
    std::vector<AgentSpec> m_detected;
    /// Each detected agent's connection as last read on the worker, by id.
    std::map<std::string, HookConnectionHealth::State> m_health;
    bool m_reading = false;
    bool m_checked = false;
    std::set<std::string> m_connected;
    std::optional<QString> m_connectError;
    bool m_axGranted = false;

    QScrollArea* m_scroll = nullptr;
    SectionCard* m_agents = nullptr;
    QWidget* m_connectRow = nullptr;
    QPushButton* m_connect = nullptr;
    QLabel* m_error = nullptr;
    SettingRow* m_shortcutsRow = nullptr;
    GrantControl* m_shortcutsAccess = nullptr;
    QWidget* m_footer = nullptr;
    QVBoxLayout* m_column = nullptr;
    QTimer* m_poll = nullptr;
};

} // namespace corvelle
