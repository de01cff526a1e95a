#pragma once

#include "platform/ScreenProvider.h"

#include <QString>

#include <optional>

namespace corvelle
{

class Defaults;

/// Typed reads of the user's settings with their defaults. Nothing is cached: every read goes
/// to the defaults, so a change takes effect at the next read.
namespace CVSettings
{

/// The defaults object behind every setting.
Defaults& d();

bool collapseOnLeave();
bool smartSuppression();
bool autoHideWhenIdle();
qint64 undoSeconds();
bool soundEnabled();
double soundVolume();
bool autoConfigureAgents();
bool screenShareGuard();
bool safeListEnabled();
bool shortcutsEnabled();
qint64 escalationSeconds();
bool showUsageLimits();

/// The screen that carries the panel: the stored display, else the first notched screen, else
/// the main screen, else the first screen (absent without screens).
std::optional<ScreenInfo> notchScreen();
/// Width of the expanded panel in points: "panelWidth" (620 below 1), capped by the screen.
int effectivePanelWidth();
/// The same on a given screen (none: as if no screen were attached).
int effectivePanelWidth(const std::optional<ScreenInfo>& screen);

/// Whether the application starts at login, and the switch for it. A failure is logged and
/// changes nothing.
bool launchAtLogin();
void setLaunchAtLogin(bool enabled);

/// The keys of the application's settings.
namespace Key
{
inline const QString collapseOnLeave = QStringLiteral("collapseOnLeave");
inline const QString smartSuppression = QStringLiteral("smartSuppression");
inline const QString autoHideWhenIdle = QStringLiteral("autoHideWhenIdle");
inline const QString undoSeconds = QStringLiteral("undoSeconds");
inline const QString safeListEnabled = QStringLiteral("safeListEnabled");
inline const QString notchMinRisk = QStringLiteral("notchMinRisk");
inline const QString autoConfigureAgents = QStringLiteral("autoConfigureAgents");
inline const QString escalationSeconds = QStringLiteral("escalationSeconds");
inline const QString ntfyTopic = QStringLiteral("ntfyTopic");
inline const QString screenShareGuard = QStringLiteral("screenShareGuard");
inline const QString focusGuard = QStringLiteral("focusGuard");
inline const QString soundEnabled = QStringLiteral("soundEnabled");
inline const QString soundVolume = QStringLiteral("soundVolume");
inline const QString soundTheme = QStringLiteral("soundTheme");
inline const QString shortcutsEnabled = QStringLiteral("shortcutsEnabled");
inline const QString showUsageLimits = QStringLiteral("showUsageLimits");
inline const QString notchDisplayID = QStringLiteral("notchDisplayID");
inline const QString panelWidth = QStringLiteral("panelWidth");
inline const QString dwellSeconds = QStringLiteral("dwellSeconds");
inline const QString contentScale = QStringLiteral("contentScale");
inline const QString interfaceStyle = QStringLiteral("interfaceStyle");
inline const QString dashboardPort = QStringLiteral("dashboardPort");
inline const QString lockScreenNotch = QStringLiteral("lockScreenNotch");
inline const QString welcomeSeen = QStringLiteral("welcomeSeen");
inline const QString yoloUntil = QStringLiteral("yoloUntil");
inline const QString trayPaths = QStringLiteral("trayPaths");
/// The terminal program (and its own arguments) that runs commands in a new window.
inline const QString terminalCommand = QStringLiteral("terminalCommand");
/// Followed by an action's raw value: one stored key binding.
inline const QString shortcutPrefix = QStringLiteral("shortcut.");
} // namespace Key

} // namespace CVSettings
} // namespace corvelle
