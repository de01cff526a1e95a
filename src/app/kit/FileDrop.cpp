/*
 * Picks a copy or link action for file drags and applies it to the event, rejecting drags that
 * offer neither.
 */
#include "app/kit/FileDrop.h"

#include <QDropEvent>

namespace corvelle::FileDrop
{

Qt::DropAction action(Qt::DropActions offered)
{
    // Copy is tested first, so a source offering copy, move and link gets copy.
    if (offered.testFlag(Qt::CopyAction))
        return Qt::CopyAction;
    if (offered.testFlag(Qt::LinkAction))
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

bool accept(QDropEvent& event)
{
    const Qt::DropAction taken = action(event.possibleActions());
    if (taken == Qt::IgnoreAction) {
        event.ignore();
        return false;
    }
    event.setDropAction(taken);
    event.accept();
    return true;
}

} // namespace corvelle::FileDrop
