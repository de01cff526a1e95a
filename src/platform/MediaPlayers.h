#pragma once

#include <optional>
#include <string>

namespace corvelle
{

/// Asks named media players ("Spotify", "Music") directly, for when the now-playing library gives
/// no answer: whether one runs, its current track, playback commands and its album art.
///
/// On Linux every player speaks MPRIS, and the now-playing library already reads MPRIS for all of
/// them; there is no second, per-player road. The Linux side therefore reports that no player
/// runs, and nothing is ever asked twice.
class MediaPlayers
{
public:
    struct Track
    {
        /// "playing", "paused", …
        std::string state;
        std::string name;
        std::string artist;
    };

    virtual ~MediaPlayers() = default;

    /// Whether the player runs; a player that does not is never asked, so never started.
    virtual bool isRunning(const std::string& player) const = 0;
    /// Its current track; nothing when it does not answer or is stopped.
    virtual std::optional<Track> currentTrack(const std::string& player) = 0;
    /// "playpause", "next track" or "previous track".
    virtual void command(const std::string& player, const std::string& verb) = 0;
    /// Where the current track's artwork is: a URL ("https://…", "file://…") or a local path.
    virtual std::optional<std::string> artworkLocation(const std::string& player) = 0;
};

/// The Linux side: no player is asked apart from the library's MPRIS reading.
class LibraryOnlyMediaPlayers final : public MediaPlayers
{
public:
    bool isRunning(const std::string&) const override
    {
        return false;
    }
    std::optional<Track> currentTrack(const std::string&) override
    {
        return std::nullopt;
    }
    void command(const std::string&, const std::string&) override {}
    std::optional<std::string> artworkLocation(const std::string&) override
    {
        return std::nullopt;
    }
};

} // namespace corvelle
