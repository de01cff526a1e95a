#include "app/launch/ControlHandler.h"

#include "app/services/EventStore.h"
#include "app/services/TerminalControl.h"
#include "core/agents/Agents.h"
#include "core/base/Json.h"
#include "core/base/Scheduler.h"
#include "core/protocol/IPCClient.h"
#include "core/records/SessionKey.h"
#include "core/records/SessionTarget.h"
#include "core/records/StatsLog.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvelle
{
namespace
{

constexpr double kDefaultOpenSeconds = 20;
constexpr int kEscapeKeyCode = 53;

// Each text of the list reply is cut to this many bytes: enough to read a command or a message,
// while a session with a 1 MB detail no longer makes the reply a megabyte longer.
constexpr std::size_t kListTextBytes = 8192;
constexpr const char* kIdSeparators = ", \t\n";

static_assert(ControlHandler::kListReplyBytes * 2 <= IPCClient::kMaxControlReplyBytes,
              "the command-line client must read every list reply the application can write");

// The longest run of whole grapheme clusters of `text` that fits in `maxBytes`, then "…".
std::string cutToBytes(std::string_view text, std::size_t maxBytes)
{
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    std::size_t cut = 0;
    for (std::size_t at = 0; at <= maxBytes && at < text.size();) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                  static_cast<utf8proc_ssize_t>(text.size() - at),
                                  &cp);
        if (n <= 0) { // stored texts are repaired UTF-8; a stray byte still ends a cluster
            n = 1;
            cp = -1;
        }
        if (previous < 0 || cp < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
            cut = at;
        previous = cp;
        at += static_cast<std::size_t>(n);
    }
    return std::string(text.substr(0, cut)) + "\u2026";
}

// Cuts every text inside `value` that is longer than kListTextBytes; true when one was cut.
bool cutLongTexts(Json& value)
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (text.size() <= kListTextBytes)
            return false;
        text = cutToBytes(text, kListTextBytes);
        return true;
    }
    bool cut = false;
    if (value.is_array() || value.is_object()) {
        for (auto& item : value)
            cut = cutLongTexts(item) || cut;
    }
    return cut;
}

// One entry of the list reply, its long texts cut and the members that were cut named under
// "cut", so that a reader never takes a cut text for the whole one.
std::string listEntry(Json entry)
{
    Json cut = Json::array();
    for (auto& [key, member] : entry.items()) {
        if (cutLongTexts(member))
            cut.push_back(key);
    }
    if (!cut.empty())
        entry["cut"] = std::move(cut);
    // The reply's readers expect slashes escaped, as the platform's serializer writes them.
    return dumpJsonEscapingSlashes(entry);
}

