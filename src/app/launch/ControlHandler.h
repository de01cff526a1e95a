#pragma once

#include "app/services/TerminalControl.h"
#include "core/protocol/CVInbound.h"
#include "core/records/SessionActivity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvelle
{

class EventStore;
class Scheduler;

/// Answers the control messages of outside command-line clients (and the dashboard's state
/// request): list, approve, deny, approve_all, undo, open, send, model and interrupt.
/// "approve_all" with a detail approves exactly the request ids it lists (as "list" showed them),
/// never one that arrived since; without a detail every pending request, as before. Every
/// message gets exactly one reply text, a one-line JSON object with "ok", with every hidden
/// character written as its "\uXXXX" escape. Lives on the GUI thread.
class ControlHandler final
{
public:
    using Respond = std::function<void(const std::string& reply)>;
    /// Opens the panel for the given seconds.
    using OpenPanel = std::function<void(double seconds)>;

    static constexpr const char* kOkReply = R"({"ok":true})";
    static constexpr const char* kNoPendingReply = R"({"ok":false,"error":"no pending approval"})";
    static constexpr const char* kNoSessionReply = R"({"ok":false,"error":"no such session"})";
    static constexpr const char* kNotInjectableReply = R"({"ok":false,"error":"terminal not injectable"})";
    static constexpr const char* kNoForegroundReply = R"({"ok":false,"error":"no foreground process"})";
    static constexpr const char* kUnknownActionReply = R"({"ok":false,"error":"unknown action"})";
    static constexpr const char* kShuttingDownReply = R"({"ok":false,"error":"shutting down"})";
    static constexpr const char* kDecisionsOffReply = R"({"ok":false,"error":"decisions are off"})";
    static constexpr const char* kNothingHeldReply = R"({"ok":false,"error":"no decision held"})";
    /// The error of the reply to a `--session` target that more than one session fits; the reply
    /// lists them under "sessions" (each with its "sessionId", and its "host" when remote).
    static constexpr const char* kAmbiguousSessionError = "ambiguous session";
    /// The longest "list" reply: every text in it is cut to 8 KB (the cut members of an entry
    /// named under "cut") and entries past this size are left out (counted under "omitted").
    static constexpr std::size_t kListReplyBytes = 16 * 1024 * 1024;

    ControlHandler(EventStore& store, Scheduler& clock, OpenPanel openPanel = {});
    ~ControlHandler();
    ControlHandler(const ControlHandler&) = delete;
    ControlHandler& operator=(const ControlHandler&) = delete;

    /// Whether decisions may be taken now (no privacy hold, screen unlocked): while not,
    /// approve, deny and approve_all decide nothing and answer "decisions are off". Unset: always.
    void setDecisionsAllowed(std::function<bool()> allowed)
    {
        m_decisionsAllowed = std::move(allowed);
    }

    /// Calls `respond` once with the reply: at once, or for the terminal actions when the
    /// terminal has answered (with "shutting down" when the handler is gone by then).
    void handleControl(const CVInbound& message, Respond respond);

    /// The "list" reply: the pending requests and the active sessions, every "/" written "\/",
    /// at most `maxBytes` long.
    std::string listReply(std::size_t maxBytes = kListReplyBytes) const;

    /// The panel time of "open": the detail when it is, as a whole, a finite decimal number;
    /// else 20.
    static double openSeconds(const std::optional<std::string>& detail);

    /// The active session a terminal action is meant for (`SessionTarget`: the one whose id is the
    /// target, else the one whose id starts with it or whose folder is it); the first active
    /// session when no target is given. None, with `refusal` set to the reply, when no session or
    /// more than one fits.
    std::optional<SessionActivity> session(const std::optional<std::string>& target, std::string& refusal) const;

private:
    void approveOrDeny(const CVInbound& message, bool approve, const Respond& respond);
    void approveAll(const CVInbound& message, const Respond& respond);
    /// Answers a terminal delivery: ok, not injectable, or shutting down once the handler is gone.
    TerminalControl::Completion deliveryReply(const Respond& respond) const;
    void send(const CVInbound& message, const Respond& respond);
    void switchModel(const CVInbound& message, const Respond& respond);
    void interrupt(const CVInbound& message, const Respond& respond);

    EventStore& m_store;
    Scheduler& m_clock;
    OpenPanel m_openPanel;
    std::function<bool()> m_decisionsAllowed;
    /// Lets a terminal answer that arrives after the handler is gone see that it is gone.
    std::shared_ptr<int> m_lifetime;
};

} // namespace corvelle
