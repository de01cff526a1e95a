#include "app/launch/AppDelegate.h"

#include "app/launch/ControlHandler.h"
#include "app/launch/PanelWarmup.h"
#include "app/launch/ShortcutMonitor.h"
#include "app/launch/SingleInstance.h"
#include "app/panel/DecisionGate.h"
#include "app/panel/LockScreenSpace.h"
#include "app/panel/NotchPanelController.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/AlertPresenter.h"
#include "app/services/AwayTracker.h"
#include "app/services/CodexQuestions.h"
#include "app/services/ControlDesk.h"
#include "app/services/DashboardServer.h"
#include "app/services/DesktopTerminalControl.h"
#include "app/services/DesktopTerminalJumper.h"
#include "app/services/FileThreads.h"
#include "app/services/GuiIntake.h"
#include "app/services/PrivacyGuard.h"
#include "app/services/QtScheduler.h"
#include "app/services/StoreBridge.h"
#include "app/services/UnsavedAtQuit.h"
#include "app/services/UsageModel.h"
#include "app/settings/SettingsRoot.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/StatusItem.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "core/base/LeftoverTemporaries.h"
#include "core/base/Log.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/CVProtocol.h"
#include "core/protocol/IPCServer.h"
#include "core/remote/SSHRemote.h"
#include "platform/AppLayout.h"
#include "platform/DBusPresenceEvents.h"
#include "platform/DesktopDoNotDisturb.h"
#include "platform/FocusProbe.h"
#include "platform/FrontmostApp.h"
#include "platform/KeystrokeTyper.h"
#include "platform/LoginItem.h"
#include "platform/ScreenShareProbe.h"
#include "platform/Workspace.h"
#include "platform/X11FrontmostApp.h"
#include "platform/X11GlobalInput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace corvelle
{
namespace
{

AppDelegate* g_shared = nullptr;

// Socket callbacks arrive on the server's I/O thread; their work runs on the GUI thread, in the
// order the messages arrived (the store bridge hands its work over the same way), in slices.
template <typename Function> void onGuiThread(Function function)
{
    GuiIntake::post(std::move(function));
}

// The user's files, with every decision journaled before its answer leaves.
EventStore::Options realStoreOptions()
{
    auto options = EventStore::Options::standard();
    options.decisionJournal = true;
    return options;
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Services{})
{
}

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent)
{
    // Folders first: the store below reads and watches them (the policies, the safe list, whose
    // defaults are written on the first run) from the moment it is made.
    m_startupProblem = prepareFolders();
    if (services.clock) {
        m_clock = services.clock;
    } else {
        m_ownClock = std::make_unique<QtScheduler>();
        m_clock = m_ownClock.get();
    }
    m_store = std::make_unique<EventStore>(*m_clock, services.storeOptions.value_or(realStoreOptions()));
    m_codexQuestions = std::make_unique<CodexQuestions>(*m_store);
    m_usage = std::make_unique<UsageModel>(*m_clock);
    if (!services.sharing)
        services.sharing = std::make_unique<SystemScreenShareProbe>();
    if (!services.focus) {
        auto desktop = std::make_unique<DesktopDoNotDisturb>();
        m_doNotDisturb = desktop.get();
        services.focus = std::move(desktop);
    }
    m_privacy = std::make_unique<PrivacyGuard>(*m_clock, std::move(services.sharing), std::move(services.focus));
    if (!services.presence)
        services.presence = std::make_unique<DBusPresenceEvents>();
    m_away = std::make_unique<AwayTracker>(*m_clock, std::move(services.presence));
    m_frontmost = services.frontmost ? std::move(services.frontmost) : std::make_unique<X11FrontmostApp>();
    m_decisions = std::make_unique<DecisionGate>(*m_store);
    // The socket thread decides a plain approve or deny itself whenever this thread would decide
    // it at once and for good: decisions allowed, no undo window.
    m_desk = std::make_shared<ControlDesk>();
    m_store->setDesk(m_desk);
    connect(m_decisions.get(), &DecisionGate::changed, this, [this] { updateFastDecisions(); });
    m_undoFollow = CVSettings::undoSeconds.follow(this, [this] { updateFastDecisions(); });
    updateFastDecisions();
    // Control messages reach this thread only after the launch has built the panel; a delegate
    // that was never launched has nothing to open.
    m_control = std::make_unique<ControlHandler>(*m_store, *m_clock, [this](double seconds) {
        if (m_notch)
            m_notch->open(seconds);
    });
    // The client decides only while the panel's own controls may: not during a privacy hold or
    // while the screen is locked.
    m_control->setDecisionsAllowed([gate = m_decisions.get()] { return gate->decisionsAllowed(); });
    m_bridge = std::make_unique<StoreBridge>(m_store.get(), *m_clock);
    // Remote sessions reach the store the way local ones do; their sockets refuse control.
    SSHTunnelManager::Handlers remote;
    remote.onNotify = notifyHandler();
    remote.onRequest = m_bridge->requestHandler();
    remote.onCancel = m_bridge->cancelHandler();
    m_tunnels = std::make_unique<SSHTunnelManager>(
        *m_clock, std::move(remote), services.tunnelOptions.value_or(SSHTunnelManager::Options{}));
    m_dashboard = std::make_unique<DashboardServer>(*m_clock);
    m_workspace = std::make_unique<X11Workspace>();
    m_typer = std::make_unique<XdotoolTyper>();
    m_jumper = std::make_unique<DesktopTerminalJumper>(*m_workspace);
    m_terminal = std::make_unique<DesktopTerminalControl>(*m_workspace, *m_typer, *m_jumper);
    m_terminal->onReplyDelivered = [store = m_store.get()] { store->countStatistic("replies"); };
}

AppDelegate::~AppDelegate()
{
    // The gate it reads goes with the members, before this object stops hearing of settings.
    QObject::disconnect(m_undoFollow);
    // A connection plan stopped between its files would leave an agent half connected: quitting
    // waits for the file work of launch and of a hook repair, bounded for a hung disk.
    std::unique_lock lock(m_fileJobs->lock);
    m_fileJobs->done.wait_for(lock, FileThreads::kQuitWait, [this] { return m_fileJobs->running == 0; });
    if (g_shared == this)
        g_shared = nullptr;
    if (&TerminalControl::shared() == m_terminal.get())
        TerminalControl::setShared(nullptr);
    if (TerminalJumper::shared() == m_jumper.get())
        TerminalJumper::setShared(nullptr);
}

AppDelegate* AppDelegate::shared()
{
    return g_shared;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    g_shared = this;

    // Before the socket opens: control requests and the panel reach terminals through these.
    TerminalJumper::setShared(m_jumper.get());
    TerminalControl::setShared(m_terminal.get());

    // The socket opens before anything slow is built, so no hook finds the application deaf
    // while it starts. What arrives meanwhile is handed to this thread and so waits until the
    // launch below has built the panel; requests wait in the store as they always do.
    startServer();
    // Nothing would reach the panel: the program ends with the reason instead (see main).
    if (m_startupProblem)
        return;

    AgentHookInstaller::setPluginSourceDir(AppLayout::resources());
    // Reading, comparing and rewriting the installed programs and the agents' configurations is
    // file work (seconds on a slow disk), so it runs on a worker; one job, so an agent is only
    // pointed at the hook program once it is in place.
    runFileJob([connect = mayConnectAgents(false)] { (void)installAndConnect(connect); });
    // A login entry written by another copy of the application (the build folder, before an
    // install) starts this one from now on.
    runFileJob([executable = QCoreApplication::applicationFilePath()] {
        if (const auto followed = LoginItem(executable).followExecutable(); !followed)
            logLine("Corvelle: the login item could not be pointed at this copy: " + followed.error().message);
    });

    m_usage->start();

    setupStatusItem();
    m_input = std::make_unique<X11GlobalInput>();
    NotchPanelController::Options panel;
    panel.input = m_input.get();
    panel.decisions = m_decisions.get();
    // From the panel (its gear, its palette) the settings window comes in front: the panel, which
    // stays above other windows, folds away whatever waits, and the keyboard goes to the settings
    // window.
    panel.openSettings = [this] {
        if (m_shortcuts)
            m_shortcuts->letKeyboardGo();
        openSettings();
        if (m_notch)
            m_notch->giveWayTo(SettingsWindow::window());
    };
    panel.codexQuestions = m_codexQuestions.get();
    m_panelState = std::make_unique<PanelState>();
    m_notch = std::make_unique<NotchPanelController>(
        *m_store, *m_panelState, m_usage.get(), *m_clock, *m_frontmost, std::move(panel));
    m_notch->show();
    setupShortcuts();

    for (const auto& remote : SSHRemote::load()) {
        if (remote.enabled)
            m_tunnels->launchTunnel(remote);
    }

    observeBadge();

    m_privacy->onChange = [self = QPointer<AppDelegate>(this)](bool holding) {
        if (self)
            self->m_store->setPrivacyHold(holding, self->m_privacy->heldForDoNotDisturb());
    };
    m_privacy->start();

    m_dashboard->setStateProvider([self = QPointer<AppDelegate>(this)](std::function<void(std::string)> respond) {
        if (!self) {
            respond("{}");
            return;
        }
        self->handleControl(CVInbound::make(CVMessageType::control, "web", "list"), std::move(respond));
    });
    applyDashboardSetting();
    applyLockScreenSetting();

    m_away->onLockChange = [self = QPointer<AppDelegate>(this)](bool locked) {
        if (self)
            self->m_decisions->setScreenLocked(locked);
    };
    m_away->onReturn = [self = QPointer<AppDelegate>(this)](double awaySince) {
        if (self)
            self->m_store->showDigest(awaySince);
    };
    m_away->start();

    showWelcomeUntilSeen();

    // What the panel's first expanded showing and first card would load while the user waits is
    // loaded now, once, in turns of the event loop after everything above. Without a screen
    // nothing is ever shown.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QWidget* panelWindow = m_notch->notch().window();
        PanelWarmup::start(this, panelWindow ? panelWindow->devicePixelRatioF() : qApp->devicePixelRatio());
    }
}

