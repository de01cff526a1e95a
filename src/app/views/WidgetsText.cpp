/*
 * Turns the calendar card's state and dates into what it shows: which line sits under the week
 * strip, the seven days of the week, month and weekday names, and an event's title and start time.
 * Each function works only from its arguments, with no widgets involved.
 */
#include "app/views/WidgetsText.h"

#include <QDateTime>
#include <QRegularExpression>

namespace corvelle
{
namespace WidgetsText
{

// Order matters: a missing calendar store wins over denied access, and denied access wins over the
// events, so the events are read only when both flags are false.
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
    // Qt numbers Monday as 1 and Sunday as 7 both in dayOfWeek and in the DayOfWeek enum; the +7
    // keeps the difference non-negative before the modulo. For a Wednesday (3) with a Sunday-first
    // locale (7), (3 − 7 + 7) % 7 = 3, so the strip starts three days back, on Sunday.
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
    // `event.start` counts seconds since the epoch; it is scaled to milliseconds for QDateTime,
    // and only the wall-clock time in `zone` is kept.
    const QTime start = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(event.start * 1000.0), zone).time();
    // Some locales' short form keeps the seconds (the C locale's is "HH:mm:ss"); a start time
    // never needs them, so the seconds field goes with the separator before it.
    static const QRegularExpression seconds(QStringLiteral("[^hHmaApP\\s']*s+"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(start, format.trimmed());
}

} // namespace WidgetsText
} // namespace corvelle
