#pragma once

#include "core/base/UniqueFd.h"
#include "core/protocol/CVDecision.h"
#include "core/records/ActivityTimelineEntry.h"
#include "core/records/StatsLog.h"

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
/// for one that moves no counter); `{"counting": [<record ids>], "file": "<month file>", "after":
/// {"<day>": {"<counter>": <value>}}}` just before those decisions' counts are written to the
/// statistics, with the values the counters will have once they are. A month file is written
/// whole or not at all, and its counters only grow, so the next start tells from the file alone
/// whether the counts went in, and counts again only those that did not: a crash anywhere loses
/// no count and counts none twice. Files written by earlier versions may hold
/// `{"counted": [<record ids>]}`, which means counted. Records carry their ids, so folding the
/// same file twice adds no record.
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
    /// Writes, on the calling thread, that these decisions' counts are about to be written to the
    /// month file `file` (in the statistics' folder), leaving its counters at `after`; false when
    /// it could not be written, once logged.
    bool
    markCounting(const std::vector<std::string>& ids, const std::filesystem::path& file, const StatsLog::Month& after);
    /// Returns once every line queued so far is written and its answer handed out.
    void sync();
    /// Empties the file, once what it held is written elsewhere.
    bool clear();

    struct Decision
    {
        ActivityTimelineEntry entry;
        std::optional<std::string> count;
    };
    /// Counts that were about to be written to a month file.
    struct Counting
    {
        std::vector<std::string> ids;
        /// The month file's name, in the statistics' folder.
        std::string file;
        StatsLog::Month after;
    };
    struct Contents
    {
        std::vector<Decision> decisions;
        /// Ids of the decisions an earlier version marked as counted.
        std::set<std::string> counted;
        std::vector<Counting> countings;
        /// Lines that did not read: a line a crash cut short, or one edited by hand.
        std::size_t unreadLines = 0;
    };
    /// What the file holds, in the order written; a missing file holds nothing.
    static Contents read(const std::filesystem::path& file);
    /// Ids of the decisions whose counts are in the month files of `statsFolder`.
    static std::set<std::string> countedIDs(const Contents& contents, const std::filesystem::path& statsFolder);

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
