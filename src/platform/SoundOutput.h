#pragma once

#include <filesystem>
#include <memory>

namespace corvelle
{

/// Where alert tones are played: a sound file becomes a playable sound, played without waiting.
class SoundOutput
{
public:
    /// One loaded sound. `play` restarts it from its beginning at `volume` (0…1) and returns at
    /// once; a sound that is still playing does not overlap with itself.
    class Sound
    {
    public:
        virtual ~Sound() = default;
        virtual void play(double volume) = 0;
    };

    virtual ~SoundOutput() = default;

    /// The sound of a file, read by reference (the file must stay); null when it cannot be loaded.
    virtual std::shared_ptr<Sound> load(const std::filesystem::path& file) = 0;
};

} // namespace corvelle