std::optional<std::string> AppDelegate::prepareFolders()
{
    std::optional<std::string> problem;
    // The error names the folder it could not make.
    if (auto ensured = CVPaths::ensure(); !ensured) {
        problem = "its folders could not be made: " + ensured.error().message;
    }
    // Temporary files of writes that a crash or a power cut interrupted, before anything writes.
    for (const auto& folder : {CVPaths::home(), CVPaths::bin(), CVPaths::run(), CVPaths::cache(), CVPaths::data()})
        removeLeftoverTemporaries(folder);
    return problem;
}

AlertSpec AppDelegate::cannotStartAlert(const std::string& problem)
{
    QString reason = QString::fromStdString(problem);
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return AlertSpec{QStringLiteral("Corvelle cannot start"),
                     reason
                         + QStringLiteral(".\n\nUntil it runs, every agent asks for permission in its own terminal."),
                     {QStringLiteral("Quit")}};
}

void AppDelegate::setupShortcuts()
{
    ShortcutMonitor::Options keys;
    NotchPanelController* notch = m_notch.get();
    // Escape is an everyday key in terminals and editors: a panel that is not open stays as it
    // is rather than being shown compact (or flashed up while hidden) at every press.
    keys.collapse = [notch] { notch->fold(); };
    keys.panelWindow = [notch] { return notch->notch().window(); };
    keys.showsCard = [notch](const std::string& id) {
        return notch->expanded() == true && notch->notch().frontRequestID() == id;
    };
    keys.decide = [notch](const std::string& id, CVDecision decision) {
        return notch->notch().frontRequestID() == id && notch->notch().deliverDecision(decision);
    };
    keys.decisionsAllowed = [gate = m_decisions.get()] { return gate->decisionsAllowed(); };
    keys.input = m_input.get();
    m_shortcuts = std::make_unique<ShortcutMonitor>(*m_store, std::move(keys));
    // The panel holds the keyboard from the user's click into it until it collapses (the keyboard
    // goes back to the window that had it) or the user clicks elsewhere (it stays there).
    QObject::connect(
        m_shortcuts.get(), &ShortcutMonitor::keyboardHeldChanged, notch, &NotchPanelController::setKeyboardHeld);
    QObject::connect(notch, &NotchPanelController::collapsed, m_shortcuts.get(), &ShortcutMonitor::giveKeyboardBack);
    QObject::connect(notch, &NotchPanelController::clickedOutside, m_shortcuts.get(), &ShortcutMonitor::letKeyboardGo);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_store->flushForShutdown();
    m_codexQuestions->stop(EventStore::kShutdownWait);
    // The flush handed every waiting hook its answer; give the connections a moment to write
    // them before the process goes.
    if (m_server)
        m_server->waitForReplies(std::chrono::seconds(1));
    // Records the last writes could not save are not dropped without a word: asked on a desktop,
    // told on standard error without one. An application that could not start was told of its
    // folders already and decided nothing: there is nothing to ask about, and no folder to retry.
    // A quit the system asks for (a stop signal, the session's end) is not kept waiting on a
    // question nobody may be there to answer: what could not be saved is told and the
    // application ends.
    EventStore* store = m_store.get();
    if (!startupProblem())
        (void)UnsavedAtQuit::settle({[store] { return store->saveProblem(); },
                                     [store] { store->retrySavesNow(); },
                                     [store] { return store->journalKeepsUnsaved(); }},
                                    AlertPresenter::shared(),
                                    !m_quitBySystem && QGuiApplication::platformName() != QLatin1String("offscreen"));
    m_dashboard->stop();
    m_tunnels->stop();
}