// The reply to a target more than one session fits: those sessions, so the user can name one.
// `hostOf` gives the host of a remote session's key.
template <typename HostOf> std::string ambiguousReply(const std::vector<std::string>& keys, HostOf hostOf)
{
    Json sessions = Json::array();
    for (const auto& key : keys) {
        Json entry = {{"sessionId", std::string(SessionKey::agentId(key))}};
        if (const std::optional<std::string> host = hostOf(key))
            entry["host"] = *host;
        sessions.push_back(std::move(entry));
    }
    // "ok" leads, as in every other reply.
    return std::string(R"({"ok":false,"error":")") + ControlHandler::kAmbiguousSessionError + R"(","sessions":)"
           + dumpJsonEscapingSlashes(sessions) + "}";
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string upperCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Characters that would end the typed line early, in UTF-8.
constexpr std::array<std::string_view, 8> kLineBreaks = {
    "\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", std::string_view("\0", 1)};

// Tab and the space separators, in UTF-8.
constexpr std::array<std::string_view, 18> kHorizontalSpace = {
    " ",
    "\t",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view trimHorizontalSpace(std::string_view text)
{
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (const auto space : kHorizontalSpace) {
            if (startsWith(text, space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// The agent's own model command from its row in the agent table (Claude Code and Codex have
// one); a name with a line break would submit the line before it is whole.
std::optional<std::string> modelCommand(const SessionActivity& session, std::string_view name)
{
    const AgentSpec* agent = Agents::find(session.source);
    if (!agent || agent->modelCommand.empty())
        return std::nullopt;
    for (const auto lineBreak : kLineBreaks) {
        if (name.find(lineBreak) != std::string_view::npos)
            return std::nullopt;
    }
    const auto trimmed = trimHorizontalSpace(name);
    return trimmed.empty() ? agent->modelCommand : agent->modelCommand + " " + std::string(trimmed);
}

} // namespace

ControlHandler::ControlHandler(EventStore& store, Scheduler& clock, OpenPanel openPanel)
    : m_store(store)
    , m_clock(clock)
    , m_openPanel(std::move(openPanel))
    , m_lifetime(std::make_shared<int>(0))
{
}

ControlHandler::~ControlHandler() = default;

void ControlHandler::handleControl(const CVInbound& message, Respond given)
{
    // A reply is printed by a terminal: every hidden character in it goes as its escape, the
    // same JSON value for every reader.
    const Respond respond = [given = std::move(given)](const std::string& reply) {
        given(escapingHiddenCharacters(reply));
    };
    const std::string& action = message.event;
    if (action == "list") {
        respond(listReply());
    } else if (action == "approve_all") {
        approveAll(message, respond);
    } else if (action == "open") {
        if (m_openPanel)
            m_openPanel(openSeconds(message.detail));
        respond(kOkReply);
    } else if (action == "undo") {
        respond(m_store.undoLast() ? kOkReply : kNothingHeldReply);
    } else if (action == "approve" || action == "deny") {
        approveOrDeny(message, action == "approve", respond);
    } else if (action == "send") {
        send(message, respond);
    } else if (action == "model") {
        switchModel(message, respond);
    } else if (action == "interrupt") {
        interrupt(message, respond);
    } else {
        respond(kUnknownActionReply);
    }
}

std::string ControlHandler::listReply(std::size_t maxBytes) const
{
    // Written piece by piece so the whole reply stays within `maxBytes`: once an entry
    // does not fit, it and the rest of its list are left out and counted under "omitted".
    constexpr std::string_view kBetween = R"(],"sessions":[)";
    // The longest ending the reply can have, kept free while entries are added.
    constexpr std::string_view kLongestEnd =
        R"(],"omitted":{"pending":18446744073709551615,"sessions":18446744073709551615}})";
    std::string reply = R"({"ok":true,"pending":[)";
    std::size_t omittedPending = 0;
    std::size_t omittedSessions = 0;
    const auto add = [&](bool first, std::string entry, std::size_t& omitted) {
        if (omitted == 0 && reply.size() + 1 + entry.size() + kBetween.size() + kLongestEnd.size() <= maxBytes) {
            if (!first)
                reply += ',';
            reply += entry;
        } else {
            ++omitted;
        }
    };
    bool first = true;
    for (const auto& approval : m_store.pending()) {
        const CVInbound& in = approval.inbound;
        Json entry = {{"id", upperCased(approval.id)},
                      {"tool", in.tool.value_or("")},
                      {"detail", in.detail.value_or("")},
                      {"session", std::string(SessionKey::agentId(in.sessionId.value_or("")))}};
        // A request that came through an SSH tunnel says which machine it waits on.
        if (in.host)
            entry["host"] = *in.host;
        add(first, listEntry(std::move(entry)), omittedPending);
        first = false;
    }
    reply += kBetween;
    first = true;
    for (const SessionActivity* session : m_store.activeSessionRecords()) {
        // The agent's own id; a remote session says its host beside it.
        Json entry = toJson(*session);
        entry["sessionId"] = std::string(SessionKey::agentId(session->sessionId));
        add(first, listEntry(std::move(entry)), omittedSessions);
        first = false;
    }
    reply += ']';
    if (omittedPending > 0 || omittedSessions > 0) {
        reply += R"(,"omitted":{"pending":)" + std::to_string(omittedPending) + R"(,"sessions":)"
                 + std::to_string(omittedSessions) + "}";
    }
    reply += '}';
    return reply;
}

double ControlHandler::openSeconds(const std::optional<std::string>& detail)
{
    if (!detail || detail->empty())
        return kDefaultOpenSeconds;
    std::string_view text = *detail;
    // from_chars takes no leading "+", which a decimal number may have.
    if (text.front() == '+' && text.size() > 1 && text[1] != '-')
        text.remove_prefix(1);
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // "nan" and "inf" parse, but no panel stays open that long or for no time at all.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds))
        return kDefaultOpenSeconds;
    return seconds;
}

std::optional<SessionActivity> ControlHandler::session(const std::optional<std::string>& target,
                                                       std::string& refusal) const
{
    refusal = kNoSessionReply;
    const auto active = m_store.activeSessions();
    if (!target || target->empty()) {
        if (active.empty())
            return std::nullopt;
        return active.front();
    }
    std::vector<SessionTarget::Candidate> candidates;
    candidates.reserve(active.size());
    for (const auto& session : active) {
        candidates.push_back(
            {session.sessionId, session.folder ? std::optional<std::string_view>(*session.folder) : std::nullopt});
    }
    const auto choice = SessionTarget::choose(candidates, *target);
    if (!choice.ambiguous.empty()) {
        refusal = ambiguousReply(choice.ambiguous, [&](const std::string& key) {
            const auto found = std::find_if(
                active.begin(), active.end(), [&](const SessionActivity& session) { return session.sessionId == key; });
            return found == active.end() ? std::nullopt : found->host;
        });
    }
    if (!choice.index)
        return std::nullopt;
    return active[*choice.index];
}

void ControlHandler::approveAll(const CVInbound& message, const Respond& respond)
{
    if (m_decisionsAllowed && !m_decisionsAllowed()) {
        respond(kDecisionsOffReply);
        return;
    }
    const bool listsIds = message.detail && message.detail->find_first_not_of(kIdSeparators) != std::string::npos;
    // The ids as "list" printed them (upper case), separated by commas or white space: only
    // those still pending are approved (of the given session only, when one is given). A
    // question is never among them: it is answered one by one, with what the user picks.
    std::unordered_set<std::string> named;
    if (listsIds) {
        const std::string& text = *message.detail;
        for (std::size_t start = text.find_first_not_of(kIdSeparators); start != std::string::npos;) {
            const std::size_t end = std::min(text.find_first_of(kIdSeparators, start), text.size());
            named.insert(upperCased(text.substr(start, end - start)));
            start = text.find_first_not_of(kIdSeparators, end);
        }
    }
    std::vector<std::string> chosen;
    for (const PendingApproval& approval : m_store.pending()) {
        if (message.sessionId
            && (!approval.inbound.sessionId || SessionKey::agentId(*approval.inbound.sessionId) != *message.sessionId))
            continue;
        if (listsIds && named.count(upperCased(approval.id)) == 0)
            continue;
        if (approval.inbound.questions && !approval.inbound.questions->empty())
            continue;
        chosen.push_back(approval.id);
    }
    // Nothing allowed is not a success: the user may have meant requests that are gone.
    if (chosen.empty()) {
        respond(kNoPendingReply);
        return;
    }
    m_store.approveRequests(ControlRoad(), chosen);
    respond(kOkReply);
}

void ControlHandler::approveOrDeny(const CVInbound& message, bool approve, const Respond& respond)
{
    if (m_decisionsAllowed && !m_decisionsAllowed()) {
        respond(kDecisionsOffReply);
        return;
    }
    const auto& pending = m_store.pending();
    auto chosen = pending.begin();
    if (message.sessionId) {
        // Requests without a session are never the one a target names.
        std::vector<decltype(chosen)> at;
        std::vector<SessionTarget::Candidate> candidates;
        for (auto approval = pending.begin(); approval != pending.end(); ++approval) {
            if (approval->inbound.sessionId) {
                at.push_back(approval);
                candidates.push_back({*approval->inbound.sessionId, std::nullopt});
            }
        }
        const auto choice = SessionTarget::choose(candidates, *message.sessionId);
        if (!choice.ambiguous.empty()) {
            respond(ambiguousReply(choice.ambiguous, [&](const std::string& key) {
                const auto found = std::find_if(pending.begin(), pending.end(), [&](const PendingApproval& approval) {
                    return approval.inbound.sessionId == key;
                });
                return found == pending.end() ? std::nullopt : found->inbound.host;
            }));
            return;
        }
        chosen = choice.index ? at[*choice.index] : pending.end();
    }
    if (chosen == pending.end()) {
        respond(kNoPendingReply);
        return;
    }
    // A copy: resolving removes the request from the queue the iterator points into.
    const PendingApproval approval = *chosen;
    // "ok" goes out once the decision is recorded and on its way to the hook, before the views
    // react to it on this thread: the client need not wait for them.
    bool answered = false;
    m_store.resolve(ControlRoad(), approval, approve ? CVDecision::allow : CVDecision::deny, std::nullopt, [&] {
        answered = true;
        respond(kOkReply);
    });
    if (!answered)
        respond(kNoPendingReply);
}

TerminalControl::Completion ControlHandler::deliveryReply(const Respond& respond) const
{
    return [alive = std::weak_ptr<int>(m_lifetime), respond](bool delivered) {
        if (alive.expired())
            respond(kShuttingDownReply);
        else
            respond(delivered ? kOkReply : kNotInjectableReply);
    };
}

void ControlHandler::send(const CVInbound& message, const Respond& respond)
{
    std::string refusal;
    const auto target = session(message.sessionId, refusal);
    if (!target || !message.detail) {
        respond(target ? kNoSessionReply : refusal);
        return;
    }
    TerminalControl::shared().send(*message.detail, *target, false, true, deliveryReply(respond));
}

void ControlHandler::switchModel(const CVInbound& message, const Respond& respond)
{
    std::string refusal;
    const auto target = session(message.sessionId, refusal);
    if (!target) {
        respond(refusal);
        return;
    }
    const auto command = modelCommand(*target, message.detail.value_or(""));
    if (!command) {
        respond(kNotInjectableReply);
        return;
    }
    TerminalControl::shared().send(*command, *target, false, true, deliveryReply(respond));
}

void ControlHandler::interrupt(const CVInbound& message, const Respond& respond)
{
    std::string refusal;
    const auto target = session(message.sessionId, refusal);
    if (!target) {
        respond(refusal);
        return;
    }
    TerminalControl::shared().press("Escape",
                                    kEscapeKeyCode,
                                    false,
                                    *target,
                                    "interrupting the agent",
                                    [alive = std::weak_ptr<int>(m_lifetime), store = &m_store, respond](bool pressed) {
                                        if (alive.expired()) {
                                            respond(kShuttingDownReply);
                                            return;
                                        }
                                        if (pressed)
                                            store->countStatistic("interrupts");
                                        respond(pressed ? kOkReply : kNoForegroundReply);
                                    });
}

} // namespace corvelle
