#pragma once

#include "core/protocol/CVInbound.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvelle
{

/// Follows Codex session logs without hooks: tails the recently modified logs under `root` and
/// keeps, per log file, one synthesized hook message describing the session's latest state.
/// Calls are serialized by the reader; read offsets live in memory only.
class CodexActivityReader
{
public:
    struct Snapshot
    {
        CVInbound inbound;
        /// Time written in the last applied log record (seconds since 1970), not the time of reading.
        double updatedAt = 0;

        bool operator==(const Snapshot&) const = default;
    };

    /// A log quiet for longer than this (seconds) no longer counts as a live session.
    static constexpr double kRecentWindowSeconds = 1800;

    explicit CodexActivityReader(std::filesystem::path root);
    CodexActivityReader(const CodexActivityReader&) = delete;
    CodexActivityReader& operator=(const CodexActivityReader&) = delete;

    /// One polling pass at `now` (seconds since 1970): reads what the recent logs gained since
    /// the last pass and returns the snapshots updated within the recent window, in no
    /// particular order. Never fails; file-system errors are absorbed.
    std::vector<Snapshot> scan(double now);

    /// Whether a user message is context Codex writes on the user's behalf (the environment,
    /// its internal context, the AGENTS.md instructions) rather than what the user typed.
    static bool isInjectedContext(std::string_view text);

private:
    struct Progress
    {
        std::uint64_t offset = 0;
        bool skippingOversizedRecord = false;
        std::optional<Snapshot> snapshot;
    };

    void readFile(const std::string& path, std::unique_ptr<char[]>& buffer);
    static void consume(std::string_view chunk, Progress& state);

    const std::filesystem::path m_root;
    std::mutex m_mutex;
    std::unordered_map<std::string, Progress> m_progress;
};

} // namespace corvelle
