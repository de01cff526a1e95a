#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace corvelle
{

/// Runs slow reads (the Codex log scans, title reads, the process table) off the GUI thread and
/// hands each result back to it. A job must not touch its owner: it holds what it reads by value
/// or shared ownership and returns the step that applies its result, which runs on the receiver's
/// thread unless the work has been stopped by then.
///
/// Stopping never waits without bound. A job still running when the wait is over (a read stuck on
/// a hung network file system, a process whose memory is locked) is left to end on its own and its
/// result is dropped, so quitting goes on.
class BackgroundWork final
{
public:
    /// What a job returns: the step that applies its result on the receiver's thread.
    using Apply = std::function<void()>;
    using Job = std::function<Apply()>;

    /// `receiver` is the GUI-thread object through which results are applied; it must outlive
    /// this object.
    explicit BackgroundWork(QObject* receiver);
    /// Stops, waiting at most `kDefaultWait` for running jobs.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    static constexpr std::chrono::milliseconds kDefaultWait{1000};

    /// Runs `job` on a thread of its own. False when nothing was started: after `stop`, or when
    /// the system gives no thread.
    bool run(Job job);

    /// Refuses new jobs, drops every result not yet applied and waits up to `bound` for the jobs
    /// under way. Only the first call waits. True when no job is left running.
    bool stop(std::chrono::milliseconds bound);

    /// Jobs started and not yet ended.
    int running() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace corvelle
