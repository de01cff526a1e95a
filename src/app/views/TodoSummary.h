#pragma once

#include "core/protocol/CVTodo.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvelle
{

/// How far an agent's to-do plan has come: the counts and the task under way.
struct TodoSummary
{
    int done = 0;
    int total = 0;
    /// The first task in progress.
    std::optional<QString> current;

    static TodoSummary of(const std::vector<CVTodo>& todos);

    /// "<done>/<total>".
    QString countText() const;
    /// The filled share of the progress bar, 0 to 1.
    double fraction() const;
    /// "<done> of <total> tasks done", then ", now <current>" when a task is under way.
    QString accessibleLabel() const;
};

} // namespace corvelle
