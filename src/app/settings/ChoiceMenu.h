#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace corvelle
{

/// What a settings drop-down lists for a stored value, decided without a widget.
namespace ChoiceMenu
{

/// One entry: what the menu shows and the value choosing it stores.
struct Entry
{
    QString title;
    QVariant value;

    bool operator==(const Entry&) const = default;
};

struct Menu
{
    QList<Entry> entries;
    /// The entry that holds the stored value.
    int current = -1;
};

/// The menu over `choices` with `stored` chosen. A stored value no choice holds (a screen that is
/// unplugged, a theme this build lacks, a hand-edited number) is listed after the choices as
/// `strayTitle` and chosen, so the menu shows what is in effect and keeps it until the user picks
/// another. Numbers match within rounding noise; an empty `stored` matches only an empty value.
Menu of(QList<Entry> choices, const QVariant& stored, const QString& strayTitle);

/// The title of a stored screen that is not attached: "HDMI-2 (not connected)".
QString unattachedScreen(const QString& displayID);
/// The title of a stored value this build has no choice for: "retro (unknown)".
QString unknownValue(const QString& stored);
/// A text scale as the size menu writes it: 1.25 → "125%", 1.05 → "105%".
QString percent(double scale);

} // namespace ChoiceMenu

} // namespace corvelle
