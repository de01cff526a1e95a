#include "app/services/TerminalJumper.h"

#include "core/base/OwningThread.h"

namespace corvelle
{

namespace
{
TerminalJumper* g_shared = nullptr;
}

TerminalJumper::~TerminalJumper() = default;

bool TerminalJumper::jump(const JumpRequest& request)
{
    // Checked here rather than in each implementation, so no jumper can act on a remote
    // session's tty or multiplexer values, which would name a local terminal by accident.
    if (request.host)
        return false;
    startJump(request);
    return true;
}

TerminalJumper* TerminalJumper::shared()
{
    OwningThread::checkMainThread("TerminalJumper::shared");
    return g_shared;
}

void TerminalJumper::setShared(TerminalJumper* jumper)
{
    OwningThread::checkMainThread("TerminalJumper::setShared");
    g_shared = jumper;
}

} // namespace corvelle
