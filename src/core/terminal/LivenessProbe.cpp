#include "core/terminal/LivenessProbe.h"

#include "core/terminal/ProcessTable.h"

namespace corvelle::LivenessProbe
{

LivenessJudge::Observation observe(const LivenessJudge::Plan& plan, const ProcessTable& table)
{
    LivenessJudge::Observation observation;
    if (plan.terminals.empty() && plan.codexFolders.empty())
        return observation;

    for (const auto& process : table.processes()) {
        // Processes without a terminal are background programs: they keep no session alive.
        if (!process.tty)
            continue;
        if (plan.terminals.count(*process.tty)) {
            // A process whose arguments cannot be read (it just ended) still shows its executable.
            observation.commandsByTerminal[*process.tty].push_back(
                table.commandLine(process.pid).value_or(process.path));
        }
        if (!plan.codexFolders.empty() && process.path.ends_with("/codex")) {
            if (auto folder = table.workingFolder(process.pid))
                ++observation.codexProcessesByFolder[*folder];
        }
    }
    return observation;
}

} // namespace corvelle::LivenessProbe
