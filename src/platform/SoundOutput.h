#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvelle
{

/// Where alert tones are played: a sound file becomes a playable sound, played without waiting.
class SoundOutput
{
public:
    /// Why a play could not be heard.
    struct Failure
    {
        enum class Kind
        {
            /// There is nothing to play to (no audio server or device).
            noOutput,
            /// The output took the sound and then failed (a file it cannot decode, a device error).
            playback,
        };
        Kind kind = Kind::playback;
        /// The output's own words, for the log.
        std::string detail;
    };
    /// Told at most once per play, on any thread, when that play failed.
    using Failed = std::function<void(const Failure&)>;

    /// One loaded sound. `play` restarts it from its beginning at `volume` (0…1) and returns at
    /// once; a sound that is still playing does not overlap with itself. A restart ends the play
    /// before it without telling its `failed`.
    class Sound
    {
    public:
        virtual ~Sound() = default;
        virtual void play(double volume, Failed failed = {}) = 0;
    };

    virtual ~SoundOutput() = default;

    /// The sound of a file, read by reference (the file must stay); null when it cannot be loaded.
    virtual std::shared_ptr<Sound> load(const std::filesystem::path& file) = 0;
};

} // namespace corvelle
