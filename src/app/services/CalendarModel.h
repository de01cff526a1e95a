#pragma once

#include "platform/CalendarSource.h"

#include <QObject>

#include <vector>

namespace corvelle
{

class Scheduler;

/// Today's calendar events that have not ended yet, earliest start first, for the widgets page;
/// and whether calendar access is refused. GUI thread only; the list changes only at `load`.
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

    /// Checks access, asks for it the first time, and reads today's events when granted. The
    /// widgets page calls it each time it is shown.
    void load();

signals:
    void changed();

private:
    void fetch();
    void setDenied(bool denied);

    CalendarSource& m_source;
    Scheduler& m_clock;
    std::vector<CalendarEvent> m_events;
    bool m_denied = false;
};

} // namespace corvelle
