#pragma once

#include <functional>

class QObject;

namespace corvelle
{

/// The road from any thread back to the GUI thread for work that has no receiver of its own to
/// post to. `post` and the application object's end are ordered by one lock: a task is posted
/// to a receiver that lives exactly as long as the application object, or dropped, so no thread
/// reads a pointer to an application that is going away.
namespace GuiThread
{

/// Runs `task` on the GUI thread's event loop, from any thread. False, and `task` dropped, when
/// there is no application object or it is being destroyed; a task still queued then never runs.
bool post(std::function<void()> task);

/// Runs `task` on `receiver`'s thread, from any thread, as a queued call; the caller sees to it
/// that `receiver` outlives the call (as with `QMetaObject::invokeMethod`). The hand-off is
/// ordered by a lock of ours too, so ThreadSanitizer sees it though Qt's queue is hidden from it.
bool postTo(QObject* receiver, std::function<void()> task);

} // namespace GuiThread
} // namespace corvelle