void AppDelegate::applyDashboardSetting()
{
    const qint64 port = CVSettings::dashboardPort();
    if (port >= 1 && port <= 65535)
        m_dashboard->start(static_cast<std::uint16_t>(port));
    else
        m_dashboard->stop();
}

void AppDelegate::applyLockScreenSetting()
{
    if (!CVSettings::lockScreenNotch()) {
        if (m_lockSpace)
            m_lockSpace->detach();
        m_lockSpace.reset();
        return;
    }
    if (!m_lockSpace)
        m_lockSpace = std::make_unique<LockScreenSpace>();
    if (m_notch)
        if (QWidget* window = m_notch->notch().window())
            m_lockSpace->attach(*window);
}

IPCServer::NotifyHandler AppDelegate::notifyHandler()
{
    return [self = QPointer<AppDelegate>(this)](CVInbound message) {
        onGuiThread([self, message = std::move(message)] {
            if (!self)
                return;
            self->checkHookVersion(message);
            self->m_store->updateSession(message);
        });
    };
}

void AppDelegate::startServer()
{
    const QPointer<AppDelegate> self(this);
    auto onNotify = notifyHandler();
    auto onControl = [self](const CVInbound& message, IPCServer::RespondFunction respond) {
        onGuiThread([self, message, respond] {
            if (!self) {
                respond(ControlHandler::kShuttingDownReply);
                return;
            }
            // Its client has stopped waiting (this thread was busy, the line sat in a queue):
            // the client reports that nothing answered, so nothing may be done.
            if (replyTimePassed(message)) {
                respond(IPCServer::kControlTimeoutReply);
                return;
            }
            self->handleControl(message, respond);
        });
    };
    // What one turn of the socket's loop hands over wakes the GUI thread once.
    IPCServer::Options options;
    options.turnBegins = GuiIntake::holdWakes;
    options.turnEnds = GuiIntake::releaseWakes;
    options.controlShortcut = decisionShortcut();
    m_server = std::make_unique<IPCServer>(CVPaths::socket().string(),
                                           std::move(onNotify),
                                           m_bridge->requestHandler(),
                                           m_bridge->cancelHandler(),
                                           std::move(onControl),
                                           std::move(options));
    if (const auto started = m_server->start(); !started) {
        logLine("Corvelle: IPC server failed to start: " + started.error().message());
        m_startupProblem =
            "its socket " + CVPaths::socket().string() + " could not be opened: " + started.error().message();
    }
}

