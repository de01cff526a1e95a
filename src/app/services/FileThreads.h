#pragma once

class QThreadPool;

namespace corvelle
{

/// The pool for short reads and writes the GUI thread hands off (image decoding, a settings
/// file, a tone). Kept apart from `QThreadPool::globalInstance()`, which Qt's raster engine uses
/// for the parts of a large fill while the GUI thread waits: a drawing must never queue behind a
/// read that a slow disk holds.
QThreadPool* fileThreads();

} // namespace corvelle
