/*
 * Reads and writes each action's binding in the shared defaults under its shortcut key, and
 * answers clash and key-press lookups by calling get for every action in kAllActions order, so the
 * first match wins.
 */
#include "app/prefs/CVShortcuts.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"

namespace corvelle::CVShortcuts
{

QString key(CVAction action)
{
    return CVSettings::shortcutPrefix + QString::fromStdString(rawValue(action));
}

std::optional<CVShortcut> get(CVAction action)
{
    const auto& defaults = CVSettings::d();
    const QString entry = key(action);
    // Only an absent entry falls back to the default; reset removes the entry to return here,
    // while set with none stores empty data, which reads as unbound below.
    if (!defaults.contains(entry))
        return CVShortcut::defaultFor(action);
    // A value of another type is as undecodable as bad JSON: unbound, never the default.
    const auto data = defaults.data(entry);
    if (!data || data->isEmpty())
        return std::nullopt;
    return CVShortcut::decode(std::string_view(data->constData(), static_cast<std::size_t>(data->size())));
}

void set(const std::optional<CVShortcut>& shortcut, CVAction action)
{
    if (!shortcut) {
        CVSettings::d().set(key(action), QByteArray());
        return;
    }
    CVSettings::d().set(key(action), QByteArray::fromStdString(shortcut->encode()));
}

void reset(CVAction action)
{
    CVSettings::d().remove(key(action));
}

std::optional<CVAction> conflict(const CVShortcut& shortcut, CVAction excluding)
{
    for (const auto other : kAllActions) {
        if (other == excluding)
            continue;
        // The comparison is exact on key code, characters and modifiers, unlike the matches test
        // used by action.
        if (const auto bound = get(other); bound && *bound == shortcut)
            return other;
    }
    return std::nullopt;
}

std::optional<CVAction> action(const KeyPress& press)
{
    for (const auto candidate : kAllActions)
        if (const auto bound = get(candidate); bound && bound->matches(press))
            return candidate;
    return std::nullopt;
}

} // namespace corvelle::CVShortcuts
