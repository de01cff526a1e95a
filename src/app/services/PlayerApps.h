#pragma once

#include "platform/AppCatalog.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace corvelle
{

/// The players the widgets page offers to start when nothing is playing: the user's default
/// audio player (the desktop entry the desktop opens audio files with) and Spotify under the
/// names Linux installs give it.
struct PlayerApps
{
    std::optional<AppEntry> music;
    std::optional<AppEntry> spotify;

    bool operator==(const PlayerApps&) const = default;

    /// The desktop-file id a query names ("vlc.desktop"), or none when nothing handles the type.
    using DefaultHandler = std::function<std::optional<QString>(const QString& mimeType)>;

    /// Looks both up. Runs `defaultHandler` and reads desktop entries: never on the GUI thread.
    static PlayerApps find(const AppCatalog& catalog, const DefaultHandler& defaultHandler);

    /// The default handler as `xdg-mime query default <type>` names it. Blocking.
    static std::optional<QString> xdgMimeDefault(const QString& mimeType);

    /// Starts the application of `entry` with `gio launch`; the reason when it did not start.
    /// Blocking.
    static std::optional<std::string> launch(const AppEntry& entry);
};

} // namespace corvelle
