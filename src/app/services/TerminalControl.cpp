/*
 * Returns the application-wide terminal control: a test override when one is set, otherwise a
 * desktop control built from an X11 workspace, xdotool typer and jumper, created at first use.
 */
#include "app/services/TerminalControl.h"

#include "app/services/DesktopTerminalControl.h"
#include "app/services/DesktopTerminalJumper.h"
#include "core/base/OwningThread.h"
#include "platform/KeystrokeTyper.h"
#include "platform/Workspace.h"

namespace corvelle
{
namespace
{

TerminalControl* g_override = nullptr;

// The control used until the application sets its own (which also counts the replies).
struct DesktopParts
{
    X11Workspace workspace;
    XdotoolTyper typer;
    DesktopTerminalJumper jumper{workspace};
    DesktopTerminalControl control{workspace, typer, jumper};
};

} // namespace

TerminalControl& TerminalControl::shared()
{
    OwningThread::checkMainThread("TerminalControl::shared");
    if (g_override)
        return *g_override;
    // Members are built in declaration order, so workspace, typer and jumper exist before the
    // control that takes references to them.
    static DesktopParts parts;
    return parts.control;
}

void TerminalControl::setShared(TerminalControl* control)
{
    OwningThread::checkMainThread("TerminalControl::setShared");
    g_override = control;
}

} // namespace corvelle
