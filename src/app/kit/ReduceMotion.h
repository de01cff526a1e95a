#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace corvelle
{

/// Whether the user wants less motion: then animations jump to their end and sprites hold
/// still.
namespace ReduceMotion
{

/// Where GNOME's preference is read from.
inline const QString kGSettings = QStringLiteral("/usr/bin/gsettings");

/// The one answer for the whole interface: the stored "reduceMotion" flag when there is one;
/// otherwise the reverse of GNOME's "enable-animations" when it can be read; otherwise false.
/// The stored flag is read at every call. The desktop's answer is the last one read: it is read
/// on a thread of its own at the first call and again when it is 30 s old, and never waited for
/// (paint events ask), so until the first answer arrives the desktop counts as unreadable.
bool enabled();

/// GNOME's "enable-animations" as `program` reports it (true: animations on), run with a
/// `timeoutMs` limit; none when the program is missing, fails, is too slow or answers
/// anything but "true" or "false".
std::optional<bool> desktopAnimations(const QString& program = kGSettings, int timeoutMs = 1000);

/// Replaces the desktop probe (tests); an empty function restores the gsettings one. Drops any
/// remembered answer and any read under way; with `readNow` a given probe is run at once on the
/// calling thread so the next call sees its answer, without it the next call starts a read.
void setDesktopProbe(std::function<std::optional<bool>()> probe, bool readNow = true);

} // namespace ReduceMotion
} // namespace corvelle
