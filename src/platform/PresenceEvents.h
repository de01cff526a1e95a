#pragma once

#include <functional>

namespace corvelle
{

/// Tells when the user leaves the machine or comes back: the displays going to sleep or waking,
/// the screen being locked or unlocked. Sources may report one absence more than once.
class PresenceEvents
{
public:
    enum class Event
    {
        screensSlept,
        screensWoke,
        screenLocked,
        screenUnlocked,
    };
    using Handler = std::function<void(Event)>;

    virtual ~PresenceEvents() = default;

    /// Starts delivering events to `handler`, on the thread that called it.
    virtual void start(Handler handler) = 0;
};

/// Events sent by hand, for tests.
class ManualPresenceEvents final : public PresenceEvents
{
public:
    void start(Handler handler) override
    {
        m_handler = std::move(handler);
    }
    /// Delivers `event` when started; dropped before.
    void send(Event event) const
    {
        if (m_handler)
            m_handler(event);
    }

private:
    Handler m_handler;
};

} // namespace corvelle
