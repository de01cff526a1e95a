#pragma once

#include "core/remote/SSHServer.h"
#include "core/remote/TunnelState.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTimer;

namespace corvelle
{

class AlertPresenter;
class SectionCard;
class SettingRow;
class SSHTunnelManager;

/// The settings window's "SSH Remote" pane: the saved remote hosts with the live state of their
/// tunnels, "Remove", and adding hosts by hand or from the aliases of the user's ssh
/// configuration. Deployment, tunnels and the saved list belong to the tunnel manager.
class SSHPane final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        /// The application's tunnels; null without a running application: every host shows
        /// "Not connected" (or "Disabled"), the add buttons do nothing and "Remove" only reloads.
        SSHTunnelManager* tunnels = nullptr;
        /// The saved hosts; the saved list ("ssh-servers.json") when empty.
        std::function<std::vector<SSHServer>()> servers;
        /// A host's tunnel state; the tunnel manager's when empty.
        std::function<std::optional<TunnelState>(const std::string& host)> state;
        /// The aliases offered; the user's ssh configuration when empty.
        std::function<std::vector<std::string>()> aliases;
        /// Alerts; the application's when null.
        AlertPresenter* alerts = nullptr;
        /// The "Add SSH Server" question: the text typed, or none when cancelled.
        std::function<std::optional<QString>()> askHost;
        /// Seconds since 1970, for countdowns and ages; the wall clock when empty.
        std::function<double()> now;
    };

    static constexpr int kPollMilliseconds = 1000;

    explicit SSHPane(QWidget* parent = nullptr);
    explicit SSHPane(Options options, QWidget* parent = nullptr);
    ~SSHPane() override;

    /// A host's status line and dot colour; `state` absent when the manager has none for it.
    static QString status(const SSHServer& server, const std::optional<TunnelState>& state, double tick);
    static QColor statusColor(const SSHServer& server, const std::optional<TunnelState>& state);

    /// "Add Host…": asks for a host and deploys to it.
    void addHost();
    /// Deploys the aliases one after the other; a failure does not stop the rest, and one alert
    /// at the end lists every alias that failed with its error.
    void add(std::vector<std::string> aliases);
    /// Sets the clock and redraws every status.
    void tick();

    bool busy() const
    {
        return m_busy;
    }
    const std::vector<SSHServer>& servers() const
    {
        return m_servers;
    }
    /// The aliases not yet saved as hosts, in configuration order.
    std::vector<std::string> pending() const;

    SectionCard* hostsCard() const
    {
        return m_hosts;
    }
    /// Null while every alias is saved.
    SectionCard* aliasesCard() const
    {
        return m_aliasesCard;
    }
    QPushButton* addHostButton() const
    {
        return m_addHost;
    }
    QPushButton* addAllButton() const
    {
        return m_addAll;
    }

private:
    struct HostRow
    {
        SSHServer server;
        SettingRow* row = nullptr;
        QWidget* dot = nullptr;
    };

    void reload();
    void rebuild();
    void setBusy(bool busy);
    void remove(const std::string& host);
    std::optional<TunnelState> stateOf(const std::string& host) const;
    void deployNext(std::vector<std::string> aliases, std::size_t next, QStringList failures);
    void alert(const QString& message, const QString& text);
    std::optional<QString> askHostDialog();

    Options m_options;
    QPointer<SSHTunnelManager> m_tunnels;
    std::vector<SSHServer> m_servers;
    std::vector<std::string> m_aliases;
    bool m_busy = false;
    double m_tick = 0;
    QTimer* m_poll = nullptr;

    SectionCard* m_hosts = nullptr;
    SectionCard* m_aliasesCard = nullptr;
    QWidget* m_hostsSlot = nullptr;
    QWidget* m_aliasesSlot = nullptr;
    std::vector<HostRow> m_rows;
    QPushButton* m_addHost = nullptr;
    QPushButton* m_addAll = nullptr;
    std::vector<QPushButton*> m_addButtons;
};

} // namespace corvelle
