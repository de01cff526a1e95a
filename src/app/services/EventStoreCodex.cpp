#include "app/services/BackgroundWork.h"
#include "app/services/CodexQuestionResponder.h"
#include "app/services/EventStore.h"
#include "app/services/FolderWatch.h"
#include "app/services/TerminalControl.h"
#include "core/base/Text.h"
#include "core/codex/CodexActivityReader.h"
#include "core/codex/CodexQuestionWatcher.h"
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

const char* const kAnswerNotDelivered =
    "Couldn\u2019t deliver the answer to Codex. Your answer is still here; try again.";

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
            pollCodexQuestions();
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
                pollCodexQuestions();
            if (std::exchange(m_codexActivityAgain, false))
                pollCodexActivity();
        };
    });
}

// ---------------------------------------------------------------------------------------------
// Open Codex questions

const SessionActivity* EventStore::liveCodexSession(const CodexPendingQuestion& question) const
{
    const auto it = m_sessions.find(question.sessionID);
    if (it == m_sessions.end() || it->second.source != "codex" || !m_liveIDs.count(it->first))
        return nullptr;
    return &it->second;
}

std::optional<SessionActivity> EventStore::codexSession(const CodexPendingQuestion& question) const
{
    const SessionActivity* session = liveCodexSession(question);
    if (!session)
        return std::nullopt;
    return *session;
}

void EventStore::pollCodexQuestions()
{
    if (m_questionScanning) {
        m_questionsAgain = true;
        return;
    }
    if (m_sendingCodexAnswer)
        return;
    // The live sessions are few; the known ones may be thousands.
    const bool anyLiveCodex = std::any_of(m_liveIDs.begin(), m_liveIDs.end(), [&](const std::string& id) {
        const auto it = m_sessions.find(id);
        return it != m_sessions.end() && it->second.source == "codex";
    });
    if (!anyLiveCodex) {
        if (m_codexQuestion) {
            m_codexQuestion.reset();
            emit codexQuestionChanged();
            emit changed();
        }
        return;
    }
    m_questionScanning = m_background->run([this, root = m_options.codexRoot]() -> BackgroundWork::Apply {
        auto questions = CodexQuestionWatcher::scan(root);
        return [this, questions = std::move(questions)] {
            m_questionScanning = false;
            if (std::exchange(m_questionsAgain, false)) {
                // Something changed while this scan ran: its result may be stale already.
                pollCodexQuestions();
                return;
            }
            // An answer is on its way: the log does not show it yet, so this result is already stale.
            if (m_sendingCodexAnswer)
                return;
            std::optional<CodexPendingQuestion> chosen;
            for (const auto& question : questions) {
                if (!m_hiddenCodexCalls.count(question.id) && codexSession(question)) {
                    chosen = question;
                    break;
                }
            }
            const bool otherQuestion = !chosen || !m_codexQuestion || chosen->id != m_codexQuestion->id
                                       || chosen->items != m_codexQuestion->items;
            bool changedAny = false;
            if (otherQuestion && (m_codexQuestionStep != 0 || m_codexAnswerError)) {
                m_codexQuestionStep = 0;
                m_codexAnswerError.reset();
                changedAny = true;
            }
            if (chosen != m_codexQuestion) {
                m_codexQuestion = std::move(chosen);
                changedAny = true;
            }
            if (changedAny) {
                emit codexQuestionChanged();
                emit changed();
            }
        };
    });
}

void EventStore::hideCodexQuestion()
{
    if (!m_codexQuestion)
        return;
    m_hiddenCodexCalls.insert(m_codexQuestion->id);
    m_codexQuestion.reset();
    emit codexQuestionChanged();
    emit changed();
}

void EventStore::answerCodex(const CodexPendingQuestion& question, std::int64_t option, std::optional<std::string> text)
{
    if (m_sendingCodexAnswer || m_codexQuestion != question)
        return;
    const auto session = codexSession(question);
    if (!session || session->host)
        return;
    const std::int64_t step = m_codexQuestionStep;
    if (step < 0 || step >= static_cast<std::int64_t>(question.items.size()))
        return;
    const auto reply = question.reply(step, option, text);
    if (!reply)
        return;

    m_sendingCodexAnswer = true;
    m_codexAnswerError.reset();
    emit codexQuestionChanged();
    emit changed();

    std::weak_ptr<int> alive = m_lifetime;
    auto finish = [this, alive, question](bool ok) {
        if (!alive.lock())
            return;
        m_sendingCodexAnswer = false;
        if (m_codexQuestion && m_codexQuestion->id == question.id && m_codexQuestion->sessionID == question.sessionID) {
            if (ok) {
                ++m_codexQuestionStep;
                if (m_codexQuestionStep >= static_cast<std::int64_t>(question.items.size())) {
                    m_hiddenCodexCalls.insert(question.id);
                    m_codexQuestion.reset();
                }
            } else {
                m_codexAnswerError = kAnswerNotDelivered;
            }
        }
        emit codexQuestionChanged();
        emit changed();
    };

    if (question.async) {
        CodexQuestionResponder::send(*reply, question.sessionID, std::move(finish));
        return;
    }
    TerminalControl& terminal = TerminalControl::shared();
    const auto& item = question.items[static_cast<std::size_t>(step)];
    if (text && !item.options.empty()) {
        // Codex's option list takes free text only after Tab switches the prompt to editing.
        terminal.press("tab",
                       48,
                       false,
                       *session,
                       "editing Codex's answer",
                       [alive, session = *session, text = *text, finish = std::move(finish)](bool pressed) mutable {
                           if (!pressed || !alive.lock()) {
                               finish(false);
                               return;
                           }
                           TerminalControl::shared().send(text, session, true, true, std::move(finish));
                       });
    } else if (text) {
        terminal.send(*text, *session, true, true, std::move(finish));
    } else {
        // Codex numbers its options from 1; the digit alone picks one.
        terminal.send(std::to_string(option + 1), *session, true, false, std::move(finish));
    }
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
