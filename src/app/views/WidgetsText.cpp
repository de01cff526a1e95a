#include "app/views/WidgetsText.h"

#include <QDateTime>

namespace corvelle
{
namespace WidgetsText
{

CalendarLine calendarLine(bool unavailable, bool denied, const std::vector<CalendarEvent>& events)
{
    if (unavailable)
        return CalendarLine::noCalendar;
    if (denied)
        return CalendarLine::askForAccess;
    return events.empty() ? CalendarLine::clear : CalendarLine::nextEvent;
}

QString noCalendarText()
{
    return QStringLiteral("No calendar on this system");
}

std::array<QDate, 7> weekStrip(QDate today, const QLocale& locale)
{
    const int offset = (today.dayOfWeek() - static_cast<int>(locale.firstDayOfWeek()) + 7) % 7;
    const QDate first = today.addDays(-offset);
    std::array<QDate, 7> days;
    for (int i = 0; i < 7; ++i)
        days[static_cast<std::size_t>(i)] = first.addDays(i);
    return days;
}

QString monthName(QDate date, const QLocale& locale)
{
    return locale.standaloneMonthName(date.month(), QLocale::LongFormat);
}

QString weekdaySymbol(QDate date, const QLocale& locale)
{
    return locale.standaloneDayName(date.dayOfWeek(), QLocale::NarrowFormat);
}

QString eventTitle(const CalendarEvent& event)
{
    return event.title.empty() ? QStringLiteral("Event") : QString::fromStdString(event.title);
}

QString eventTime(const CalendarEvent& event, const QLocale& locale, const QTimeZone& zone)
{
    if (event.allDay)
        return QStringLiteral("All day");
    const QTime start = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(event.start * 1000.0), zone).time();
    return locale.toString(start, QLocale::ShortFormat);
}

} // namespace WidgetsText
} // namespace corvelle
