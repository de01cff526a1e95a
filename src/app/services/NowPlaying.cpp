/*
 * Reads what is playing and sends playback commands, from two kinds of source: the bundled
 * now-playing library, run through Perl by `PerlNowPlayingBridge` on a background thread, and the
 * Spotify or Music players through `MediaPlayers` when the library gives no title. `refresh`
 * numbers each reading, and `applyLibraryAnswer` drops answers older than one already applied
 * before `apply` updates the fields and emits `changed`. Artwork is loaded only when the
 * source|title|artist key changes, and a late image is kept only if that key is still current.
 * `send` can flip the playing state at once and hold off readings for 1.5 s; `commandDone` takes
 * the flip back on failure.
 */
#include "app/services/NowPlaying.h"

#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/RegularFile.h"
#include "core/terminal/ProcessRunner.h"
#include "platform/AppLayout.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cstdlib>
#include <sys/wait.h>

namespace corvelle
{

namespace
{

// The order sets the preference: when neither player is playing, the first one with a track is
// shown.
const char* const kPlayers[] = {"Spotify", "Music"};

QImage imageFromBase64(const Json& art)
{
    if (!art.is_string())
        return {};
    // Strict decoding: any invalid base64 gives no bytes rather than a partial image.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(art.get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    // Bytes that are not an image give a null QImage, which shows as no artwork.
    return QImage::fromData(*decoded);
}

} // namespace

PerlNowPlayingBridge::PerlNowPlayingBridge()
{
    // Without a bundle both paths stay empty, and `start` then refuses to run anything.
    if (const auto bundle = AppLayout::bundle()) {
        m_library = *bundle / "Contents" / "Helpers" / "libcvnowplaying.dylib";
        m_script = *bundle / "Contents" / "Resources" / "nowplaying.pl";
    }
}

PerlNowPlayingBridge::PerlNowPlayingBridge(std::filesystem::path library, std::filesystem::path script)
    : m_library(std::move(library))
    , m_script(std::move(script))
{
}

// The default ignores the exit status: only a library that could not be run at all counts as a
// failure.
std::optional<std::string> NowPlayingBridge::command(int number)
{
    if (!run("cv_cmd", number))
        return "the now-playing library could not be run";
    return std::nullopt;
}

std::optional<PerlNowPlayingBridge::Ran>
PerlNowPlayingBridge::start(const std::string& function, std::optional<int> command, bool keepErrors)
{
    std::error_code error;
    // A missing library is treated like one that could not be started, so no process is launched.
    if (m_library.empty() || !std::filesystem::exists(m_library, error))
        return std::nullopt;
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.captureErrors = keepErrors;
    // 5000 ms becomes 5.0 s for the runner.
    options.timeoutSeconds = kTimeLimitMs / 1000.0;
    // A reading sets no environment here and so gets whatever `ProcessRunner` uses by default.
    if (command) {
        // A command runs with nothing of ours but its number, and what the library needs to
        // find the session bus.
        std::vector<std::string> environment{"CV_CMD=" + std::to_string(*command)};
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        }
        options.environment = std::move(environment);
    }
    const auto outcome =
        ProcessRunner::run({"/usr/bin/perl", m_script.string(), m_library.string(), function}, options);
    if (!outcome.started)
        return std::nullopt;
    if (!outcome.finished) {
        logLine("now playing: the library did not answer within " + std::to_string(kTimeLimitMs) + " ms");
        return std::nullopt;
    }
    Ran ran;
    ran.output = outcome.output;
    if (keepErrors)
        ran.errors = outcome.errors.substr(0, kErrorLimit);
    // A child ended by a signal has no exit status and is reported as -1.
    ran.exitCode = WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : -1;
    return ran;
}

std::optional<std::string> PerlNowPlayingBridge::run(const std::string& function, std::optional<int> command)
{
    auto ran = start(function, command, false);
    if (!ran)
        return std::nullopt;
    return std::move(ran->output);
}

std::optional<std::string> PerlNowPlayingBridge::command(int number)
{
    // Unlike a reading, a command keeps its standard error, which carries the library's reason.
    const auto ran = start("cv_cmd", number, true);
    if (!ran)
        return "the now-playing library could not be run";
    // The library's reason is one line; anything past it is not ours to keep.
    std::string reason = ran->errors.substr(0, ran->errors.find('\n'));
    // The library's own reason wins over the exit status; only with an empty standard error does a
    // status such as 3 give "ended with status 3".
    if (!reason.empty())
        return reason;
    if (ran->exitCode != 0)
        return "the now-playing script ended with status " + std::to_string(ran->exitCode);
    return std::nullopt;
}

NowPlaying::NowPlaying(std::shared_ptr<NowPlayingBridge> bridge,
                       MediaPlayers& players,
                       Scheduler& clock,
                       QObject* parent)
    : QObject(parent)
    , m_bridge(std::move(bridge))
    , m_players(players)
    , m_clock(clock)
    , m_work(this)
    , m_network(new QNetworkAccessManager(this))
{
}

