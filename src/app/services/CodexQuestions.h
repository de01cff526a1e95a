#pragma once

#include "app/services/ControlRoad.h"
#include "app/services/DecisionTicket.h"
#include "core/codex/CodexPendingQuestion.h"
#include "core/records/SessionActivity.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace corvelle
{

class BackgroundWork;
class EventStore;

/// The question Codex waits on, beside the event store: finds it in Codex's session logs, shows
/// the newest one asked in a live local Codex session that the user has not hidden, and delivers
/// the user's answers to it item by item (typed into the session's terminal, or through the reply
/// script for the asynchronous tool).
///
/// It hears from the store what it needs and nothing more: the sessions it looks questions up in,
/// when Codex's logs change (`EventStore::codexLogsChanged`) and when a session's turn ends
/// (`EventStore::turnEnded`), which leaves that session's question unanswerable. It tells the
/// store in which session a question waits (`EventStore::setOpenQuestionSession`), so that the store
/// counts that session as waiting for the user. The store knows nothing of this object.
///
/// Lives on the GUI thread; the log scans run off it. Built right after the store and gone
/// before it.
class CodexQuestions final : public QObject
{
    Q_OBJECT
public:
    explicit CodexQuestions(EventStore& store, QObject* parent = nullptr);
    ~CodexQuestions() override;

    // --- What the views read -------------------------------------------------------------
    /// The question shown, if any.
    const std::optional<CodexPendingQuestion>& question() const
    {
        return m_question;
    }
    /// The item of the shown question that the next answer answers.
    std::int64_t step() const
    {
        return m_step;
    }
    /// An answer is on its way; no other is taken meanwhile.
    bool sendingAnswer() const
    {
        return m_sending;
    }
    /// Why the last answer did not arrive, until the next one is sent or the question changes.
    const std::optional<std::string>& answerError() const
    {
        return m_answerError;
    }
    /// The tool calls hidden, answered or withdrawn: never shown again.
    const std::set<std::string>& hiddenCalls() const
    {
        return m_hiddenCalls;
    }

    /// The live Codex session a question was asked in, if the store still knows it.
    std::optional<SessionActivity> session(const CodexPendingQuestion& question) const;

    // --- What the user and the watches do --------------------------------------------------
    /// Scans Codex's logs for the question to show, off the GUI thread; at most one scan runs.
    void poll();
    /// Delivers the answer to the current item of `question` while it is the one shown: option
    /// number `option`, or the free `text` when given. For a road whose client names the answer;
    /// the card answers through the decision gate's ticket.
    void answer(ControlRoad road,
                const CodexPendingQuestion& question,
                std::int64_t option,
                std::optional<std::string> text);
    /// The card's answer, let through by the decision gate: taken only while the question and
    /// the step it showed are still the ones open, so an answer aimed at one item never answers
    /// the next.
    void answer(const DecisionTicket& ticket);
    /// The card's hide action: the shown question is never shown again.
    void hide();
    /// At quit: no scan starts after it and no result lands; waits at most `bound` for a scan
    /// under way.
    void stop(std::chrono::milliseconds bound);

signals:
    /// The question, its step, the delivery state or the error changed.
    void changed();

private:
    void deliver(const CodexPendingQuestion& question, std::int64_t option, std::optional<std::string> text);
    void endTurn(const std::string& sessionId);
    /// The live local Codex session `question` was asked in, without copying it.
    const SessionActivity* liveSession(const CodexPendingQuestion& question) const;
    /// Tells the store where a question waits, then the views.
    void announce();

    EventStore& m_store;
    /// Guards the answers' completions, which may come back after this object is gone.
    std::shared_ptr<int> m_lifetime;
    std::optional<CodexPendingQuestion> m_question;
    std::int64_t m_step = 0;
    bool m_sending = false;
    std::optional<std::string> m_answerError;
    std::set<std::string> m_hiddenCalls;
    bool m_scanning = false;
    /// A change arrived while the scan was under way: it runs again once done.
    bool m_scanAgain = false;
    /// A scan was asked for, or came back, while an answer was on its way: it runs once delivered.
    bool m_scanAfterSending = false;
    std::unique_ptr<BackgroundWork> m_background;
};

} // namespace corvelle
