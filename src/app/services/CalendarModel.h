#pragma once

#include "app/services/BackgroundWork.h"
#include "platform/CalendarSource.h"

#include <QObject>

#include <vector>

namespace corvelle
{

class Scheduler;

/// Today's calendar events that have not ended yet, earliest start first, for the widgets page;
/// whether calendar access is refused, and whether the system has a calendar store at all. GUI
/// thread only; the list changes only after `load`: at once, or, for a store that takes its time
/// (the desktop's calendar services), once it has been read on a thread of its own.
class CalendarModel final : public QObject
{
    Q_OBJECT
public:
    CalendarModel(CalendarSource& source, Scheduler& clock, QObject* parent = nullptr);

    const std::vector<CalendarEvent>& events() const
    {
        return m_events;
    }
    bool denied() const
    {
        return m_denied;
    }
    /// There is no calendar store on this system.
    bool unavailable() const
    {
        return m_unavailable;
    }
    /// A read of the store is under way.
    bool fetching() const
    {
        return m_reads > 0;
    }

    /// Checks access, asks for it the first time, and reads today's events when granted. The
    /// widgets page calls it each time it is shown.
    void load();

signals:
    void changed();

private:
    void fetch();
    void read(std::vector<CalendarEvent> events);
    void apply(std::vector<CalendarEvent> events);
    void setDenied(bool denied);

    CalendarSource& m_source;
    Scheduler& m_clock;
    std::vector<CalendarEvent> m_events;
    bool m_denied = false;
    bool m_unavailable = false;
    int m_reads = 0;
    BackgroundWork m_work{this};
};

} // namespace corvelle
