#pragma once

#include "app/kit/ControlLook.h"
#include "core/policy/Risk.h"
#include "core/protocol/CVDecision.h"
#include "core/protocol/CVInbound.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// What the approval card shows for a request: pure functions of the request, so the layout,
/// the colours and the decisions are tested as tables and the widget only lays them out.
namespace ApprovalCardModel
{

/// The content group under the header, by the first rule that matches.
enum class Content
{
    /// The request carries questions: the question form, no tool line, no decision buttons.
    questions,
    /// "ExitPlanMode" with a plan: the plan review.
    plan,
    /// Tool line, diff block and decision buttons.
    diff,
    /// Tool line, command block and decision buttons.
    command,
};

Content content(const CVInbound& request);

/// The risk look: the card's tint (invalid: none), the tool line's colour and the badge.
struct RiskLook
{
    Risk grade = Risk::low;
    QColor tint;
    QColor toolLine;
    bool badge = false;
};
RiskLook riskLook(Risk grade);
RiskLook riskLook(const CVInbound& request);

/// The tool line's name: the tool, or "Tool".
QString toolName(const CVInbound& request);

/// The lines the command block shows without scrolling.
inline constexpr int kCommandLinesShown = 10;

/// What the command block draws: the command from its first line, every line as `visibleText`
/// draws it, except that each run of two or more blank lines (empty or white space only; a line
/// holding a hidden character is not blank) is one fold line saying how many lines it stands
/// for, so that no padding pushes the rest of a command out of sight.
struct CommandText
{
    QStringList lines;
    /// Indices in `lines` of the fold lines.
    std::vector<int> folds;
    /// The lines of the command itself (`detail` split at every line break; an absent or empty
    /// detail is one empty line).
    int commandLines = 1;
};
CommandText commandText(const CVInbound& request);
/// "⟨400 blank lines⟩": the fold line for `count` lines.
QString foldLine(int count);
/// The note under the command block when it hides part of the command (`scrolls`): with more
/// lines than the block shows at least, or lines that do not wrap, how many lines the command
/// has, "<lines> lines · scroll for the rest"; else its lines wrap past the block, and the note
/// says into how many `rows` (the lines as laid out at the block's width), "1 line wraps to
/// <rows> rows · scroll for the rest". Scrolled to its end (`atEnd`), the rest is above: "… ·
/// scroll up for the start". None when the block shows it all.
std::optional<QString> hiddenLinesNote(const CommandText& command, int rows, bool scrolls, bool atEnd = false);

/// The diff block's two sides and their shape.
struct Diff
{
    QStringList removed;
    QStringList added;
    bool newFile = false;
    /// Rows shown per side.
    int cap = 7;
    /// "doc.badge.plus" for a new file, else "doc.text".
    QString symbol;
    QString path;
};
/// `diffOld`/`diffNew` split at every line break when present and not empty.
QStringList diffLines(const std::optional<std::string>& text);
Diff diff(const CVInbound& request);
/// The last two parts of a path; the tool, or "file", without a path.
QString shortPath(const std::optional<std::string>& path, const std::optional<std::string>& tool);
/// "<sign> <n> more line" or "… lines" for the rows past the cap; none when all fit.
std::optional<QString> moreLines(const QString& sign, int lines, int cap);
/// What a diff row shows for a line: an empty line as one space.
QString rowText(const QString& line);

/// One decision button and exactly what it hands to the store.
struct DecisionButton
{
    QString title;
    WideButtonKind kind = WideButtonKind::primary;
    std::optional<QString> hint;
    CVDecision decision = CVDecision::allow;
    std::optional<std::vector<std::string>> permissions;
};
/// The first two suggestions, each allowing with its own JSON text as the only permission.
std::vector<DecisionButton> suggestionButtons(const CVInbound& request);
/// Deny, Allow Once, Always Allow (only without suggestions and for local requests), Bypass.
/// Allow Once shows `approveKey`, the approve shortcut's name, when it has one.
std::vector<DecisionButton> decisionRow(const CVInbound& request, std::optional<QString> approveKey = std::nullopt);
/// "Keep planning" (deny) and "Approve plan" (allow).
std::vector<DecisionButton> planButtons();

/// The header's title and the "You: …" line (none without a user message).
QString title(const CVInbound& request);
std::optional<QString> userLine(const CVInbound& request);

/// "From <host>, over SSH": the header's line for a request from another machine; none for a
/// local one.
std::optional<QString> hostLine(const CVInbound& request);
/// The line under the decision buttons when Always Allow is left out only because the request
/// comes from another machine: a rule kept here would not reach the agent there. None otherwise.
std::optional<QString> alwaysAllowNote(const CVInbound& request);

/// Why the card's decisions are off, if they are.
enum class Lock
{
    none,
    screenLocked,
    screenShared,
    doNotDisturb,
};
/// The lock the panel's state puts on decisions: a locked screen first, then a privacy hold,
/// for the desktop's do-not-disturb or for a shared screen.
Lock lockFor(bool screenLocked, bool privacyHold, bool holdForDoNotDisturb);
/// The line a locked card shows: why its controls are off and what turns them on again. None
/// when decisions are on.
std::optional<QString> lockNote(Lock lock);

/// The footer's texts for `queued` further requests; none when nothing else is queued.
std::optional<QString> footerNote(int queued);
std::optional<QString> approveAllTitle(int queued);

/// The request as the card lays it out: each text it shows cut to the one bound of shown text
/// (`shownPrefix`). Option labels stay whole, since an answer names its option exactly; the
/// question form bounds what it draws of them.
CVInbound shownRequest(const CVInbound& request);

/// The request as the card draws it: `shownRequest`'s texts with every hidden character drawn
/// as its mark and over-long clusters shortened (`visibleText`). Option labels stay as they
/// are, since an answer names its option exactly; the form draws them through the same rule.
CVInbound visibleRequest(const CVInbound& shown);

/// The line a card shows when some text of `shown` (a `shownRequest`) holds hidden or control
/// characters, drawn as marks, or characters under too many marks, drawn shortened. None when
/// every character is drawn as it is.
std::optional<QString> hiddenCharactersNote(const CVInbound& shown);

/// The line a card shows when what it draws as tokens (the tool, the command or path, the diff
/// lines) of `shown` holds right-to-left words: they read right to left in their own place while
/// the command reads left to right. None otherwise.
std::optional<QString> rightToLeftNote(const CVInbound& shown);

/// A line that says the card does not show the whole request: the agent's text reached us cut,
/// or it is longer than any card shows (then, when the command itself is too long, Always Allow
/// and Bypass allow it this once). None when the card shows everything. `shortened` names the
/// fields the store already cut to their shown start (`PendingApproval::shortened`).
std::optional<QString> cutNote(const CVInbound& request, const std::vector<std::string>& shortened = {});

} // namespace ApprovalCardModel
} // namespace corvelle
