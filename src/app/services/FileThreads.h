#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace corvelle
{

/// The threads for short reads and writes the GUI thread hands off (image decoding, a settings
/// file, a tone). Kept apart from `QThreadPool::globalInstance()`, which Qt's raster engine uses
/// for the parts of a large fill while the GUI thread waits: a drawing must never queue behind a
/// read that a slow disk holds.
///
/// A task must not touch its caller: it holds what it reads by value or shared ownership and
/// hands its result back through a queued call guarded by a `QPointer` or a weak pointer.
///
/// Threads start on demand, up to a fixed number, and stay for the life of the process. A thread
/// that the system does not give (a limit on processes) leaves the task queued for the threads
/// there are, or for a later start; nothing ever waits for a thread that did not start.
class FileThreads final
{
public:
    explicit FileThreads(int threads);
    /// Stops without waiting: a task under way ends on its own.
    ~FileThreads();
    FileThreads(const FileThreads&) = delete;
    FileThreads& operator=(const FileThreads&) = delete;

    /// The application's two file threads; never deleted, so a task still running at the very end
    /// finds them.
    static FileThreads& shared();

    /// How long quitting waits for the tasks under way before the application's objects go.
    static constexpr std::chrono::milliseconds kQuitWait{1000};

    /// Queues `task`. False when it will never run: once stopped.
    bool run(std::function<void()> task);

    /// Refuses new tasks, drops the queued ones that have not begun and waits up to `bound` for
    /// the ones under way. Never call it on the GUI thread while the event loop runs. True when
    /// no task is left running.
    bool stop(std::chrono::milliseconds bound);

    /// Waits up to `bound` until every queued task has run. Tests use it before the files they
    /// made go.
    bool waitForIdle(std::chrono::milliseconds bound);

    /// Tasks under way now.
    int running() const;

private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace corvelle
