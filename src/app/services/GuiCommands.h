#pragma once

#include "core/terminal/TerminalCommand.h"
#include "platform/GuiThread.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace corvelle
{

/// Runs terminal helper commands off the GUI thread (`TerminalCommand::run`) and answers on the
/// GUI thread, unless the owner that `alive` watches is gone by then.
inline void runCommandsOnGui(std::vector<TerminalCommand::Command> commands,
                             double timeoutSeconds,
                             std::weak_ptr<int> alive,
                             std::function<void(bool succeeded)> done)
{
    TerminalCommand::run(std::move(commands),
                         timeoutSeconds,
                         std::nullopt,
                         [alive = std::move(alive), done = std::move(done)](bool succeeded) {
                             GuiThread::post([alive, done, succeeded] {
                                 if (!alive.expired())
                                     done(succeeded);
                             });
                         });
}

} // namespace corvelle
