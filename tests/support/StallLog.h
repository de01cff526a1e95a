#pragma once

#include <QFile>
#include <QString>

#include <optional>
#include <vector>

namespace corvelle::testing
{

/// One line of the application's stall log (`CORVELLE_STALL_LOG`).
struct LoggedStall
{
    int lateMs = 0;
    std::optional<int> runQueueMs; // none when the application could not read it
    int ownMs = 0;                 // the lateness less the run-queue wait
    QString what;
};

/// The stalls logged in `path` so far; lines not yet written whole are left out.
inline std::vector<LoggedStall> readStallLog(const QString& path)
{
    std::vector<LoggedStall> found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast(); // empty, or a line still being written
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 4)
            continue;
        LoggedStall stall{fields[0].toInt(), std::nullopt, fields[2].toInt(), QString::fromUtf8(fields[3])};
        if (fields[1] != "-")
            stall.runQueueMs = fields[1].toInt();
        found.push_back(stall);
    }
    return found;
}

} // namespace corvelle::testing
