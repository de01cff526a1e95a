#pragma once

#include "app/services/CVSound.h"
#include "platform/SoundOutput.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvelle
{

/// The single alert player. A user's file in ~/.corvelle/sounds/ wins; otherwise the tone is
/// synthesized from its notes in the current theme, written once as a WAV file to the cache
/// folder and played from there. Each sound and theme is made once and kept for the life of the
/// player. `play` returns at once and plays nothing while the user has sounds switched off.
/// Finding the user's file and writing the tone happen on a worker, so the first play of each
/// sound sounds when that is done (a second play meanwhile is the same alert and adds nothing).
/// GUI thread only.
class SoundManager
{
public:
    static constexpr int kSampleRate = 44'100;

    /// Plays through Qt Multimedia, started at the first play.
    SoundManager();
    /// Plays through `output`, which must outlive the player.
    explicit SoundManager(SoundOutput& output);
    virtual ~SoundManager();

    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    /// A sound Corvelle plays by itself on an event: a failure is only logged.
    virtual void play(CVSound sound);

    /// Why a sound the user asked to hear could not be heard.
    enum class Failure
    {
        /// Neither the user's file nor the synthesized tone could be loaded.
        noFile,
        /// Nothing to play to: no audio server or device.
        noOutput,
        /// The output took the sound and failed while playing it.
        playback,
    };
    /// Told, on the GUI thread, the one line that says why the sound was not heard.
    using FailedLine = std::function<void(const QString& line)>;
    /// The one line the place the user asked from shows for a failure; the log keeps the detail.
    static QString failureLine(Failure failure);

    /// A sound the user asked to hear (a preview in the settings): plays as `play` does, and when
    /// it cannot be heard, logs the detail and tells `failed` the line to show where the user
    /// is. While sounds are switched off nothing plays and nothing fails.
    void preview(CVSound sound, FailedLine failed);

    /// The first user file for the sound that loads, trying "wav", "aiff", "mp3", "m4a" in order.
    std::shared_ptr<SoundOutput::Sound> customSound(CVSound sound);

    /// Whether a sound is kept under a key ("permission-chime").
    bool isCached(const QString& key) const;
    /// Whether the last sound played found nothing to play to (no audio server or device).
    bool outputMissing() const
    {
        return m_outputMissing;
    }
    /// Whether a first play is waiting for its file.
    bool preparing() const
    {
        return !m_preparing.empty();
    }

    /// The complete WAV file of the synthesized tone.
    static QByteArray wav(CVSound sound, const QString& theme);
    /// A mono 16-bit PCM WAV file of the samples.
    static QByteArray pcmWav(const std::vector<std::int16_t>& samples, int sampleRate);

    /// The shared player, created on first use and kept for the life of the process.
    static SoundManager& shared();
    /// Replaces the shared player (not owned), for tests; null restores the default.
    static void setShared(SoundManager* player);

private:
    /// What the worker found: the user's files for the sound that exist, in order, and the
    /// written tone (none when it could not be written).
    struct Files
    {
        std::vector<std::filesystem::path> custom;
        std::optional<std::filesystem::path> tone;
        /// Whether writing the tone was tried.
        bool toneTried = false;
    };
    /// Writes the tone only when no user file exists or `tone` asks for it.
    static Files prepare(CVSound sound, const QString& theme, bool tone);
    void start(CVSound sound, FailedLine failed);
    void startPreparing(CVSound sound, const QString& theme, const QString& key, bool tone);
    void prepared(CVSound sound, const QString& theme, const QString& key, const Files& files);
    /// Plays a loaded sound; a failure goes to `failed` when there is one, else only to the
    /// output's own log.
    void playLoaded(SoundOutput::Sound& player, CVSound sound, FailedLine failed);
    void fail(CVSound sound, Failure failure, const std::string& detail, const FailedLine& failed);

    SoundOutput& output();

    std::unique_ptr<SoundOutput> m_ownOutput;
    SoundOutput* m_output = nullptr;
    std::map<QString, std::shared_ptr<SoundOutput::Sound>> m_cache;
    // The sounds whose first play waits for the worker, with the user's preview waiting on each
    // (none for a play of Corvelle's own).
    std::map<QString, FailedLine> m_preparing;
    // Lets a worker's result find out whether the player is still there.
    bool m_outputMissing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvelle
