/*
 * Keeps an ssh tunnel running for each enabled saved host and installs the remote client on new
 * hosts, never blocking on ssh. Each tunnel pairs a local IPC server, whose socket the ssh
 * arguments name, with an ssh QProcess; per-host state lives in m_state and is announced through
 * stateChanged. A tunnel that exits is relaunched after a backoff delay while its saved record
 * stays enabled, and stop sets m_stopped so nothing starts again. addServer runs ssh and scp steps
 * one after another through the event loop, each with a time limit, then saves the host and
 * launches its tunnel.
 */
#include "app/services/SSHTunnelManager.h"

#include "core/base/Log.h"
#include "core/base/Scheduler.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"
#include "core/remote/RemoteTunnel.h"
#include "core/remote/SSHRemote.h"
#include "core/terminal/ProcessRunner.h"
#include "platform/AppLayout.h"

#include <QPointer>
#include <QProcess>

#include <algorithm>

namespace corvelle
{
namespace
{

QStringList toQt(const std::vector<std::string>& arguments)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(arguments.size()));
    for (const auto& argument : arguments)
        list.push_back(QString::fromStdString(argument));
    return list;
}

// Reads the saved list from storage on every call, so the record saved last decides; the first
// entry for the host wins.
std::optional<SSHServer> savedRecord(const std::string& host)
{
    for (auto& server : SSHRemote::load()) {
        if (server.host == host)
            return server;
    }
    return std::nullopt;
}

} // namespace

/// One deployment in progress: its steps, the step being run and what was learned so far.
struct SSHTunnelManager::Deployment
{
    std::string host;
    std::vector<SSHRemote::Step> steps;
    // Index of the step to run; equal to steps.size() once all have succeeded.
    std::size_t next = 0;
    // Empty until a step's output yields a home directory.
    std::string remoteHome;
    // Receives none after the host is saved and its tunnel launched, or the failure text; the step
    // callback skips it once the manager is gone.
    AddCompletion done;
    // The running step's time limit, and whether it was reached.
    TaskHandle limit;
    bool timedOut = false;
};

SSHTunnelManager::SSHTunnelManager(Scheduler& clock, Handlers handlers, Options options, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_handlers(std::move(handlers))
    , m_options(std::move(options))
{
}

SSHTunnelManager::SSHTunnelManager(Scheduler& clock, Handlers handlers, QObject* parent)
    : SSHTunnelManager(clock, std::move(handlers), Options{}, parent)
{
}

SSHTunnelManager::~SSHTunnelManager()
{
    // The processes are children of this object and end with it; their exits must not reach a
    // manager that is going away.
    for (auto& [host, process] : m_processes) {
        // Disconnecting first keeps the kill's finished signal from reaching tunnelDied; each wait
        // lasts at most 2 s.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

TunnelState SSHTunnelManager::state(const std::string& host) const
{
    const auto found = m_state.find(host);
    return found == m_state.end() ? TunnelState::stopped() : found->second;
}

std::optional<std::string> SSHTunnelManager::localSocket(const std::string& host) const
{
    const auto found = m_servers.find(host);
    if (found == m_servers.end())
        return std::nullopt;
    return found->second->socketPath();
}

void SSHTunnelManager::setState(const std::string& host, TunnelState state)
{
    const auto found = m_state.find(host);
    if (found != m_state.end() && found->second == state)
        return;
    m_state[host] = std::move(state);
    emit stateChanged(QString::fromStdString(host));
}

bool SSHTunnelManager::ensureLocalServer(const std::string& host, std::string& error)
{
    // One server per host, kept across tunnel restarts, so a relaunch reuses the same socket path.
    if (m_servers.count(host))
        return true;
    IPCServer::Options options;
    options.remoteHost = host;
    // Socket numbers only grow: first host 1, second 2, a host removed and added again 3; a failed
    // start still uses up its number.
    const int number = ++m_lastSocketNumber;
    auto server = std::make_unique<IPCServer>(RemoteTunnel::localSocket(number).string(),
                                              m_handlers.onNotify,
                                              m_handlers.onRequest,
                                              m_handlers.onCancel,
                                              IPCServer::ControlHandler{},
                                              options);
    if (const auto started = server->start(); !started) {
        error = started.error().message();
        return false;
    }
    m_servers.emplace(host, std::move(server));
    return true;
}

void SSHTunnelManager::launchTunnel(const SSHServer& server)
{
    const std::string& host = server.host;
    // A second launch while one runs, or any launch after stop, does nothing.
    if (m_processes.count(host) || m_stopped)
        return;

    // Checked before anything runs: a host ssh could read as an option never reaches it.
    std::string error;
    // Built with an empty socket path only to check the record; a refusal shows stopped and
    // schedules no relaunch.
    auto arguments = SSHRemote::tunnelArguments(server, "");
    if (!arguments) {
        logLine("Corvelle: ssh tunnel launch failed for " + host + ": " + arguments.error().message);
        setState(host, TunnelState::stopped());
        return;
    }
    // Used when the local server will not start: shown retrying and tried again after the first
    // delay.
    auto fail = [&](const std::string& reason) {
        logLine("Corvelle: ssh tunnel launch failed for " + host + ": " + reason);
        setState(host, TunnelState::retrying(m_clock.now() + RemoteTunnel::kFirstDelaySeconds, reason));
        scheduleRelaunch(host, RemoteTunnel::kFirstDelaySeconds);
    };
    if (!ensureLocalServer(host, error)) {
        fail(error);
        return;
    }
    arguments = SSHRemote::tunnelArguments(server, *localSocket(host));

    auto* process = new QProcess(this);
    process->setProgram(QString::fromStdString(m_options.sshProgram.string()));
    process->setArguments(toQt(arguments.value()));
    process->setEnvironment(toQt(ProcessRunner::childEnvironment()));
    // The tunnel reads nothing; a terminal the application was started from keeps its input.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The server record is copied into the handler, so tunnelDied sees the record this process was
    // started with.
    connect(process, &QProcess::finished, this, [this, server, process] {
        tunnelDied(server, process);
        process->deleteLater();
    });
    // The start is reported later by the event loop: ssh is never waited for here.
    connect(process, &QProcess::errorOccurred, this, [this, host, process](QProcess::ProcessError failure) {
        if (failure != QProcess::FailedToStart)
            return;
        const auto running = m_processes.find(host);
        // A failure of a process that is no longer the host's tunnel is ignored.
        if (running == m_processes.end() || running->second != process)
            return;
        m_processes.erase(running);
        const std::string reason = process->errorString().toStdString();
        process->deleteLater();
        logLine("Corvelle: ssh tunnel launch failed for " + host + ": " + reason);
        if (m_stopped)
            return;
        setState(host, TunnelState::retrying(m_clock.now() + RemoteTunnel::kFirstDelaySeconds, reason));
        scheduleRelaunch(host, RemoteTunnel::kFirstDelaySeconds);
    });
    process->start();

    // Shown connecting now; it becomes up only if the same process is still running
    // kUpCheckSeconds later, with the start time recorded here.
    m_processes[host] = process;
    const double startedAt = m_clock.now();
    m_startedAt[host] = startedAt;
    setState(host, TunnelState::connecting());
    QPointer<QProcess> launched(process);
    m_upChecks.after(RemoteTunnel::kUpCheckSeconds, [this, launched, host] {
        // The QPointer is null once the process object is deleted, for example after it exited and
        // deleteLater ran.
        if (!launched)
            return;
        const auto running = m_processes.find(host);
        if (running == m_processes.end() || running->second != launched || launched->state() != QProcess::Running)
            return;
        const auto started = m_startedAt.find(host);
        setState(host, TunnelState::up(started == m_startedAt.end() ? m_clock.now() : started->second));
    });
}

void SSHTunnelManager::tunnelDied(const SSHServer& server, QProcess* process)
{
    const std::string& host = server.host;
    const auto running = m_processes.find(host);
    // A host missing from m_processes, because stop or removeServer let its process go, still gets
    // its state settled below.
    if (running != m_processes.end()) {
        // A process that was let go (the host was removed and added again) is no longer this
        // host's tunnel: its end changes nothing.
        if (running->second != process)
            return;
        m_processes.erase(running);
    }
    const auto started = m_startedAt.find(host);
    const double uptime = started == m_startedAt.end() ? 0 : m_clock.now() - started->second;

    if (!m_stopped) {
        const auto record = savedRecord(host);
        // Only a host still saved and enabled is retried; a removed or disabled one, or any host
        // after stop, ends stopped.
        if (record && record->enabled) {
            const auto backoff = m_backoff.find(host);
            // relaunchAfter turns the previous backoff, absent on a first death, and the uptime
            // into the delay, the next backoff and whether the link dropped.
            const auto plan = RemoteTunnel::relaunchAfter(
                backoff == m_backoff.end() ? std::nullopt : std::optional<double>(backoff->second), uptime);
            m_backoff[host] = plan.nextBackoff;
            const auto reason = plan.linkDropped ? RemoteTunnel::kLinkDropped : RemoteTunnel::kCouldNotConnect;
            setState(host, TunnelState::retrying(m_clock.now() + plan.delay, std::string(reason)));
            scheduleRelaunch(host, plan.delay);
            return;
        }
    }
    setState(host, TunnelState::stopped());
}

void SSHTunnelManager::scheduleRelaunch(const std::string& host, double delay)
{
    // One pending relaunch per host: a new one replaces the stored handle of any earlier one.
    m_relaunches[host] = m_clock.after(delay, [this, host] { relaunch(host); });
}

void SSHTunnelManager::relaunch(const std::string& host)
{
    m_relaunches.erase(host);
    if (m_stopped)
        return;
    // The list may have changed while the delay ran: a host removed or disabled meanwhile is
    // not started again, and a host saved again is started with its new record.
    const auto record = savedRecord(host);
    if (!record || !record->enabled) {
        setState(host, TunnelState::stopped());
        return;
    }
    launchTunnel(*record);
}

void SSHTunnelManager::stop()
{
    // Set first, so exits of the terminated processes and any relaunch still due find the manager
    // stopped and start nothing.
    m_stopped = true;
    m_relaunches.clear();
    for (auto& [host, process] : m_processes)
        process->terminate();
    // Forgetting the processes sends their later exits down tunnelDied's unknown-host path, which
    // ends in stopped.
    m_processes.clear();
    // States are changed in place, with one signal for each host that was not already stopped.
    for (auto& [host, state] : m_state) {
        if (!(state == TunnelState::stopped())) {
            state = TunnelState::stopped();
            emit stateChanged(QString::fromStdString(host));
        }
    }
    for (auto& [host, server] : m_servers)
        server->stop();
    m_servers.clear();
}

void SSHTunnelManager::removeServer(const std::string& host)
{
    auto servers = SSHRemote::load();
    servers.erase(std::remove_if(servers.begin(), servers.end(), [&](const SSHServer& s) { return s.host == host; }),
                  servers.end());
    // A failed save is only logged; the tunnel is torn down either way.
    if (auto saved = SSHRemote::save(servers); !saved)
        logLine("Corvelle: could not save the ssh hosts: " + saved.error().message);

    m_relaunches.erase(host);
    const auto running = m_processes.find(host);
    if (running != m_processes.end()) {
        // Its exit finds the host unsaved and shows it stopped.
        running->second->terminate();
        m_processes.erase(running);
    } else if (m_state.count(host)) {
        setState(host, TunnelState::stopped());
    }
    if (const auto server = m_servers.find(host); server != m_servers.end()) {
        server->second->stop();
        m_servers.erase(server);
    }
}

std::optional<std::filesystem::path> SSHTunnelManager::clientScript() const
{
    // An explicit option wins over the bundled script in the resources folder; either must be a
    // regular file, and the error_code form turns a filesystem failure into none rather than an
    // exception.
    std::optional<std::filesystem::path> script = m_options.clientScript;
    if (!script) {
        const auto resources = AppLayout::resources();
        if (!resources)
            return std::nullopt;
        script = *resources / "corvelle-remote-hook.py";
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(*script, error))
        return std::nullopt;
    return script;
}

void SSHTunnelManager::addServer(const std::string& host, AddCompletion done)
{
    // Failures found before anything runs reach done at once, before this call returns.
    const auto script = clientScript();
    if (!script) {
        done(std::string(RemoteTunnel::kClientMissing));
        return;
    }
    auto steps = SSHRemote::deploySteps(host, *script);
    if (!steps) {
        done(steps.error().message);
        return;
    }
    // Shared so that each step's callbacks and time limit keep the deployment alive between steps.
    auto deployment = std::make_shared<Deployment>();
    deployment->host = host;
    deployment->steps = std::move(steps.value());
    deployment->done = std::move(done);
    runStep(std::move(deployment));
}

void SSHTunnelManager::runStep(std::shared_ptr<Deployment> deployment)
{
    if (deployment->next == deployment->steps.size()) {
        // The remote home must have been learned and pass isSafeRemoteHome before anything is
        // saved.
        if (deployment->remoteHome.empty() || !SSHServer::isSafeRemoteHome(deployment->remoteHome)) {
            deployment->done(std::string(RemoteTunnel::kNoRemoteHome));
            return;
        }
        // The new record replaces any saved one for the same host and is saved enabled; its tunnel
        // is launched before done is called.
        const SSHServer record{deployment->host, deployment->remoteHome, true};
        auto servers = SSHRemote::load();
        servers.erase(
            std::remove_if(servers.begin(), servers.end(), [&](const SSHServer& s) { return s.host == record.host; }),
            servers.end());
        servers.push_back(record);
        if (auto saved = SSHRemote::save(servers); !saved)
            logLine("Corvelle: could not save the ssh hosts: " + saved.error().message);
        launchTunnel(record);
        deployment->done(std::nullopt);
        return;
    }
    const auto& step = deployment->steps[deployment->next];
    // Steps naming /usr/bin/scp run the scpProgram option, all others sshProgram.
    const std::filesystem::path executable =
        step.program == "/usr/bin/scp" ? m_options.scpProgram : m_options.sshProgram;
    QPointer<SSHTunnelManager> self(this);
    deployment->timedOut = false;
    const QPointer<QProcess> process = run(executable, step.arguments, this, [self, deployment](RunResult result) {
        // Cancelled first, so the limit cannot fire later against this step.
        deployment->limit.cancel();
        if (!self)
            return;
        const auto& step = deployment->steps[deployment->next];
        // A kill from the time limit also arrives here as a failed exit; the flag makes the reason
        // the time limit rather than the step's output.
        if (deployment->timedOut) {
            deployment->done(RemoteTunnel::stepFailure(step.program, stepTimeLimitText()));
            return;
        }
        if (result.status != 0) {
            deployment->done(RemoteTunnel::stepFailure(step.program, result.output));
            return;
        }
        // Until a home is found, every output containing a "/" is searched.
        if (deployment->remoteHome.empty() && result.output.find('/') != std::string::npos)
            deployment->remoteHome = RemoteTunnel::remoteHomeIn(result.output).value_or("");
        ++deployment->next;
        self->runStep(deployment);
    });
    // A step that never ends (a host that accepts the connection and then says nothing, a
    // remote command stuck on a file) would hold "Add host" for ever: it is ended, and the
    // deployment fails with a plain reason.
    if (process) {
        // process is a QPointer: if the step has already ended and its object is gone, the limit
        // does nothing.
        deployment->limit = m_clock.after(kDeployStepSeconds, [process, deployment] {
            if (!process)
                return;
            deployment->timedOut = true;
            process->kill();
        });
    }
}

std::string SSHTunnelManager::stepTimeLimitText()
{
    // The cast drops any fraction: a limit of 45.5 s reads "no answer within 45 s; stopped".
    return "no answer within " + std::to_string(static_cast<int>(kDeployStepSeconds)) + " s; stopped";
}

QProcess* SSHTunnelManager::run(const std::filesystem::path& executable,
                                const std::vector<std::string>& arguments,
                                QObject* context,
                                std::function<void(RunResult)> done)
{
    auto* process = new QProcess(context);
    process->setProgram(QString::fromStdString(executable.string()));
    process->setArguments(toQt(arguments));
    process->setEnvironment(toQt(ProcessRunner::childEnvironment()));
    // Standard error is merged into the output, so a step's failure text includes ssh's own
    // messages.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Batch mode forbids prompts; nothing of ours is meant for the step's input.
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, done](int exitCode, QProcess::ExitStatus status) {
        const QByteArray bytes = process->readAll();
        const std::string output = bytes.toStdString();
        RunResult result;
        // A crash or kill counts as status 1; a normal exit gives its exit code, so 0 means
        // success.
        result.status = status == QProcess::NormalExit ? exitCode : 1;
        // Output that is not valid UTF-8 is dropped and reaches the failure text as empty.
        result.output = isValidUtf8(output) ? output : std::string();
        process->deleteLater();
        done(std::move(result));
    });
    // A step that cannot start is reported when the event loop learns of it, never waited for.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError failure) {
        if (failure != QProcess::FailedToStart)
            return;
        RunResult result{1, process->errorString().toStdString()};
        // Disconnecting all signals keeps a later finished from calling done a second time.
        process->disconnect();
        process->deleteLater();
        done(std::move(result));
    });
    process->start();
    return process;
}

} // namespace corvelle
