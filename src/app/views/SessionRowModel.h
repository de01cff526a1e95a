#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "app/views/TextPiece.h"
#include "core/records/SessionActivity.h"
#include "core/records/SessionPhase.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// What one session row shows: its texts, their colours and which controls it offers. A pure
/// function of the session, its phase, the style and what the terminal and the screen allow.
struct SessionRowModel
{
    /// The inputs beyond the session that decide the controls.
    struct Context
    {
        /// Text can reach the session's terminal (`TerminalControl::canReply`).
        bool canReply = false;
        /// False while the screen is locked: replies and interrupts are shown but refused.
        bool decisionsAllowed = true;
        /// The start of the session's id, shown after the title when another listed session's
        /// title reads the same (two sessions in one folder without a task).
        std::optional<QString> idHint;
    };

    /// Which controls sit beside the row's text, in their order.
    struct Controls
    {
        bool timeline = true;
        bool diff = false;
        bool terminalIcon = false;
        /// The reply button (shown while hovered or replying) and the reply bar.
        bool reply = false;
        /// The interrupt button: only while the agent is busy.
        bool interrupt = false;
        /// The interrupt button is drawn as running (the agent works right now).
        bool interruptRunning = false;
        /// Replies and interrupts may be used now.
        bool inputEnabled = true;
        /// The left part of the row jumps to the terminal.
        bool jump = false;

        bool operator==(const Controls&) const = default;
    };

    QString title;
    /// "You: <message>" when the session carries the user's last message.
    std::optional<QString> userLine;
    TextPieces brief;
    Controls controls;
    /// The folder the diff runs in, when the diff button is offered.
    std::optional<std::filesystem::path> diffFolder;

    static SessionRowModel
    make(const SessionActivity& session, SessionPhase phase, const CVInterfaceStyle& style, const Context& context);

    /// The status text in the phase's colour, "on <host>" for a session on another machine, then
    /// the diff counts or the detail's first line.
    static TextPieces briefOf(const SessionActivity& session, SessionPhase phase, const CVInterfaceStyle& style);

    /// The title a session shows everywhere: its folder, then its custom title or its task.
    static QString titleOf(const SessionActivity& session);

    /// The session's folder when the machine running Corvelle may act in it: a session without
    /// a host whose folder is absolute, holds no control character and exists as a folder.
    static std::optional<std::filesystem::path> localFolder(const SessionActivity& session);

    /// The text a reply sends: the draft without surrounding white space; none when nothing is
    /// left.
    static std::optional<std::string> replyText(const QString& draft);

    /// The program and arguments the diff button runs in the session's folder.
    static const std::vector<std::string>& diffArguments();

    /// The reply field's placeholder: "Reply to <agent name>…".
    static QString replyPlaceholder(const QString& source);

    /// "<n> file" or "<n> files".
    static QString filesText(std::int64_t files);
};

} // namespace corvelle
