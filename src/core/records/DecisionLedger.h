#pragma once

#include "core/records/ActivityTimelineEntry.h"
#include "core/records/StatsLog.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

class DecisionJournal;
class SerialQueue;
class UnsavedRecords;

/// The record of what agents were allowed and denied, beside the timeline: the journal of answered
/// decisions (`decisions.journal` in the data folder, see `DecisionJournal`), the statistics'
/// counters, the fold of what an earlier run left in the journal, and the last writes at quit.
///
/// At its start the ledger sets the earlier run's journal aside (`decisions.journal.folding`),
/// folds it into the timeline and the counters, and removes it only once everything in it is on
/// disk; a line that does not read is appended to `decisions.journal.bad` and logged, never
/// dropped. While it runs, each save of the timeline and each write of a month file lets the
/// journal drop what is now elsewhere, so the journal holds only what is not.
///
/// Threads: `fold` and the quit's `finish` on the owner's thread (they wait on the disk); counts
/// are written on the ledger's own writer thread, journal lines on the journal's; every other
/// member may be called from any thread.
class DecisionLedger
{
public:
    /// `journal`: keep the journal of decisions; off, answers are handed out at once and only the
    /// counters are kept. Every write's outcome is told to `unsaved`.
    DecisionLedger(std::filesystem::path dataFolder, bool journal, std::shared_ptr<UnsavedRecords> unsaved);
    /// Writes what is queued (counts, journal lines) first.
    ~DecisionLedger();
    DecisionLedger(const DecisionLedger&) = delete;
    DecisionLedger& operator=(const DecisionLedger&) = delete;

    /// The journal, shared with whoever journals a decision on its own thread; null without one.
    const std::shared_ptr<DecisionJournal>& journal() const
    {
        return m_journal;
    }

    /// What the fold and the quit need of the timeline.
    struct Timeline
    {
        /// Puts a record into the timeline in memory (telling `taken`); whether it was new.
        std::function<bool(const ActivityTimelineEntry&)> take;
        /// Writes the timeline as it is now; returns whether it is on disk.
        std::function<bool()> save;
    };
    struct Folded
    {
        std::size_t decisions = 0;
        /// Records the timeline lacked, and counts the statistics lacked.
        std::size_t added = 0;
        std::size_t recounted = 0;
        /// Lines that did not read, now in the `.bad` file.
        std::size_t unread = 0;
        /// The earlier run's file is kept: not everything in it could be written elsewhere yet.
        bool kept = false;
    };
    /// Folds what an earlier run left in the journal into the timeline and the statistics.
    Folded fold(const Timeline& timeline);

    /// Journals the decision's record (`count`: the counter it moves), then runs `answer` on the
    /// journal's thread; without a journal, runs it at once.
    void
    answer(const ActivityTimelineEntry& entry, const std::optional<std::string>& count, std::function<void()> answer);
    /// The timeline took the record `id`.
    void taken(const std::string& id);
    /// Around each save of the timeline: the mark taken as it is queued, then told once it landed.
    std::uint64_t timelineMark() const;
    /// Tells the journal, when there is one, that the save queued at `mark` landed.
    std::function<void()> timelineSaved(std::uint64_t mark) const;

    /// Adds one to the day's counter `name` in the statistics, written on the ledger's writer;
    /// `recordID`: the journaled decision it counts.
    void count(const std::string& name, double date, const std::string& recordID = {});
    /// Tries the counts that wait again, on the writer.
    void writeCounts();
    /// Returns once every count queued so far is written or failed.
    void waitForCounts();
    /// Whether no journaled decision's count waits for a month file that could not be written.
    bool countsWritten() const;
    /// Tries the journal again when it failed (the store's back-off calls it).
    void retry();
    /// Returns once every answer handed out so far has left, its record journaled first.
    void sync();
    /// At quit, after every answer was handed out: the counts' last try and the timeline's last
    /// save, after which the journal holds only what they could not save.
    void finish(const Timeline& timeline);
    /// Whether the journal holds every decision not saved elsewhere (what a quit with records
    /// unsaved can keep for the next start).
    bool journalHoldsUnsaved() const;

    /// Where an earlier run's journal is set aside while it is folded, and where lines that do
    /// not read are kept.
    static std::filesystem::path asideFile(const std::filesystem::path& journal);
    static std::filesystem::path badFile(const std::filesystem::path& journal);

private:
    struct Counts;
    /// Runs on the writer: writes the queued counts, each month file's write journaled first.
    static void
    writeCounts(Counts& queued, UnsavedRecords& unsaved, const std::filesystem::path& folder, DecisionJournal* journal);

    const std::filesystem::path m_folder;
    const std::shared_ptr<UnsavedRecords> m_unsaved;
    std::shared_ptr<Counts> m_counts;
    std::shared_ptr<DecisionJournal> m_journal;
    /// Writes the month files in the order asked, off the deciding threads.
    std::unique_ptr<SerialQueue> m_writer; // last: its work uses the members above
};

} // namespace corvelle
