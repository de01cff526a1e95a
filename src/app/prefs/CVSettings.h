#pragma once

#include "app/prefs/Setting.h"
#include "platform/ScreenProvider.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace corvelle
{

class Defaults;

/// The application's settings, one row each: key, type, what it reads as when absent (or stored as
/// another type, or refused by the row's check) and that check. Nothing is cached: every read goes
/// to the settings file, so a change takes effect at the next read. Read a row by calling it
/// (`CVSettings::soundTheme()`), write it with `set`, follow its changes with `follow`. A settings
/// control carries its row's key as its object name.
namespace CVSettings
{

/// The defaults object behind every setting.
Defaults& d();

/// Checks a row may make of a stored value.
bool positiveInteger(const qint64& value);
bool positiveNumber(const double& value);

// The panel.
inline const Setting<bool> collapseOnLeave{QStringLiteral("collapseOnLeave"), true};
inline const Setting<bool> smartSuppression{QStringLiteral("smartSuppression"), true};
inline const Setting<bool> autoHideWhenIdle{QStringLiteral("autoHideWhenIdle"), false};
/// How long a hover-opened panel stays up, in seconds.
inline const Setting<double> dwellSeconds{QStringLiteral("dwellSeconds"), 5.0, positiveNumber};
/// The screen that carries the panel (its display id); empty: chosen by `notchScreen`.
inline const Setting<QString> notchDisplayID{QStringLiteral("notchDisplayID"), QString()};
/// Width of the expanded panel in points, before the screen caps it (`effectivePanelWidth`).
inline const Setting<qint64> panelWidth{QStringLiteral("panelWidth"), 620, positiveInteger};
/// The panel's text scale; the kit keeps it within what its views are laid out for.
inline const Setting<double> contentScale{QStringLiteral("contentScale"), 1.0, positiveNumber};
/// The raw value of the interface style.
inline const Setting<QString> interfaceStyle{QStringLiteral("interfaceStyle"), QStringLiteral("classic")};
/// Our own reduce-motion switch; absent: the desktop's preference.
inline const Setting<bool> reduceMotion{QStringLiteral("reduceMotion"), false};
inline const Setting<bool> lockScreenNotch{QStringLiteral("lockScreenNotch"), false};
/// The file tray's paths, in tray order.
inline const Setting<QStringList> trayPaths{QStringLiteral("trayPaths"), QStringList()};

// Decisions.
/// The lowest risk grade ("low", "medium", "high") that reaches the panel.
inline const Setting<QString> notchMinRisk{QStringLiteral("notchMinRisk"), QStringLiteral("low")};
inline const Setting<qint64> undoSeconds{QStringLiteral("undoSeconds"), 0};
inline const Setting<bool> safeListEnabled{QStringLiteral("safeListEnabled"), false};
/// Seconds since 1970 until which every request is allowed.
inline const Setting<double> yoloUntil{QStringLiteral("yoloUntil"), 0.0};
inline const Setting<qint64> escalationSeconds{QStringLiteral("escalationSeconds"), 120};
/// The push topic escalations are posted to; empty: none.
inline const Setting<QString> ntfyTopic{QStringLiteral("ntfyTopic"), QString()};

// Quiet scenes and sound.
inline const Setting<bool> screenShareGuard{QStringLiteral("screenShareGuard"), true};
inline const Setting<bool> focusGuard{QStringLiteral("focusGuard"), false};
inline const Setting<bool> soundEnabled{QStringLiteral("soundEnabled"), true};
inline const Setting<double> soundVolume{QStringLiteral("soundVolume"), 0.7};
inline const Setting<QString> soundTheme{QStringLiteral("soundTheme"), QStringLiteral("chime")};

// The application.
inline const Setting<bool> autoConfigureAgents{QStringLiteral("autoConfigureAgents"), true};
inline const Setting<bool> welcomeSeen{QStringLiteral("welcomeSeen"), false};
inline const Setting<bool> shortcutsEnabled{QStringLiteral("shortcutsEnabled"), true};
inline const Setting<bool> showUsageLimits{QStringLiteral("showUsageLimits"), true};
/// The dashboard's port; 0: off.
inline const Setting<qint64> dashboardPort{QStringLiteral("dashboardPort"), 0};
/// The terminal program (and its own arguments) that runs commands in a new window; empty: the
/// system's.
inline const Setting<QString> terminalCommand{QStringLiteral("terminalCommand"), QString()};
/// Followed by an action's raw value: one stored key binding (read through `CVShortcuts`).
inline const QString shortcutPrefix = QStringLiteral("shortcut.");

/// Calls `then` with the key after every write through the settings, while `context` lives: for
/// views that follow several settings at once.
QMetaObject::Connection followAll(const QObject* context, std::function<void(const QString& key)> then);

/// The screen that carries the panel: the stored display, else the first notched screen, else
/// the main screen, else the first screen (absent without screens).
std::optional<ScreenInfo> notchScreen();
/// Width of the expanded panel in points: "panelWidth", capped by the screen.
int effectivePanelWidth();
/// The same on a given screen (none: as if no screen were attached).
int effectivePanelWidth(const std::optional<ScreenInfo>& screen);

/// Whether the application starts at login, and the switch for it. A failure is logged and
/// changes nothing.
bool launchAtLogin();
void setLaunchAtLogin(bool enabled);

} // namespace CVSettings
} // namespace corvelle
