/*
 * Keeps the one Codex question to show, rescans Codex's logs off the GUI thread whenever the store
 * reports a change, and delivers answers item by item. Three flags order the work. m_scanning lets
 * one scan run at a time. m_scanAgain reruns the scan when a change arrives mid-scan.
 * m_scanAfterSending holds scans back while an answer is in flight, because the log would still
 * show the question unanswered. Every change of question, step, sending state or error goes
 * through announce, which tells the store first and then the views.
 */
#include "app/services/CodexQuestions.h"

#include "app/services/BackgroundWork.h"
#include "app/services/CodexQuestionResponder.h"
#include "app/services/EventStore.h"
#include "app/services/TerminalControl.h"
#include "core/codex/CodexQuestionWatcher.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvelle
{
namespace
{

const char* const kAnswerNotDelivered =
    "Couldn\u2019t deliver the answer to Codex. Your answer is still here; try again.";

} // namespace

CodexQuestions::CodexQuestions(EventStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_lifetime(std::make_shared<int>(0))
    , m_background(std::make_unique<BackgroundWork>(this))
{
    connect(&m_store, &EventStore::codexLogsChanged, this, &CodexQuestions::poll);
    connect(&m_store, &EventStore::turnEnded, this, &CodexQuestions::endTurn);
}

CodexQuestions::~CodexQuestions()
{
    // First, so that no scan's result lands while the members go.
    m_background->stop(EventStore::kShutdownWait);
}

void CodexQuestions::stop(std::chrono::milliseconds bound)
{
    m_background->stop(bound);
}

const SessionActivity* CodexQuestions::liveSession(const CodexPendingQuestion& question) const
{
    const auto& sessions = m_store.sessions();
    const auto it = sessions.find(question.sessionID);
    // A session qualifies only if the store knows it, its source is exactly "codex", and its id is
    // among the live ones.
    if (it == sessions.end() || it->second.source != "codex" || !m_store.liveIDs().count(it->first))
        return nullptr;
    return &it->second;
}

std::optional<SessionActivity> CodexQuestions::session(const CodexPendingQuestion& question) const
{
    const SessionActivity* found = liveSession(question);
    if (!found)
        return std::nullopt;
    return *found;
}

void CodexQuestions::announce()
{
    m_store.setOpenQuestionSession(m_question ? std::optional<std::string>(m_question->sessionID) : std::nullopt);
    emit changed();
}

void CodexQuestions::poll()
{
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    if (m_sending) {
        // The log does not show the answer yet; the scan runs once the answer is delivered, or a
        // question Codex wrote meanwhile would wait for its next write.
        m_scanAfterSending = true;
        return;
    }
    // The live sessions are few; the known ones may be thousands.
    const auto& sessions = m_store.sessions();
    const auto& live = m_store.liveIDs();
    const bool anyLiveCodex = std::any_of(live.begin(), live.end(), [&](const std::string& id) {
        const auto it = sessions.find(id);
        return it != sessions.end() && it->second.source == "codex";
    });
    // Without any live Codex session no question can be answered, so the shown one is dropped
    // without scanning.
    if (!anyLiveCodex) {
        if (m_question) {
            m_question.reset();
            announce();
        }
        return;
    }
    // m_scanning takes run's result, so a scan that could not start leaves nothing marked under
    // way. The root is copied into the task because the scan reads it off the GUI thread.
    m_scanning = m_background->run([this, root = m_store.codexRoot()]() -> BackgroundWork::Apply {
        auto questions = CodexQuestionWatcher::scan(root);
        return [this, questions = std::move(questions)] {
            m_scanning = false;
            if (std::exchange(m_scanAgain, false)) {
                // Something changed while this scan ran: its result may be stale already.
                poll();
                return;
            }
            // An answer is on its way: the log does not show it yet, so this result is already stale.
            if (m_sending) {
                m_scanAfterSending = true;
                return;
            }
            // The first question in scan order that is not hidden and whose session is still live
            // is the one shown.
            std::optional<CodexPendingQuestion> chosen;
            for (const auto& question : questions) {
                if (!m_hiddenCalls.count(question.id) && liveSession(question)) {
                    chosen = question;
                    break;
                }
            }
            // A different call id or a changed item list means a new question, so the step and the
            // error restart; for example, a question on step 2 whose items were rewritten goes
            // back to step 0.
            const bool otherQuestion =
                !chosen || !m_question || chosen->id != m_question->id || chosen->items != m_question->items;
            bool changedAny = false;
            if (otherQuestion && (m_step != 0 || m_answerError)) {
                m_step = 0;
                m_answerError.reset();
                changedAny = true;
            }
            if (chosen != m_question) {
                m_question = std::move(chosen);
                changedAny = true;
            }
            if (changedAny)
                announce();
        };
    });
}

void CodexQuestions::endTurn(const std::string& sessionId)
{
    // A new prompt, an interruption or the session's end leaves the question unanswerable.
    if (!m_question || m_question->sessionID != sessionId)
        return;
    // Hiding the call id keeps a later scan from bringing the withdrawn question back.
    m_hiddenCalls.insert(m_question->id);
    m_question.reset();
    announce();
}

void CodexQuestions::hide()
{
    if (!m_question)
        return;
    m_hiddenCalls.insert(m_question->id);
    m_question.reset();
    announce();
}

void CodexQuestions::answer(const DecisionTicket& ticket)
{
    const Decides& decides = ticket.decides();
    // The ticket must name exactly this question and the step it showed; for example, a ticket for
    // step 0 that arrives after step 0 was answered (m_step is 1) is dropped.
    if (decides.kind != Decides::Kind::codexAnswer || decides.ids.size() != 1 || !m_question
        || m_question->id != decides.ids[0] || m_step != decides.step)
        return;
    std::optional<std::string> text;
    if (!ticket.input().empty())
        text = ticket.input().front();
    const CodexPendingQuestion question = *m_question;
    deliver(question, decides.option, std::move(text));
}

void CodexQuestions::answer(ControlRoad,
                            const CodexPendingQuestion& question,
                            std::int64_t option,
                            std::optional<std::string> text)
{
    deliver(question, option, std::move(text));
}

void CodexQuestions::deliver(const CodexPendingQuestion& question, std::int64_t option, std::optional<std::string> text)
{
    // Only one answer is taken at a time, and only for the question still shown; the comparison
    // covers the whole question, items included.
    if (m_sending || m_question != question)
        return;
    const auto asked = session(question);
    // Nothing is sent when the session is no longer live or has a host set.
    if (!asked || asked->host)
        return;
    const std::int64_t step = m_step;
    if (step < 0 || step >= static_cast<std::int64_t>(question.items.size()))
        return;
    // Nothing is sent when the question forms no reply for this step, option and text.
    const auto reply = question.reply(step, option, text);
    if (!reply)
        return;

    m_sending = true;
    m_answerError.reset();
    announce();

    // The completion holds only a weak reference, so one that arrives after destruction finds the
    // lock empty and touches nothing.
    std::weak_ptr<int> alive = m_lifetime;
    auto finish = [this, alive, question](bool ok) {
        if (!alive.lock())
            return;
        m_sending = false;
        // The step advances only while the same question is still shown; once past the last item,
        // the call is hidden and the question dropped. A failure keeps the step so the user can
        // retry.
        if (m_question && m_question->id == question.id && m_question->sessionID == question.sessionID) {
            if (ok) {
                ++m_step;
                if (m_step >= static_cast<std::int64_t>(question.items.size())) {
                    m_hiddenCalls.insert(question.id);
                    m_question.reset();
                }
            } else {
                m_answerError = kAnswerNotDelivered;
            }
        }
        announce();
        // A scan held back while sending runs now, when the log can show the answer.
        if (std::exchange(m_scanAfterSending, false))
            poll();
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
                       *asked,
                       "editing Codex's answer",
                       [alive, session = *asked, text = *text, finish = std::move(finish)](bool pressed) mutable {
                           // A failed Tab press, or a destroyed object, still ends the delivery
                           // through finish, which itself returns early once the object is gone.
                           if (!pressed || !alive.lock()) {
                               finish(false);
                               return;
                           }
                           TerminalControl::shared().send(text, session, true, true, std::move(finish));
                       });
    } else if (text) {
        terminal.send(*text, *asked, true, true, std::move(finish));
    } else {
        // Codex numbers its options from 1; the digit alone picks one.
        terminal.send(std::to_string(option + 1), *asked, true, false, std::move(finish));
    }
}

} // namespace corvelle