IPCServer::ControlShortcut AppDelegate::decisionShortcut()
{
    return [desk = m_desk,
            store = QPointer<EventStore>(m_store.get())](const CVInbound& message) -> std::optional<std::string> {
        const bool approve = message.event == "approve";
        if (!approve && message.event != "deny")
            return std::nullopt;
        // Only once the GUI thread has run everything handed to it before (a request's arrival,
        // an event that ends it, an undo): the desk then shows what it would decide on.
        if (!GuiIntake::caughtUp())
            return std::nullopt;
        const CVDecision decision = approve ? CVDecision::allow : CVDecision::deny;
        const auto decided = desk->decide(message.sessionId, decision);
        if (!decided)
            return std::nullopt;
        // The store records it in order with everything else the socket hands over.
        onGuiThread([store, decided = *decided] {
            if (store)
                store->recordDecided(decided);
        });
        return std::string(ControlHandler::kOkReply);
    };
}

void AppDelegate::updateFastDecisions()
{
    m_desk->setFastDecisions(m_decisions->decisionsAllowed() && CVSettings::undoSeconds() < 1);
}

void AppDelegate::handleControl(const CVInbound& message, std::function<void(const std::string&)> respond)
{
    m_control->handleControl(message, std::move(respond));
}

bool AppDelegate::mayConnectAgents(bool force)
{
    return force || (CVSettings::autoConfigureAgents() && CVSettings::welcomeSeen());
}

