#pragma once

#include "app/services/TerminalControl.h"
#include "core/records/SessionActivity.h"

#include <deque>
#include <string>
#include <vector>

namespace corvelle::testing
{

/// A terminal that records what it is asked to type or press and answers as told: from
/// `results` while any are left, then `delivers`. Installed as the shared terminal control for
/// its lifetime.
class RecordingTerminal final : public TerminalControl
{
public:
    struct Sent
    {
        std::string text;
        std::string sessionId;
        bool allowActiveTab = false;
        bool submit = false;
    };
    struct Pressed
    {
        std::string tmuxKey;
        int keyCode = 0;
        bool shift = false;
        std::string sessionId;
        std::string purpose;
    };

    RecordingTerminal()
    {
        TerminalControl::setShared(this);
    }
    ~RecordingTerminal() override
    {
        TerminalControl::setShared(nullptr);
    }
    RecordingTerminal(const RecordingTerminal&) = delete;
    RecordingTerminal& operator=(const RecordingTerminal&) = delete;

    void send(const std::string& text,
              const SessionActivity& session,
              bool allowActiveTab,
              bool submit,
              Completion done) override
    {
        sent.push_back({text, session.sessionId, allowActiveTab, submit});
        calls.push_back("send " + text + (submit ? " +return" : "") + (allowActiveTab ? " (active tab)" : "") + " to "
                        + session.sessionId);
        answer(done);
    }
    bool canReply(const SessionActivity& session) const override
    {
        return replyable && !session.host;
    }
    void press(const std::string& tmuxKey,
               int keyCode,
               bool shift,
               const SessionActivity& session,
               const std::string& purpose,
               Completion done) override
    {
        pressed.push_back({tmuxKey, keyCode, shift, session.sessionId, purpose});
        calls.push_back("press " + tmuxKey + " " + std::to_string(keyCode) + (shift ? " shift" : "") + " to "
                        + session.sessionId + " for " + purpose);
        answer(done);
    }

    bool replyable = true;
    bool delivers = true;
    std::deque<bool> results;
    std::vector<Sent> sent;
    std::vector<Pressed> pressed;
    /// Sends and presses in order, as "send <text> [+return] [(active tab)] to <session>" and
    /// "press <tmux key> <key code> [shift] to <session> for <purpose>".
    std::vector<std::string> calls;

private:
    void answer(const Completion& done)
    {
        bool result = delivers;
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        }
        if (done)
            done(result);
    }
};

} // namespace corvelle::testing
