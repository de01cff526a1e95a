/*
 * Reduces a to-do list to its counts and the first task in progress, then formats them for the
 * count text, the bar's fill share and the accessible name.
 */
#include "app/views/TodoSummary.h"

#include <algorithm>

namespace corvelle
{

TodoSummary TodoSummary::of(const std::vector<CVTodo>& todos)
{
    TodoSummary summary;
    summary.total = static_cast<int>(todos.size());
    // Only the first in-progress task is kept as current; later ones count toward the total but
    // are not named.
    for (const CVTodo& todo : todos) {
        if (todo.status == "completed")
            ++summary.done;
        else if (todo.status == "in_progress" && !summary.current)
            summary.current = QString::fromStdString(todo.content);
    }
    return summary;
}

QString TodoSummary::countText() const
{
    return QStringLiteral("%1/%2").arg(done).arg(total);
}

double TodoSummary::fraction() const
{
    // max(total, 1) avoids dividing by zero. An empty plan gives 0/1 = 0, and 3 of 4 gives 0.75.
    return static_cast<double>(done) / std::max(total, 1);
}

QString TodoSummary::accessibleLabel() const
{
    QString label = QStringLiteral("%1 of %2 tasks done").arg(done).arg(total);
    if (current)
        label += QStringLiteral(", now ") + *current;
    return label;
}

} // namespace corvelle
