/*
 * Turns a session record, its phase and the current style into the text and the control flags that
 * a session row shows. `make` builds the title, the optional user line and the coloured brief
 * line. It also decides jump, diff, reply and interrupt from the terminal, the phase and whether
 * the working folder is a local path that the cache knows to be a folder. Input is enabled only
 * when the context allows decisions. `replyText`, `diffArguments` and `replyPlaceholder` serve the
 * row's reply and diff actions.
 */
#include "app/views/SessionRowModel.h"

#include "app/kit/AgentName.h"
#include "app/kit/CVColor.h"
#include "app/kit/SessionTitle.h"
#include "app/kit/ShownText.h"
#include "app/services/SessionChecks.h"
#include "app/views/PhaseColour.h"
#include "core/base/Text.h"
#include "core/base/VisibleText.h"

#include <system_error>

namespace corvelle
{

namespace
{

// The detail's first line is cut to this many graphemes with `graphemePrefix`.
constexpr std::size_t kDetailCharacters = 100;

std::optional<QString> qtext(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

bool hasThreeCounts(const SessionActivity& session)
{
    // The diff stat is read as files, added and removed only when it has exactly three counts.
    return session.diffStat && session.diffStat->size() == 3;
}

} // namespace

QString SessionRowModel::titleOf(const SessionActivity& session)
{
    // A custom title wins over the task text when both exist.
    return sessionTitle(qtext(session.folder), qtext(session.customTitle ? session.customTitle : session.task));
}

QString SessionRowModel::filesText(std::int64_t files)
{
    // For example, 1 gives "1 file", while 0 and 3 give "0 files" and "3 files".
    return QStringLiteral("%1 file%2").arg(files).arg(files == 1 ? QString() : QStringLiteral("s"));
}

TextPieces SessionRowModel::briefOf(const SessionActivity& session, SessionPhase phase, const CVInterfaceStyle& style)
{
    TextPieces pieces;
    pieces.push_back(
        {QString::fromStdString(phase.statusText(session.event, session.tool)), phaseColour(phase, style)});
    const QColor dimmed = CVColor::scaledAlpha(style.text(), 0.52);
    // A session on another machine says which: its row offers no reply, diff or jump here.
    if (session.host)
        pieces.push_back({QStringLiteral(" \u00B7 on ") + shownLine(visibleText(*session.host).text), dimmed});

    // For example, a completed session with stat {3, 10, 2} ends with " · 3 files +10 −2". It
    // returns early, so no detail follows.
    if (phase == SessionPhase::completed && hasThreeCounts(session)) {
        const auto& stat = *session.diffStat;
        pieces.push_back({QStringLiteral(" · ") + filesText(stat[0]) + QStringLiteral(" "), dimmed});
        pieces.push_back({QStringLiteral("+%1 ").arg(stat[1]), CVColor::go()});
        pieces.push_back({QStringLiteral("\u2212%1").arg(stat[2]), CVColor::stop()});
        return pieces;
    }
    const bool showsDetail =
        phase == SessionPhase::working || phase == SessionPhase::failed || phase == SessionPhase::completed;
    if (showsDetail && session.detail) {
        const std::string& detail = *session.detail;
        // `find` gives npos when there is no newline, so a one-line detail is kept whole. A detail
        // that starts with a newline has an empty first line and adds nothing.
        const std::string firstLine = detail.substr(0, detail.find('\n'));
        if (!firstLine.empty()) {
            pieces.push_back(
                {QStringLiteral(" · ") + QString::fromStdString(graphemePrefix(firstLine, kDetailCharacters)),
                 CVColor::scaledAlpha(style.text(), 0.35)});
        }
    }
    return pieces;
}

std::optional<std::filesystem::path> SessionRowModel::localFolder(const SessionActivity& session)
{
    if (session.host || !session.cwd)
        return std::nullopt;
    const std::string& cwd = *session.cwd;
    // Remote sessions, a missing or empty path, a relative path and any control character all give
    // no folder.
    if (cwd.empty() || cwd.front() != '/' || hasControlCharacter(cwd))
        return std::nullopt;
    // Answered from memory: the look-up itself runs on a worker.
    if (!SessionChecks::shared().isFolder(cwd))
        return std::nullopt;
    return std::filesystem::path(cwd);
}

SessionRowModel SessionRowModel::make(const SessionActivity& session,
                                      SessionPhase phase,
                                      const CVInterfaceStyle& style,
                                      const Context& context)
{
    SessionRowModel model;
    model.title = titleOf(session);
    if (context.idHint)
        model.title += QStringLiteral(" \u00B7 ") + *context.idHint;
    if (session.userMessage)
        model.userLine = QStringLiteral("You: ") + QString::fromStdString(*session.userMessage);
    model.brief = briefOf(session, phase, style);

    // Nothing is typed or run on this machine for a session that lives elsewhere or whose
    // folder cannot be trusted to name a real local folder.
    const std::optional<std::filesystem::path> local = localFolder(session);
    Controls& controls = model.controls;
    controls.jump = session.terminal.has_value();
    controls.terminalIcon = session.terminal.has_value();
    // The diff needs a completed phase, any diff stat and a local folder. Unlike the brief line,
    // it does not need exactly three counts.
    if (phase == SessionPhase::completed && session.diffStat && local) {
        controls.diff = true;
        model.diffFolder = local;
    }
    if (context.canReply && local) {
        controls.reply = true;
        // Interrupt is offered only alongside reply, and only while the phase is busy. The running
        // look applies only to working.
        controls.interrupt = phase.isBusy();
        controls.interruptRunning = phase == SessionPhase::working;
    }
    // Locking input is independent of the other flags: the controls stay visible but are disabled.
    controls.inputEnabled = context.decisionsAllowed;
    return model;
}

std::optional<std::string> SessionRowModel::replyText(const QString& draft)
{
    std::string text = trimWhitespace(draft.toStdString());
    // For example, "  yes " becomes "yes", while "   " gives no reply.
    if (text.empty())
        return std::nullopt;
    return text;
}

const std::vector<std::string>& SessionRowModel::diffArguments()
{
    // The list is built once, so the returned reference stays valid for the life of the program.
    static const std::vector<std::string> arguments{"git", "diff", "HEAD"};
    return arguments;
}

QString SessionRowModel::replyPlaceholder(const QString& source)
{
    return QStringLiteral("Reply to ") + agentName(source) + QStringLiteral("\u2026");
}

} // namespace corvelle
