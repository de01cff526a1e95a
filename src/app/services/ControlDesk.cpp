/*
 * Mirrors the store's approval queue under one mutex, so that a plain approve or deny can be
 * decided on the calling thread. The list keeps queue order and the id map points into it; list
 * iterators stay valid across other inserts and erases, so both are updated together. decide takes
 * the request's claim and leaves a Settled record in m_decided, which the store later takes out,
 * once, through settle.
 */
#include "app/services/ControlDesk.h"

#include "core/base/Dates.h"
#include "core/base/Uuid.h"
#include "core/records/DecisionJournal.h"
#include "core/records/SessionKey.h"
#include "core/records/SessionTarget.h"

#include <algorithm>
#include <string_view>

namespace corvelle
{

void ControlDesk::setJournal(std::shared_ptr<DecisionJournal> journal)
{
    std::lock_guard lock(m_mutex);
    m_journal = std::move(journal);
}

void ControlDesk::setFastDecisions(bool allowed)
{
    std::lock_guard lock(m_mutex);
    m_fast = allowed;
}

bool ControlDesk::fastDecisions() const
{
    std::lock_guard lock(m_mutex);
    return m_fast;
}

void ControlDesk::pushBack(const PendingApproval& approval)
{
    insert(approval, false);
}

void ControlDesk::pushFront(const PendingApproval& approval)
{
    insert(approval, true);
}

void ControlDesk::insert(const PendingApproval& approval, bool atFront)
{
    const CVInbound& in = approval.inbound;
    // A request without a session id gets a record key built from its own id, so it still has a
    // key of its own.
    Entry entry{approval.id,
                in.sessionId,
                approval.reply,
                approval.claim,
                in.sessionId ? *in.sessionId : "request-" + approval.id,
                in.source,
                in.tool,
                in.detail};
    std::lock_guard lock(m_mutex);
    // Ids are unique; should one come twice, the desk keeps only the newer, so that it never holds
    // a request the queue no longer has (one it lacks merely takes the usual road).
    if (const auto known = m_byId.find(entry.id); known != m_byId.end()) {
        m_waiting.erase(known->second);
        m_byId.erase(known);
    }
    // pushFront puts the request at the head, where decide's default choice, the first waiting
    // request, picks it first.
    const auto at = m_waiting.insert(atFront ? m_waiting.begin() : m_waiting.end(), std::move(entry));
    m_byId.emplace(at->id, at);
}

void ControlDesk::remove(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto known = m_byId.find(id);
    if (known == m_byId.end())
        return;
    m_waiting.erase(known->second);
    m_byId.erase(known);
}

void ControlDesk::clear()
{
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
    m_byId.clear();
}

std::optional<DeskDecision> ControlDesk::decide(const std::optional<std::string>& target, CVDecision decision)
{
    std::function<void(const CVReply&)> reply;
    std::string id;
    std::optional<ActivityTimelineEntry> record;
    std::shared_ptr<DecisionJournal> journal;
    {
        std::lock_guard lock(m_mutex);
        // With fast decisions off, the GUI thread decides, and nothing is taken here.
        if (!m_fast)
            return std::nullopt;
        // The same choice as `ControlHandler::approveOrDeny` makes over the store's queue; a
        // target more than one session fits is left to it, which says so.
        auto chosen = m_waiting.begin();
        // Only requests with a session key are candidates. `at` keeps their positions so that the
        // index SessionTarget returns maps back into the list; no index (none or several fit)
        // becomes end.
        if (target) {
            std::vector<std::list<Entry>::iterator> at;
            std::vector<SessionTarget::Candidate> candidates;
            for (auto entry = m_waiting.begin(); entry != m_waiting.end(); ++entry) {
                if (entry->sessionKey) {
                    at.push_back(entry);
                    candidates.push_back({*entry->sessionKey, std::nullopt});
                }
            }
            const auto choice = SessionTarget::choose(candidates, *target);
            chosen = choice.index ? at[*choice.index] : m_waiting.end();
        }
        // Taking the claim is what makes this road the one that decides; a request whose claim is
        // already taken is left alone.
        if (chosen == m_waiting.end() || !chosen->claim || !chosen->claim->take())
            return std::nullopt;
        reply = chosen->reply;
        id = chosen->id;
        record.emplace(makeUuid(),
                       nowUnix(),
                       chosen->recordKey,
                       chosen->source,
                       ActivityTimelineEntry::Origin::hook,
                       ActivityTimelineEntry::Kind::approvalDecision,
                       DecisionJournal::title(decision),
                       chosen->detail,
                       chosen->tool,
                       std::string(rawValue(decision)));
        // insert_or_assign keeps one Settled per id, the newest.
        m_decided.insert_or_assign(id, Settled{decision, *record});
        journal = m_journal;
    }
    // On this thread: the socket's loop then writes the hook's answer in the same turn, before
    // the client hears that it was decided.
    if (journal)
        (void)journal->recordNow(*record, DecisionJournal::counter(decision));
    // The hook's reply runs outside the lock, from the copy taken inside it, so the mutex is not
    // held while the reply runs.
    if (reply)
        reply(CVReply{decision, std::nullopt, std::nullopt});
    return DeskDecision{ControlRoad(), std::move(id), decision};
}

std::optional<ControlDesk::Settled> ControlDesk::settle(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_decided.find(id);
    if (found == m_decided.end())
        return std::nullopt;
    // The entry is moved out and erased, so a second settle for the same id gives none.
    Settled settled = std::move(found->second);
    m_decided.erase(found);
    return settled;
}

std::vector<std::string> ControlDesk::waitingIDs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    ids.reserve(m_waiting.size());
    for (const auto& entry : m_waiting)
        ids.push_back(entry.id);
    return ids;
}

} // namespace corvelle
