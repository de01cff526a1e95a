#pragma once

#include "core/base/Scheduler.h"
#include "core/protocol/IPCServer.h"
#include "core/remote/SSHServer.h"
#include "core/remote/TunnelState.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProcess;

namespace corvelle
{

/// Keeps one SSH reverse tunnel per saved and enabled remote host, so that agents on that host
/// reach this application; relaunches tunnels that die with a growing delay, installs the
/// remote hook client when a host is added, and forgets hosts. Lives on the GUI thread.
///
/// Each tunnel forwards the remote "~/.corvelle/corvelle.sock" to a local socket of its own
/// ("remote-<n>.sock"), served by a socket server marked remote: control messages are refused
/// there, every message carries the saved host name and no terminal of this machine. Nothing
/// that arrives through a tunnel can approve, type or pass for a local session.
class SSHTunnelManager final : public QObject
{
    Q_OBJECT
public:
    /// Where messages of remote sessions go: the same handlers as the main socket's.
    struct Handlers
    {
        IPCServer::NotifyHandler onNotify;
        IPCServer::RequestHandler onRequest;
        IPCServer::CancelHandler onCancel;
    };

    struct Options
    {
        std::filesystem::path sshProgram = "/usr/bin/ssh";
        std::filesystem::path scpProgram = "/usr/bin/scp";
        /// The remote hook client to deploy; absent: "corvelle-remote-hook.py" in the bundle's
        /// resources, looked up at each `addServer`.
        std::optional<std::filesystem::path> clientScript;
    };

    /// Result of `addServer`: an error text for the user, or absent on success.
    using AddCompletion = std::function<void(std::optional<std::string> error)>;

    SSHTunnelManager(Scheduler& clock, Handlers handlers, Options options, QObject* parent = nullptr);
    SSHTunnelManager(Scheduler& clock, Handlers handlers, QObject* parent = nullptr);
    ~SSHTunnelManager() override;

    /// Starts the tunnel of `server` unless its process runs already (then nothing changes, not
    /// even its state).
    void launchTunnel(const SSHServer& server);
    /// Ends every tunnel for good: no relaunch happens afterwards and every host shows stopped.
    void stop();
    /// Installs the remote hook client on `host` (make the folder and learn the remote home,
    /// copy the client, run its installer), then saves the host, enabled, at the end of the list
    /// and starts its tunnel. `done` is called once, on the GUI thread, with an error text when a
    /// step failed; nothing is saved then. A host that ssh could read as an option is refused
    /// before any program runs.
    void addServer(const std::string& host, AddCompletion done);
    /// Drops `host` from the saved list and ends its tunnel; its state becomes stopped once the
    /// process has exited.
    void removeServer(const std::string& host);

    /// Per host, as saved: entries are added and changed, never removed.
    const std::map<std::string, TunnelState>& state() const
    {
        return m_state;
    }
    /// The state of one host; stopped when it has none.
    TunnelState state(const std::string& host) const;
    /// The local socket the host's tunnel forwards to, once it has one.
    std::optional<std::string> localSocket(const std::string& host) const;

    /// One program run of a deployment: exit status and everything it wrote to standard output
    /// and standard error (empty when not UTF-8). A program that cannot start gives status 1 and
    /// the reason, at once.
    struct RunResult
    {
        int status = 1;
        std::string output;
    };
    /// Starts the program and answers `done` when it ends; returns the running process, or null
    /// when it could not start (then `done` has been answered already).
    static QProcess* run(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments,
                         QObject* context,
                         std::function<void(RunResult)> done);

    /// How long one deployment step may run before it is ended and the deployment fails.
    static constexpr double kDeployStepSeconds = 60;
    /// What a failed step says when it ran out of time.
    static std::string stepTimeLimitText();

signals:
    /// A host's state changed.
    void stateChanged(const QString& host);

private:
    struct Tunnel;
    struct Deployment;

    void setState(const std::string& host, TunnelState state);
    void tunnelDied(const SSHServer& server, QProcess* process);
    void scheduleRelaunch(const std::string& host, double delay);
    void relaunch(const std::string& host);
    bool ensureLocalServer(const std::string& host, std::string& error);
    void runStep(std::shared_ptr<Deployment> deployment);
    std::optional<std::filesystem::path> clientScript() const;

    Scheduler& m_clock;
    Handlers m_handlers;
    Options m_options;
    std::map<std::string, TunnelState> m_state;
    std::map<std::string, QProcess*> m_processes;
    std::map<std::string, double> m_startedAt;
    std::map<std::string, double> m_backoff;
    std::map<std::string, TaskHandle> m_relaunches;
    /// Each launch's check that its tunnel is still running a moment later.
    TaskGroup m_upChecks{m_clock};
    std::map<std::string, std::unique_ptr<IPCServer>> m_servers;
    int m_lastSocketNumber = 0;
    bool m_stopped = false;
};

} // namespace corvelle
