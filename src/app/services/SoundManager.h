#pragma once

#include "app/services/CVSound.h"
#include "platform/SoundOutput.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace corvelle
{

/// The single alert player. A user's file in ~/.corvelle/sounds/ wins; otherwise the tone is
/// synthesized from its notes in the current theme, written once as a WAV file to the cache
/// folder and played from there. Each sound and theme is made once and kept for the life of the
/// player. `play` returns at once and plays nothing while the user has sounds switched off.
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

    /// The complete WAV file of the synthesized tone.
    static QByteArray wav(CVSound sound, const QString& theme);
    /// A mono 16-bit PCM WAV file of the samples.
    static QByteArray pcmWav(const std::vector<std::int16_t>& samples, int sampleRate);

    /// The shared player, created on first use and kept for the life of the process.
    static SoundManager& shared();
    /// Replaces the shared player (not owned), for tests; null restores the default.
    static void setShared(SoundManager* player);

private:
    SoundOutput& output();
    std::shared_ptr<SoundOutput::Sound> synthesized(CVSound sound, const QString& theme);

    std::unique_ptr<SoundOutput> m_ownOutput;
    SoundOutput* m_output = nullptr;
    std::map<QString, std::shared_ptr<SoundOutput::Sound>> m_cache;
};

} // namespace corvelle
