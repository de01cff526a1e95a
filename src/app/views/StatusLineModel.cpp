/*
 * Turns a session's activity into the pieces of the status line under its card. The status text
 * comes in the phase's colour. A finished turn adds diff counts, and running subagents add a
 * count. Only in full mode are the token counts, the to-do flag and the console tail shown. The
 * framed output is the console tail when full and the console has lines; otherwise it is the
 * detail text.
 */
#include "app/views/StatusLineModel.h"

#include "app/kit/CVColor.h"
#include "app/views/PhaseColour.h"
#include "app/views/SessionRowModel.h"

#include <limits>

namespace corvelle
{

namespace
{

// The console output shows at most its last 14 lines.
constexpr int kConsoleLines = 14;
// Line cap for the detail text in full mode; kDetailLines is the compact cap.
constexpr int kDetailLinesFull = 8;
constexpr int kDetailLines = 3;

std::int64_t saturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // On overflow both operands share a sign, so the sign of a picks the bound; for example, max
    // plus 1 gives max.
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

QString kFmt(std::int64_t n)
{
    // Negative counts also land here and are printed unchanged.
    if (n <= 999)
        return QString::number(n);
    // For example, 2,500,000 gives "2.5M".
    if (n > 999'999)
        return QString::asprintf("%.1fM", static_cast<double>(n) / 1'000'000.0);
    // Integer division truncates, so 1,999 gives "1k" and 999,999 gives "999k".
    return QString::number(n / 1000) + QStringLiteral("k");
}

std::optional<QString> StatusLineModel::tokenText(std::int64_t in, std::int64_t out)
{
    // No token text when nothing was counted, e.g. 0 in and 0 out, or when negative values bring
    // the sum below 1.
    if (saturatingSum(in, out) < 1)
        return std::nullopt;
    return QStringLiteral("\u2193") + kFmt(in) + QStringLiteral(" \u2191") + kFmt(out);
}

StatusLineModel
StatusLineModel::make(const SessionActivity& session, bool full, SessionPhase phase, const CVInterfaceStyle& style)
{
    StatusLineModel model;
    model.status.push_back(
        {QString::fromStdString(phase.statusText(session.event, session.tool)), phaseColour(phase, style)});

    // The diff is shown only with exactly three counts: files, insertions and deletions, in that
    // order.
    if (phase == SessionPhase::completed && session.diffStat && session.diffStat->size() == 3) {
        const auto& stat = *session.diffStat;
        model.diff.push_back(
            {SessionRowModel::filesText(stat[0]) + QStringLiteral(" "), CVColor::scaledAlpha(style.text(), 0.7)});
        model.diff.push_back({QStringLiteral("+%1 ").arg(stat[1]), CVColor::go()});
        // Deletions use the minus sign U+2212, not a hyphen.
        model.diff.push_back({QStringLiteral("\u2212%1").arg(stat[2]), CVColor::stop()});
    }
    if (session.subagents >= 1) {
        // The plural "s" is left off only for exactly one subagent.
        model.subagents = QStringLiteral("%1 subagent%2")
                              .arg(session.subagents)
                              .arg(session.subagents == 1 ? QString() : QStringLiteral("s"));
    }
    if (full)
        model.tokens = tokenText(session.tokensIn, session.tokensOut);
    model.todos = full && session.todos && !session.todos->empty();

    if (full && !session.console.empty()) {
        const std::size_t first = session.console.size() > kConsoleLines ? session.console.size() - kConsoleLines : 0;
        QStringList lines;
        for (std::size_t i = first; i < session.console.size(); ++i)
            lines << QString::fromStdString(session.console[i]);
        model.output = Output{lines.join(QLatin1Char('\n')), false, kConsoleLines};
    } else if (session.detail && !session.detail->empty() && session.event != "Notification") {
        model.output = Output{QString::fromStdString(*session.detail),
                              session.event == "PreToolUse",
                              full ? kDetailLinesFull : kDetailLines};
    }
    return model;
}

} // namespace corvelle
