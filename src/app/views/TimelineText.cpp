/*
 * Decides the text, symbols and colours of the session timeline page from records alone, with no
 * widgets involved. Each function stands alone and takes everything it needs as arguments, so the
 * page can call them in any order. The only shared piece is the dimmed text colour used for quiet
 * glyphs.
 */
#include "app/views/TimelineText.h"

#include "app/kit/AgentName.h"
#include "app/kit/CVColor.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace corvelle
{
namespace TimelineText
{

namespace
{

QColor dimmed(const CVInterfaceStyle& style)
{
    // Quiet glyphs use the style's text colour at 52% opacity.
    QColor colour = style.text();
    colour.setAlphaF(0.52f);
    return colour;
}

} // namespace

QString title(const std::map<std::string, SessionActivity>& sessions,
              const std::vector<ActivityTimelineEntry>& newestFirst,
              const std::string& sessionID)
{
    // A session still in the map wins even when the entry list is empty. Its source goes through
    // agentName when it has no title or folder.
    if (const auto it = sessions.find(sessionID); it != sessions.end()) {
        const SessionActivity& session = it->second;
        if (session.customTitle)
            return QString::fromStdString(*session.customTitle);
        if (session.folder)
            return QString::fromStdString(*session.folder);
        return agentName(QString::fromStdString(session.source));
    }
    // front() is the newest entry, so its agent names a session that has left the map.
    if (!newestFirst.empty())
        return agentName(QString::fromStdString(newestFirst.front().source()));
    return QStringLiteral("Session");
}

Glyph glyph(const ActivityTimelineEntry& entry, const CVInterfaceStyle& style)
{
    using Kind = ActivityTimelineEntry::Kind;
    switch (entry.kind()) {
    case Kind::activity:
        return {entry.origin() == ActivityTimelineEntry::Origin::transcript ? QStringLiteral("doc.text")
                                                                            : QStringLiteral("circle.fill"),
                style.accent()};
    case Kind::approvalRequested:
        return {QStringLiteral("hand.raised"), CVColor::amber()};
    case Kind::approvalCancelled:
        return {QStringLiteral("minus.circle"), dimmed(style)};
    case Kind::approvalDecision:
        // Decisions leave the switch so they can be sorted by outcome below.
        break;
    }
    // A missing outcome becomes empty and so, like any outcome not listed here, gets the green
    // checkmark.
    const std::string outcome = entry.outcome().value_or("");
    if (outcome == "deny")
        return {QStringLiteral("xmark.circle"), CVColor::stop()};
    if (outcome == "ask")
        return {QStringLiteral("arrow.turn.up.right"), dimmed(style)};
    if (outcome == "held")
        return {QStringLiteral("clock"), dimmed(style)};
    if (outcome == "undone")
        return {QStringLiteral("arrow.uturn.backward"), dimmed(style)};
    return {QStringLiteral("checkmark.circle"), CVColor::go()};
}

QString origin(ActivityTimelineEntry::Origin origin, ActivityTimelineEntry::Kind kind)
{
    // The kind is checked first, so a decision's own origin is never looked at.
    if (kind == ActivityTimelineEntry::Kind::approvalDecision)
        return QStringLiteral("Recorded by Corvelle");
    return origin == ActivityTimelineEntry::Origin::transcript ? QStringLiteral("Observed in session log")
                                                               : QStringLiteral("Received from agent");
}

QString timeOfDay(double timestamp, const QLocale& locale, const QTimeZone& zone)
{
    // The timestamp is in seconds since the epoch. Times 1000 gives milliseconds, and the cast
    // drops any fraction of a millisecond.
    const auto time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timestamp * 1000.0), zone).time();
    // The locale's long time form has seconds; the time zone it adds is dropped.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Takes out each run of 't' with the spaces before it and any brackets round it; "HH:mm:ss t"
    // becomes "HH:mm:ss".
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    // trimmed drops any space left at either end once the zone is gone.
    return locale.toString(time, format.trimmed());
}

int listHeight(std::size_t entries)
{
    // One entry gives 72, and four give 288, capped to 260. The cap is applied in size_t before
    // the cast to int.
    return static_cast<int>(std::min<std::size_t>(entries * 72, 260));
}

} // namespace TimelineText
} // namespace corvelle
