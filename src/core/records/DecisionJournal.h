#pragma once

#include "core/base/Result.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVDecision.h"
#include "core/records/ActivityTimelineEntry.h"
#include "core/records/StatsLog.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvelle
{

class SerialQueue;
class UnsavedRecords;

/// The decisions whose answers have left, kept where a crash cannot take them: the timeline and
/// the statistics are written in batches, seconds later, and a process killed meanwhile would lose
/// the record of what the agent was allowed to do. Each decision's timeline record is appended as
/// one complete line (a single `write`) before its answer is handed out; the next start folds the
/// lines back into the timeline and the counters (see `DecisionLedger`).
///
/// What a line survives: a crash or a kill of Corvelle, from the moment its `write` returned (the
/// kernel holds it). It is not synced to the disk, so a power cut may take the last seconds of
/// lines with it: a sync per answer would put a disk flush between every agent and its answer,
/// and the timeline and statistics themselves are synced each time they are written, seconds later.
///
/// The file holds only what is not yet elsewhere: each decision is kept (in memory and in the file)
/// until the timeline file holds its record and the month file its count (`inTimeline`,
/// `timelineSaved`, `counted`); then it is dropped and the file cut back to what is still kept.
/// When the file cannot be opened or written (it is a folder, a named pipe, a link, read-only, on
/// a full disk), the lines stay in memory, every answer still leaves at once, the failure is told
/// to `UnsavedRecords` under the file's name and `retry` writes them all once it can again.
///
/// Lines are JSON: `{"record": <timeline entry>, "count": "<counter>"}` for a decision (no count
/// for one that moves no counter); `{"counting": [<record ids>], "file": "<month file>", "after":
/// {"<day>": {"<counter>": <value>}}}` just before those decisions' counts are written to the
/// statistics, with the values the counters will have once they are. A month file is written
/// whole or not at all, and its counters only grow, so the next start tells from the file alone
/// whether the counts went in, and counts again only those that did not: a crash anywhere loses
/// no count and counts none twice. Files written by earlier versions may hold
/// `{"counted": [<record ids>]}`, which means counted. Records carry their ids, so folding the
/// same lines twice adds no record.
///
/// Every member may be called from any thread.
class DecisionJournal
{
public:
    explicit DecisionJournal(std::filesystem::path file, std::shared_ptr<UnsavedRecords> unsaved = nullptr);
    /// Writes what is queued and hands out its answers first.
    ~DecisionJournal();
    DecisionJournal(const DecisionJournal&) = delete;
    DecisionJournal& operator=(const DecisionJournal&) = delete;

    const std::filesystem::path& file() const
    {
        return m_file;
    }
    /// The name failures are told under.
    std::string name() const
    {
        return m_file.filename().string();
    }

    /// Keeps the decision's line and returns at once; on the journal's own thread the line is
    /// written, then `then` runs (it hands out the answer). When the line cannot be written the
    /// answer still goes out: an agent is never held back by a disk.
    void record(const ActivityTimelineEntry& entry, std::optional<std::string> count, std::function<void()> then);
    /// Writes the decision's line on the calling thread (the socket's, which answers the hook
    /// itself right after); false when it could not be written (it is kept in memory then).
    bool recordNow(const ActivityTimelineEntry& entry, const std::optional<std::string>& count);
    /// Writes, on the calling thread, that these decisions' counts are about to be written to the
    /// month file `file` (in the statistics' folder), leaving its counters at `after`; false when
    /// it could not be written.
    bool
    markCounting(const std::vector<std::string>& ids, const std::filesystem::path& file, const StatsLog::Month& after);
    /// Returns once every line queued so far is written and its answer handed out.
    void sync();

    // --- What is elsewhere already ----------------------------------------------------------
    /// The timeline (in memory) now holds the record `id`; called for every record it takes.
    void inTimeline(const std::string& id);
    /// A mark of the records the timeline holds now, taken as its save is queued.
    std::uint64_t timelineMark();
    /// The save queued at `mark` is on disk: every record the timeline held then is in the file,
    /// or was let go by the timeline itself. Drops what is now elsewhere.
    void timelineSaved(std::uint64_t mark);
    /// The counts of these decisions are in their month files. Drops what is now elsewhere.
    void counted(const std::vector<std::string>& ids);
    /// Decisions folded from `file`, an earlier run's journal set aside, that are not yet all
    /// elsewhere: `counts` says which of them still wait for their count, `inTimeline` whether
    /// the timeline file holds them (if not, the timeline took them and a later save says so).
    /// Marks of their counts stay in the journal as long as they are kept. `remove`: the file is
    /// removed once none of them is kept any more.
    void keepFolded(const std::filesystem::path& file,
                    const std::vector<std::string>& ids,
                    const std::vector<bool>& counts,
                    bool inTimeline,
                    bool remove);
    /// Writes again, when the file can be opened, what a failed write left only in memory; tells
    /// `UnsavedRecords` either way.
    void retry();
    /// Whether the file holds every line kept now (nothing is only in memory).
    bool holdsEverything();
    /// How many decisions and marks are kept, and the file's length: for tests and measures.
    std::size_t keptLines();
    std::uint64_t fileSize();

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
    /// What one line says; `scan` hands each line to the one that fits.
    struct Visitor
    {
        std::function<void(Decision)> decision;
        std::function<void(Counting)> counting;
        /// Ids an earlier version marked as counted.
        std::function<void(std::vector<std::string>)> counted;
        /// A line that does not read: cut short by a crash (the last, without its end), or
        /// edited by hand. Never dropped: the caller keeps it aside.
        std::function<void(std::string_view)> unread;
    };
    /// Reads the file line by line, whatever its length, in the order written. A missing file
    /// holds nothing; one that is no regular file is an error. A visitor without `decision`
    /// skips the lines that could be decisions, one without `counting` and `counted` the lines of
    /// marks (`unread` hears only of lines of the kinds it reads).
    static Result<void> scan(const std::filesystem::path& file, const Visitor& visitor);

    struct Contents
    {
        std::vector<Decision> decisions;
        /// Ids of the decisions an earlier version marked as counted.
        std::set<std::string> counted;
        std::vector<Counting> countings;
        /// Lines that did not read.
        std::size_t unreadLines = 0;
    };
    /// What the file holds, in the order written, all at once (small files: tests and tools).
    static Contents read(const std::filesystem::path& file);
    /// Ids of the decisions whose counts are in the month files of `statsFolder`, of the marks
    /// `countings` and the ids `counted` an earlier version marked.
    static std::set<std::string> countedIDs(const std::vector<Counting>& countings,
                                            std::set<std::string> counted,
                                            const std::filesystem::path& statsFolder);
    static std::set<std::string> countedIDs(const Contents& contents, const std::filesystem::path& statsFolder)
    {
        return countedIDs(contents.countings, contents.counted, statsFolder);
    }

    /// The caption of a committed decision in the timeline.
    static std::string title(CVDecision decision);
    /// The counter a committed decision moves, if any.
    static std::optional<std::string> counter(CVDecision decision);

private:
    /// A line the journal keeps until what it says is elsewhere.
    struct Kept
    {
        /// The decision's id; empty for a mark of counts.
        std::string id;
        std::string text;
        /// The ids a mark of counts names.
        std::vector<std::string> marks;
        bool written = false;
        bool inTimeline = false;
        bool countWritten = true;
        /// Its line is in the earlier run's file set aside, not in this one.
        bool folded = false;

        static Kept decision(std::string id, std::string text, bool countWritten);
    };
    static std::string line(const ActivityTimelineEntry& entry, const std::optional<std::string>& count);
    // Under m_keptMutex.
    std::list<Kept>::iterator keepLocked(Kept kept);
    // Under m_mutex.
    bool writeLocked(Kept& kept);
    bool appendLocked(Kept& kept);
    bool openLocked();
    bool rewriteLocked(const std::string& text);
    void dropDoneLocked();
    void toldLocked(const Result<void>& outcome);

    const std::filesystem::path m_file;
    const std::shared_ptr<UnsavedRecords> m_unsaved;
    /// The file's: held for its writes and cuts (and whoever drops a kept line holds it).
    std::mutex m_mutex;
    /// The kept lines' and the timeline's marks, never held over a file operation: the GUI
    /// thread takes only this one. Taken after `m_mutex` when both are.
    std::mutex m_keptMutex;
    UniqueFd m_fd;
    off_t m_size = 0;
    /// A write failed: the file lacks kept lines until `retry` writes them.
    bool m_behind = false;
    /// The file holds lines this run did not write: it is not cut back.
    bool m_foreign = false;
    /// The file this journal last had open (inode, device), with `m_size` its length then.
    std::pair<ino_t, dev_t> m_knownFile{0, 0};
    std::optional<Error> m_lastError;
    bool m_failing = false;
    std::list<Kept> m_kept;
    std::unordered_map<std::string, std::list<Kept>::iterator> m_byID;
    /// The records the timeline took, with the mark of each, until a save covers them.
    std::unordered_map<std::string, std::uint64_t> m_taken;
    std::uint64_t m_mark = 0;
    std::optional<std::filesystem::path> m_folded;
    std::size_t m_foldedKept = 0;
    std::unique_ptr<SerialQueue> m_worker; // last: its thread runs work that uses the members above
};

} // namespace corvelle
