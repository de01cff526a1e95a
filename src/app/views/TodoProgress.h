#pragma once

#include "app/views/TodoSummary.h"

#include <QWidget>

namespace corvelle
{

/// The to-do plan as a short progress bar, "<done>/<total>" and the task under way.
class TodoProgress final : public QWidget
{
public:
    static constexpr double kBarWidth = 54;

    explicit TodoProgress(const std::vector<CVTodo>& todos, QWidget* parent = nullptr);

    void setTodos(const std::vector<CVTodo>& todos);
    const TodoSummary& summary() const
    {
        return m_summary;
    }
    /// The filled width of the bar.
    double filledWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TodoSummary m_summary;
};

} // namespace corvelle
