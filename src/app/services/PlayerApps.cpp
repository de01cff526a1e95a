/*
 * Finds which installed desktop entries can play audio and starts one through external desktop
 * tools. find asks a handler for each audio type's default desktop id and looks it up in the
 * catalog, then tries fixed ids for the second player. xdgMimeDefault is a handler built on
 * xdg-mime, and launch runs gio launch; each tool call blocks.
 */
#include "app/services/PlayerApps.h"

#include "core/terminal/ProcessRunner.h"

#include <unistd.h>

namespace corvelle
{
namespace
{

// Types an audio player registers for, the most common first: the first with an installed
// default handler decides.
constexpr const char* kAudioTypes[] = {"audio/mpeg", "audio/x-vorbis+ogg", "audio/flac", "audio/x-wav", "audio/mp4"};

// Spotify's desktop-file ids: the Debian repository's package, Flathub, the Snap Store.
constexpr const char* kSpotifyIds[] = {"spotify", "com.spotify.Client", "spotify_spotify"};

} // namespace

PlayerApps PlayerApps::find(const AppCatalog& catalog, const DefaultHandler& defaultHandler)
{
    PlayerApps apps;
    for (const char* type : kAudioTypes) {
        // Without a handler every type is skipped and music stays empty.
        std::optional<QString> id = defaultHandler ? defaultHandler(QString::fromLatin1(type)) : std::nullopt;
        if (!id)
            continue;
        // "vlc.desktop" loses its 8-character suffix and becomes "vlc", the form the catalog is
        // looked up by.
        if (id->endsWith(QStringLiteral(".desktop")))
            id->chop(8);
        if (AppCatalog::isValidId(*id))
            apps.music = catalog.application(*id);
        // An id that is invalid or unknown to the catalog leaves music empty, so the next type
        // gets its turn.
        if (apps.music)
            break;
    }
    for (const char* id : kSpotifyIds) {
        apps.spotify = catalog.application(QString::fromLatin1(id));
        if (apps.spotify)
            break;
    }
    return apps;
}

std::optional<QString> PlayerApps::xdgMimeDefault(const QString& mimeType)
{
    static const std::string kXdgMime = "/usr/bin/xdg-mime";
    // A missing or non-executable tool reads as no handler, and no process is started.
    if (::access(kXdgMime.c_str(), X_OK) != 0)
        return std::nullopt;
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.timeoutSeconds = 5;
    const auto outcome = ProcessRunner::run({kXdgMime, "query", "default", mimeType.toStdString()}, options);
    if (!outcome.succeeded())
        return std::nullopt;
    // One line; a list of ids separated by ";" on some desktops, of which the first is the default.
    const QString text = QString::fromStdString(outcome.output).section(QLatin1Char('\n'), 0, 0).trimmed();
    // For output "a.desktop;b.desktop\n" the first line is kept, then its first ";" piece,
    // "a.desktop"; empty output gives none below.
    const QString first = text.section(QLatin1Char(';'), 0, 0).trimmed();
    if (first.isEmpty())
        return std::nullopt;
    return first;
}

std::optional<std::string> PlayerApps::launch(const AppEntry& entry)
{
    static const std::string kGio = "/usr/bin/gio";
    if (::access(kGio.c_str(), X_OK) != 0)
        return "gio is not installed (package libglib2.0-bin)";
    ProcessRunner::Options options;
    options.timeoutSeconds = 15;
    const auto outcome = ProcessRunner::run({kGio, "launch", entry.desktopFile.toStdString()}, options);
    // The reason is returned rather than thrown; none means the launch command ended with success.
    if (!outcome.finished)
        return "gio launch " + entry.desktopFile.toStdString() + " did not finish";
    if (!outcome.succeeded())
        return "gio launch " + entry.desktopFile.toStdString() + " failed (wait status "
               + std::to_string(outcome.status) + ")";
    return std::nullopt;
}

} // namespace corvelle
