#pragma once

#include "core/history/ResumeEntry.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Finds the user's past Claude Code and Codex sessions in the agents' own transcripts
/// (`~/.claude/projects/*/*.jsonl`, `~/.codex/sessions/**/rollout-*.jsonl`) and turns each into
/// a `ResumeEntry`.
///
/// Reading a transcript is costly, so what each file gave (an entry, or nothing) is remembered
/// per path and modification date, in memory and in "history-cache.json"; an unchanged file is
/// never opened again. `load` may run on several threads at once: the cache is the only shared
/// state and is guarded by one lock, which is never held while a file is read.
class SessionHistory
{
public:
    /// A history over `home` (where the agents' folders are) that keeps its cache in `cacheFile`.
    SessionHistory(std::filesystem::path home, std::filesystem::path cacheFile);

    /// The process's history: the user's home folder and the data folder's "history-cache.json".
    static SessionHistory& shared();

    /// Up to `limit` entries per agent, newest first (Claude Code first on equal dates), so up to
    /// twice `limit` in all. Saves the cache before it returns. Never fails: every error only
    /// gives fewer entries.
    std::vector<ResumeEntry> load(int limit);

    // The pieces of a transcript's reading, exposed for their tests.

    /// What the first user prompt of one transcript line's object is, if the line is one.
    static std::optional<std::string> promptText(const nlohmann::json& line);
    /// The session id in a Codex transcript's file name: the trailing UUID of "rollout-<date>-<uuid>".
    static std::string codexUUID(const std::filesystem::path& file);
    /// Hands each complete line of `file` to `handler` (true stops), reading whole 1 MiB chunks
    /// until `maxBytes` have been read. A last line without its line feed is never handed over.
    /// False when the file could not be opened.
    static bool forEachLine(const std::filesystem::path& file,
                            std::size_t maxBytes,
                            const std::function<bool(std::string_view)>& handler);

private:
    struct CachedRow
    {
        double mtime = 0;
        /// Absent for a file that was read and gave no entry.
        std::optional<ResumeEntry> entry;
    };
    struct Transcript
    {
        std::filesystem::path path;
        double date = kDistantPast;
    };
    enum class ParseOutcome
    {
        entry,
        noEntry,
        unreadable,
    };

    std::vector<Transcript> claudeTranscripts() const;
    std::vector<Transcript> codexTranscripts();
    /// Adds the Codex transcripts in `folder` and the folders below it to `files`. A folder that
    /// cannot be read is left out (and said once), and the walk goes on past it.
    void walkCodexFolder(const std::filesystem::path& folder, std::vector<Transcript>& files, int depth);
    /// Logs, once per folder for the life of this object, that `folder` could not be read.
    void unreadableFolder(const std::filesystem::path& folder, const std::error_code& error);
    std::vector<ResumeEntry> recent(std::vector<Transcript> files, const std::string& source, int limit);
    std::optional<ResumeEntry> parse(const Transcript& file, const std::string& source);
    ParseOutcome parseUncached(const Transcript& file, const std::string& source, ResumeEntry& entry) const;
    void loadCacheLocked();
    void saveCache();

    const std::filesystem::path m_home;
    const std::filesystem::path m_cacheFile;
    std::mutex m_cacheLock;
    bool m_cacheLoaded = false;
    std::map<std::string, CachedRow> m_cache;
    /// What this object last wrote to the cache file: an unchanged cache is not written again.
    std::string m_savedBytes;
    /// The folders already logged as unreadable (under the cache's lock too).
    std::set<std::string> m_unreadableFolders;
};

} // namespace corvelle
