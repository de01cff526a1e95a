#pragma once

#include <QString>

#include <optional>

namespace corvelle
{

/// A session's display title: the folder name ("session" when absent; an empty name stays
/// empty), then " · " and the task when there is a task.
QString sessionTitle(const std::optional<QString>& folder, const std::optional<QString>& task);

} // namespace corvelle