NowPlaying::~NowPlaying()
{
    // The poll is cancelled first so no new reading is queued while the background work is being
    // stopped.
    m_timer.cancel();
    static_cast<void>(m_work.stop(BackgroundWork::kDefaultWait));
}

int NowPlaying::libraryNumber(Command command)
{
    switch (command) {
    case Command::playPause:
        return 2;
    case Command::next:
        return 4;
    case Command::previous:
        return 5;
    }
    // Reached only by a value outside the enumerators; it falls back to play/pause.
    return 2;
}

std::string NowPlaying::verb(Command command)
{
    switch (command) {
    case Command::playPause:
        return "playpause";
    case Command::next:
        return "next track";
    case Command::previous:
        return "previous track";
    }
    return "playpause";
}

void NowPlaying::start()
{
    refresh();
    // Cancelled before being replaced, so calling `start` twice does not leave two polls running.
    m_timer.cancel();
    m_timer = m_clock.every(1.5, [this] { refresh(); });
}

void NowPlaying::stop()
{
    m_timer.cancel();
    m_timer = {};
}

void NowPlaying::refresh()
{
    // Each reading takes a fresh number on the GUI thread; the answer carries it back.
    const std::uint64_t generation = ++m_nextGeneration;
    // A copy of the shared bridge goes into the task, so it stays alive while the library runs,
    // even if the model goes first.
    std::shared_ptr<NowPlayingBridge> bridge = m_bridge;
    static_cast<void>(m_work.run([this, bridge, generation]() -> BackgroundWork::Apply {
        auto bytes = bridge->run("cv_get", std::nullopt);
        return [this, generation, bytes = std::move(bytes)] { applyLibraryAnswer(generation, bytes); };
    }));
}

void NowPlaying::applyLibraryAnswer(std::uint64_t generation, const std::optional<std::string>& bytes)
{
    // Two readings can overlap (the library waits up to 2 s, the poll comes every 1.5 s): an
    // answer to an older reading never replaces what a newer one showed.
    if (generation <= m_appliedGeneration)
        return;
    // An equal number is dropped too, so each reading is applied at most once; if reading 4 is
    // applied before reading 3 answers, reading 3's answer is discarded.
    m_appliedGeneration = generation;
    apply(bytes);
}

void NowPlaying::apply(const std::optional<std::string>& bytes)
{
    // No bytes, unparseable JSON, a non-object, or a missing, non-string or empty title all lead
    // to the players instead.
    const auto json = bytes ? parseJson(*bytes) : std::nullopt;
    const auto title = json && json->is_object() ? json->find("title") : Json::const_iterator();
    if (!json || !json->is_object() || title == json->end() || !title->is_string()
        || title->get<std::string>().empty()) {
        refreshFromPlayers();
        return;
    }
    m_app = QStringLiteral("System");
    m_title = QString::fromStdString(title->get<std::string>());
    const auto artist = json->find("artist");
    m_artist =
        artist != json->end() && artist->is_string() ? QString::fromStdString(artist->get<std::string>()) : QString();
    // `m_holdPlayingUntil` starts far in the past, so the state is taken from the reading unless a
    // play/pause was shown in the last 1.5 s.
    if (m_clock.now() > m_holdPlayingUntil) {
        const auto playing = json->find("playing");
        // Only a boolean true or the number 1 counts as playing; a missing or other value means
        // paused.
        m_playing = playing != json->end()
                    && ((playing->is_boolean() && playing->get<bool>()) || (playing->is_number() && *playing == 1));
    }
    const std::string key = "System|" + m_title.toStdString() + "|" + m_artist.toStdString();
    // Artwork is decoded only on a track change; a repeat reading of the same track keeps the
    // earlier image even if it carries no "art".
    if (key != m_lastTrack) {
        m_lastTrack = key;
        const auto art = json->find("art");
        m_artwork = art != json->end() ? imageFromBase64(*art) : QImage();
    }
    emit changed();
}

void NowPlaying::refreshFromPlayers()
{
    struct Found
    {
        std::string player;
        MediaPlayers::Track track;
        bool playing = false;
    };
    std::optional<Found> found;
    for (const char* player : kPlayers) {
        if (!m_players.isRunning(player))
            continue;
        const auto track = m_players.currentTrack(player);
        if (!track)
            continue;
        // A track is playing only when the player reports exactly the state "playing".
        const bool playing = track->state == "playing";
        // A paused track never replaces one already found, and a playing one ends the search.
        if (found && !playing)
            continue;
        found = Found{player, *track, playing};
        if (playing)
            break;
    }
    if (!found) {
        m_app.reset();
        m_title.clear();
        m_artist.clear();
        m_playing = false;
        m_artwork = QImage();
        // Clearing the key makes any artwork still loading for the old track get dropped, and the
        // next track loads its own.
        m_lastTrack.clear();
        emit changed();
        return;
    }
    m_app = QString::fromStdString(found->player);
    m_title = QString::fromStdString(found->track.name);
    m_artist = QString::fromStdString(found->track.artist);
    if (m_clock.now() > m_holdPlayingUntil)
        m_playing = found->playing;
    const std::string key = found->player + "|" + found->track.name + "|" + found->track.artist;
    if (key != m_lastTrack) {
        m_lastTrack = key;
        // Cleared first, so the old cover is not shown while the new one loads.
        m_artwork = QImage();
        loadPlayerArtwork(found->player, key);
    }
    emit changed();
}

