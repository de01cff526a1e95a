#pragma once

#include <atomic>

namespace corvelle
{

/// The one decision a waiting request gets. Every road that decides a queued request (the panel,
/// keys, "approve all", answers, a cancel or the agent moving on, and the socket thread's own
/// `approve`/`deny`) takes the claim first; whoever takes it decides, every later taker finds it
/// taken and does nothing. Shared between the store's copy of the request and the control desk's,
/// so it is taken from any thread. Undo gives a held request's claim back.
class DecisionClaim
{
public:
    /// True for the one caller that takes it.
    bool take()
    {
        return !m_taken.exchange(true, std::memory_order_acq_rel);
    }
    void release()
    {
        m_taken.store(false, std::memory_order_release);
    }
    bool taken() const
    {
        return m_taken.load(std::memory_order_acquire);
    }

private:
    std::atomic<bool> m_taken{false};
};

} // namespace corvelle
