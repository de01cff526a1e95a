/*
 * Builds a session's display title: the folder name or "session", then " · " and the task only
 * when it is non-empty.
 */
#include "app/kit/SessionTitle.h"

namespace corvelle
{

QString sessionTitle(const std::optional<QString>& folder, const std::optional<QString>& task)
{
    const QString base = folder ? *folder : QStringLiteral("session");
    if (task && !task->isEmpty())
        return base + QStringLiteral(" \u00B7 ") + *task;
    return base;
}

} // namespace corvelle
