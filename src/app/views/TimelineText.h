#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "core/records/ActivityTimelineEntry.h"
#include "core/records/SessionActivity.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <map>
#include <string>
#include <vector>

namespace corvelle
{

/// What the session timeline page shows, decided apart from its widgets.
namespace TimelineText
{

struct Glyph
{
    QString symbol;
    QColor colour;
};

/// The page title: the session's custom title, else its folder, else its agent's name; for a
/// session no longer known, the agent of its newest entry; else "Session".
QString title(const std::map<std::string, SessionActivity>& sessions,
              const std::vector<ActivityTimelineEntry>& newestFirst,
              const std::string& sessionID);
/// The symbol and colour of an entry by its kind, and by its origin or outcome.
Glyph glyph(const ActivityTimelineEntry& entry, const CVInterfaceStyle& style);
/// "Observed in session log", "Received from agent", or for a decision (which Corvelle itself
/// made or recorded, whoever sent the request) "Recorded by Corvelle".
QString origin(ActivityTimelineEntry::Origin origin,
               ActivityTimelineEntry::Kind kind = ActivityTimelineEntry::Kind::activity);
/// The time of day with seconds in the locale's own form ("3:07:42 PM" in US English,
/// "15:07:42" in German).
QString timeOfDay(double timestamp, const QLocale& locale, const QTimeZone& zone = QTimeZone::systemTimeZone());
/// The list's height: 72 per entry, at most 260.
int listHeight(std::size_t entries);

} // namespace TimelineText
} // namespace corvelle