std::vector<std::string> AppDelegate::connectDetectedAgents(bool force)
{
    return installAndConnect(mayConnectAgents(force));
}

std::vector<std::string> AppDelegate::installAndConnect(bool connect)
{
    // What a kill left beside the agents' files in an earlier run, before anything writes there.
    AgentHookInstaller::removeLeftoverTemporaries();
    const auto hookSource = AppLayout::hookProgram();
    if (hookSource)
        AgentHookInstaller::refreshHookBinary(*hookSource);

    // Replaced whole at every launch, so a client starting meanwhile runs the old tool or the new.
    std::error_code missing;
    if (const auto tool = AppLayout::commandLineTool(); tool && std::filesystem::exists(*tool, missing))
        (void)AgentHookInstaller::installHookBinary(*tool, CVPaths::bin() / "corvelle");

    std::vector<std::string> failed;
    if (!connect)
        return failed;
    for (const auto& agent : Agents::detected()) {
        const AgentHookInstaller installer(agent);
        if (installer.health().state == HookConnectionHealth::State::configured)
            continue;
        auto plan = installer.connectionPlan(true, hookSource);
        std::optional<Error> error;
        if (!plan) {
            error = plan.error();
        } else if (auto applied = plan.value().apply(); !applied) {
            error = applied.error();
        }
        if (error) {
            logLine("Corvelle: could not connect " + agent.name + ": " + error->message);
            failed.push_back(agent.name);
        }
    }
    return failed;
}

void AppDelegate::checkHookVersion(const CVInbound& message)
{
    if (m_repairedHook || !message.hookVersion || *message.hookVersion == CVProtocol::build)
        return;
    m_repairedHook = true;
    logLine("Corvelle: hook " + *message.hookVersion + " != app " + std::string(CVProtocol::build)
            + " \u2014 repairing");
    // A copy of the whole program: on a worker, like every file write.
    if (const auto source = AppLayout::hookProgram())
        runFileJob([source = *source] { (void)AgentHookInstaller::installHookBinary(source); });
}

void AppDelegate::runFileJob(std::function<void()> job)
{
    {
        std::lock_guard lock(m_fileJobs->lock);
        ++m_fileJobs->running;
    }
    // Counted down when the task goes, run or not: a task the file threads drop at quit never
    // runs, and quitting must not wait its whole bound for it.
    auto finished = std::shared_ptr<void>(nullptr, [jobs = m_fileJobs](void*) {
        std::lock_guard lock(jobs->lock);
        --jobs->running;
        jobs->done.notify_all();
    });
    (void)FileThreads::shared().run([job = std::move(job), finished]() mutable {
        job();
        finished.reset();
    });
}

} // namespace corvelle
