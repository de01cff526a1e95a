/*
 * Sends text and keys to a local session's terminal by one of three roads: pane commands, a
 * terminal script, or focusing the session's window and typing into it. `send` and `press` both
 * queue their work through `inTurn` and `startNext`, so only one delivery runs at a time, and each
 * delivery calls its `ended` callback to start the next. Focusing reads the workspace on a file
 * thread, asks the jumper to focus back on the GUI thread, then polls until the window is active.
 * Late callbacks check weak copies of `m_alive` to see whether the control still exists, and
 * `m_lookUps` counts file-thread work so the destructor can wait for it briefly. `canReply`
 * answers from a short-lived per-tty cache that is refreshed in the background.
 */
#include "app/services/DesktopTerminalControl.h"

#include "app/services/CVAppleScript.h"
#include "app/services/DesktopTerminalJumper.h"
#include "app/services/FileThreads.h"
#include "app/services/GuiCommands.h"
#include "app/services/SessionChecks.h"
#include "core/terminal/InjectionPlan.h"
#include "core/terminal/PaneRoad.h"
#include "platform/GuiThread.h"
#include "platform/KeystrokeTyper.h"
#include "platform/ScriptEngine.h"
#include "platform/Workspace.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <string_view>

namespace corvelle
{
namespace
{

// How long a tty's reach answer counts as fresh; once it is older, `typingReaches` starts a
// refresh but still returns the old answer meanwhile.
constexpr auto kTypingReachMemory = std::chrono::seconds(2);

// Strips ASCII whitespace from both ends, so " ls\n" gives "ls"; an empty or all-whitespace text
// gives an empty string, which `send` refuses.
std::string trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

JumpRequest jumpRequest(const SessionActivity& session)
{
    JumpRequest request;
    request.terminal = session.terminal;
    request.tty = session.tty;
    // A session with no terminal metadata gets the meta of a default-constructed request.
    request.meta = session.termMeta.value_or(JumpRequest{}.meta);
    request.host = session.host;
    return request;
}

const std::map<std::string, std::string>& metaOf(const SessionActivity& session)
{
    // A static empty map lets a reference be returned for sessions without metadata; otherwise the
    // reference is into `session` and lives only as long as it does.
    static const std::map<std::string, std::string> none;
    return session.termMeta ? *session.termMeta : none;
}

} // namespace

// `m_alive` serves only as a lifetime token: callbacks hold weak copies and do nothing of the
// control's once it has expired.
DesktopTerminalControl::DesktopTerminalControl(Workspace& workspace,
                                               KeystrokeTyper& typer,
                                               DesktopTerminalJumper& jumper)
    : m_workspace(workspace)
    , m_typer(typer)
    , m_jumper(jumper)
    , m_lookUps(std::make_shared<LookUps>())
    , m_alive(std::make_shared<int>(0))
{
}

// Look-ups under way, which use the workspace: it must outlive them.
struct DesktopTerminalControl::LookUps
{
    std::mutex lock;
    std::condition_variable ended;
    // Look-ups queued on a file thread and not yet finished; changed only under `lock`, with
    // `ended` notified on each decrement.
    int running = 0;
};

DesktopTerminalControl::~DesktopTerminalControl()
{
    // Only at the end of the run (or of a test): a look-up stuck on the X server is not waited for
    // long, and its result is dropped.
    std::unique_lock guard(m_lookUps->lock);
    // The predicate is rechecked on every notify, so the wait ends as soon as `running` reaches
    // zero, or after two seconds. A task still running keeps `LookUps` alive through its own
    // shared_ptr for its late decrement.
    m_lookUps->ended.wait_for(guard, std::chrono::seconds(2), [this] { return m_lookUps->running == 0; });
}

std::optional<std::string> DesktopTerminalControl::keysym(int keyCode)
{
    // Any other key code gives nullopt, which `pressInTurn` reports as a failed press.
    switch (keyCode) {
    case 36:
        return "Return";
    case 48:
        return "Tab";
    case 53:
        return "Escape";
    default:
        return std::nullopt;
    }
}

void DesktopTerminalControl::send(
    const std::string& text, const SessionActivity& session, bool /*allowActiveTab*/, bool submit, Completion done)
{
    const std::string typed = trimmed(text);
    // These cases are refused before anything is queued, and `done(false)` is called
    // synchronously.
    if (typed.empty() || session.host || !PaneRoad::acceptableText(typed)) {
        done(false);
        return;
    }
    // While one text is on its way, a second one could land in the middle of it.
    if (!m_sending.insert(session.sessionId).second) {
        done(false);
        return;
    }
    // The session is captured by value because the delivery may start long after the caller's
    // reference is gone.
    inTurn([this, typed, session, submit, done = std::move(done)](std::function<void()> ended) mutable {
        const std::weak_ptr<int> alive = m_alive;
        // While the control lives, `finish` clears the session's mark, reports a delivered reply,
        // and releases the turn. `done` is called either way, even after the control is gone.
        Completion finish = [this, alive, id = session.sessionId, done = std::move(done), ended](bool delivered) {
            if (!alive.expired()) {
                m_sending.erase(id);
                if (delivered && onReplyDelivered)
                    onReplyDelivered();
                ended();
            }
            done(delivered);
        };
        deliver(typed, session, submit, std::move(finish));
    });
}

void DesktopTerminalControl::inTurn(std::function<void(std::function<void()> ended)> delivery)
{
    // Deliveries start in arrival order; one starts at once only when none is running.
    m_waiting.push_back(std::move(delivery));
    if (!m_delivering)
        startNext();
}

void DesktopTerminalControl::startNext()
{
    if (m_waiting.empty())
        return;
    auto delivery = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Set before the delivery is called, because a delivery may end synchronously and call `ended`
    // from inside this call.
    m_delivering = true;
    // Called once by the delivery, whichever way it ends.
    auto once = std::make_shared<bool>(false);
    delivery([this, once, alive = std::weak_ptr<int>(m_alive)] {
        // The shared flag turns a second `ended` into a no-op, so one delivery cannot start two
        // others; once the control is gone nothing further starts.
        if (*once || alive.expired())
            return;
        *once = true;
        m_delivering = false;
        startNext();
    });
}

void DesktopTerminalControl::deliver(const std::string& typed,
                                     const SessionActivity& session,
                                     bool submit,
                                     Completion finish)
{
    const std::weak_ptr<int> alive = m_alive;
    // Its `commands` and `appleScript` are what the pane and script roads send.
    const auto plan = InjectionPlan::make(session.terminal, session.tty, metaOf(session), typed, submit);
    switch (route(session, plan)) {
    case TypingRoute::Road::none:
        finish(false);
        return;
    case TypingRoute::Road::pane:
        if (plan.commands.empty())
            finish(false);
        else
            runCommandsOnGui(plan.commands, kCommandSeconds, alive, finish);
        return;
    case TypingRoute::Road::script:
        // Counts as delivered only when the script's output is exactly "ok"; any other output, or
        // none, is a failure.
        finish(CVAppleScript::run(*plan.appleScript, "sending to the session") == std::optional<std::string>("ok"));
        return;
    case TypingRoute::Road::window:
        // The typing road is the only one that brings a window to the front.
        sendByTyping(typed, session, submit, std::move(finish));
        return;
    }
}

// `deliver` and `canReply` both choose through this function, so the road a reply is promised is
// the road it takes.
TypingRoute::Road DesktopTerminalControl::route(const SessionActivity& session, const InjectionPlan& plan) const
{
    TypingRoute::Facts facts;
    facts.remote = session.host.has_value();
    facts.pane = PaneRoad::kind(metaOf(session));
    facts.scriptTerminal = plan.appleScript.has_value();
    facts.scriptEngine = ScriptEngine::shared().available();
    facts.typing = m_typer.available();
    facts.tty = session.tty.has_value();
    return TypingRoute::road(facts);
}

void DesktopTerminalControl::sendByTyping(const std::string& text,
                                          const SessionActivity& session,
                                          bool submit,
                                          Completion done)
{
    focusWindow(session, [this, text, submit, done](std::optional<std::uint32_t> window) {
        if (!window) {
            done(false);
            return;
        }
        // The typer is given the window only after `waitUntilActive` has seen it become the active
        // one.
        m_typer.type(*window, text, submit, done);
    });
}

void DesktopTerminalControl::press(const std::string& tmuxKey,
                                   int keyCode,
                                   bool shift,
                                   const SessionActivity& session,
                                   const std::string&,
                                   Completion done)
{
    if (session.host) {
        done(false);
        return;
    }
    // Keys take their turn in the same queue as texts, so a key cannot land in the middle of a
    // typed text. Unlike `send`, a second press for the same session is not refused.
    inTurn([this, tmuxKey, keyCode, shift, session, done = std::move(done)](std::function<void()> ended) mutable {
        pressInTurn(tmuxKey,
                    keyCode,
                    shift,
                    session,
                    [ended, alive = std::weak_ptr<int>(m_alive), done = std::move(done)](bool pressed) {
                        if (!alive.expired())
                            ended();
                        done(pressed);
                    });
    });
}

void DesktopTerminalControl::pressInTurn(
    const std::string& tmuxKey, int keyCode, bool shift, const SessionActivity& session, Completion done)
{
    if (session.host) {
        done(false);
        return;
    }
    const auto& meta = metaOf(session);
    // Refused metadata fails outright, tmux sends the key as a pane command, and every other kind
    // falls through to typing the keysym.
    switch (PaneRoad::kind(meta)) {
    case PaneRoad::Kind::refused:
        done(false);
        return;
    case PaneRoad::Kind::tmux: {
        // tmux takes the key straight into the pane; nothing needs to come to the front.
        const auto command = PaneRoad::keyCommand(meta, tmuxKey);
        if (!command) {
            done(false);
            return;
        }
        runCommandsOnGui({*command}, kCommandSeconds, m_alive, std::move(done));
        return;
    }
    default:
        break;
    }
    const auto key = keysym(keyCode);
    if (!key) {
        done(false);
        return;
    }
    focusWindow(session, [this, key = *key, shift, done](std::optional<std::uint32_t> window) {
        if (!window) {
            done(false);
            return;
        }
        m_typer.press(*window, key, shift, done);
    });
}

void DesktopTerminalControl::focusWindow(const SessionActivity& session,
                                         std::function<void(std::optional<std::uint32_t>)> done)
{
    // With no typer or no tty there is no window to find, so the answer is nothing, given at once.
    if (!m_typer.available() || !session.tty) {
        done(std::nullopt);
        return;
    }
    // The process table and every client window are read on a file thread; the focusing goes on
    // back on the GUI thread.
    {
        std::lock_guard guard(m_lookUps->lock);
        // Counted before queuing, so the destructor waits for the task even if it has not started
        // yet.
        ++m_lookUps->running;
    }
    const bool queued =
        FileThreads::shared().run([this, session, done, lookUps = m_lookUps, alive = std::weak_ptr<int>(m_alive)] {
            const auto window = m_workspace.terminalWindow(*session.tty);
            GuiThread::post([this, alive, session, window, done] {
                if (alive.expired())
                    return;
                if (!window) {
                    done(std::nullopt);
                    return;
                }
                m_jumper.focus(jumpRequest(session), [this, alive, window = *window, done](bool focused) {
                    if (alive.expired())
                        return;
                    if (!focused) {
                        done(std::nullopt);
                        return;
                    }
                    waitUntilActive(window, kFocusChecks, done);
                });
            });
            // The decrement comes after the GUI work is posted, whether a window was found or not.
            std::lock_guard guard(lookUps->lock);
            --lookUps->running;
            lookUps->ended.notify_all();
        });
    // When the file thread does not take the task, the count is undone here and `done` answers
    // nothing synchronously.
    if (!queued) {
        {
            std::lock_guard guard(m_lookUps->lock);
            --m_lookUps->running;
        }
        done(std::nullopt);
    }
}

void DesktopTerminalControl::waitUntilActive(std::uint32_t window,
                                             int checksLeft,
                                             std::function<void(std::optional<std::uint32_t>)> done)
{
    // Checks at once, then again every `kFocusCheckInterval` while checks remain. With 20 checks
    // at 100 ms that is 21 looks over about 2 s before giving up.
    if (m_workspace.activeWindow() == window) {
        done(window);
        return;
    }
    if (checksLeft <= 0) {
        done(std::nullopt);
        return;
    }
    const double interval = std::chrono::duration<double>(kFocusCheckInterval).count();
    // The interval is converted to seconds as a double for the scheduler.
    m_focusChecks.after(interval, [this, window, checksLeft, done] { waitUntilActive(window, checksLeft - 1, done); });
}

bool DesktopTerminalControl::canReply(const SessionActivity& session) const
{
    // The plan is built for the one-letter text "x" with submit set, so the road depends on the
    // session rather than on any real reply.
    const auto plan = InjectionPlan::make(session.terminal, session.tty, metaOf(session), "x", true);
    switch (route(session, plan)) {
    case TypingRoute::Road::none:
        return false;
    case TypingRoute::Road::pane:
    case TypingRoute::Road::script:
        return true;
    case TypingRoute::Road::window:
        // For typing, the answer also depends on whether this tty's window was found recently.
        return typingReaches(*session.tty);
    }
    return false;
}

bool DesktopTerminalControl::typingReaches(const std::string& tty) const
{
    if (!m_typer.available())
        return false;
    const auto now = std::chrono::steady_clock::now();
    const auto known = m_typingReach.find(tty);
    // A missing or stale entry starts a refresh, but this call still answers from what is known: a
    // stale entry's last value, or false when there is none.
    if (known == m_typingReach.end() || now - known->second.first >= kTypingReachMemory)
        lookUpReach(tty);
    // Until the first answer the terminal counts as out of reach.
    return known != m_typingReach.end() && known->second.second;
}

void DesktopTerminalControl::lookUpReach(const std::string& tty) const
{
    // A tty already being looked up is not queued again; it leaves this set when its answer lands
    // on the GUI thread.
    if (!m_reachLookUps.insert(tty).second)
        return;
    {
        std::lock_guard guard(m_lookUps->lock);
        ++m_lookUps->running;
    }
    auto* self = const_cast<DesktopTerminalControl*>(this);
    (void)FileThreads::shared().run([self, tty, lookUps = m_lookUps, alive = std::weak_ptr<int>(m_alive)] {
        const bool reaches = self->m_workspace.terminalWindow(tty).has_value();
        GuiThread::post([self, tty, reaches, alive] {
            if (alive.expired())
                return;
            self->m_reachLookUps.erase(tty);
            const auto known = self->m_typingReach.find(tty);
            // Before a first answer the terminal counts as out of reach, so a first answer is a
            // change only when it says reachable; after that, only a flip counts. Announcing lets
            // the panel ask again.
            const bool changed = known == self->m_typingReach.end() ? reaches : known->second.second != reaches;
            // The timestamp is taken on the GUI thread when the answer lands, so the two seconds
            // of freshness count from then.
            self->m_typingReach[tty] = {std::chrono::steady_clock::now(), reaches};
            if (changed)
                SessionChecks::shared().announce();
        });
        std::lock_guard guard(lookUps->lock);
        --lookUps->running;
        lookUps->ended.notify_all();
    });
}

} // namespace corvelle