void NowPlaying::loadPlayerArtwork(const std::string& player, const std::string& trackKey)
{
    if (const auto location = m_players.artworkLocation(player))
        loadArtworkFrom(*location, trackKey);
}

void NowPlaying::loadArtworkFrom(const std::string& location, const std::string& trackKey)
{
    const QUrl url(QString::fromStdString(location));
    if (url.scheme() == QLatin1String("https")) {
        // Fetched in the background, and given up as soon as it grows past the limit.
        QNetworkReply* reply = m_network->get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            // 8 << 20 is 8388608 bytes; the download is aborted as soon as more than that has
            // arrived.
            if (received > kArtworkLimit)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, trackKey] {
            // Deleted on every outcome, including errors and a track change.
            reply->deleteLater();
            // A reply for a track no longer shown is discarded.
            if (reply->error() != QNetworkReply::NoError || trackKey != m_lastTrack)
                return;
            // One byte past the limit is read so that an oversized body can be told apart from one
            // exactly at the limit.
            const QByteArray bytes = reply->read(kArtworkLimit + 1);
            if (bytes.size() > kArtworkLimit)
                return;
            m_artwork = QImage::fromData(bytes);
            emit changed();
        });
        return;
    }
    std::filesystem::path path;
    // Only file URLs and plain absolute paths are read from disk.
    if (url.isLocalFile())
        path = url.toLocalFile().toStdString();
    else if (location.starts_with('/'))
        path = location;
    else
        return; // http, data and every other scheme are never loaded.
    static_cast<void>(m_work.run([this, path, trackKey]() -> BackgroundWork::Apply {
        // Only a regular file, read without blocking and up to the limit.
        auto bytes = RegularFile::read(path, kArtworkLimit);
        // A failed read gives no apply step, so the artwork stays empty.
        if (!bytes)
            return {};
        QImage image = QImage::fromData(QByteArray::fromStdString(bytes.value()));
        return [this, image = std::move(image), trackKey] {
            if (trackKey != m_lastTrack)
                return;
            m_artwork = image;
            emit changed();
        };
    }));
}

QString NowPlaying::failureLine(Command command)
{
    switch (command) {
    case Command::playPause:
        return QStringLiteral("The player did not take Play/Pause.");
    case Command::next:
        return QStringLiteral("The player did not take Next.");
    case Command::previous:
        return QStringLiteral("The player did not take Previous.");
    }
    return {};
}

void NowPlaying::commandDone(Command command, const std::optional<std::string>& failure, bool flipped)
{
    if (!failure)
        return;
    logLine("now playing: " + verb(command) + " failed: " + *failure);
    if (flipped) {
        // The flip shown in advance did not happen; the next reading says what is true.
        m_playing = !m_playing;
        m_holdPlayingUntil = -1e300;
        emit changed();
    }
    emit commandFailed(failureLine(command), QString::fromStdString(*failure));
}

void NowPlaying::send(Command command)
{
    // With no current source there is nothing to send a command to.
    if (!m_app)
        return;
    // Only play/pause is shown in advance; next and previous wait for a reading.
    const bool flipped = command == Command::playPause;
    if (flipped) {
        // Shown at once; readings in the next 1.5 s leave it alone while the player catches up.
        m_playing = !m_playing;
        m_holdPlayingUntil = m_clock.now() + 1.5;
        emit changed();
    }
    if (*m_app == QLatin1String("System")) {
        std::shared_ptr<NowPlayingBridge> bridge = m_bridge;
        const int number = libraryNumber(command);
        static_cast<void>(m_work.run([this, bridge, number, command, flipped]() -> BackgroundWork::Apply {
            auto failure = bridge->command(number);
            return [this, command, flipped, failure = std::move(failure)] {
                commandDone(command, failure, flipped);
                // A reading follows 0.3 s after the command has finished, whether it failed or
                // not.
                m_laterReadings.after(0.3, [this] { refresh(); });
            };
        }));
        return;
    }
    // The players' command gives no result here, so a failure there is neither logged nor
    // reported; the reading 0.25 s later shows what happened.
    m_players.command(m_app->toStdString(), verb(command));
    m_laterReadings.after(0.25, [this] { refresh(); });
}

} // namespace corvelle
