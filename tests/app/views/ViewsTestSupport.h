#pragma once

#include "app/services/TerminalControl.h"
#include "core/records/SessionActivity.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvelle::testing
{

/// A terminal that records what it is asked to type or press and answers as told. Installed
/// as the shared terminal control for its lifetime.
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

    void send(const std::string& text,
              const SessionActivity& session,
              bool allowActiveTab,
              bool submit,
              Completion done) override
    {
        sent.push_back({text, session.sessionId, allowActiveTab, submit});
        if (done)
            done(delivers);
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
        if (done)
            done(delivers);
    }

    bool replyable = true;
    bool delivers = true;
    std::vector<Sent> sent;
    std::vector<Pressed> pressed;
};

/// A local session in `folder`, run by Claude Code in kitty.
inline SessionActivity localSession(const std::string& id, const std::filesystem::path& folder)
{
    SessionActivity session;
    session.sessionId = id;
    session.source = "claude";
    session.folder = "project";
    session.task = "Fix the tests";
    session.cwd = folder.string();
    session.event = "PreToolUse";
    session.tool = "Bash";
    session.terminal = "kitty";
    session.tty = "pts/3";
    return session;
}

/// What the hostile-title tests put where a title goes.
inline const std::string kHostileTitle = "<img src=/etc/passwd> <b>x</b>";

} // namespace corvelle::testing
