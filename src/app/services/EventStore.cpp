#include "app/services/EventStore.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/BackgroundWork.h"
#include "app/services/ControlDesk.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/FolderWatch.h"
#include "app/services/SoundManager.h"
#include "core/base/Assign.h"
#include "core/base/FileIO.h"
#include "core/base/Home.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/SerialQueue.h"
#include "core/base/Text.h"
#include "core/base/Uuid.h"
#include "core/codex/CodexActivityReader.h"
#include "core/policy/PermissionRules.h"
#include "core/policy/RiskGrader.h"
#include "core/policy/SafeList.h"
#include "core/protocol/CVInboundTexts.h"
#include "core/protocol/CVPaths.h"
#include "core/records/ActivityTimelineEntry.h"
#include "core/records/ActivityTimelineStorage.h"
#include "core/records/DecisionJournal.h"
#include "core/records/DecisionLedger.h"
#include "core/records/SessionArchive.h"
#include "core/records/SessionKey.h"
#include "core/records/StatsLog.h"
#include "core/records/UnsavedRecords.h"
#include "core/terminal/UserHooks.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_set>

namespace corvelle
{
namespace
{

using Kind = ActivityTimelineEntry::Kind;

constexpr double kTimelineSaveDelay = 0.7;
constexpr double kSessionSaveDelay = 1.0;
constexpr double kJustFinishedSeconds = 4.0;
constexpr double kDigestSeconds = 5.0;
constexpr double kStaleSeconds = 3600.0;
constexpr double kActiveWindowSeconds = 1800.0;
constexpr std::size_t kConsoleLines = 200;
constexpr std::size_t kConsoleLineCharacters = 300;
constexpr std::size_t kToolResultLines = 20;

bool isStopLike(const std::string& event)
{
    return event == "Stop" || event == "StopFailure" || event == "Interrupted" || event == "UserPromptSubmit";
}

bool isToolResult(const std::string& event)
{
    return event == "PostToolUse" || event == "PostToolUseFailure";
}

// A field the message leaves out keeps what the session already knew.
template <typename T> void takeIfPresent(std::optional<T>& field, const std::optional<T>& value)
{
    if (value)
        field = value;
}

// What a session keeps of an agent's text: what any view shows of it, ending in "…" when the rest
// was left out, so that every copy, row and listing of the session costs at most that bound.
// Reads the text only as far as the cut.
std::string keptLine(std::string_view text)
{
    const std::string_view shown = shownPrefix(text);
    if (shown.size() == text.size())
        return std::string(text);
    return std::string(shown) + "\u2026";
}

std::optional<std::string> keptText(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return keptLine(*text);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string cutConsoleLine(const std::string& line)
{
    // Reads the line only as far as the cut, however long the tool's output is.
    std::string cut = graphemePrefix(line, kConsoleLineCharacters);
    if (cut.size() == line.size())
        return line;
    return cut + "\u2026";
}

// A session read back from the sessions file, held to what intake keeps of a message: files
// written before intake cut its texts may hold a whole megabyte in one field. Cutting a text
// already cut leaves it as it is.
void keepShown(SessionActivity& session)
{
    for (auto* text : {&session.cwd,
                       &session.folder,
                       &session.customTitle,
                       &session.task,
                       &session.userMessage,
                       &session.tool,
                       &session.detail})
        *text = keptText(*text);
    if (session.console.size() > kConsoleLines)
        session.console.erase(session.console.begin(), session.console.end() - kConsoleLines);
    for (auto& line : session.console)
        line = cutConsoleLine(line);
}

int riskRank(const std::string& name)
{
    if (name == "medium")
        return 1;
    if (name == "high")
        return 2;
    return 0;
}

int riskRank(Risk risk)
{
    return riskRank(std::string(rawValue(risk)));
}

std::string sessionKey(const PendingApproval& approval)
{
    return approval.inbound.sessionId ? *approval.inbound.sessionId : "request-" + approval.id;
}

constexpr const char* kRuleNotWritten = "Allowed once, rule not written";

std::string decisionTitle(CVDecision decision)
{
    return DecisionJournal::title(decision);
}

// A record the socket thread made, at this store's time: the timeline keeps the store's clock,
// and the id is what the journal knows it by.
ActivityTimelineEntry restamped(const ActivityTimelineEntry& entry, double now)
{
    return ActivityTimelineEntry(entry.id(),
                                 now,
                                 entry.sessionID(),
                                 entry.source(),
                                 entry.origin(),
                                 entry.kind(),
                                 entry.title(),
                                 entry.detail(),
                                 entry.tool(),
                                 entry.outcome());
}

CVReply plainReply(CVDecision decision)
{
    return CVReply{decision, std::nullopt, std::nullopt};
}

// A cut text is not what would run, and a text longer than the card shows was not seen whole:
// no rule of ours approves either unseen, and no persistent rule or session bypass is made from
// it. Nor from a folder not seen whole, since the folder's policy decides what may be allowed.
bool cutWhereItMatters(const CVInbound& request)
{
    return std::any_of(kInboundTexts.begin(), kInboundTexts.end(), [&](const CVInboundText& field) {
        const std::string* text = field.in(request);
        return field.allowRestsOn && (request.wasCut(field.name) || (text && longerThanShown(*text)));
    });
}

// The same for a queued request, whose long texts the store keeps only the start of.
bool cutWhereItMatters(const PendingApproval& approval)
{
    return cutWhereItMatters(approval.inbound)
           || std::any_of(kInboundTexts.begin(), kInboundTexts.end(), [&](const CVInboundText& field) {
                  return field.allowRestsOn && approval.wasShortened(field.name);
              });
}

// Why no always-allow rule may be written for the request; none when it may.
std::optional<std::string> allowRuleRefusal(const PendingApproval& approval, const Policy& policy)
{
    const CVInbound& request = approval.inbound;
    if (request.host)
        return "Always Allow stays allow-once for remote sessions; their rules belong on the remote machine.";
    if (!policy.alwaysAllow)
        return "This folder's policy does not allow persistent rules.";
    if (cutWhereItMatters(approval)) {
        std::string reason = "The request's text was cut, so no rule was made from it.";
        logLine("always-allow rule not written: " + reason);
        return reason;
    }
    return std::nullopt;
}

// Runs on the session writer. A failed write keeps the sessions in memory; the next change
// tries again.
// Runs on the writer. The same text as the whole map's JSON, written a session at a time, each
// copy let go once written: a document of thousands of sessions at once would take tens of MB,
// which the allocator would then keep for the rest of the run; what it took is given back.
void writeSessionsFile(const std::filesystem::path& url,
                       std::map<std::string, SessionActivity> sessions,
                       const std::shared_ptr<UnsavedRecords>& unsaved)
{
    std::string text = "{";
    while (!sessions.empty()) {
        const auto node = sessions.extract(sessions.begin());
        if (text.size() > 1)
            text += ',';
        text += dumpJson(Json(node.key()));
        text += ':';
        text += dumpJson(toJson(node.mapped()));
    }
    text += '}';
    const auto written = writeFileAtomic(url, text, 0600);
    if (!written)
        logLine("Corvelle: sessions not saved: " + written.error().message);
    unsaved->tried(url.filename().string(), written, url);
    text = std::string();
    ::malloc_trim(0);
}

} // namespace

struct EventStore::QueuedArchive
{
    std::mutex mutex;
    std::vector<ArchivedSession> sessions;
};

struct EventStore::LandedRules
{
    std::mutex mutex;
    std::vector<ActivityTimelineEntry> entries;
};

EventStore::Options EventStore::Options::standard()
{
    Options options;
    options.dataFolder = CVPaths::data();
    options.dataHome = CVPaths::home();
    options.codexRoot = homeFolder() / ".codex" / "sessions";
    options.claudeRoot = homeFolder() / ".claude" / "projects";
    return options;
}

EventStore::EventStore(Scheduler& scheduler, Options options, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_options(std::move(options))
    , m_lifetime(std::make_shared<int>(0))
    , m_tasks(scheduler)
    , m_approvals(new ApprovalQueue(scheduler, this))
    , m_persistURL(m_options.dataFolder / "sessions.json")
    , m_unsaved(std::make_shared<UnsavedRecords>([this, alive = std::weak_ptr<int>(m_lifetime)] {
        // From a writer's thread: the store hears of it on its own.
        GuiThread::post([this, alive] {
            if (alive.lock())
                onUnsavedChanged();
        });
    }))
    , m_timelineStorage(
          std::make_unique<ActivityTimelineStorage>(m_options.dataFolder / "activity-timeline.json", m_unsaved))
    , m_codexActivity(std::make_shared<CodexActivityReader>(m_options.codexRoot))
    , m_queuedArchive(std::make_shared<QueuedArchive>())
    , m_landedRules(std::make_shared<LandedRules>())
    , m_sessionWriter(std::make_unique<SerialQueue>())
    , m_ledger(std::make_unique<DecisionLedger>(m_options.dataFolder, m_options.decisionJournal, m_unsaved))
    , m_background(std::make_unique<BackgroundWork>(this))
    , m_policies(new CurrentPolicies(m_options.readRules, this))
{
    connect(m_approvals, &ApprovalQueue::pendingChanged, this, &EventStore::pendingChanged);
    connect(m_approvals, &ApprovalQueue::undoChanged, this, &EventStore::undoChanged);
    m_timeline = m_timelineStorage->load(m_scheduler.now());
    loadSessions();
    foldJournal();
    if (m_options.startTimers) {
        m_escalationTimer = m_scheduler.every(30, [this] { checkEscalation(); });
        m_reapTimer = m_scheduler.every(8, [this] { reapDead(); });
        // The watches report once when set up, which brings the questions and titles in.
        watchAgentFiles();
        pollCodexActivity();
    }
}

EventStore::~EventStore()
{
    // First, so that no result lands while the members go; bounded, see flushForShutdown.
    m_codexWatch.reset();
    m_titleWatch.reset();
    m_background->stop(kShutdownWait);
    // The delayed tasks' handles cancel them as the members go; the approval queue's held
    // decisions go with it.
    // Destroying the writer finishes a background write still queued.
}

// ---------------------------------------------------------------------------------------------
// Derived views

std::vector<const SessionActivity*> EventStore::activeSessionRecords() const
{
    const double now = m_scheduler.now();
    const double cutoff = now - kActiveWindowSeconds;
    std::vector<std::pair<int, const SessionActivity*>> ranked;
    for (const auto& [id, session] : m_sessions) {
        if (session.updatedAt > cutoff || m_liveIDs.count(id))
            ranked.emplace_back(phase(session, now).sortPriority(), &session);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->updatedAt > b.second->updatedAt;
    });
    std::vector<const SessionActivity*> result;
    result.reserve(ranked.size());
    for (const auto& [rank, session] : ranked)
        result.push_back(session);
    return result;
}

std::vector<SessionActivity> EventStore::activeSessions() const
{
    std::vector<SessionActivity> result;
    for (const SessionActivity* session : activeSessionRecords())
        result.push_back(*session);
    return result;
}

SessionPhase EventStore::phase(const SessionActivity& session, double now) const
{
    bool pendingRequest = m_approvals->hasRequestFrom(session.sessionId);
    // An open Codex question counts for the live local Codex session it was asked in.
    if (!pendingRequest && m_openQuestionSession) {
        const SessionActivity* asked = openQuestionLiveSession();
        pendingRequest = asked && asked->sessionId == session.sessionId;
    }
    // A session read back at launch that has not been heard from since: what it reported last
    // may have ended while we were not running, so a mid-turn event no longer says it works.
    const double updatedAt = unheardSinceLaunch(session) ? -std::numeric_limits<double>::infinity() : session.updatedAt;
    return SessionPhase::resolve(session.event, updatedAt, now, pendingRequest);
}

bool EventStore::unheardSinceLaunch(const SessionActivity& session) const
{
    const auto restored = m_restoredAt.find(session.sessionId);
    return restored != m_restoredAt.end() && restored->second == session.updatedAt;
}

bool EventStore::isBusy() const
{
    if (!m_approvals->empty() || m_openQuestionSession)
        return true;
    return sessionCounts().busy > 0;
}

SessionTally::Counts EventStore::sessionCounts() const
{
    std::set<std::string> queued;
    for (const PendingApproval& approval : m_approvals->pending())
        if (approval.inbound.sessionId)
            queued.insert(*approval.inbound.sessionId);
    std::set<std::string> requested = queued;
    // An open Codex question counts for the live local Codex session it was asked in.
    if (const SessionActivity* asked = openQuestionLiveSession())
        requested.insert(asked->sessionId);
    return m_tally.at(m_scheduler.now(), requested, queued, m_liveIDs);
}

std::optional<double> EventStore::secondsUntilCountsAge() const
{
    const double now = m_scheduler.now();
    const auto at = m_tally.nextChange(now);
    if (!at)
        return std::nullopt;
    return *at - now;
}

void EventStore::noteSession(const std::string& sessionId)
{
    // The tally counts phases as `phase` gives them, a session read back at launch included.
    if (const auto it = m_sessions.find(sessionId); it != m_sessions.end()) {
        m_tally.update(it->second, unheardSinceLaunch(it->second));
        m_pruneAt = std::min(m_pruneAt, it->second.updatedAt + kStaleSeconds);
    } else
        m_tally.remove(sessionId);
    // Its title may have been set before this event: read once things settle.
    if (m_options.startTimers && !m_titleTask)
        m_titleTask = m_scheduler.after(kTitleReadDelay, [this] {
            m_titleTask.reset();
            pollTitles();
        });
    emit sessionChanged(sessionId);
}

// ---------------------------------------------------------------------------------------------
// The open question and the privacy hold

void EventStore::setOpenQuestionSession(std::optional<std::string> sessionId)
{
    if (assignChanged(m_openQuestionSession, std::move(sessionId)))
        emit changed();
}

void EventStore::setPrivacyHold(bool hold, bool doNotDisturb)
{
    // What holds it changes only what the hold line says.
    if (assignChanged(m_holdForDoNotDisturb, hold && doNotDisturb) && hold == m_privacyHold) {
        emit changed();
        return;
    }
    if (!assignChanged(m_privacyHold, hold))
        return;
    if (!hold && !m_approvals->empty())
        SoundManager::shared().play(CVSound::permission);
    emit privacyHoldChanged(hold);
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Intake

void EventStore::updateSession(const CVInbound& message)
{
    if (!message.sessionId)
        return;
    // A session on another machine is its own record, however it names itself: the message
    // goes on under its host's key (a key stays as it is, so this happens once).
    if (auto key = SessionKey::rekey(message.host, *message.sessionId)) {
        CVInbound keyed = message;
        keyed.sessionId = std::move(key);
        updateSession(keyed);
        return;
    }
    const std::string& id = *message.sessionId;
    const std::string& event = message.event;
    const double now = m_scheduler.now();

    if (event == "UserPromptSubmit" || event == "SessionEnd" || event == "Interrupted")
        emit turnEnded(id);
    record(ActivityTimelineEntry::observed(message, now, ActivityTimelineEntry::Origin::hook));
    if (isStopLike(event) || isToolResult(event))
        invalidateRequests(message);

    if (event == "SessionEnd") {
        endSession(id, now);
        return;
    }
    if (event == "SubagentStart" || event == "SubagentStop") {
        countSubagent(id, event == "SubagentStart" ? 1 : -1, now);
        return;
    }

    auto existing = m_sessions.find(id);
    const std::string previousEvent = existing != m_sessions.end() ? existing->second.event : std::string();
    if (event == "Stop" && previousEvent != "Stop")
        markJustFinished(id);
    SessionActivity& session = sessionRecord(message, now);
    mergeInto(session, message, now);
    announceEvent(session, event, previousEvent == "Notification");
    noteSession(id);

    pruneStale();
    saveSessions();
    emit sessionsChanged();
    emit changed();
}

void EventStore::endSession(const std::string& sessionId, double now)
{
    if (auto it = m_sessions.find(sessionId); it != m_sessions.end()) {
        archive(it->second, now);
        m_sessions.erase(it);
        noteSession(sessionId);
    }
    m_bypassedSessions.erase(sessionId);
    saveSessions();
    emit sessionsChanged();
    emit changed();
}

void EventStore::countSubagent(const std::string& sessionId, std::int64_t step, double now)
{
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    it->second.subagents = std::max<std::int64_t>(0, saturatingAdd(it->second.subagents, step));
    it->second.updatedAt = now;
    noteSession(sessionId);
    emit sessionsChanged();
    emit changed();
}

void EventStore::markJustFinished(const std::string& sessionId)
{
    m_justFinished = sessionId;
    emit justFinishedChanged();
    m_tasks.after(kJustFinishedSeconds, [this, sessionId] {
        if (m_justFinished == sessionId) {
            m_justFinished.reset();
            emit justFinishedChanged();
            emit changed();
        }
    });
}

SessionActivity& EventStore::sessionRecord(const CVInbound& message, double now)
{
    const std::string& id = *message.sessionId;
    if (auto existing = m_sessions.find(id); existing != m_sessions.end())
        return existing->second;
    countStatistic("sessions", now);
    SessionActivity fresh;
    fresh.sessionId = id;
    fresh.source = message.source;
    fresh.event = message.event;
    fresh.startedAt = now;
    fresh.updatedAt = now;
    return m_sessions.emplace(id, std::move(fresh)).first->second;
}

void EventStore::mergeInto(SessionActivity& session, const CVInbound& message, double now) const
{
    // Merged in place: copying the record would copy its whole console on every event.
    const std::string& event = message.event;
    session.source = message.source;
    if (message.cwd) {
        session.cwd = keptLine(*message.cwd);
        session.folder = keptLine(lastPathComponent(*message.cwd));
    }
    takeIfPresent(session.task, keptText(message.title));
    takeIfPresent(session.userMessage, keptText(message.userMessage));
    session.tool = keptText(message.tool);
    takeIfPresent(session.detail, keptText(message.detail));
    session.event = event;
    takeIfPresent(session.terminal, message.terminal);
    takeIfPresent(session.tty, message.tty);
    takeIfPresent(session.termMeta, message.termMeta);
    takeIfPresent(session.model, message.model);
    takeIfPresent(session.host, message.host);
    takeIfPresent(session.gitBranch, message.gitBranch);
    session.gitDirty = message.gitDirty.value_or(session.gitDirty);
    takeIfPresent(session.imagePath, message.imagePath);
    takeIfPresent(session.todos, message.todos);
    takeIfPresent(session.contextTokens, message.contextTokens);
    if (event == "Stop")
        session.diffStat = message.diffStat;
    session.tokensIn = saturatingAdd(session.tokensIn, message.tokensIn.value_or(0));
    session.tokensOut = saturatingAdd(session.tokensOut, message.tokensOut.value_or(0));
    appendConsole(session, message);
    session.updatedAt = now;
}

void EventStore::announceEvent(const SessionActivity& session, const std::string& event, bool wasNotification)
{
    const std::string& id = session.sessionId;
    const std::string folder = session.folder.value_or("");
    if (event == "Stop")
        UserHooks::fire("stop", {{"session", id}, {"folder", folder}}, m_options.dataHome);
    if (event == "Notification" && !wasNotification) {
        SoundManager::shared().play(CVSound::waiting);
        UserHooks::fire("waiting", {{"session", id}, {"folder", folder}}, m_options.dataHome);
    }
}

void EventStore::invalidateRequests(const CVInbound& message)
{
    const bool stopLike = isStopLike(message.event);
    auto invalidated = [&](const PendingApproval& approval) {
        return approval.inbound.sessionId == message.sessionId && (stopLike || approval.inbound.tool == message.tool);
    };

    const char* kHeldDetail = "The request ended before the held decision was sent.";
    const char* kQueuedDetail = "Activity invalidated this request. No approval was granted.";
    const auto withdrawn =
        m_approvals->withdrawHeld([&](const PendingUndo& held) { return invalidated(held.approval); });
    auto moveOn = [&](const PendingApproval& approval, const char* detail) {
        const auto entry =
            approvalEntry(approval, static_cast<int>(Kind::approvalCancelled), "Agent moved on", detail, "cancelled");
        record(entry);
        answerRecorded(entry, std::nullopt, [reply = approval.reply] { reply(plainReply(CVDecision::ask)); });
    };
    for (const auto& held : withdrawn)
        moveOn(held->approval, kHeldDetail);
    for (const auto& approval : m_approvals->takeIf(invalidated))
        moveOn(approval, kQueuedDetail);
    clearEscalationIfIdle();
}

void EventStore::appendConsole(SessionActivity& session, const CVInbound& message) const
{
    if (!message.detail)
        return;
    std::vector<std::string> lines;
    const std::string& event = message.event;
    if (event == "PreToolUse") {
        lines.push_back("$ " + *message.detail);
    } else if (isToolResult(event)) {
        auto pieces = split(*message.detail, '\n');
        if (pieces.size() > kToolResultLines)
            pieces.erase(pieces.begin(), pieces.end() - kToolResultLines);
        lines = std::move(pieces);
    } else if (event == "Stop" || event == "StopFailure" || event == "Interrupted") {
        lines.push_back("\u00b7 " + *message.detail);
    } else {
        return;
    }
    for (auto& line : lines)
        session.console.push_back(cutConsoleLine(line));
    if (session.console.size() > kConsoleLines)
        session.console.erase(session.console.begin(), session.console.end() - kConsoleLines);
}

void EventStore::record(const std::optional<ActivityTimelineEntry>& entry)
{
    if (!entry)
        return;
    m_ledger->taken(entry->id());
    if (!m_timeline.append(*entry, m_scheduler.now()))
        return;
    emit timelineChanged();
    if (m_timelineSaveTask)
        return;
    m_timelineSaveTask = m_scheduler.after(kTimelineSaveDelay, [this] {
        m_timelineSaveTask.reset();
        saveTimeline();
    });
}

void EventStore::saveTimeline()
{
    m_timelineStorage->save(m_timeline, m_ledger->timelineSaved(m_ledger->timelineMark()));
}

bool EventStore::flushTimeline()
{
    const auto saved = m_ledger->timelineSaved(m_ledger->timelineMark());
    if (!m_timelineStorage->flush(m_timeline))
        return false;
    if (saved)
        saved();
    return true;
}

void EventStore::dismiss(const std::string& sessionId)
{
    if (m_sessions.erase(sessionId)) {
        noteSession(sessionId);
        emit sessionsChanged();
        emit changed();
    }
    saveSessions();
}

void EventStore::pruneStale()
{
    const double now = m_scheduler.now();
    if (now < m_pruneAt)
        return;
    const double cutoff = now - kStaleSeconds;
    double oldest = std::numeric_limits<double>::infinity();
    std::vector<std::string> stale;
    for (const auto& [id, session] : m_sessions) {
        if (m_liveIDs.count(id))
            continue;
        if (session.updatedAt <= cutoff)
            stale.push_back(id);
        else
            oldest = std::min(oldest, session.updatedAt);
    }
    m_pruneAt = oldest + kStaleSeconds;
    for (const std::string& id : stale) {
        archive(m_sessions.at(id), now);
        m_sessions.erase(id);
        noteSession(id);
    }
}

void EventStore::archive(const SessionActivity& session, double endedAt)
{
    ArchivedSession archived;
    // The agent's own id: the archive names the host beside it.
    archived.sessionId = std::string(SessionKey::agentId(session.sessionId));
    archived.source = session.source;
    archived.folder = session.folder;
    archived.task = session.task;
    archived.host = session.host;
    archived.startedAt = session.startedAt;
    archived.endedAt = endedAt;
    archived.tokensIn = session.tokensIn;
    archived.tokensOut = session.tokensOut;
    {
        std::lock_guard lock(m_queuedArchive->mutex);
        m_queuedArchive->sessions.push_back(std::move(archived));
    }
    writeQueuedArchive();
}

void EventStore::writeQueuedArchive()
{
    m_sessionWriter->async(
        [queued = m_queuedArchive, unsaved = m_unsaved, file = m_options.dataFolder / "history.jsonl"] {
            std::vector<ArchivedSession> sessions;
            {
                std::lock_guard lock(queued->mutex);
                sessions.swap(queued->sessions);
            }
            if (sessions.empty())
                return;
            // In order; the first that fails keeps itself and every later one for the next try.
            std::size_t written = 0;
            Result<void> outcome;
            for (; written < sessions.size(); ++written) {
                outcome = SessionArchive::append(sessions[written], file);
                if (!outcome)
                    break;
            }
            if (!outcome) {
                logLine("Corvelle: finished sessions not archived: " + outcome.error().message);
                std::lock_guard lock(queued->mutex);
                queued->sessions.insert(queued->sessions.begin(), sessions.begin() + written, sessions.end());
            }
            unsaved->tried(file.filename().string(), outcome, file);
        });
}

void EventStore::countStatistic(const std::string& name)
{
    countStatistic(name, m_scheduler.now());
}

void EventStore::countStatistic(const std::string& name, double now, const std::string& recordID)
{
    m_ledger->count(name, now, recordID);
}

std::optional<std::string> EventStore::saveProblem() const
{
    // Read from the writers' own record, so that it is true right after a write made at quit.
    return m_unsaved->reason();
}

void EventStore::scheduleSaveRetry()
{
    if (m_saveRetry)
        return;
    // Tried again on a back-off, so a disk that recovers is found without a new record; a full
    // disk costs a few writes a minute at most.
    m_saveRetry = m_scheduler.after(m_saveRetryDelay, [this] {
        m_saveRetry.reset();
        m_saveRetryDelay = std::min(m_saveRetryDelay * 2, kLastSaveRetry);
        retrySaves();
    });
}

void EventStore::onUnsavedChanged()
{
    const std::optional<std::string> problem = m_unsaved->reason();
    if (problem) {
        scheduleSaveRetry();
    } else {
        m_saveRetry.reset();
        m_saveRetryDelay = kFirstSaveRetry;
    }
    if (problem == m_saveProblem)
        return;
    if (problem)
        logLine("Corvelle: records are kept in memory until they can be saved: " + *problem);
    else
        logLine("Corvelle: records saved again");
    m_saveProblem = problem;
    emit saveProblemChanged();
}

void EventStore::retrySaves()
{
    const auto failing = m_unsaved->files();
    const auto fails = [&failing](const std::string& name) {
        return std::find(failing.begin(), failing.end(), name) != failing.end();
    };
    if (fails("activity-timeline.json"))
        saveTimeline();
    if (fails(m_persistURL.filename().string()))
        m_sessionWriter->async([snapshot = m_sessions, url = m_persistURL, unsaved = m_unsaved]() mutable {
            writeSessionsFile(url, std::move(snapshot), unsaved);
        });
    m_ledger->writeCounts();
    m_ledger->retry();
    writeQueuedArchive();
    // A try that fails as the last one did changes nothing the store hears of: the next is set here.
    if (!failing.empty())
        scheduleSaveRetry();
}

void EventStore::retrySavesNow()
{
    m_saveRetry.reset();
    (void)flushTimeline();
    writeSessionsNow();
    m_ledger->retry();
    m_ledger->writeCounts();
    writeQueuedArchive();
    m_sessionWriter->sync([] {});
    m_ledger->waitForCounts();
}

bool EventStore::journalKeepsUnsaved() const
{
    return m_ledger->journalHoldsUnsaved();
}

void EventStore::waitForWrites()
{
    m_sessionWriter->sync([] {});
    m_ledger->waitForCounts();
    m_timelineStorage->wait();
}

// ---------------------------------------------------------------------------------------------
// Persistence

void EventStore::loadSessions()
{
    struct stat st
    {
    };
    if (::lstat(m_persistURL.c_str(), &st) != 0)
        return;
    const auto content = readFile(m_persistURL);
    const auto json = content ? parseJson(*content) : std::nullopt;
    std::map<std::string, SessionActivity> stored;
    if (!json || !readJson(*json, stored)) {
        // The next save would replace it with only the sessions seen from now on: keep it.
        std::error_code ec;
        std::filesystem::rename(m_persistURL, m_persistURL.string() + ".bad", ec);
        if (ec)
            logLine("could not move aside unreadable sessions " + m_persistURL.string() + ": " + ec.message());
        else
            logLine("sessions file did not read; moved aside to " + m_persistURL.string() + ".bad");
        return;
    }
    const double cutoff = m_scheduler.now() - kStaleSeconds;
    for (auto& [id, session] : stored) {
        if (session.updatedAt <= cutoff)
            continue;
        // Files written before sessions were keyed by host hold ids alone: those are local
        // sessions, whatever host a remote message once stamped on them.
        if (!SessionKey::isRemote(id))
            session.host.reset();
        keepShown(session);
        m_restoredAt[id] = session.updatedAt;
        m_tally.update(m_sessions.emplace(id, std::move(session)).first->second, true);
    }
}

void EventStore::saveSessions()
{
    if (m_saveScheduled)
        return;
    m_saveScheduled = true;
    m_tasks.after(kSessionSaveDelay, [this] {
        m_saveScheduled = false;
        // The snapshot is taken now, so every change made during the delay is in it; the writer is
        // serial, so the write at quit always lands after this one.
        m_sessionWriter->async([snapshot = m_sessions, url = m_persistURL, unsaved = m_unsaved]() mutable {
            writeSessionsFile(url, std::move(snapshot), unsaved);
        });
    });
}

void EventStore::writeSessionsNow()
{
    m_sessionWriter->sync([snapshot = m_sessions, url = m_persistURL, unsaved = m_unsaved]() mutable {
        writeSessionsFile(url, std::move(snapshot), unsaved);
    });
}

// ---------------------------------------------------------------------------------------------
// Permission requests

void EventStore::recordApproval(const PendingApproval& approval,
                                int kind,
                                const std::string& title,
                                std::optional<std::string> detail,
                                std::optional<std::string> outcome)
{
    record(approvalEntry(approval, kind, title, std::move(detail), std::move(outcome)));
}

ActivityTimelineEntry EventStore::approvalEntry(const PendingApproval& approval,
                                                int kind,
                                                const std::string& title,
                                                std::optional<std::string> detail,
                                                std::optional<std::string> outcome) const
{
    return ActivityTimelineEntry(makeUuid(),
                                 m_scheduler.now(),
                                 sessionKey(approval),
                                 approval.inbound.source,
                                 ActivityTimelineEntry::Origin::hook,
                                 static_cast<Kind>(kind),
                                 title,
                                 std::move(detail),
                                 approval.inbound.tool,
                                 std::move(outcome));
}

void EventStore::answerRecorded(const ActivityTimelineEntry& entry,
                                const std::optional<std::string>& count,
                                std::function<void()> answer)
{
    m_ledger->answer(entry, count, std::move(answer));
}

void EventStore::foldJournal()
{
    const double now = m_scheduler.now();
    (void)m_ledger->fold({.take =
                              [this, now](const ActivityTimelineEntry& entry) {
                                  m_ledger->taken(entry.id());
                                  return m_timeline.append(entry, now);
                              },
                          .save = [this] { return flushTimeline(); }});
}

void EventStore::writeAllowRule(const PendingApproval& approval, const std::string& recordID)
{
    // The agent's settings file is read, changed and synced to disk on the session writer, one
    // rule after another; the timeline learns whether the rule stands when it is done.
    const CVInbound& in = approval.inbound;
    m_sessionWriter->async([this,
                            alive = std::weak_ptr<int>(m_lifetime),
                            landed = m_landedRules,
                            id = recordID,
                            date = m_scheduler.now(),
                            session = sessionKey(approval),
                            source = in.source,
                            tool = in.tool,
                            detail = in.detail] {
        const auto written = PermissionRules::addAllowRule(source, tool.value_or("Bash"), detail);
        std::string title = decisionTitle(CVDecision::alwaysAllow);
        std::optional<std::string> said = detail;
        if (!written) {
            title = kRuleNotWritten;
            said = written.error().message;
            logLine("always-allow rule not written: " + written.error().message);
        }
        ActivityTimelineEntry entry(id,
                                    date,
                                    session,
                                    source,
                                    ActivityTimelineEntry::Origin::hook,
                                    Kind::approvalDecision,
                                    title,
                                    std::move(said),
                                    tool,
                                    std::string(rawValue(CVDecision::alwaysAllow)));
        // Left for the GUI thread, which a queued call wakes; quit takes what is left itself.
        {
            std::lock_guard lock(landed->mutex);
            landed->entries.push_back(std::move(entry));
        }
        GuiThread::post([this, alive] {
            if (alive.lock())
                recordLandedRules();
        });
    });
}

void EventStore::recordLandedRules()
{
    std::vector<ActivityTimelineEntry> entries;
    {
        std::lock_guard lock(m_landedRules->mutex);
        entries.swap(m_landedRules->entries);
    }
    for (const auto& entry : entries)
        record(entry);
}

void EventStore::clearEscalationIfIdle()
{
    if (m_approvals->empty())
        m_escalated = false;
}

void EventStore::enqueue(PendingApproval approval)
{
    // From here on the session is known by host and id together: a remote request never meets
    // a local session's bypass or record.
    if (approval.inbound.sessionId) {
        if (auto key = SessionKey::rekey(approval.inbound.host, *approval.inbound.sessionId))
            approval.inbound.sessionId = std::move(key);
    }
    const CVInbound& in = approval.inbound;
    const double now = m_scheduler.now();
    const int decision = static_cast<int>(Kind::approvalDecision);
    // Graded once, on the whole text as it arrived (the socket's thread grades what it hands
    // over); the card shows this grade.
    if (!approval.risk)
        approval.risk = RiskGrader::grade(in.tool, in.detail);
    recordApproval(approval, static_cast<int>(Kind::approvalRequested), "Approval requested", in.detail, std::nullopt);
    // Bypasses and the safe list approve what they are shown; for a cut text that is not what
    // would run, so the user decides on a card that says the text was cut.
    const bool cut = cutWhereItMatters(in);

    // A rule's decision is recorded, and counted, before its answer leaves, like the user's.
    auto decideNow = [&](const char* title, CVDecision answer, std::optional<std::string> count) {
        const auto entry = approvalEntry(approval, decision, title, in.detail, std::string(rawValue(answer)));
        record(entry);
        answerRecorded(entry, count, [reply = approval.reply, answer] { reply(plainReply(answer)); });
        if (count)
            countStatistic(*count, now, entry.id());
    };
    // While the per-folder policies cannot be used every folder is strict, and no bypass, the
    // session's or the timed one, stands in for a policy that might forbid it.
    const bool rulesHeld = m_policies->policiesProblem().has_value();
    if (!cut && !rulesHeld && in.sessionId && m_bypassedSessions.count(*in.sessionId)) {
        decideNow("Allowed by session bypass", CVDecision::allow, std::nullopt);
        return;
    }
    const double yoloUntil = CVSettings::yoloUntil();
    if (!cut && !rulesHeld && now < yoloUntil) {
        decideNow("Allowed by timed bypass", CVDecision::allow, "yolo");
        return;
    }
    const std::string minimum = CVSettings::notchMinRisk().toStdString();
    if (riskRank(*approval.risk) < riskRank(minimum)) {
        decideNow("Deferred to terminal", CVDecision::ask, "deferredToTerminal");
        return;
    }
    const Policy policy = m_policies->policyFor(in.cwd);
    if (!cut && CVSettings::safeListEnabled() && policy.safeList && in.tool == "Bash" && in.detail
        && SafeList::matches(*in.detail, m_policies->safeList())) {
        decideNow("Allowed by safe list", CVDecision::allow, "autoApproved");
        return;
    }
    // Every decision that must see the whole text is taken; from here on the request is copied,
    // listed and drawn, so it keeps only what any view shows of each text. What the agent gets
    // back (the decision, the answers, the chosen permissions) never comes from these texts.
    approval.shortened = cutToShown(approval.inbound);
    m_approvals->push(std::move(approval));
    if (!m_privacyHold)
        SoundManager::shared().play(CVSound::permission);
    emit changed();
}

void EventStore::cancel(const std::string& id)
{
    for (const auto& held : m_approvals->withdrawHeld([&](const PendingUndo& h) { return h.approval.id == id; }))
        recordApproval(held->approval,
                       static_cast<int>(Kind::approvalCancelled),
                       "Request closed",
                       "The request closed before the held decision was sent.",
                       "cancelled");
    if (const auto queued = m_approvals->take(id)) {
        recordApproval(*queued,
                       static_cast<int>(Kind::approvalCancelled),
                       "Request closed",
                       "The request connection closed. No decision was sent.",
                       "cancelled");
        showRequestClosed(*queued);
    }
    clearEscalationIfIdle();
    emit changed();
}

void EventStore::showRequestClosed(const PendingApproval& approval)
{
    // The agent closed the request itself: its own prompt was answered or dismissed there. What
    // the session last said ("about to run Bash") is no longer known to be true, and nothing more
    // may come (an interrupted turn sends no event), so the session says the request closed
    // until the agent next reports.
    const auto it = m_sessions.find(sessionKey(approval));
    if (it == m_sessions.end())
        return;
    SessionActivity& session = it->second;
    const bool aboutThisRequest = (session.event == "PreToolUse" || session.event == "PermissionRequest")
                                  && session.tool == approval.inbound.tool;
    if (!aboutThisRequest)
        return;
    session.event = std::string(SessionPhase::kRequestClosed);
    noteSession(it->first);
    saveSessions();
    emit sessionsChanged();
}

void EventStore::resolve(ControlRoad,
                         const PendingApproval& approval,
                         CVDecision decision,
                         std::optional<std::vector<std::string>> permissions,
                         const std::function<void()>& decided)
{
    // The queue's own signals wait until the decision is out: the views react to them on this
    // thread, and the hook and `decided` need not wait for that.
    std::optional<PendingApproval> queued;
    {
        const QSignalBlocker quiet(m_approvals);
        queued = m_approvals->take(approval.id);
    }
    // A stale card or a second click for a request already answered has no effect at all.
    if (!queued)
        return;
    PendingApproval target = std::move(*queued);
    clearEscalationIfIdle();

    const qint64 seconds = CVSettings::undoSeconds();
    bool told = false;
    {
        // The timeline's listeners, views among them, hear of the record after the answer is out.
        const QSignalBlocker quiet(this);
        if (seconds < 1) {
            commit(target, decision, std::nullopt, std::move(permissions), [&] {
                told = true;
                if (decided)
                    decided();
            });
        } else {
            recordApproval(target,
                           static_cast<int>(Kind::approvalDecision),
                           "Decision held for undo",
                           target.inbound.detail,
                           "held");
            const QSignalBlocker quietQueue(m_approvals);
            m_approvals->hold(std::move(target),
                              decision,
                              std::move(permissions),
                              static_cast<double>(seconds),
                              [this](const PendingUndo& held) {
                                  commit(held.approval, held.decision, std::nullopt, held.permissions);
                                  emit changed();
                              });
        }
    }
    if (decided && !told)
        decided();
    emit timelineChanged();
    if (seconds >= 1)
        emit undoChanged();
    emit pendingChanged();
    emit changed();
}

void EventStore::recordDecided(const DeskDecision& taken)
{
    const std::string& id = taken.id;
    CVDecision decision = taken.decision;
    std::optional<ActivityTimelineEntry> journaled;
    if (m_desk) {
        if (auto settled = m_desk->settle(id)) {
            decision = settled->decision;
            journaled = restamped(settled->record, m_scheduler.now());
        }
    }
    std::optional<PendingApproval> decided;
    {
        const QSignalBlocker quiet(m_approvals);
        decided = m_approvals->takeDecided(id);
    }
    if (!decided)
        return;
    clearEscalationIfIdle();
    {
        const QSignalBlocker quiet(this);
        commit(*decided,
               decision,
               std::nullopt,
               std::nullopt,
               nullptr,
               journaled ? journaled
                         : approvalEntry(*decided,
                                         static_cast<int>(Kind::approvalDecision),
                                         decisionTitle(decision),
                                         decided->inbound.detail,
                                         std::string(rawValue(decision))));
    }
    emit timelineChanged();
    emit pendingChanged();
    emit changed();
}

void EventStore::setDesk(std::shared_ptr<ControlDesk> desk)
{
    m_desk = desk;
    if (m_desk)
        m_desk->setJournal(m_ledger->journal());
    m_approvals->setDesk(std::move(desk));
}

void EventStore::waitForAnswers()
{
    m_ledger->sync();
}

bool EventStore::undoLast()
{
    const auto withdrawn = m_approvals->undoLast();
    if (!withdrawn)
        return false;
    recordApproval(*withdrawn,
                   static_cast<int>(Kind::approvalDecision),
                   "Decision withdrawn",
                   "The agent was not answered; the request is waiting again.",
                   "undone");
    emit changed();
    return true;
}

namespace
{
// A question is answered on its own card, one by one: no approve-all, the panel's or the
// client's, ever allows one with no answer.
bool asksQuestions(const PendingApproval& approval)
{
    return approval.inbound.questions && !approval.inbound.questions->empty();
}
} // namespace

void EventStore::approveAll(ControlRoad, const std::optional<std::string>& sessionId)
{
    const auto chosen = m_approvals->takeIf(
        [&](const PendingApproval& approval) { return !sessionId || approval.inbound.sessionId == sessionId; });
    for (const auto& approval : chosen)
        commit(approval, CVDecision::allow, std::nullopt, std::nullopt);
    clearEscalationIfIdle();
    emit changed();
}

// Exactly the permission requests `ids` names that still wait; a question named among them is
// left waiting for its answer.
void EventStore::approveRequests(ControlRoad, const std::vector<std::string>& ids)
{
    const std::unordered_set<std::string> named(ids.begin(), ids.end());
    const auto chosen = m_approvals->takeIf(
        [&](const PendingApproval& approval) { return !asksQuestions(approval) && named.count(approval.id) > 0; });
    for (const auto& approval : chosen)
        commit(approval, CVDecision::allow, std::nullopt, std::nullopt);
    clearEscalationIfIdle();
    emit changed();
}

void EventStore::answer(ControlRoad, const PendingApproval& approval, std::vector<std::string> answers)
{
    const auto queued = m_approvals->take(approval.id);
    if (!queued)
        return;
    clearEscalationIfIdle();
    commit(*queued, CVDecision::allow, std::move(answers), std::nullopt);
    emit changed();
}

void EventStore::decide(const DecisionTicket& ticket)
{
    const Decides& decides = ticket.decides();
    switch (decides.kind) {
    case Decides::Kind::approveRequests:
        approveRequests(ControlRoad(), decides.ids);
        return;
    case Decides::Kind::resolve:
    case Decides::Kind::answer: {
        if (decides.ids.size() != 1)
            return;
        const auto& queue = pending();
        const auto it = std::find_if(
            queue.begin(), queue.end(), [&](const PendingApproval& approval) { return approval.id == decides.ids[0]; });
        if (it == queue.end())
            return;
        const PendingApproval approval = *it;
        if (decides.kind == Decides::Kind::resolve)
            resolve(ControlRoad(), approval, decides.decision, decides.permissions);
        else
            answer(ControlRoad(), approval, ticket.input());
        return;
    }
    case Decides::Kind::pick:
    case Decides::Kind::codexAnswer:
        return;
    }
}

void EventStore::commit(const PendingApproval& approval,
                        CVDecision decision,
                        std::optional<std::vector<std::string>> answers,
                        std::optional<std::vector<std::string>> permissions,
                        const std::function<void()>& answered,
                        const std::optional<ActivityTimelineEntry>& answeredWith)
{
    const CVInbound& in = approval.inbound;
    const Policy policy = m_policies->policyFor(in.cwd);
    std::string title = decisionTitle(decision);
    std::optional<std::string> detail = in.detail;
    if (decision == CVDecision::bypass && policy.bypass && in.sessionId) {
        if (cutWhereItMatters(approval)) {
            title = "Allowed once, bypass not set";
            detail = "The request's text was not shown whole, so the session was not bypassed.";
        } else {
            m_bypassedSessions.insert(*in.sessionId);
        }
    }
    bool writeRule = false;
    if (decision == CVDecision::alwaysAllow) {
        // The agent is allowed this once either way; the timeline says whether a rule now stands.
        if (auto refused = allowRuleRefusal(approval, policy)) {
            title = kRuleNotWritten;
            detail = std::move(refused);
        } else {
            writeRule = true;
        }
    }

    // The record the journal keeps is the one the timeline gets, under the same id; a rule's
    // record says later whether the rule stands, under that id too.
    const auto counter = DecisionJournal::counter(decision);
    const ActivityTimelineEntry entry = answeredWith ? *answeredWith
                                                     : approvalEntry(approval,
                                                                     static_cast<int>(Kind::approvalDecision),
                                                                     title,
                                                                     std::move(detail),
                                                                     std::string(rawValue(decision)));
    if (writeRule)
        writeAllowRule(approval, entry.id());
    else
        record(entry);
    if (!answeredWith)
        answerRecorded(entry,
                       counter,
                       [reply = approval.reply, out = CVReply{decision, std::move(answers), std::move(permissions)}] {
                           reply(out);
                       });
    if (answered)
        answered();

    if (counter)
        countStatistic(*counter, m_scheduler.now(), entry.id());
    UserHooks::fire("approval",
                    {{"decision", std::string(rawValue(decision))},
                     {"tool", in.tool.value_or("")},
                     {"detail", in.detail.value_or("")},
                     {"session", in.sessionId.value_or("")}},
                    m_options.dataHome);
}

void EventStore::showDigest(double since)
{
    std::size_t finished = 0;
    for (const auto& [id, session] : m_sessions)
        if (session.updatedAt > since && (session.event == "Stop" || session.event == "StopFailure"))
            ++finished;
    const std::size_t waiting = m_approvals->pending().size();
    if (finished == 0 && waiting == 0)
        return;
    std::string text;
    if (finished > 0)
        text = std::to_string(finished) + " finished";
    if (waiting > 0)
        text += (text.empty() ? "" : " \u00b7 ") + std::to_string(waiting) + " waiting for you";
    m_digest = "While you were away: " + text;
    emit digestChanged();
    emit changed();
    m_tasks.after(kDigestSeconds, [this] {
        m_digest.reset();
        emit digestChanged();
        emit changed();
    });
}

void EventStore::flushForShutdown()
{
    // Every claim is taken first, so the socket thread decides nothing after the desk is read.
    const auto everything = m_approvals->takeEverything();
    for (const auto& approval : everything.decidedElsewhere) {
        if (auto settled = m_desk ? m_desk->settle(approval.id) : std::nullopt)
            commit(approval,
                   settled->decision,
                   std::nullopt,
                   std::nullopt,
                   nullptr,
                   restamped(settled->record, m_scheduler.now()));
    }
    for (const auto& decision : everything.held)
        commit(decision->approval, decision->decision, std::nullopt, decision->permissions);
    for (const auto& approval : everything.pending) {
        const auto entry = approvalEntry(approval,
                                         static_cast<int>(Kind::approvalDecision),
                                         "Returned to terminal on quit",
                                         approval.inbound.detail,
                                         "ask");
        record(entry);
        answerRecorded(entry, std::nullopt, [reply = approval.reply] { reply(plainReply(CVDecision::ask)); });
    }
    // The rules written so far, the ones just decided included, land in the timeline too.
    m_sessionWriter->sync([] {});
    recordLandedRules();
    if (m_timelineSaveTask) {
        m_timelineSaveTask->cancel();
        m_timelineSaveTask.reset();
    }
    // Finished sessions a failed save kept get their last try before the writer is waited for;
    // whatever still fails is what quitting tells the user of.
    writeQueuedArchive();
    writeSessionsNow();
    // Every answer is out, its record journaled; the counts' last try and the timeline's last
    // save leave in the journal only what they could not save, for the next start.
    m_ledger->retry();
    m_ledger->finish({.take = nullptr, .save = [this] { return flushTimeline(); }});
    m_saveRetry.reset();
    emit changed();
    // Everything is written: a read still under way cannot keep the application from ending.
    m_background->stop(kShutdownWait);
}

} // namespace corvelle
