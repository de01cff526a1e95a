#include "app/views/HistoryText.h"

#include "core/agents/Agents.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <filesystem>

namespace corvelle
{

namespace HistoryText
{

QString recap(const StatsLog::Counters& today)
{
    const auto count = [&](const char* name) -> std::optional<std::int64_t> {
        const auto it = today.find(name);
        return it == today.end() ? std::nullopt : std::optional(it->second);
    };
    QStringList parts;
    if (const auto n = count("sessions"))
        parts << (*n == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(*n));
    if (const auto n = count("approved"))
        parts << QStringLiteral("%1 approved").arg(*n);
    if (const auto n = count("autoApproved"))
        parts << QStringLiteral("%1 auto").arg(*n);
    if (const auto n = count("replies"))
        parts << (*n == 1 ? QStringLiteral("1 reply") : QStringLiteral("%1 replies").arg(*n));
    if (parts.isEmpty())
        return QStringLiteral("Quiet day so far.");
    return QStringLiteral("Today: ") + parts.join(QStringLiteral(" \u00B7 "));
}

QString level(int level)
{
    return QStringLiteral("Lv.%1").arg(level);
}

QString hint(bool hasRows)
{
    return hasRows ? QStringLiteral("click to resume") : QString();
}

QString emptyText(bool loading)
{
    // The list holds Claude Code's and Codex's own transcripts, not the sessions the recap above it
    // counts: it says which ones it looked for, so "Today: 11 sessions" over it is not a contradiction.
    return loading ? QStringLiteral("Loading sessions\u2026")
                   : QStringLiteral("No Claude Code or Codex sessions to resume.");
}

QString tooltip(const ResumeEntry& entry)
{
    // The history reads Claude Code's and Codex's transcripts; anything else is shown with Claude
    // Code's command, whose transcript format it shares.
    const AgentSpec* agent = Agents::find(entry.source);
    if (!agent || agent->resumeCommand.empty())
        agent = Agents::find("claude");
    const QString command = agent ? QString::fromStdString(agent->resumeCommand) : QString();
    return QString::fromStdString(entry.cwd) + QLatin1Char('\n') + command + QLatin1Char(' ')
           + QString::fromStdString(entry.id);
}

QString folderName(const std::string& cwd)
{
    std::filesystem::path path(cwd);
    while (path.has_relative_path() && path.filename().empty())
        path = path.parent_path();
    const auto name = path.filename().string();
    if (name.empty())
        return cwd.starts_with('/') ? QStringLiteral("/") : QString::fromStdString(cwd);
    return QString::fromStdString(name);
}

} // namespace HistoryText

namespace SessionGlyph
{

QColor tint(std::string_view name)
{
    static const std::array<QColor, 6> kPalette = {
        QColor(199, 126, 82),
        QColor(127, 163, 107),
        QColor(113, 137, 184),
        QColor(191, 160, 90),
        QColor(155, 127, 168),
        QColor(95, 149, 141),
    };
    std::uint32_t hash = 5381;
    for (const char byte : name)
        hash = hash * 33 + static_cast<unsigned char>(byte);
    return kPalette[hash % kPalette.size()];
}

} // namespace SessionGlyph
} // namespace corvelle
