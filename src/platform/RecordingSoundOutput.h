#pragma once

#include "platform/SoundOutput.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvelle
{

/// A sound output for tests: loads what a real output would accept (a readable, non-empty
/// regular file) unless `refuse` says otherwise, and records every load and play. Plays fail
/// with `failPlays` while it is set, told at once on the caller's thread.
class RecordingSoundOutput final : public SoundOutput
{
public:
    struct Play
    {
        std::filesystem::path file;
        double volume = 0;
    };

    std::shared_ptr<Sound> load(const std::filesystem::path& file) override;

    /// Files asked for, in order, loaded or not.
    std::vector<std::filesystem::path> loads;
    /// Sounds played, in order.
    std::vector<Play> plays;
    /// When set and true for a file, the load fails.
    std::function<bool(const std::filesystem::path&)> refuse;
    /// When set, every play fails with it (and is still recorded).
    std::optional<Failure> failPlays;
};

} // namespace corvelle
