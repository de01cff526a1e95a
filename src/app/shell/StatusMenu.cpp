#include "app/shell/StatusMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvelle::StatusMenu
{

double clampedYoloUntil(double stored, double now)
{
    if (!std::isfinite(stored))
        return 0;
    return std::min(stored, now + kYoloHorizonSeconds);
}

bool yoloRunning(double yoloUntil, double now)
{
    return now < clampedYoloUntil(yoloUntil, now);
}

QString yoloTitle(double yoloUntil, double now, bool held)
{
    // A bypass that runs while every folder is strict lets every request wait on a card: the item
    // keeps its tick and its time, and says why nothing is let through.
    const QString note = held ? QStringLiteral(": held while policies.json is not used") : QString();
    if (!yoloRunning(yoloUntil, now))
        return QStringLiteral("YOLO mode (30 min)") + note;
    const double until = clampedYoloUntil(yoloUntil, now);
    const auto minutes = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc((until - now) / 60)));
    return QStringLiteral("YOLO mode (%1m left)").arg(minutes) + note;
}

double toggledYolo(double yoloUntil, double now)
{
    return yoloRunning(yoloUntil, now) ? 0 : now + kYoloSeconds;
}

std::vector<StatusMenuEntry> entries(bool soundOn,
                                     double yoloUntil,
                                     double now,
                                     bool panelAvailable,
                                     bool settingsAvailable,
                                     bool soundOutputMissing,
                                     bool bypassHeld)
{
    using Action = StatusMenuEntry::Action;
    // The tick is the setting; while nothing can play, the entry says so beside it instead of
    // promising alerts that are never heard.
    const QString sound = soundOn && soundOutputMissing ? QStringLiteral("Sound alerts (no audio output)")
                                                        : QStringLiteral("Sound alerts");
    return {
        {Action::sound, sound, true, soundOn, true},
        {Action::yolo, yoloTitle(yoloUntil, now, bypassHeld), true, yoloRunning(yoloUntil, now), true},
        {Action::panel, QStringLiteral("Toggle panel"), false, false, panelAvailable},
        {Action::separator, {}, false, false, true},
        {Action::settings, QStringLiteral("Settings\u2026"), false, false, settingsAvailable},
        {Action::welcome, QStringLiteral("Setup Guide\u2026"), false, false, true},
        {Action::quit, QStringLiteral("Quit Corvelle"), false, false, true},
    };
}

QString badgeTitle(std::size_t pending, bool escalated)
{
    const QString count = pending > 0 ? QStringLiteral(" %1").arg(pending) : QString();
    return escalated ? QStringLiteral(" \u26A0") + count : count;
}

QString iconCount(std::size_t pending)
{
    if (pending == 0)
        return {};
    if (pending > 99)
        return QStringLiteral("99+");
    return QString::number(pending);
}

QString tooltip(std::size_t pending, bool escalated)
{
    return QStringLiteral("Corvelle") + badgeTitle(pending, escalated);
}

} // namespace corvelle::StatusMenu
