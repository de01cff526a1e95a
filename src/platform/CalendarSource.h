#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvelle
{

/// One event of the user's calendars. Dates in seconds since 1970.
struct CalendarEvent
{
    std::string title;
    double start = 0;
    double end = 0;
    bool allDay = false;
    /// The colour of its calendar, "#rrggbb"; empty when the calendar has none.
    std::string calendarColour;

    bool operator==(const CalendarEvent&) const = default;
};

/// The system's calendar store: whether we may read it, asking for that, and the events of a
/// time range.
class CalendarSource
{
public:
    enum class Authorization
    {
        notDetermined,
        fullAccess,
        writeOnly,
        restricted,
        denied,
        /// There is no calendar store on this system to ask.
        unavailable,
    };
    /// Called with whether full access was granted, on any thread.
    using Grant = std::function<void(bool granted)>;

    virtual ~CalendarSource() = default;

    virtual Authorization authorization() const = 0;
    /// Asks the user for full access; `done` is called once with the answer.
    virtual void requestFullAccess(Grant done) = 0;
    /// The events of every calendar that overlap [start, end), in the store's order.
    virtual std::vector<CalendarEvent> events(double start, double end) const = 0;
    /// Reading asks other processes and may take a while: `events` must then be called off the
    /// GUI thread (and may be, from one thread at a time).
    virtual bool readsSlowly() const
    {
        return false;
    }
};

/// A system without a calendar store: nothing to ask and nothing to read.
class UnavailableCalendarSource final : public CalendarSource
{
public:
    Authorization authorization() const override
    {
        return Authorization::unavailable;
    }
    void requestFullAccess(Grant done) override
    {
        if (done)
            done(false);
    }
    std::vector<CalendarEvent> events(double, double) const override
    {
        return {};
    }
};

/// A source set by hand, for tests: the authorization, the stored events, and grant requests
/// that wait until the test answers them.
class ManualCalendarSource final : public CalendarSource
{
public:
    Authorization authorization() const override
    {
        return m_authorization;
    }
    void requestFullAccess(Grant done) override
    {
        ++m_requests;
        m_pending = std::move(done);
    }
    std::vector<CalendarEvent> events(double start, double end) const override
    {
        std::vector<CalendarEvent> inRange;
        for (const auto& event : m_events) {
            if (event.start < end && event.end > start)
                inRange.push_back(event);
        }
        return inRange;
    }

    void setAuthorization(Authorization authorization)
    {
        m_authorization = authorization;
    }
    void setEvents(std::vector<CalendarEvent> events)
    {
        m_events = std::move(events);
    }
    int requests() const
    {
        return m_requests;
    }
    /// Answers the waiting request as the user would.
    void answer(bool granted)
    {
        m_authorization = granted ? Authorization::fullAccess : Authorization::denied;
        if (auto done = std::exchange(m_pending, nullptr))
            done(granted);
    }

private:
    Authorization m_authorization = Authorization::notDetermined;
    std::vector<CalendarEvent> m_events;
    Grant m_pending;
    int m_requests = 0;
};

} // namespace corvelle
