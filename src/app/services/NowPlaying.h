#pragma once

#include "app/services/BackgroundWork.h"
#include "core/base/Scheduler.h"
#include "platform/MediaPlayers.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace corvelle
{

/// Runs the now-playing library: "cv_get" for the state, "cv_cmd" with a command number. Blocks
/// its caller until the child has ended; may run on any thread.
class NowPlayingBridge
{
public:
    virtual ~NowPlayingBridge() = default;
    /// The bytes the library wrote; nothing when it could not be run.
    virtual std::optional<std::string> run(const std::string& function, std::optional<int> command) = 0;
    /// Runs "cv_cmd" with a command number: nothing when it was carried out, else why not (the
    /// library's own line, or that it could not be run). By default: failed only when `run`
    /// gave nothing.
    virtual std::optional<std::string> command(int number);
};

/// The bundle's library run through /usr/bin/perl and "nowplaying.pl", as the library expects.
class PerlNowPlayingBridge final : public NowPlayingBridge
{
public:
    /// The library and script of the running bundle.
    PerlNowPlayingBridge();
    PerlNowPlayingBridge(std::filesystem::path library, std::filesystem::path script);
    std::optional<std::string> run(const std::string& function, std::optional<int> command) override;
    /// A command is carried out when the interpreter ends normally having written nothing on its
    /// standard error, where the library says why it could not.
    std::optional<std::string> command(int number) override;

    /// A library that never answers is ended after this long.
    static constexpr int kTimeLimitMs = 5000;
    /// At most this much of a command's standard error is read.
    static constexpr int kErrorLimit = 4096;

private:
    struct Ran
    {
        std::string output;
        std::string errors;
        int exitCode = 0;
    };
    /// Nothing when the interpreter could not be started or did not end in time; its standard
    /// error is kept only with `keepErrors`.
    std::optional<Ran> start(const std::string& function, std::optional<int> command, bool keepErrors);

    std::filesystem::path m_library;
    std::filesystem::path m_script;
};

/// What is playing, with play/pause, next and previous, for the widgets page. GUI thread only;
/// the library runs on background threads and its answers are applied here.
class NowPlaying final : public QObject
{
    Q_OBJECT
public:
    enum class Command
    {
        playPause = 0,
        next = 1,
        previous = 2,
    };

    /// Album art larger than this is not loaded.
    static constexpr std::int64_t kArtworkLimit = 8 << 20;

    /// The bridge is shared with the background readings, which may outlive the model briefly.
    NowPlaying(std::shared_ptr<NowPlayingBridge> bridge,
               MediaPlayers& players,
               Scheduler& clock,
               QObject* parent = nullptr);
    ~NowPlaying() override;

    const QString& title() const
    {
        return m_title;
    }
    const QString& artist() const
    {
        return m_artist;
    }
    bool playing() const
    {
        return m_playing;
    }
    const QImage& artwork() const
    {
        return m_artwork;
    }
    /// "System" for the library, "Spotify" or "Music" for the players; nothing when nothing plays.
    const std::optional<QString>& app() const
    {
        return m_app;
    }

    /// Refreshes now and every 1.5 s until `stop`.
    void start();
    void stop();
    /// One reading of the state, in the background.
    void refresh();
    /// One playback command on the current source; nothing without one. A command that fails
    /// is logged with the library's reason and told by `commandFailed`; a play/pause flip shown
    /// in advance is taken back.
    void send(Command command);

    /// The one line the page shows when a command failed.
    static QString failureLine(Command command);

    /// Applies one answer of the library (nothing: it gave none).
    void apply(const std::optional<std::string>& bytes);

    /// The library's number for a command (2, 4, 5) and the players' verb.
    static int libraryNumber(Command command);
    static std::string verb(Command command);

signals:
    void changed();
    /// A command the user gave failed: `line` is what to show, `detail` what the log got.
    void commandFailed(const QString& line, const QString& detail);

private:
    void refreshFromPlayers();
    void loadPlayerArtwork(const std::string& player, const std::string& trackKey);
    void loadArtworkFrom(const std::string& location, const std::string& trackKey);
    void applyLibraryAnswer(std::uint64_t generation, const std::optional<std::string>& bytes);
    void commandDone(Command command, const std::optional<std::string>& failure, bool flipped);

    std::shared_ptr<NowPlayingBridge> m_bridge;
    MediaPlayers& m_players;
    Scheduler& m_clock;
    BackgroundWork m_work;
    QNetworkAccessManager* m_network = nullptr;

    QString m_title;
    QString m_artist;
    bool m_playing = false;
    QImage m_artwork;
    std::optional<QString> m_app;
    std::string m_lastTrack;
    double m_holdPlayingUntil = -1e300;
    TaskHandle m_timer;
    // Readings are numbered; an answer older than one already applied is dropped.
    std::uint64_t m_nextGeneration = 0;
    std::uint64_t m_appliedGeneration = 0;
    // The readings a command asks for once the player has caught up; they go with the model.
    TaskGroup m_laterReadings{m_clock};
};

} // namespace corvelle
