#include "app/services/BackgroundWork.h"
#include "app/services/EventStore.h"
#include "app/services/FolderWatch.h"
#include "core/base/Text.h"
#include "core/codex/CodexActivityReader.h"
#include "core/records/ActivityTimelineEntry.h"
#include "core/records/SessionTitles.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

namespace corvelle
{
namespace
{

// Identical for the same snapshot in every run, so the timeline's duplicate rule drops repeats.
std::string timelineID(const std::string& sessionId, double updatedAt, const std::string& event)
{
    return "transcript:" + sessionId + ":" + std::to_string(std::bit_cast<std::uint64_t>(updatedAt)) + ":" + event;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Activity from the Codex session logs

void EventStore::watchAgentFiles()
{
    // Codex writes its logs in dated folders (sessions/YYYY/MM/DD) and appends to them while it
    // works; changes are gathered for a second, the way the scans ran every two seconds before.
    m_codexWatch = std::make_unique<FolderWatch>(
        this,
        std::vector<FolderWatch::Place>{{m_options.codexRoot, 4, std::nullopt}},
        [this](std::size_t) {
            pollCodexActivity();
            emit codexLogsChanged();
        },
        std::chrono::seconds(1));
    // Titles: Codex's index beside its logs, Claude Code's transcripts one folder per project.
    m_titleWatch = std::make_unique<FolderWatch>(
        this,
        std::vector<FolderWatch::Place>{{m_options.codexRoot.parent_path(), 0, std::string("session_index.jsonl")},
                                        {m_options.claudeRoot, 1, std::nullopt}},
        [this](std::size_t) { pollTitles(); },
        std::chrono::seconds(2));
}

void EventStore::pollCodexActivity()
{
    if (m_codexActivityScanning) {
        m_codexActivityAgain = true;
        return;
    }
    const double now = m_scheduler.now();
    m_codexActivityScanning = m_background->run([this, reader = m_codexActivity, now]() -> BackgroundWork::Apply {
        auto snapshots = reader->scan(now);
        return [this, snapshots = std::move(snapshots)] {
            m_codexActivityScanning = false;
            if (m_options.startTimers) {
                // A session leaves the observed ones when its log has been quiet for the reader's
                // window, without any change to watch: scan again then.
                m_codexExpiry.cancel();
                double oldest = std::numeric_limits<double>::infinity();
                for (const auto& snapshot : snapshots)
                    oldest = std::min(oldest, snapshot.updatedAt);
                if (oldest < std::numeric_limits<double>::infinity())
                    m_codexExpiry = m_scheduler.after(
                        std::max(1.0, oldest + CodexActivityReader::kRecentWindowSeconds - m_scheduler.now() + 1.0),
                        [this] { pollCodexActivity(); });
            }
            const std::set<std::string> observedBefore = m_observedCodexIDs;

            for (const auto& id : m_observedCodexIDs)
                m_liveIDs.erase(id);
            // A session no longer observed may be stale now.
            if (!m_observedCodexIDs.empty())
                m_pruneAt = -std::numeric_limits<double>::infinity();
            m_observedCodexIDs.clear();
            for (const auto& snapshot : snapshots)
                if (snapshot.inbound.sessionId)
                    m_observedCodexIDs.insert(*snapshot.inbound.sessionId);
            m_liveIDs.insert(m_observedCodexIDs.begin(), m_observedCodexIDs.end());

            bool merged = false;
            for (const auto& snapshot : snapshots) {
                if (!snapshot.inbound.sessionId)
                    continue;
                const std::string& id = *snapshot.inbound.sessionId;
                const CVInbound& message = snapshot.inbound;
                auto existing = m_sessions.find(id);
                if (existing != m_sessions.end() && existing->second.updatedAt >= snapshot.updatedAt)
                    continue;
                if (existing == m_sessions.end()) {
                    SessionActivity fresh;
                    fresh.sessionId = id;
                    fresh.source = "codex";
                    fresh.event = message.event;
                    fresh.startedAt = snapshot.updatedAt;
                    fresh.updatedAt = snapshot.updatedAt;
                    existing = m_sessions.emplace(id, std::move(fresh)).first;
                }
                SessionActivity& session = existing->second;
                session.cwd = message.cwd;
                if (message.cwd)
                    session.folder = lastPathComponent(*message.cwd);
                else
                    session.folder.reset();
                session.event = message.event;
                session.tool = message.tool;
                session.detail = message.detail;
                if (message.userMessage)
                    session.userMessage = message.userMessage;
                session.updatedAt = snapshot.updatedAt;

                record(ActivityTimelineEntry::observed(message,
                                                       snapshot.updatedAt,
                                                       ActivityTimelineEntry::Origin::transcript,
                                                       timelineID(id, snapshot.updatedAt, message.event)));
                noteSession(id);
                saveSessions();
                merged = true;
            }
            if (merged)
                emit sessionsChanged();
            emit changed();
            // Whether a question can be shown depends on which Codex sessions are live.
            if (m_options.startTimers && m_observedCodexIDs != observedBefore)
                emit codexLogsChanged();
            if (std::exchange(m_codexActivityAgain, false))
                pollCodexActivity();
        };
    });
}

// ---------------------------------------------------------------------------------------------
// The open Codex question's session

const SessionActivity* EventStore::openQuestionLiveSession() const
{
    if (!m_openQuestionSession)
        return nullptr;
    const auto it = m_sessions.find(*m_openQuestionSession);
    if (it == m_sessions.end() || it->second.source != "codex" || !m_liveIDs.count(it->first))
        return nullptr;
    return &it->second;
}

// ---------------------------------------------------------------------------------------------
// Session titles

void EventStore::pollTitles()
{
    if (m_titleScanning) {
        m_titlesAgain = true;
        return;
    }
    // On every change to the agents' title files and after sessions' events: the records are looked at in place, never
    // copied with their consoles. Only a session that can still be renamed is read: one that had an event since its
    // last read, or that is recent or alive; a session long quiet was read once after its last event.
    const double now = m_scheduler.now();
    std::vector<SessionTitles::Session> wanted;
    for (const auto& [id, session] : m_sessions) {
        if (session.source != "codex" && session.source != "claude")
            continue;
        const auto read = m_titlesRead.find(id);
        const bool changed = read == m_titlesRead.end() || read->second != session.updatedAt;
        const bool recent = now - session.updatedAt < kTitleRecentSeconds || m_liveIDs.count(id);
        if (changed || recent) {
            wanted.push_back({id, session.source});
            m_titlesRead[id] = session.updatedAt;
        }
    }
    for (auto it = m_titlesRead.begin(); it != m_titlesRead.end();)
        it = m_sessions.count(it->first) ? std::next(it) : m_titlesRead.erase(it);
    if (wanted.empty())
        return;
    SessionTitles::Roots roots{m_options.codexRoot.parent_path() / "session_index.jsonl", m_options.claudeRoot};
    m_titleScanning =
        m_background->run([this, wanted = std::move(wanted), roots = std::move(roots)]() -> BackgroundWork::Apply {
            auto titles = SessionTitles::titles(wanted, roots);
            return [this, titles = std::move(titles)] {
                m_titleScanning = false;
                bool renamed = false;
                for (const auto& [id, title] : titles) {
                    const auto it = m_sessions.find(id);
                    if (it == m_sessions.end() || it->second.customTitle == title)
                        continue;
                    it->second.customTitle = title;
                    noteSession(id);
                    renamed = true;
                }
                if (renamed) {
                    emit sessionsChanged();
                    emit changed();
                }
                if (std::exchange(m_titlesAgain, false))
                    pollTitles();
            };
        });
}

} // namespace corvelle
