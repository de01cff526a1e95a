#include "app/services/DesktopTerminalJumper.h"

#include "app/services/AlertPresenter.h"
#include "app/services/FileThreads.h"
#include "app/services/GuiCommands.h"
#include "core/terminal/PaneRoad.h"
#include "core/terminal/ProcessRunner.h"
#include "platform/GuiThread.h"
#include "platform/Workspace.h"

#include <chrono>

namespace corvelle
{

DesktopTerminalJumper::DesktopTerminalJumper(Workspace& workspace)
    : m_workspace(workspace)
    , m_alive(std::make_shared<int>(0))
    , m_lookUps(std::make_shared<LookUps>())
{
}

DesktopTerminalJumper::~DesktopTerminalJumper()
{
    // A look-up still reading the workspace is waited for, not long: one stuck on the X server
    // at the very end is left, and its answer dropped.
    std::unique_lock guard(m_lookUps->lock);
    m_lookUps->ended.wait_for(guard, std::chrono::seconds(2), [this] { return m_lookUps->running == 0; });
}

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
    // A pane inside tmux sits on the server's terminal device, which no window serves; the
    // window to bring up is then the one of the tmux client that shows the pane's session.
    const auto listClients = paneFocused ? PaneRoad::listClientsCommand(request.meta) : std::nullopt;
    // The process table and every client window are read on a file thread, the tmux client run
    // there too; the window found is brought up back on the GUI thread.
    {
        const std::lock_guard guard(m_lookUps->lock);
        ++m_lookUps->running;
    }
    const bool queued = FileThreads::shared().run([this,
                                                   alive = std::weak_ptr<int>(m_alive),
                                                   lookUps = m_lookUps,
                                                   tty = request.tty,
                                                   listClients,
                                                   paneFocused,
                                                   done] {
        std::optional<Workspace::Window> window = tty ? m_workspace.terminalWindow(*tty) : std::nullopt;
        const bool throughClient = !window && listClients;
        if (throughClient) {
            ProcessRunner::Options options;
            options.captureOutput = true;
            options.timeoutSeconds = kCommandSeconds;
            const auto outcome = ProcessRunner::run(*listClients, options);
            if (const auto clientTty = outcome.succeeded() ? PaneRoad::latestClientTTY(outcome.output) : std::nullopt)
                window = m_workspace.terminalWindow(*clientTty);
        }
        GuiThread::post([this, alive, window, throughClient, paneFocused, done] {
            if (alive.expired())
                return;
            const bool activated = window && m_workspace.activate(*window);
            // Through the client the pane is in front inside its terminal either way.
            done(activated || paneFocused || throughClient);
        });
        const std::lock_guard guard(lookUps->lock);
        --lookUps->running;
        lookUps->ended.notify_all();
    });
    if (!queued) {
        {
            const std::lock_guard guard(m_lookUps->lock);
            --m_lookUps->running;
        }
        done(paneFocused);
    }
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
