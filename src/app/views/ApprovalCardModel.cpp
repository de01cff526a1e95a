/*
 * Turns one inbound request into what an approval card draws: which body it shows, its risk
 * colours, the command's lines, the diff rows, the rows of decision buttons, and the notes about
 * hosts, locks, queues, hidden characters, right-to-left words and cut text. Every function here
 * is a free function over a CVInbound and keeps no state. The kInboundTexts table decides which
 * text fields get cut (drawn), get checked for hidden characters (checkedForHidden), count as
 * decision text (decisionText) or back an allow (allowRestsOn). shownRequest cuts texts to the
 * shown bound. visibleRequest then draws hidden characters as marks and cuts again. cutNote
 * compares a request with its shownRequest to tell the user what was left out.
 */
#include "app/views/ApprovalCardModel.h"

#include "app/kit/CVColor.h"
#include "app/kit/PlainText.h"
#include "app/kit/SessionTitle.h"
#include "app/kit/ShownText.h"
#include "core/base/Text.h"
#include "core/base/VisibleText.h"
#include "core/policy/RiskGrader.h"
#include "core/protocol/CVInboundTexts.h"

#include <QStringList>

#include <algorithm>

namespace corvelle::ApprovalCardModel
{
// The checks run in a fixed order, so a request holding both questions and a diff shows its
// questions. An empty question list falls through to the later checks.
Content content(const CVInbound& request)
{
    if (request.questions && !request.questions->empty())
        return Content::questions;
    if (request.tool == "ExitPlanMode" && request.plan)
        return Content::plan;
    if (request.diffOld || request.diffNew)
        return Content::diff;
    return Content::command;
}

// Only high risk sets the last flag. Low risk keeps a default QColor as its tint. Medium gets a
// 3.5% amber wash and high a 7% stop wash. A value outside the three cases returns a default
// RiskLook.
RiskLook riskLook(Risk grade)
{
    switch (grade) {
    case Risk::low:
        return {grade, QColor(), CVColor::amber(), false};
    case Risk::medium:
        return {grade, CVColor::withAlpha(CVColor::amber(), 0.035), CVColor::amber(), false};
    case Risk::high:
        return {grade, CVColor::withAlpha(CVColor::stop(), 0.07), CVColor::stop(), true};
    }
    return {};
}

RiskLook riskLook(const CVInbound& request)
{
    return riskLook(RiskGrader::grade(request.tool, request.detail));
}

// Falls back to "Tool" when the request names no tool.
QString toolName(const CVInbound& request)
{
    return request.tool ? qs(*request.tool) : QStringLiteral("Tool");
}

namespace
{

// A line of white space only, or empty. A hidden character is not white space: the shell runs
// a line of them (a Hangul filler is a command name), so such a line shows its marks.
bool isBlank(const QString& line)
{
    // Works on UCS-4 so a surrogate pair is tested as one code point. An empty line never enters
    // the loop and counts as blank.
    for (const char32_t cp : QStringView(line).toUcs4()) {
        if (!QChar::isSpace(cp) || isHiddenCharacter(cp))
            return false;
    }
    return true;
}

} // namespace

// commandLines counts every line of the detail, including those dropped once the budget runs out,
// so notes can give the command's true length. A missing detail splits to one empty line.
CommandText commandText(const CVInbound& request)
{
    const QStringList lines = qs(request.detail.value_or(std::string())).split(QLatin1Char('\n'));
    CommandText out;
    out.commandLines = int(lines.size());
    // Marks are longer than what they stand for: the block draws at most the shown bound.
    std::size_t budget = kShownCharacters;
    // Runs of two or more blank lines become one fold line, and its index is recorded in folds. A
    // single blank line is drawn as it stands. Fold lines cost no budget.
    for (qsizetype i = 0; i < lines.size() && budget > 0;) {
        qsizetype blank = 0;
        while (i + blank < lines.size() && isBlank(lines[i + blank]))
            ++blank;
        if (blank >= 2) {
            out.folds.push_back(int(out.lines.size()));
            out.lines << foldLine(int(blank));
            i += blank;
            continue;
        }
        std::string line = visibleText(lines[i].toStdString()).text;
        const std::size_t clusters = graphemeCount(line);
        if (clusters > budget)
            line = graphemePrefix(line, budget);
        // Each drawn line costs its clusters plus one for the line break. With a budget of 10, a
        // 12-cluster line is cut to 10 and std::min brings the budget to 0 instead of wrapping
        // below zero, which ends the loop.
        budget -= std::min(budget, clusters + 1);
        out.lines << QString::fromStdString(line);
        ++i;
    }
    return out;
}

QString foldLine(int count)
{
    // Wraps the count in mathematical angle brackets, e.g. "⟨3 blank lines⟩".
    return QStringLiteral("\u27E8%1 blank lines\u27E9").arg(count);
}

std::optional<QString> hiddenLinesNote(const CommandText& command, int rows, bool scrolls, bool atEnd)
{
    // A block that does not scroll shows everything, so it needs no note.
    if (!scrolls)
        return std::nullopt;
    const QString rest = atEnd ? QStringLiteral("scroll up for the start") : QStringLiteral("scroll for the rest");
    // The block scrolls through every line, so the note tells how long the command is and that
    // the rest is a scroll away, not that lines were left out.
    const int lines = int(command.lines.size());
    // Many drawn lines, or several lines that wrap to no more rows than their own count, are told
    // by the full commandLines. For example, 20 lines give "20 lines · scroll for the rest".
    if (lines > kCommandLinesShown || (lines > 1 && rows <= lines))
        return QStringLiteral("%1 lines \u00B7 %2").arg(command.commandLines).arg(rest);
    // A few lines, or a single one, long enough to wrap past the block: counting its lines would
    // say nothing is hidden, so the note counts the rows they wrap to.
    return QStringLiteral("%1 to %2 rows \u00B7 %3")
        .arg(lines == 1 ? QStringLiteral("1 line wraps") : QStringLiteral("%1 lines wrap").arg(lines))
        .arg(std::max(rows, lines))
        .arg(rest);
}

QStringList diffLines(const std::optional<std::string>& text)
{
    // A missing or empty side gives no rows at all rather than one empty row, so newFile below
    // holds when there is no old text.
    if (!text || text->empty())
        return {};
    return qs(*text).split(QLatin1Char('\n'));
}

Diff diff(const CVInbound& request)
{
    Diff out;
    out.removed = diffLines(request.diffOld);
    out.added = diffLines(request.diffNew);
    // A new file has only added lines, so it gets a cap of 14 rows against 7 for each side of an
    // edit.
    out.newFile = out.removed.isEmpty();
    out.cap = out.newFile ? 14 : 7;
    out.symbol = out.newFile ? QStringLiteral("doc.badge.plus") : QStringLiteral("doc.text");
    out.path = shortPath(request.detail, request.tool);
    return out;
}

QString shortPath(const std::optional<std::string>& path, const std::optional<std::string>& tool)
{
    // With no path, the label falls back to the tool name, then to "file".
    if (!path || path->empty())
        return tool ? qs(*tool) : QStringLiteral("file");
    const QStringList parts = qs(*path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Keeps the last two non-empty components: "/src/app/main.cpp" gives "app/main.cpp", and
    // "main.cpp" stays as it is.
    return parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join(QLatin1Char('/'));
}

std::optional<QString> moreLines(const QString& sign, int lines, int cap)
{
    // With sign "+" and a cap of 7, 9 lines give "+ 2 more lines" and 8 give "+ 1 more line". At
    // or under the cap there is no note.
    const int more = lines - cap;
    if (more < 1)
        return std::nullopt;
    return QStringLiteral("%1 %2 more %3").arg(sign).arg(more).arg(more == 1 ? "line" : "lines");
}

QString rowText(const QString& line)
{
    // An empty diff line becomes one space, so the row still has text to draw.
    return line.isEmpty() ? QStringLiteral(" ") : line;
}

std::vector<DecisionButton> suggestionButtons(const CVInbound& request)
{
    std::vector<DecisionButton> buttons;
    // At most two suggestions become buttons. Each allows the request and carries its suggestion's
    // json as the decision input.
    if (!request.suggestions)
        return buttons;
    for (const CVSuggestion& suggestion : *request.suggestions) {
        if (buttons.size() == 2)
            break;
        buttons.push_back({qs(suggestion.label),
                           WideButtonKind::always,
                           std::nullopt,
                           CVDecision::allow,
                           std::vector<std::string>{suggestion.json}});
    }
    return buttons;
}

// The row runs Deny, Allow Once, then Always Allow if present, then Bypass. Only Allow Once
// carries approveKey.
std::vector<DecisionButton> decisionRow(const CVInbound& request, std::optional<QString> approveKey)
{
    std::vector<DecisionButton> row;
    row.push_back({QStringLiteral("Deny"), WideButtonKind::deny, std::nullopt, CVDecision::deny, std::nullopt});
    row.push_back({QStringLiteral("Allow Once"),
                   WideButtonKind::primary,
                   std::move(approveKey),
                   CVDecision::allow,
                   std::nullopt});
    // Always Allow is left out when suggestions exist, because suggestionButtons then gives
    // always-style buttons instead. It is also left out for a remote host, which alwaysAllowNote
    // explains.
    const bool suggested = request.suggestions && !request.suggestions->empty();
    if (!suggested && !request.host)
        row.push_back({QStringLiteral("Always Allow"),
                       WideButtonKind::always,
                       std::nullopt,
                       CVDecision::alwaysAllow,
                       std::nullopt});
    row.push_back({QStringLiteral("Bypass"), WideButtonKind::danger, std::nullopt, CVDecision::bypass, std::nullopt});
    return row;
}

std::vector<DecisionButton> planButtons()
{
    // A plan's "Keep planning" button is a deny and "Approve plan" is an allow.
    return {
        {QStringLiteral("Keep planning"), WideButtonKind::deny, std::nullopt, CVDecision::deny, std::nullopt},
        {QStringLiteral("Approve plan"), WideButtonKind::primary, std::nullopt, CVDecision::allow, std::nullopt},
    };
}

QString title(const CVInbound& request)
{
    std::optional<QString> folder;
    if (request.cwd) {
        // The last component, as a folder path ending in "/" still names its folder.
        const QStringList parts = qs(*request.cwd).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A cwd of "/" has no components and is shown whole. "/home/x/proj/" gives "proj".
        folder = shownLine(parts.isEmpty() ? qs(*request.cwd) : parts.last());
    }
    std::optional<QString> task;
    if (request.title)
        task = shownLine(*request.title);
    return sessionTitle(folder, task);
}

std::optional<QString> userLine(const CVInbound& request)
{
    if (!request.userMessage)
        return std::nullopt;
    return QStringLiteral("You: ") + qs(*request.userMessage);
}

namespace
{

// The host is the remote client's own text: any hidden character in it is drawn as its mark, so
// no host can pass for another.
QString shownHost(const std::string& host)
{
    return shownLine(visibleText(host).text);
}

} // namespace

std::optional<QString> hostLine(const CVInbound& request)
{
    if (!request.host)
        return std::nullopt;
    return QStringLiteral("From %1, over SSH").arg(shownHost(*request.host));
}

std::optional<QString> alwaysAllowNote(const CVInbound& request)
{
    // Speaks only where decisionRow has dropped Always Allow, that is with a host and no
    // suggestions, and only on command or diff bodies.
    const bool suggested = request.suggestions && !request.suggestions->empty();
    if (!request.host || suggested)
        return std::nullopt;
    const Content shown = content(request);
    if (shown != Content::command && shown != Content::diff)
        return std::nullopt;
    return QStringLiteral("No Always Allow for a remote session: persistent rules belong on %1")
        .arg(shownHost(*request.host));
}

// A locked screen wins over a privacy hold. A hold reads as do not disturb or screen sharing
// depending on the flag, so (false, true, false) gives screenShared.
Lock lockFor(bool screenLocked, bool privacyHold, bool holdForDoNotDisturb)
{
    if (screenLocked)
        return Lock::screenLocked;
    if (!privacyHold)
        return Lock::none;
    return holdForDoNotDisturb ? Lock::doNotDisturb : Lock::screenShared;
}

std::optional<QString> lockNote(Lock lock)
{
    switch (lock) {
    case Lock::none:
        return std::nullopt;
    case Lock::screenLocked:
        return QStringLiteral("Buttons are off while the screen is locked: unlock it to decide");
    case Lock::screenShared:
        return QStringLiteral("Buttons are off while the screen is shared: they come back when sharing stops");
    case Lock::doNotDisturb:
        return QStringLiteral("Buttons are off while do not disturb is on: they come back when it is off");
    }
    return std::nullopt;
}

std::optional<QString> footerNote(int queued)
{
    // queued counts the other requests, and this card's own request is added in: a queued of 2
    // gives "3 requests waiting". Zero or less gives no note.
    if (queued < 1)
        return std::nullopt;
    return QStringLiteral("%1 requests waiting").arg(queued + 1);
}

std::optional<QString> approveAllTitle(int queued)
{
    if (queued < 1)
        return std::nullopt;
    return QStringLiteral("Approve all %1").arg(queued + 1);
}

namespace
{

void cutToShown(std::string& text)
{
    // Shrinks the text in place to the byte length of its shownPrefix.
    text.resize(shownPrefix(text).size());
}

void cutToShown(std::optional<std::string>& text)
{
    if (text)
        cutToShown(*text);
}

} // namespace

CVInbound shownRequest(const CVInbound& request)
{
    // Works on a copy. Option labels, suggestion json and fields not marked drawn keep their full
    // text.
    CVInbound shown = request;
    for (const CVInboundText& field : kInboundTexts) {
        if (std::string* text = field.in(shown); text && field.drawn)
            cutToShown(*text);
    }
    if (shown.questions) {
        for (CVQuestion& question : *shown.questions) {
            cutToShown(question.question);
            cutToShown(question.header);
            for (CVQuestion::Option& option : question.options)
                cutToShown(option.description);
        }
    }
    if (shown.suggestions) {
        for (CVSuggestion& suggestion : *shown.suggestions)
            cutToShown(suggestion.label);
    }
    return shown;
}

namespace
{

// Every text of the request a card draws, option labels included.
template <typename Request, typename F> void forEachText(Request& request, F&& each)
{
    // Takes a const or a mutable request alike. The flag marks option labels: cutting and length
    // checks skip them, but the hidden-character note still reads them.
    for (const CVInboundText& field : kInboundTexts) {
        if (auto* text = field.in(request); text && field.checkedForHidden)
            each(*text, false);
    }
    if (request.questions) {
        for (auto& question : *request.questions) {
            each(question.question, false);
            if (question.header)
                each(*question.header, false);
            for (auto& option : question.options) {
                each(option.label, true);
                if (option.description)
                    each(*option.description, false);
            }
        }
    }
    if (request.suggestions) {
        for (auto& suggestion : *request.suggestions)
            each(suggestion.label, false);
    }
}

} // namespace

namespace
{

// The text as drawn, held to the shown bound: marks are longer than what they stand for.
std::string drawnText(std::string_view text)
{
    // Marks lengthen text, so the marked text is cut again to stay within the shown bound.
    std::string visible = visibleText(text).text;
    visible.resize(shownPrefix(visible).size());
    return visible;
}

// Some text of the request, cut to the shown bound, passes the bound once its marks are drawn.
bool longerOnceMarked(const CVInbound& shown)
{
    bool longer = false;
    forEachText(shown, [&](const std::string& text, bool optionLabel) {
        // Option labels are skipped, as visibleRequest never cuts them.
        longer = longer || (!optionLabel && longerThanShown(visibleText(text).text));
    });
    return longer;
}

} // namespace

CVInbound visibleRequest(const CVInbound& shown)
{
    CVInbound out = shown;
    // Expects a request already passed through shownRequest. Every checked text except option
    // labels is redrawn with marks and cut again.
    forEachText(out, [](std::string& text, bool optionLabel) {
        if (!optionLabel)
            text = drawnText(text);
    });
    return out;
}

std::optional<QString> hiddenCharactersNote(const CVInbound& shown)
{
    std::vector<std::string_view> texts;
    // Collects every text the card draws, option labels included, so a hidden character anywhere
    // shows up in the note.
    forEachText(shown, [&](const std::string& text, bool) { texts.push_back(text); });
    return hiddenCharactersLine(texts);
}

std::optional<QString> rightToLeftNote(const CVInbound& shown)
{
    const auto holds = [](const std::optional<std::string>& text) { return text && holdsRightToLeft(qs(*text)); };
    // The note names what holds the words: an edit's detail is the file it changes, and a reader or
    // a fetch names a file or an address, not a command that runs.
    const bool names = content(shown) == Content::diff
                       || (shown.tool
                           && (*shown.tool == "Read" || *shown.tool == "Write" || *shown.tool == "Edit"
                               || *shown.tool == "MultiEdit" || *shown.tool == "NotebookEdit"));
    const bool address = shown.tool && *shown.tool == "WebFetch";
    QStringList holders;
    // Holders are listed in a fixed order: tool name, then detail, then changed lines.
    if (holds(shown.tool))
        holders << QStringLiteral("tool name");
    if (holds(shown.detail))
        holders << (names     ? QStringLiteral("file name")
                    : address ? QStringLiteral("address")
                              : QStringLiteral("command"));
    if (holds(shown.diffOld) || holds(shown.diffNew))
        holders << QStringLiteral("changed lines");
    if (holders.isEmpty())
        return std::nullopt;
    // A lone command gets its own wording, which speaks of the order it runs rather than the order
    // it is stored.
    if (holders == QStringList{QStringLiteral("command")})
        return QStringLiteral("This command holds right-to-left words: they are shown where they stand, and it reads "
                              "left to right in the order it runs.");
    // "changed lines" is treated as plural even when it is the only holder. For example, a tool
    // name and a command give "The tool name and command hold … each reads left to right in the
    // order they are stored."
    const bool many = holders.size() > 1 || holders.front() == QLatin1String("changed lines");
    return QStringLiteral("The %1 %2 right-to-left words: they are shown where they stand, and %3 left to right in "
                          "the order %4 stored.")
        .arg(holders.join(QStringLiteral(" and ")),
             many ? QStringLiteral("hold") : QStringLiteral("holds"),
             many ? QStringLiteral("each reads") : QStringLiteral("it reads"),
             many ? QStringLiteral("they are") : QStringLiteral("it is"));
}

std::optional<QString> cutNote(const CVInbound& request, const std::vector<std::string>& shortened)
{
    const auto wasShortened = [&](std::string_view field) {
        return std::find(shortened.begin(), shortened.end(), field) != shortened.end();
    };
    // The body's texts and lists: what the decision rests on.
    std::vector<std::string_view> decisionFields = {"questions", "suggestions"};
    for (const CVInboundText& field : kInboundTexts) {
        if (field.decisionText)
            decisionFields.push_back(field.name);
    }
    QStringList notes;
    // The first note covers text lost before it arrived, which wasCut reports for any decision
    // field.
    if (std::any_of(decisionFields.begin(), decisionFields.end(), [&](std::string_view field) {
            return request.wasCut(field);
        }))
        notes << QStringLiteral("The agent sent more than arrived here: this request was cut to fit.");
    // Only what the decision rests on: the header's lines end in "…" of their own.
    CVInbound shown = shownRequest(request);
    shown.title = request.title;
    shown.userMessage = request.userMessage;
    shown.imagePath = request.imagePath;
    const bool decisionTextShortened = std::any_of(decisionFields.begin(), decisionFields.end(), wasShortened);
    // The second note covers text cut for display: the cut copy differs from the request, a
    // decision field was named in shortened, or marks would push some text past the bound.
    if (shown != request || decisionTextShortened || longerOnceMarked(shown)) {
        QString note = QStringLiteral("Too long to show in full: only its start is shown.");
        const bool allowTextShortened =
            std::any_of(kInboundTexts.begin(), kInboundTexts.end(), [&](const CVInboundText& field) {
                const std::string* text = field.in(request);
                // The extra sentence appears only when a field the allow rests on is itself too
                // long or was shortened.
                return field.allowRestsOn && ((text && longerThanShown(*text)) || wasShortened(field.name));
            });
        if (allowTextShortened)
            note += QStringLiteral(" Always Allow and Bypass allow it this once.");
        notes << note;
    }
    if (notes.isEmpty())
        return std::nullopt;
    // Both notes, when present, are joined into one line with a space.
    return notes.join(QLatin1Char(' '));
}

} // namespace corvelle::ApprovalCardModel
