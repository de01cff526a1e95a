#pragma once

#include "app/services/ApprovalQueue.h"
#include "app/services/ControlRoad.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/DecisionTicket.h"
#include "app/services/PendingApproval.h"
#include "app/services/PendingUndo.h"
#include "core/base/Scheduler.h"
#include "core/records/ActivityTimeline.h"
#include "core/records/ActivityTimelineEntry.h"
#include "core/records/SessionActivity.h"
#include "core/records/SessionPhase.h"
#include "core/records/SessionTally.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace corvelle
{

class ActivityTimelineStorage;
class BackgroundWork;
class CodexActivityReader;
class ControlDesk;
class DecisionLedger;
class FolderWatch;
class SerialQueue;
class UnsavedRecords;
// Escalation and session liveness
class ProcessTable;

/// The application's single model: the known agent sessions, the permission requests waiting
/// for the user, the decision held for undo and the activity timeline. The open Codex question
/// is kept beside it, by `CodexQuestions`.
/// Lives on the GUI thread; every operation runs there. `changed()` announces any change;
/// views that need less noise connect to the specific signals.
class EventStore final : public QObject
{
    Q_OBJECT
public:
    /// A decision held back for the undo window.
    using PendingUndo = corvelle::PendingUndo;

    /// Where the store keeps its files and finds other programs' files; tests use temporary ones.
    struct Options
    {
        std::filesystem::path dataFolder;
        std::filesystem::path dataHome;
        /// Codex's session logs ("sessions" in Codex's folder; the session index lies beside it).
        std::filesystem::path codexRoot;
        /// Claude Code's projects folder, where its session transcripts are.
        std::filesystem::path claudeRoot;
        /// The 30 s and 8 s repeating timers, and the watches on Codex's and Claude Code's files
        /// that start the Codex scans and title reads.
        bool startTimers = true;
        /// Session liveness: the process table the check reads; null means the system's.
        const ProcessTable* processTable = nullptr;
        /// How the folder policies and the safe list are read; empty means the stored files.
        CurrentPolicies::Reader readRules;
        /// Keeps the journal of decisions (`decisions.journal` in the data folder): each decision's
        /// record is written there before its answer leaves, which then leaves from the journal's
        /// thread, and what an earlier run left there is folded into the timeline and statistics
        /// at creation. Off, answers leave on the deciding thread and nothing is journaled.
        bool decisionJournal = false;

        /// The user's real locations.
        static Options standard();
    };

    EventStore(Scheduler& scheduler, Options options, QObject* parent = nullptr);
    ~EventStore() override;

    // --- What the views read -------------------------------------------------------------
    const std::vector<PendingApproval>& pending() const
    {
        return m_approvals->pending();
    }
    const std::map<std::string, SessionActivity>& sessions() const
    {
        return m_sessions;
    }
    const ActivityTimeline& timeline() const
    {
        return m_timeline;
    }
    /// The session in which a question outside the queue (Codex's, see `CodexQuestions`) waits
    /// for the user, if one does.
    const std::optional<std::string>& openQuestionSession() const
    {
        return m_openQuestionSession;
    }
    const std::optional<std::string>& justFinished() const
    {
        return m_justFinished;
    }
    const std::set<std::string>& bypassedSessions() const
    {
        return m_bypassedSessions;
    }
    /// The most recent decision held for the undo window.
    const PendingUndo* undo() const
    {
        return m_approvals->undo();
    }
    const std::optional<std::string>& digest() const
    {
        return m_digest;
    }
    bool privacyHold() const
    {
        return m_privacyHold;
    }
    /// Whether the privacy hold is there for the desktop's do-not-disturb rather than a shared screen.
    bool privacyHoldForDoNotDisturb() const
    {
        return m_privacyHold && m_holdForDoNotDisturb;
    }
    bool escalated() const
    {
        return m_escalated;
    }
    const std::set<std::string>& liveIDs() const
    {
        return m_liveIDs;
    }
    const std::set<std::string>& observedCodexIDs() const
    {
        return m_observedCodexIDs;
    }
    /// Codex's session logs, where its activity and its questions are read.
    const std::filesystem::path& codexRoot() const
    {
        return m_options.codexRoot;
    }

    /// The sessions worth showing, most urgent first.
    std::vector<SessionActivity> activeSessions() const;
    /// The same sessions in the same order without copying them; valid until the store next
    /// changes.
    std::vector<const SessionActivity*> activeSessionRecords() const;
    SessionPhase phase(const SessionActivity& session, double now) const;
    /// Something needs the user, or an agent is at work.
    bool isBusy() const;
    /// How many active sessions work and wait now, kept per changed session: costs the
    /// waiting requests, never a pass over every session.
    SessionTally::Counts sessionCounts() const;
    /// Seconds until `sessionCounts` may change with time alone (an event going stale, a
    /// session leaving the list); none while only a change to the store can change them.
    std::optional<double> secondsUntilCountsAge() const;

    // --- What the privacy guard writes --------------------------------------------------
    /// Set by the privacy guard; the end of a hold with requests waiting plays the permission tone.
    /// `doNotDisturb` says the hold is there for the desktop's do-not-disturb, not a shared screen.
    void setPrivacyHold(bool hold, bool doNotDisturb = false);
    /// Set by `CodexQuestions`: the session its open question was asked in, or none. The store is
    /// busy while a question is open, and that session waits for the user while it is a live
    /// local Codex session.
    void setOpenQuestionSession(std::optional<std::string> sessionId);

    // --- Hook-event intake --------------------------------------------------------------
    /// Applies one notify message to the sessions, the timeline and the waiting requests.
    void updateSession(const CVInbound& message);
    /// Appends a record to the timeline and schedules a coalesced save.
    void record(const std::optional<ActivityTimelineEntry>& entry);
    /// Forgets a session without archiving it.
    void dismiss(const std::string& sessionId);

    // --- Permission requests ------------------------------------------------------------
    void enqueue(PendingApproval approval);
    void cancel(const std::string& id);
    /// `decided`, when given, runs once the decision is recorded and handed to the hook (or held
    /// for undo), before any view hears of it: a caller answering its own client is not kept
    /// waiting behind the views' reaction.
    void resolve(ControlRoad road,
                 const PendingApproval& approval,
                 CVDecision decision,
                 std::optional<std::vector<std::string>> permissions = std::nullopt,
                 const std::function<void()>& decided = nullptr);
    /// Records the decision of a waiting request that the socket thread took and answered through
    /// the control desk (`ControlDesk::decide`): taken off the queue, recorded, counted and
    /// announced as `resolve` does it without an undo window, and not answered a second time.
    /// Nothing for a request not claimed so, or gone.
    void recordDecided(const DeskDecision& taken);
    /// Returns once every answer handed out so far has left (with its record journaled first).
    void waitForAnswers();
    /// Mirrors the waiting requests into `desk` from now on (see `ApprovalQueue`).
    void setDesk(std::shared_ptr<ControlDesk> desk);
    /// Withdraws the decision held for the undo window; false when none was held.
    bool undoLast();
    void approveAll(ControlRoad road, const std::optional<std::string>& sessionId);
    /// Allows at once, in queue order, exactly the requests named by `ids` that are still
    /// queued: what an "Approve all" showed, never a request that arrived after it was drawn.
    void approveRequests(ControlRoad road, const std::vector<std::string>& ids);
    void answer(ControlRoad road, const PendingApproval& approval, std::vector<std::string> answers);
    /// The views' one deciding call: what a control showed settled, let through by the decision
    /// gate (a decision for one request, an approve-all of exactly the requests it counted, or
    /// the answers to a request's questions). A request no longer waiting is left alone. The
    /// calls above serve the control requests, whose client names the requests itself: they
    /// take a `ControlRoad` pass, which no view can make.
    void decide(const DecisionTicket& ticket);
    void showDigest(double since);
    /// At quit: commits held decisions, records the decisions the socket thread made and the
    /// always-allow rules written whose records had not arrived yet, returns every queued request
    /// to the agent's terminal and writes the timeline and the sessions synchronously. Then stops the background reads,
    /// waiting at most `kShutdownWait` for those under way; no poll starts after it.
    void flushForShutdown();
    /// The longest quit waits for background reads.
    static constexpr std::chrono::milliseconds kShutdownWait{1000};
    /// The folder policies the decisions follow.
    const CurrentPolicies& folderPolicies() const
    {
        return *m_policies;
    }
    /// Returns once every file write queued so far (sessions, statistics, the archive, the
    /// timeline) has landed or failed; whoever reads those files right after a change calls it first.
    void waitForWrites();
    /// Adds one to the day's counter `name` in the statistics, written off the GUI thread.
    void countStatistic(const std::string& name);
    /// Why records (the timeline, the sessions, the statistics, the archive) cannot be saved now,
    /// in a few words ("No space left on device"); none while every save succeeds. While it
    /// lasts the records stay in memory and are tried again on a back-off and at the next save.
    std::optional<std::string> saveProblem() const;
    /// Tries every failing save again, on the writers; the back-off does so by itself.
    void retrySaves();
    /// Writes everything that is unsaved now and returns when it is on disk, or failed again
    /// (waits on the disk: for quitting).
    void retrySavesNow();
    /// Whether the journal of decisions holds every decision the timeline or the statistics
    /// could not save (the next start folds them in).
    bool journalKeepsUnsaved() const;

    // --- Repeating work (driven by the store's timers) -----------------------------------
    void checkEscalation();
    void reapDead();
    void pollCodexActivity();
    void pollTitles();
    /// Starts the watches on Codex's session logs and index and on Claude Code's transcripts.
    void watchAgentFiles();

signals:
    void changed();
    /// One session was added, changed or removed (look it up in `sessions()`); sent before
    /// `sessionsChanged` and `changed`, so a view can redo only that session's part.
    void sessionChanged(const std::string& sessionId);
    void pendingChanged();
    void sessionsChanged();
    void timelineChanged();
    void undoChanged();
    void digestChanged();
    void justFinishedChanged();
    void privacyHoldChanged(bool hold);
    /// Codex wrote to its session logs, or the Codex sessions seen in them changed: what Codex
    /// waits on may have changed. Sent only while the store's watches run (`startTimers`).
    void codexLogsChanged();
    /// The session's turn ended: the user wrote a new prompt or interrupted it, or the session
    /// ended. Sent before the store applies the event.
    void turnEnded(const std::string& sessionId);
    /// `saveProblem()` changed: saves began to fail, failed for another reason, or recovered.
    void saveProblemChanged();

private:
    // The steps of `updateSession`, in the order it takes them.
    void endSession(const std::string& sessionId, double now);
    void countSubagent(const std::string& sessionId, std::int64_t step, double now);
    void markJustFinished(const std::string& sessionId);
    /// The session's record, made (and counted) on its first event.
    SessionActivity& sessionRecord(const CVInbound& message, double now);
    void mergeInto(SessionActivity& session, const CVInbound& message, double now) const;
    /// The tick, the sound and the user's hook scripts an event calls for.
    void announceEvent(const SessionActivity& session, const std::string& event, bool wasNotification);

    void appendConsole(SessionActivity& session, const CVInbound& message) const;
    void pruneStale();
    void saveSessions();
    void writeSessionsNow();
    void invalidateRequests(const CVInbound& message);
    /// After the agent closed a waiting request, its session stops claiming to run the tool.
    void showRequestClosed(const PendingApproval& approval);
    /// `answered`, when given, runs once the decision is recorded and handed to the hook, before
    /// the statistics and the user's approval hook, which need not delay it. `answeredWith`: the
    /// hook has its answer already (the socket thread gave it, journaling this record), only the
    /// rest is done.
    void commit(const PendingApproval& approval,
                CVDecision decision,
                std::optional<std::vector<std::string>> answers,
                std::optional<std::vector<std::string>> permissions,
                const std::function<void()>& answered = nullptr,
                const std::optional<ActivityTimelineEntry>& answeredWith = std::nullopt);
    /// Writes the always-allow rule for the request off the GUI thread, then records the decision
    /// (as `recordID`) with whether the rule stands.
    void writeAllowRule(const PendingApproval& approval, const std::string& recordID);
    /// A timeline record of the request, stamped now with a new id.
    ActivityTimelineEntry approvalEntry(const PendingApproval& approval,
                                        int kind,
                                        const std::string& title,
                                        std::optional<std::string> detail,
                                        std::optional<std::string> outcome) const;
    /// Records the decision that goes with an answer and hands the answer out: with the journal,
    /// once the record is journaled, from the journal's thread. `count` is the counter it moves.
    void answerRecorded(const ActivityTimelineEntry& entry,
                        const std::optional<std::string>& count,
                        std::function<void()> answer);
    /// Folds what the journal holds from an earlier run into the timeline and the statistics.
    void foldJournal();
    /// Queues a save of the timeline; the ledger hears when it landed.
    void saveTimeline();
    /// Writes the timeline now; whether it is on disk.
    bool flushTimeline();
    void recordApproval(const PendingApproval& approval,
                        int kind,
                        const std::string& title,
                        std::optional<std::string> detail,
                        std::optional<std::string> outcome);
    void archive(const SessionActivity& session, double endedAt);
    /// `recordID`: the journaled decision the count belongs to, journaled with the write that
    /// counts it.
    void countStatistic(const std::string& name, double now, const std::string& recordID = {});
    /// The live local Codex session the open question was asked in, if one is open.
    const SessionActivity* openQuestionLiveSession() const;
    void clearEscalationIfIdle();
    void loadSessions();
    /// Brings the tally in line with the session's record (or its absence) and announces it.
    void noteSession(const std::string& sessionId);
    /// Read back at launch and not heard from since: its mid-turn event no longer says it works.
    bool unheardSinceLaunch(const SessionActivity& session) const;
    Scheduler& m_scheduler;
    Options m_options;
    /// Guards the results that worker threads send back: they do nothing once the store is gone.
    std::shared_ptr<int> m_lifetime;
    /// The delayed tasks nothing follows one by one (ends of the digest and the just-finished
    /// card, the coalesced session save); they go with the store.
    TaskGroup m_tasks;

    /// Owned by the store (its QObject child), created first and gone last.
    ApprovalQueue* m_approvals;
    std::map<std::string, SessionActivity> m_sessions;
    /// Follows `m_sessions` record by record; its counts expire with the clock as they are read.
    mutable SessionTally m_tally;
    /// No session that is not live can be stale before this moment: until then a message costs
    /// no walk over every session. Lowered as sessions change, forgotten as the live set does.
    double m_pruneAt = -std::numeric_limits<double>::infinity();
    ActivityTimeline m_timeline;
    std::optional<std::string> m_openQuestionSession;
    std::optional<std::string> m_justFinished;
    std::set<std::string> m_bypassedSessions;
    std::optional<std::string> m_digest;
    bool m_privacyHold = false;
    bool m_holdForDoNotDisturb = false;
    bool m_escalated = false;
    TaskHandle m_escalationTimer;
    std::filesystem::path m_persistURL;
    /// Which record files failed at their last write, told by the writers; before the storage.
    std::shared_ptr<UnsavedRecords> m_unsaved;
    /// The GUI thread's copy of `m_unsaved->reason()`, and the next try while it is set.
    std::optional<std::string> m_saveProblem;
    std::optional<TaskHandle> m_saveRetry;
    double m_saveRetryDelay = kFirstSaveRetry;
    static constexpr double kFirstSaveRetry = 2.0;
    static constexpr double kLastSaveRetry = 60.0;
    void onUnsavedChanged();
    void scheduleSaveRetry();
    /// Queues the archive lines waiting in `m_queuedArchive` for the writer.
    void writeQueuedArchive();
    std::unique_ptr<ActivityTimelineStorage> m_timelineStorage;
    std::optional<TaskHandle> m_timelineSaveTask;
    /// Shared with a scan under way, which may outlive the store at quit.
    std::shared_ptr<CodexActivityReader> m_codexActivity;
    std::set<std::string> m_observedCodexIDs;
    /// When each session read back at launch was last updated then; a later update ends it.
    std::map<std::string, double> m_restoredAt;
    std::set<std::string> m_liveIDs;
    TaskHandle m_reapTimer;
    /// Start the Codex scans and the title reads when those programs write their files.
    std::unique_ptr<FolderWatch> m_codexWatch;
    std::unique_ptr<FolderWatch> m_titleWatch;
    /// The next Codex scan without a change: when the oldest observed session leaves the window.
    TaskHandle m_codexExpiry;
    /// A title read after sessions had events, their titles not yet read since.
    std::optional<TaskHandle> m_titleTask;
    bool m_saveScheduled = false;
    /// Finished sessions waiting for the writer to append them to the archive.
    struct QueuedArchive;
    std::shared_ptr<QueuedArchive> m_queuedArchive;
    /// Timeline entries of always-allow rules the writer has written, on their way to this thread;
    /// quit takes them here rather than from a queued call that would never run.
    struct LandedRules;
    std::shared_ptr<LandedRules> m_landedRules;
    void recordLandedRules();
    /// The socket thread's decisions, which the store records.
    std::shared_ptr<ControlDesk> m_desk;
    /// Writes the sessions and the archive in the order asked, off the GUI thread, so a decision
    /// never waits for the disk.
    std::unique_ptr<SerialQueue> m_sessionWriter;
    /// The journal of decisions, the statistics' counters, the fold and the quit's last writes;
    /// after the writer, whose rule writes record decisions it journaled.
    std::unique_ptr<DecisionLedger> m_ledger;

    // Codex sessions and titles
    bool m_codexActivityScanning = false;
    bool m_titleScanning = false;
    /// A change arrived while the scan or read was under way: it runs again once done.
    bool m_codexActivityAgain = false;
    bool m_titlesAgain = false;
    /// Each session's last event time when its title was last read.
    std::map<std::string, double> m_titlesRead;
    /// A session touched this recently may still be renamed without telling us.
    static constexpr double kTitleRecentSeconds = 600.0;
    /// How long after a session's event its title is read.
    static constexpr double kTitleReadDelay = 2.0;
    /// Runs the Codex activity scans, title reads and liveness checks.
    std::unique_ptr<BackgroundWork> m_background;
    /// The folder policies, read off the GUI thread; decisions consult them in memory.
    CurrentPolicies* m_policies = nullptr;

    // Escalation and session liveness
    void pushEscalation(const PendingApproval& approval);
    void applyLiveness(const std::set<std::string>& live, const std::set<std::string>& dead);
    QNetworkAccessManager* m_network = nullptr;
    bool m_reapRunning = false;
};

} // namespace corvelle
