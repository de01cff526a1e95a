/*
 * Helpers for building previews: a backdrop that hosts a page on black, store options that keep
 * every path under one folder with timers off, made-up past sessions, and a reset of today's
 * statistics to given counts.
 */
#include "app/views/PreviewSupport.h"

#include "core/base/Dates.h"
#include "core/records/StatsLog.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>
#include <vector>

namespace corvelle
{

PageBackdrop::PageBackdrop()
{
    // The layout is parented to the backdrop, and host adds the page to it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void PageBackdrop::host(QWidget* page)
{
    layout()->addWidget(page);
}

void PageBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The panel is black in every style (its window paints it so); a style's lighter surface here
    // would show the list's fade, which ends in black, as a band that the panel never draws.
    painter.fillRect(rect(), Qt::black);
}

EventStore::Options previewStoreOptions(const QString& folder)
{
    const QDir base(folder);
    EventStore::Options options;
    // Data and the two agent roots each get a subfolder of folder; the data home is folder itself.
    options.dataFolder = base.filePath(QStringLiteral("data")).toStdString();
    options.dataHome = folder.toStdString();
    options.codexRoot = base.filePath(QStringLiteral("codex")).toStdString();
    options.claudeRoot = base.filePath(QStringLiteral("claude")).toStdString();
    // With no timers, the preview's store does nothing on its own once built.
    options.startTimers = false;
    return options;
}

std::vector<ResumeEntry> previewHistoryEntries(int count)
{
    static const char* const kTasks[] = {
        "Fix the flaky login test and add a regression case for expired tokens",
        "Refactor the payment service into smaller modules",
        "Why does the build take so long on CI?",
        "Add dark mode to the settings window",
        "Write the migration for the new audit table",
    };
    static const char* const kFolders[] = {"/home/me/src/webapp", "/home/me/src/payments", "/srv/ci", "/home/me", "/"};
    std::vector<ResumeEntry> entries;
    const double now = nowUnix();
    for (int i = 0; i < count; ++i) {
        // Ids differ only in their last group, which counts up from i; entries 1, 4, 7 … belong to
        // the second agent, and folders and tasks each cycle through five.
        entries.push_back({"019b1f6e-3c2a-7d40-9e1f-" + std::to_string(100000000000 + i),
                           i % 3 == 1 ? "codex" : "claude",
                           kFolders[i % 5],
                           kTasks[i % 5],
                           now - 60.0 * (7 + i * 47)});
    }
    return entries;
}

void previewTodayCounters(const std::map<std::string, int>& counters)
{
    const double now = nowUnix();
    std::error_code ec;
    // This month's file goes first, whatever it held; the error is ignored, so a missing file is
    // no failure.
    std::filesystem::remove(StatsLog::monthFile(now), ec);
    std::vector<StatsLog::Bump> bumps;
    for (const auto& [name, count] : counters)
        bumps.insert(bumps.end(), std::size_t(count), StatsLog::Bump{name, now});
    // With no counts nothing is written, and the month's file stays removed.
    if (!bumps.empty())
        StatsLog::bump(bumps);
}

} // namespace corvelle
