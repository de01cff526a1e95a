#pragma once

#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace corvelle::testing
{

/// Reading the application's geometry log (CORVELLE_TEST_LOG_GEOMETRY): where it last said the
/// button `title` is, inside the panel window.
inline std::optional<QRect> loggedButton(const QString& log, const QString& title)
{
    const QRegularExpression line(
        QStringLiteral("button \"%1\" at (\\d+),(\\d+) size (\\d+)x(\\d+)").arg(QRegularExpression::escape(title)));
    std::optional<QRect> found;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const auto match = it.next();
        found = QRect(
            match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    }
    return found;
}

/// Where the panel window stood when the approval card shown last said it had settled
/// ("card \"<id>\" settled in …"), once the button `title` had last moved; none before that. A
/// click on the button or a decision key is taken while the window still stands there.
inline std::optional<QRect> cardSettledSinceButtonMoved(const QString& log, const QString& title)
{
    const QRegularExpression buttonLine(
        QStringLiteral("button \"%1\" at (-?\\d+,-?\\d+ size \\d+x\\d+)").arg(QRegularExpression::escape(title)));
    const QRegularExpression cardLine(
        QStringLiteral("card \"([^\"]+)\" (?:note|settled in (-?\\d+),(-?\\d+) size (\\d+)x(\\d+))"));
    std::optional<QString> place;
    qsizetype moved = -1;
    for (auto it = buttonLine.globalMatch(log); it.hasNext();) {
        const auto match = it.next();
        if (place != match.captured(1)) {
            place = match.captured(1);
            moved = match.capturedStart();
        }
    }
    if (!place)
        return std::nullopt;
    // The card shown is the one the last note line names; it must have settled after the move.
    QString shown;
    std::optional<QRect> settledIn;
    for (auto it = cardLine.globalMatch(log); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(2).isEmpty()) {
            if (match.captured(1) != shown)
                settledIn.reset();
            shown = match.captured(1);
        } else if (match.captured(1) == shown && match.capturedStart() > moved) {
            settledIn = QRect(match.captured(2).toInt(),
                              match.captured(3).toInt(),
                              match.captured(4).toInt(),
                              match.captured(5).toInt());
        }
    }
    return settledIn;
}

} // namespace corvelle::testing
