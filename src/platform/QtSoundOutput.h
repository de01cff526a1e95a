#pragma once

#include "platform/SoundOutput.h"

#include <functional>
#include <memory>

namespace corvelle
{

/// Plays sound files with Qt Multimedia (a media player and an audio output per sound).
///
/// The players live on a thread of their own: creating the first one starts the media framework
/// and tries the sound server, which takes a good part of a second, and none of that may hold up
/// the caller's thread. `play` only posts the work. Without an audio server (PulseAudio or
/// PipeWire's) no player is made and every play fails; a failure is logged once per process and
/// told to the play's `failed`, when it has one. A sound that has not ended `kPlayLimitMs` after
/// it started is stopped, so a stalled output never keeps playing.
class QtSoundOutput final : public SoundOutput
{
public:
    enum class Outcome
    {
        /// The sound played to its end (or to nowhere, without a device).
        finished,
        /// The media framework reported an error.
        failed,
        /// Still playing at the limit, and stopped.
        timedOut,
    };
    /// Told how each play ended, on the output's own thread.
    using OutcomeHandler = std::function<void(Outcome)>;

    static constexpr int kPlayLimitMs = 10'000;

    explicit QtSoundOutput(OutcomeHandler onOutcome = {});
    /// Stops every sound and ends the output's thread.
    ~QtSoundOutput() override;

    QtSoundOutput(const QtSoundOutput&) = delete;
    QtSoundOutput& operator=(const QtSoundOutput&) = delete;

    /// A readable, non-empty regular file loads; the media itself is opened at the first play.
    std::shared_ptr<Sound> load(const std::filesystem::path& file) override;

    struct Worker;

private:
    std::shared_ptr<Worker> m_worker;
};

} // namespace corvelle
