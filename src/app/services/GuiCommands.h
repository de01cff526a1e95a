#pragma once

#include "core/terminal/TerminalCommand.h"

#include <QCoreApplication>
#include <QPointer>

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
    QPointer<QCoreApplication> application(QCoreApplication::instance());
    TerminalCommand::run(std::move(commands),
                         timeoutSeconds,
                         std::nullopt,
                         [application, alive = std::move(alive), done = std::move(done)](bool succeeded) {
                             if (!application)
                                 return;
                             QMetaObject::invokeMethod(
                                 application,
                                 [alive, done, succeeded] {
                                     if (!alive.expired())
                                         done(succeeded);
                                 },
                                 Qt::QueuedConnection);
                         });
}

} // namespace corvelle
