#pragma once

#include "core/history/ResumeEntry.h"
#include "core/records/StatsLog.h"

#include <QColor>
#include <QString>

#include <string_view>

namespace corvelle
{

/// What the history page says, decided apart from its widgets.
namespace HistoryText
{

/// "Today: 3 sessions · 12 approved · 4 auto · 1 reply" from today's counters, each part only
/// when its counter exists; "Quiet day so far." without any.
QString recap(const StatsLog::Counters& today);
/// "Lv.3".
QString level(int level);
/// The line shown instead of rows: "Loading sessions…" while loading, else that no Claude Code or
/// Codex session was found to resume.
QString emptyText(bool loading);
/// The header's hint, "click to resume", while there are rows to click; empty without any, as
/// nothing on the page can then be resumed.
QString hint(bool hasRows);
/// "<cwd>\n<command> <id>", the command being the resume command of the source's row in the
/// agent table ("codex resume" for Codex), and Claude Code's for a source without one.
QString tooltip(const ResumeEntry& entry);
/// The last component of a folder path; "/" for the root.
QString folderName(const std::string& cwd);

} // namespace HistoryText

/// Folder colours: the same folder name always gets the same one of six colours.
namespace SessionGlyph
{

/// One of six colours, chosen by the djb2 hash of the name's UTF-8 bytes.
QColor tint(std::string_view name);

} // namespace SessionGlyph
} // namespace corvelle
