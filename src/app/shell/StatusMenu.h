#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace corvelle
{

/// One item of the status menu as it reads when the menu opens.
struct StatusMenuEntry
{
    enum class Action
    {
        sound,
        yolo,
        panel,
        separator,
        settings,
        welcome,
        quit,
    };

    Action action = Action::separator;
    QString title;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;

    bool operator==(const StatusMenuEntry&) const = default;
};

/// What the status item and its menu show, as pure functions of the settings and the time, so
/// the tray widget only copies them.
namespace StatusMenu
{

/// Length of the timed bypass the menu starts.
constexpr double kYoloSeconds = 1800;
/// The furthest a stored bypass end is believed: a larger one (a hand-edited or corrupt file)
/// is taken as a year from now, so the minutes always fit.
constexpr double kYoloHorizonSeconds = 365.0 * 24 * 3600;

/// The stored "yoloUntil" made safe for arithmetic: a non-finite value is 0 (no bypass), one
/// beyond the horizon is now + the horizon.
double clampedYoloUntil(double stored, double now);
/// Whether a timed bypass runs at `now`.
bool yoloRunning(double yoloUntil, double now);
/// "YOLO mode (30 min)", or while a bypass runs "YOLO mode (<m>m left)" with the whole minutes
/// left, at least 1. While the per-folder policies cannot be used (`held`) no bypass allows
/// anything, and the title says so after the time: "…: held while policies.json is not used".
QString yoloTitle(double yoloUntil, double now, bool held = false);
/// The value the YOLO item writes: 0 while a bypass runs, else now + 30 minutes.
double toggledYolo(double yoloUntil, double now);

/// The menu's items in order. The settings and panel items are disabled while there is nothing
/// for them to open. No item shows a key: none is bound outside the open menu, which is worked
/// with the arrows and Return. While sounds are on and the last one found nothing to play to,
/// the sound item says there is no audio output. `bypassHeld`: the per-folder policies cannot be
/// used, so the timed bypass allows nothing (`yoloTitle`); the item stays as it is set.
std::vector<StatusMenuEntry> entries(bool soundOn,
                                     double yoloUntil,
                                     double now,
                                     bool panelAvailable,
                                     bool settingsAvailable,
                                     bool soundOutputMissing = false,
                                     bool bypassHeld = false);

/// The text beside the icon: " ⚠" while escalated, then " " and the count when any request waits.
QString badgeTitle(std::size_t pending, bool escalated);
/// The count drawn into the tray icon: empty for none, "99+" above 99.
QString iconCount(std::size_t pending);
/// The tray icon's tooltip: the application's name with the badge title.
QString tooltip(std::size_t pending, bool escalated);

} // namespace StatusMenu

} // namespace corvelle
