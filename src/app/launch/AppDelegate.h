#pragma once

#include "app/services/AlertPresenter.h"
#include "app/services/EventStore.h"
#include "app/services/SSHTunnelManager.h"
#include "core/protocol/CVInbound.h"
#include "platform/FrontmostApp.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

class AwayTracker;
class CodexQuestions;
class ControlDesk;
class ControlHandler;
class DashboardServer;
class DesktopDoNotDisturb;
class DesktopTerminalControl;
class DesktopTerminalJumper;
class DecisionGate;
class FocusProbe;
class GlobalInput;
class IPCServer;
class LockScreenSpace;
class NotchPanelController;
class PanelState;
class PresenceEvents;
class PrivacyGuard;
class ShortcutMonitor;
class Scheduler;
class ScreenShareProbe;
class StatusItem;
class StoreBridge;
class UsageModel;
class Workspace;
class KeystrokeTyper;

/// The application's host: creates and owns its long-lived services, starts them in a fixed
/// order at launch, connects the socket server to the event store and to the control handler,
/// keeps the agents wired to the installed hook program, and flushes state at quit.
/// Lives on the GUI thread.
class AppDelegate final : public QObject
{
    Q_OBJECT
public:
    /// What the delegate runs on; each part left empty gets the real one.
    struct Services
    {
        Scheduler* clock = nullptr;
        std::optional<EventStore::Options> storeOptions;
        std::unique_ptr<PresenceEvents> presence;
        std::unique_ptr<ScreenShareProbe> sharing;
        std::unique_ptr<FocusProbe> focus;
        /// The application in front; the panel's smart suppression asks it.
        std::unique_ptr<FrontmostApp> frontmost;
        /// The ssh and scp programs and the remote client the tunnels use.
        std::optional<SSHTunnelManager::Options> tunnelOptions;
    };

    AppDelegate();
    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    /// The running delegate once launch has begun.
    static AppDelegate* shared();

    /// The launch sequence; call once, from the event loop. Stops right after the socket when
    /// it cannot be opened (see `startupProblem`).
    void applicationDidFinishLaunching();
    /// Why the application cannot serve its agents: its folders (made at construction) or its
    /// socket (opened at launch) could not be made. Running on would leave every agent asking in
    /// its own terminal with nobody told why, so the program says so and ends instead.
    const std::optional<std::string>& startupProblem() const
    {
        return m_startupProblem;
    }
    /// What the user is shown when the application cannot start.
    static AlertSpec cannotStartAlert(const std::string& problem);
    /// The quit sequence; runs once, later calls do nothing.
    void applicationWillTerminate();
    /// The quit under way was asked for by the system (a stop signal, the end of the desktop
    /// session), not by the user: it asks nothing.
    void quitAskedBySystem()
    {
        m_quitBySystem = true;
    }

    /// Refreshes the installed hook program and command-line tool from the bundle and, when
    /// allowed (`force`, or automatic configuration on and the welcome window seen), connects
    /// every detected agent that is not fully connected. Gives the names of the agents that
    /// could not be connected. Reads and writes files on the calling thread; launch runs it on
    /// a worker.
    std::vector<std::string> connectDetectedAgents(bool force);
    /// Reinstalls the hook program, once per run, when a hook reports another build; the copy is
    /// made on a worker.
    void checkHookVersion(const CVInbound& message);
    /// Answers one control message (see `ControlHandler`).
    void handleControl(const CVInbound& message, std::function<void(const std::string&)> respond);

    EventStore& store()
    {
        return *m_store;
    }
    /// The agents' rate-limit usage, refreshed from launch on.
    UsageModel& usage()
    {
        return *m_usage;
    }
    /// The panel at the top of the screen, from launch on.
    NotchPanelController* notch() const
    {
        return m_notch.get();
    }
    /// Whether decisions may be taken in the panel now (not while the screen is locked or a
    /// privacy hold is on); every view offering a decision follows it.
    DecisionGate& decisions()
    {
        return *m_decisions;
    }
    /// Puts the panel's window above the lock screen while "lockScreenNotch" is on, and takes it
    /// out again when it is off. Called at launch and after the setting changes.
    void applyLockScreenSetting();
    /// Serves the read-only dashboard on "dashboardPort" when it is 1 to 65535, else stops it.
    /// Called at launch and after the setting changes.
    void applyDashboardSetting();

