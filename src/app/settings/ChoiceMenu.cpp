/*
 * Decides what a drop-down lists and which entry is current for a stored value. of compares each
 * choice with holds, and when none matches it appends the stored value under a stray title; the
 * other functions build those titles.
 */
#include "app/settings/ChoiceMenu.h"

#include <cmath>

namespace corvelle::ChoiceMenu
{
namespace
{

// Only these four type ids count as numbers, so an int stored value is compared numerically
// against a double choice.
bool isNumber(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int
           || type == QMetaType::LongLong;
}

bool holds(const QVariant& value, const QVariant& stored)
{
    // Example: a stored int 1 matches a choice of 1.0, since the difference is below 1e-9.
    if (isNumber(value) && isNumber(stored))
        return std::abs(value.toDouble() - stored.toDouble()) < 1e-9;
    return value == stored;
}

} // namespace

Menu of(QList<Entry> choices, const QVariant& stored, const QString& strayTitle)
{
    Menu menu{std::move(choices), -1};
    // If several choices hold the value, the first one becomes current.
    for (int i = 0; i < menu.entries.size(); ++i) {
        if (holds(menu.entries.at(i).value, stored)) {
            menu.current = i;
            return menu;
        }
    }
    // The stray entry carries the stored value itself, so choosing it again writes the same value
    // back.
    menu.entries.append(Entry{strayTitle, stored});
    menu.current = static_cast<int>(menu.entries.size()) - 1;
    return menu;
}

QString unattachedScreen(const QString& displayID)
{
    return QStringLiteral("%1 (not connected)").arg(displayID);
}

QString unknownValue(const QString& stored)
{
    return QStringLiteral("%1 (unknown)").arg(stored);
}

QString percent(double scale)
{
    // Example: 0.9 becomes 90 after lround, giving "90%".
    return QString::number(std::lround(scale * 100.0)) + QLatin1Char('%');
}

} // namespace corvelle::ChoiceMenu
