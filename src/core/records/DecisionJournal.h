#pragma once

#include "core/base/UniqueFd.h"
#include "core/protocol/CVDecision.h"
#include "core/records/ActivityTimelineEntry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvelle
{

class SerialQueue;

/// The decisions whose answers have left, kept where a crash cannot take them: the timeline and
/// the statistics are written in batches, seconds later, and a process killed meanwhile would lose
/// the record of what the agent was allowed to do. Each decision's timeline record is appended as
/// one complete line (a single `write`, which outlives the process once it returns) before its
/// answer is handed out; the next start folds the lines back into the timeline and the counters,
/// and empties the file once both are written.
///
/// Lines are JSON: `{"record": <timeline entry>, "count": "<counter>"}` for a decision (no count
/// for one that moves no counter), `{"counted": [<record ids>]}` once those decisions' counts are
/// handed to the statistics file. Records carry their ids, so folding the same file twice adds no
/// record and counts nothing twice.
///
/// Every member may be called from any thread.
class DecisionJournal
{
public:
    explicit DecisionJournal(std::filesystem::path file);
    /// Writes what is queued and hands out its answers first.
    ~DecisionJournal();
    DecisionJournal(const DecisionJournal&) = delete;
    DecisionJournal& operator=(const DecisionJournal&) = delete;

    const std::filesystem::path& file() const
    {
        return m_file;
    }

    /// Queues the decision's line and returns at once; on the journal's own thread the line is
    /// written, then `then` runs (it hands out the answer). When the line cannot be written the
    /// answer still goes out, once logged: an agent is never held back by a disk.
    void record(const ActivityTimelineEntry& entry, std::optional<std::string> count, std::function<void()> then);
    /// Writes the decision's line on the calling thread (the socket's, which answers the hook
    /// itself right after); false when it could not be written, once logged.
    bool recordNow(const ActivityTimelineEntry& entry, const std::optional<std::string>& count);
    /// Writes that these decisions' counts are handed to the statistics, on the calling thread;
    /// written before the counts, so that no crash can count them twice.
    void markCounted(const std::vector<std::string>& ids);
    /// Returns once every line queued so far is written and its answer handed out.
    void sync();
    /// Empties the file, once what it held is written elsewhere.
    bool clear();

    struct Decision
    {
        ActivityTimelineEntry entry;
        std::optional<std::string> count;
    };
    struct Contents
    {
        std::vector<Decision> decisions;
        /// Ids of the decisions whose counts were handed to the statistics.
        std::set<std::string> counted;
        /// Lines that did not read: a line a crash cut short, or one edited by hand.
        std::size_t unreadLines = 0;
    };
    /// What the file holds, in the order written; a missing file holds nothing.
    static Contents read(const std::filesystem::path& file);

    /// The caption of a committed decision in the timeline.
    static std::string title(CVDecision decision);
    /// The counter a committed decision moves, if any.
    static std::optional<std::string> counter(CVDecision decision);

private:
    static std::string line(const ActivityTimelineEntry& entry, const std::optional<std::string>& count);
    bool append(std::string_view line);
    // Opens the file when it is not open yet; under the lock.
    bool openLocked();

    std::filesystem::path m_file;
    std::mutex m_mutex;
    UniqueFd m_fd;
    off_t m_size = 0;
    bool m_warned = false;
    std::unique_ptr<SerialQueue> m_worker; // last: its thread runs work that uses the members above
};

} // namespace corvelle
