#pragma once

#include "platform/CalendarSource.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <vector>

namespace corvelle
{

/// What the widgets page's calendar card shows, decided apart from its widgets.
namespace WidgetsText
{

/// The line under the week strip: that the system has no calendar, the access button, the next
/// event, or the all-clear.
enum class CalendarLine
{
    noCalendar,
    askForAccess,
    nextEvent,
    clear,
};
CalendarLine calendarLine(bool unavailable, bool denied, const std::vector<CalendarEvent>& events);
/// What the card says where the system has no calendar store.
QString noCalendarText();

/// The seven days of the week that holds `today`, starting on the locale's first weekday.
std::array<QDate, 7> weekStrip(QDate today, const QLocale& locale);
/// "December"; "Dezember".
QString monthName(QDate date, const QLocale& locale);
/// The weekday's narrow symbol ("M", "T", …).
QString weekdaySymbol(QDate date, const QLocale& locale);
/// The event's title, "Event" when it has none.
QString eventTitle(const CalendarEvent& event);
/// "All day", or its start in the locale's short time form without seconds: "23:24", "11:24 PM".
QString
eventTime(const CalendarEvent& event, const QLocale& locale, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace WidgetsText
} // namespace corvelle