    /// The SSH reverse tunnels to remote hosts.
    SSHTunnelManager& tunnels()
    {
        return *m_tunnels;
    }
    /// The local read-only dashboard.
    DashboardServer& dashboard()
    {
        return *m_dashboard;
    }

    /// The socket server from launch on (also when it could not start).
    IPCServer* server() const
    {
        return m_server.get();
    }
    bool repairedHook() const
    {
        return m_repairedHook;
    }

    /// Opens the settings window, or brings it forward: the status menu's "Settings…", the
    /// panel's settings button and the command palette all go through here.
    void openSettings();

    /// The tray icon and its menu from launch on; null before.
    StatusItem* statusItem() const
    {
        return m_statusItem.get();
    }

private:
    /// Whether agents may be connected without asking: forced, or automatic configuration on and
    /// the welcome window seen. Reads the settings, so on the GUI thread.
    static bool mayConnectAgents(bool force);
    /// The file work of `connectDetectedAgents`, for any thread.
    static std::vector<std::string> installAndConnect(bool connect);
    void startServer();
    /// The socket thread's answer to a plain approve or deny the GUI thread would decide at once.
    IPCServer::ControlShortcut decisionShortcut();
    /// Tells the control desk whether the GUI thread would decide a plain approve or deny at once.
    void updateFastDecisions();
    /// What the main socket and the tunnels' sockets do with a notify message.
    IPCServer::NotifyHandler notifyHandler();
    // Creates the data folders and removes what interrupted writes left in them; says why the
    // folders could not be made.
    static std::optional<std::string> prepareFolders();
    void setupShortcuts();

    // --- Status item and setup guide (AppDelegateShell.cpp) ---
    void setupStatusItem();
    void observeBadge();
    void showWelcomeUntilSeen();

    // The file work of launch (`connectDetectedAgents`) and of a hook repair, on file threads.
    struct FileJobs
    {
        std::mutex lock;
        std::condition_variable done;
        int running = 0;
    };
    void runFileJob(std::function<void()> job);
    std::shared_ptr<FileJobs> m_fileJobs = std::make_shared<FileJobs>();
    std::unique_ptr<Scheduler> m_ownClock;
    Scheduler* m_clock = nullptr;
    std::unique_ptr<EventStore> m_store;
    /// What the socket thread knows of the store's waiting requests; shared with the server's
    /// thread, which may decide one of them.
    std::shared_ptr<ControlDesk> m_desk;
    QMetaObject::Connection m_undoFollow;
    /// Beside the store, which it hears from; gone before it.
    std::unique_ptr<CodexQuestions> m_codexQuestions;
    std::unique_ptr<UsageModel> m_usage;
    std::unique_ptr<PrivacyGuard> m_privacy;
    /// The desktop's do-not-disturb, owned by the privacy guard; null when a test gave its own.
    QPointer<DesktopDoNotDisturb> m_doNotDisturb;
    std::unique_ptr<AwayTracker> m_away;
    std::unique_ptr<ControlHandler> m_control;
    // The roads into agents' terminals: the shared jumper and terminal control from launch on.
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<KeystrokeTyper> m_typer;
    std::unique_ptr<DesktopTerminalJumper> m_jumper;
    std::unique_ptr<DesktopTerminalControl> m_terminal;
    std::unique_ptr<StoreBridge> m_bridge;
    std::unique_ptr<IPCServer> m_server;
    // After the bridge: the tunnels' sockets hand messages to it, so they close first.
    std::unique_ptr<SSHTunnelManager> m_tunnels;
    std::unique_ptr<DashboardServer> m_dashboard;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<FrontmostApp> m_frontmost;
    std::unique_ptr<GlobalInput> m_input;
    std::unique_ptr<DecisionGate> m_decisions;
    // What the panel has open; its controller and views hold it, so it goes after them.
    std::unique_ptr<PanelState> m_panelState;
    std::unique_ptr<NotchPanelController> m_notch;
    std::unique_ptr<ShortcutMonitor> m_shortcuts;
    std::unique_ptr<LockScreenSpace> m_lockSpace;
    std::optional<std::string> m_startupProblem;
    bool m_repairedHook = false;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_quitBySystem = false;
};

} // namespace corvelle
