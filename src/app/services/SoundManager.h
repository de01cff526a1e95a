#pragma once

#include "app/services/CVSound.h"
#include "platform/SoundOutput.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

    virtual void play(CVSound sound);

    /// The first user file for the sound that loads, trying "wav", "aiff", "mp3", "m4a" in order.
    std::shared_ptr<SoundOutput::Sound> customSound(CVSound sound);

    /// Whether a sound is kept under a key ("permission-chime").
    bool isCached(const QString& key) const;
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
    void startPreparing(CVSound sound, const QString& theme, const QString& key, bool tone);
    void prepared(CVSound sound, const QString& theme, const QString& key, const Files& files);

    SoundOutput& output();

    std::unique_ptr<SoundOutput> m_ownOutput;
    SoundOutput* m_output = nullptr;
    std::map<QString, std::shared_ptr<SoundOutput::Sound>> m_cache;
    std::set<QString> m_preparing;
    // Lets a worker's result find out whether the player is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvelle
