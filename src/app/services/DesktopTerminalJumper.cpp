#include "app/services/DesktopTerminalJumper.h"

#include "app/services/AlertPresenter.h"
#include "app/services/FileThreads.h"
#include "app/services/GuiCommands.h"
#include "core/terminal/PaneRoad.h"
#include "core/terminal/ProcessRunner.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>

namespace corvelle
{

DesktopTerminalJumper::DesktopTerminalJumper(Workspace& workspace)
    : m_workspace(workspace)
    , m_alive(std::make_shared<int>(0))
{
}

DesktopTerminalJumper::~DesktopTerminalJumper() = default;

void DesktopTerminalJumper::focus(const JumpRequest& request, Completion done)
{
    // A remote session's values describe another machine.
    if (request.host) {
        done(false);
        return;
    }
    const auto kind = PaneRoad::kind(request.meta);
    if (kind == PaneRoad::Kind::refused) {
        done(false);
        return;
    }
    auto commands = PaneRoad::focusCommands(request.meta);
    if (commands.empty()) {
        focusWindow(request, false, done);
        return;
    }
    const std::weak_ptr<int> alive = m_alive;
    runCommandsOnGui(std::move(commands), kCommandSeconds, alive, [this, alive, request, done](bool selected) {
        if (!selected) {
            done(false);
            return;
        }
        const auto switchClient = PaneRoad::switchClientCommand(request.meta);
        if (!switchClient) {
            focusWindow(request, true, done);
            return;
        }
        // The attached client may show another session; with no client attached there is
        // nothing to switch, and the pane is still the selected one.
        runCommandsOnGui(
            {*switchClient}, kCommandSeconds, alive, [this, request, done](bool) { focusWindow(request, true, done); });
    });
}

void DesktopTerminalJumper::focusWindow(const JumpRequest& request, bool paneFocused, const Completion& done)
{
    const auto window = request.tty ? m_workspace.terminalWindow(*request.tty) : std::nullopt;
    if (window) {
        done(m_workspace.activate(*window) || paneFocused);
        return;
    }
    // A pane inside tmux sits on the server's terminal device, which no window serves; the
    // window to bring up is the one of the tmux client that shows the pane's session.
    const auto listClients = PaneRoad::listClientsCommand(request.meta);
    if (!paneFocused || !listClients) {
        done(paneFocused);
        return;
    }
    // Run to its end off the GUI thread; the client's window is looked up back on it.
    QPointer<QCoreApplication> application(QCoreApplication::instance());
    const bool queued = FileThreads::shared().run(
        [this, application, alive = std::weak_ptr<int>(m_alive), command = *listClients, done] {
            ProcessRunner::Options options;
            options.captureOutput = true;
            options.timeoutSeconds = kCommandSeconds;
            const auto outcome = ProcessRunner::run(command, options);
            std::optional<std::string> tty;
            if (outcome.succeeded())
                tty = PaneRoad::latestClientTTY(outcome.output);
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application,
                [this, alive, tty, done] {
                    if (alive.expired())
                        return;
                    const auto client = tty ? m_workspace.terminalWindow(*tty) : std::nullopt;
                    if (client)
                        m_workspace.activate(*client);
                    // The pane is in front inside its terminal either way.
                    done(true);
                },
                Qt::QueuedConnection);
        });
    if (!queued)
        done(true);
}

void DesktopTerminalJumper::startJump(const JumpRequest& request)
{
    focus(request, [](bool focused) {
        if (focused)
            return;
        AlertSpec alert;
        alert.message = QStringLiteral("Couldn\u2019t reach the terminal");
        alert.informativeText = QStringLiteral(
            "Check that this session\u2019s terminal is open and that Corvelle has Automation permission.");
        AlertPresenter::shared().present(alert);
    });
}

} // namespace corvelle
