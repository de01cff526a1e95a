#pragma once

#include "platform/CalendarSource.h"

#include <atomic>
#include <memory>

namespace corvelle
{

/// The desktop's own calendar store, evolution-data-server (where GNOME Calendar, Evolution and
/// online accounts keep their calendars), read through its client library. The library is loaded
/// at run time, at the first read, so Corvelle runs where it is not installed: once a read has
/// found no library, or no store service answering on the session bus, the source is
/// `unavailable`. Reading waits for the store's services: never call `events` on the GUI thread.
class EdsCalendarSource final : public CalendarSource
{
public:
    EdsCalendarSource();
    ~EdsCalendarSource() override;
    EdsCalendarSource(const EdsCalendarSource&) = delete;
    EdsCalendarSource& operator=(const EdsCalendarSource&) = delete;

    /// Full access (the store asks nothing of its own user) until a read found no store.
    Authorization authorization() const override;
    void requestFullAccess(Grant done) override;
    /// The events of the calendars that are enabled and shown in the user's calendar
    /// application, recurring ones as their single occurrences, calendar by calendar in the
    /// store's order; nothing when the store's services do not answer. Thread-safe.
    std::vector<CalendarEvent> events(double start, double end) const override;
    bool readsSlowly() const override
    {
        return true;
    }

    /// The loaded client library.
    struct Library;

private:
    std::unique_ptr<Library> m_library;
    mutable std::atomic<bool> m_absent{false};
};

} // namespace corvelle
