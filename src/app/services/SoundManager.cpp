/*
 * Plays alert sounds, taking a user's file when one loads and otherwise a tone synthesized into a
 * WAV file in the cache folder. start checks the per-key cache of loaded players; a miss records
 * the key in m_preparing and sends startPreparing's file work to a worker. prepared then loads on
 * the GUI thread, may ask the worker once more for the tone, caches the player and plays it.
 * m_alive's weak pointers let posted results find out whether the player was destroyed first.
 */
#include "app/services/SoundManager.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/FileThreads.h"
#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/base/OwningThread.h"
#include "core/protocol/CVPaths.h"
#include "platform/GuiThread.h"
#include "platform/QtSoundOutput.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <system_error>

namespace corvelle
{
namespace
{

// g_override is a test player set through setShared and not owned; g_shared is the default one,
// created lazily by shared.
SoundManager* g_override = nullptr;
SoundManager* g_shared = nullptr;

// Tried in this order both by prepare and customSound, so a "wav" file wins over an "mp3" of the
// same sound.
constexpr std::array<const char*, 4> kCustomExtensions{"wav", "aiff", "mp3", "m4a"};

// Writes the low `size` bytes of `value` little-endian; value 0x12345678 with size 4 appends 78 56
// 34 12.
void appendLE(QByteArray& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The themes that have notes of their own; every other theme sounds like the chime and shares
// its file, so a theme text never becomes part of a path.
QString fileTheme(const QString& theme)
{
    if (theme == QLatin1String("arcade") || theme == QLatin1String("minimal"))
        return theme;
    return QStringLiteral("chime");
}

QString currentTheme()
{
    return CVSettings::soundTheme();
}

// Ends the shared player with the application, while its media objects can still be torn down.
void destroyShared()
{
    delete g_shared;
    g_shared = nullptr;
}

} // namespace

SoundManager::SoundManager() = default;

SoundManager::SoundManager(SoundOutput& output)
    : m_output(&output)
{
}

SoundManager::~SoundManager() = default;

SoundOutput& SoundManager::output()
{
    // Built at the first play only when the default constructor left no output; an injected output
    // is used as given and not owned.
    if (!m_output) {
        m_ownOutput = std::make_unique<QtSoundOutput>();
        m_output = m_ownOutput.get();
    }
    return *m_output;
}

void SoundManager::play(CVSound sound)
{
    start(sound, {});
}

void SoundManager::preview(CVSound sound, FailedLine failed)
{
    start(sound, std::move(failed));
}

QString SoundManager::failureLine(Failure failure)
{
    switch (failure) {
    case Failure::noFile:
        return QStringLiteral("The sound could not be played: its file could not be read or written.");
    case Failure::noOutput:
        return QStringLiteral("No sound was played: no sound server (PulseAudio or PipeWire) is running.");
    case Failure::playback:
        return QStringLiteral("The sound could not be played: the audio system reported an error.");
    }
    return {};
}

void SoundManager::start(CVSound sound, FailedLine failed)
{
    // Sounds switched off: nothing is cached, prepared or reported, so a preview's `failed` is
    // never called either.
    if (!CVSettings::soundEnabled())
        return;
    const QString theme = currentTheme();
    // The key keeps the full theme text even though fileTheme maps unknown themes to the chime
    // file, so two such themes are cached under separate keys.
    const QString key = soundName(sound) + QLatin1Char('-') + theme;
    // A present key with a null player is treated as a miss and prepared again.
    if (const auto cached = m_cache.find(key); cached != m_cache.end() && cached->second) {
        playLoaded(*cached->second, sound, std::move(failed));
        return;
    }
    if (const auto waiting = m_preparing.find(key); waiting != m_preparing.end()) {
        // The same sound is on its way: a preview asked meanwhile hears about that one.
        if (failed)
            waiting->second = std::move(failed);
        return;
    }
    // An empty FailedLine is stored for Corvelle's own plays, so the key still marks the sound as
    // on its way.
    m_preparing.emplace(key, std::move(failed));
    startPreparing(sound, theme, key, false);
}

void SoundManager::playLoaded(SoundOutput::Sound& player, CVSound sound, FailedLine failed)
{
    // Each play says afresh whether there is anything to play to: an audio server started since
    // the last one is heard, and the menu stops saying there is none.
    m_outputMissing = false;
    // The failure callback may outlive the player; the posted lambda checks this token before
    // touching any member.
    std::weak_ptr<bool> alive = m_alive;
    player.play(CVSettings::soundVolume(),
                [this, alive, sound, failed = std::move(failed)](const SoundOutput::Failure& failure) {
                    // The output may tell from its own thread.
                    GuiThread::post([this, alive, sound, failed, failure] {
                        if (!alive.lock())
                            return;
                        // Recorded for every failure report, with or without a preview, so
                        // outputMissing reflects the last play.
                        if (failure.kind == SoundOutput::Failure::Kind::noOutput)
                            m_outputMissing = true;
                        if (!failed)
                            return;
                        fail(sound,
                             failure.kind == SoundOutput::Failure::Kind::noOutput ? Failure::noOutput
                                                                                  : Failure::playback,
                             failure.detail,
                             failed);
                    });
                });
}

void SoundManager::fail(CVSound sound, Failure failure, const std::string& detail, const FailedLine& failed)
{
    logLine("the " + soundName(sound).toStdString() + " sound the user asked for was not heard: " + detail);
    if (failed)
        failed(failureLine(failure));
}

void SoundManager::startPreparing(CVSound sound, const QString& theme, const QString& key, bool tone)
{
    // Looking for the user's file and writing the tone touch the disk: a worker does it.
    std::weak_ptr<bool> alive = m_alive;
    (void)FileThreads::shared().run([this, alive, sound, theme, key, tone] {
        Files files = prepare(sound, theme, tone);
        GuiThread::post([this, alive, sound, theme, key, files = std::move(files)] {
            if (alive.lock())
                prepared(sound, theme, key, files);
        });
    });
}

SoundManager::Files SoundManager::prepare(CVSound sound, const QString& theme, bool tone)
{
    Files files;
    // Runs on a worker: only the disk is touched here, and loading is left to prepared on the GUI
    // thread.
    const std::filesystem::path folder = CVPaths::home() / "sounds";
    const std::string name = soundName(sound).toStdString();
    for (const char* extension : kCustomExtensions) {
        const std::filesystem::path file = folder / (name + "." + extension);
        std::error_code error;
        if (std::filesystem::exists(file, error))
            files.custom.push_back(file);
    }
    // A user's file is tried first; the tone is written only when none loads.
    if (!files.custom.empty() && !tone)
        return files;
    // Set before writing, so prepared knows the tone was attempted and does not send the job back
    // a second time.
    files.toneTried = true;
    const QByteArray bytes = wav(sound, theme);
    const std::filesystem::path cache = CVPaths::cache();
    const std::filesystem::path file =
        cache / ("sound-" + soundName(sound).toStdString() + "-" + fileTheme(theme).toStdString() + ".wav");
    const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Written once: a file already holding these bytes is played as it is.
    if (readFile(file, static_cast<std::size_t>(bytes.size()) + 1) != std::optional<std::string>(content)) {
        auto written = ensureDirectory(cache);
        if (written)
            written = writeFileAtomic(file, content);
        if (!written) {
            logLine("could not write the alert tone " + file.string() + ": " + written.error().message);
            return files;
        }
    }
    files.tone = file;
    return files;
}

void SoundManager::prepared(CVSound sound, const QString& theme, const QString& key, const Files& files)
{
    std::shared_ptr<SoundOutput::Sound> player;
    for (const auto& file : files.custom) {
        if ((player = output().load(file)))
            break;
    }
    // User files existed but none loaded, and the first pass skipped the tone: the worker runs
    // again with tone set.
    if (!player && !files.toneTried) {
        // No user file loads: the tone is written after all.
        startPreparing(sound, theme, key, true);
        return;
    }
    FailedLine failed;
    // Taken out before loading the tone, so whichever way this ends the key is no longer pending
    // and the next play starts afresh.
    if (const auto waiting = m_preparing.find(key); waiting != m_preparing.end()) {
        failed = std::move(waiting->second);
        m_preparing.erase(waiting);
    }
    if (!player && files.tone)
        player = output().load(*files.tone);
    // Nothing kept when nothing loads, so the next play tries again.
    if (!player) {
        if (failed)
            fail(sound, Failure::noFile, "no file of it loads and the tone could not be written", failed);
        return;
    }
    // Only a loaded player is stored; a failure leaves the key absent so a later play retries the
    // files.
    m_cache[key] = player;
    playLoaded(*player, sound, std::move(failed));
}

// Unlike prepare, checks the files and loads them on the calling thread, without the worker or the
// cache.
std::shared_ptr<SoundOutput::Sound> SoundManager::customSound(CVSound sound)
{
    const std::filesystem::path folder = CVPaths::home() / "sounds";
    const std::string name = soundName(sound).toStdString();
    for (const char* extension : kCustomExtensions) {
        const std::filesystem::path file = folder / (name + "." + extension);
        std::error_code error;
        if (!std::filesystem::exists(file, error))
            continue;
        if (auto loaded = output().load(file))
            return loaded;
    }
    return nullptr;
}

bool SoundManager::isCached(const QString& key) const
{
    return m_cache.count(key) > 0;
}

QByteArray SoundManager::wav(CVSound sound, const QString& theme)
{
    const CVNotes tone = notes(sound, theme);
    std::vector<std::int16_t> samples;
    for (const CVNote& note : tone.notes) {
        // Samples per note: 120 ms at 44100 Hz gives 120 × 44100 / 1000 = 5292.
        const long long count = static_cast<long long>(note.durationMs) * kSampleRate / 1000;
        for (long long j = 0; j < count; ++j) {
            const double t = static_cast<double>(j) / kSampleRate;
            // Rises linearly over the first 6 ms, then decays from the note's start; at t = 0.1 s
            // the decay factor is exp(−0.65) ≈ 0.52.
            const double envelope = std::exp(-6.5 * t) * std::min(t / 0.006, 1.0);
            const double phase = 2 * std::numbers::pi * note.frequency * t;
            double wave = 0;
            if (tone.square)
                wave = std::sin(phase) >= 0 ? 0.7 : -0.7;
            else
                wave = std::sin(phase) + 0.28 * std::sin(2 * std::numbers::pi * 2 * note.frequency * t);
            // Peak of the sine mix is at most 1.28, times 0.34 about 0.44, so the clamp guards the
            // range rather than shaping the tone.
            const double value = std::clamp(envelope * wave * 0.34, -1.0, 1.0);
            samples.push_back(static_cast<std::int16_t>(value * 32767));
        }
    }
    return pcmWav(samples, kSampleRate);
}

QByteArray SoundManager::pcmWav(const std::vector<std::int16_t>& samples, int sampleRate)
{
    // Two bytes per mono 16-bit sample, and the header below is 44 bytes before this data.
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(44 + dataSize));
    bytes.append("RIFF", 4);
    // RIFF size counts everything after this field: 36 header bytes after it plus the data, i.e.
    // file size minus 8.
    appendLE(bytes, 36 + dataSize, 4);
    bytes.append("WAVE", 4);
    bytes.append("fmt ", 4);
    // fmt chunk of 16 bytes: format 1 (PCM), 1 channel, sample rate, byte rate rate × 2 (88200 at
    // 44100 Hz), block align 2, 16 bits.
    appendLE(bytes, 16, 4);
    appendLE(bytes, 1, 2);
    appendLE(bytes, 1, 2);
    appendLE(bytes, rate, 4);
    appendLE(bytes, rate * 2, 4);
    appendLE(bytes, 2, 2);
    appendLE(bytes, 16, 2);
    bytes.append("data", 4);
    appendLE(bytes, dataSize, 4);
    for (const std::int16_t sample : samples)
        appendLE(bytes, static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

SoundManager& SoundManager::shared()
{
    OwningThread::checkMainThread("SoundManager::shared");
    if (g_override)
        return *g_override;
    if (!g_shared) {
        g_shared = new SoundManager();
        // With an application, the default player is deleted as the application shuts down;
        // without one it is never freed.
        if (QCoreApplication::instance())
            qAddPostRoutine(destroyShared);
    }
    return *g_shared;
}

void SoundManager::setShared(SoundManager* player)
{
    OwningThread::checkMainThread("SoundManager::setShared");
    // Passing null makes shared fall back to the default player, creating it if needed.
    g_override = player;
}

} // namespace corvelle
