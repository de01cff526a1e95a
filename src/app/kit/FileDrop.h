#pragma once

#include <Qt>

class QDropEvent;

namespace corvelle
{

/// The one way every view of ours takes a drag or a drop of files. A file dropped on the panel is
/// kept by its path only, so it must stay where it is: the drop is taken as a copy where the
/// source offers one, else as a link, and never as the move a file manager proposes first (a
/// source told "moved" may delete the original, and the tile would point at nothing).
namespace FileDrop
{

/// The action taken among the `offered` ones: copy, else link, else none (`Qt::IgnoreAction`).
Qt::DropAction action(Qt::DropActions offered);

/// Accepts `event` (a drag entering or moving, or the drop) with that action and returns true;
/// ignores it and returns false when the source offers neither a copy nor a link.
bool accept(QDropEvent& event);

} // namespace FileDrop
} // namespace corvelle
