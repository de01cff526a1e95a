#pragma once

#include "core/protocol/CVTodo.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <vector>

namespace corvelle
{

/// The agent's to-do plan as a checklist: "TASKS  <done>/<total>", then the first eight tasks,
/// each with a symbol for its status, and under them how many more the plan holds.
class TodoList final : public QWidget
{
public:
    /// How one task line is drawn.
    struct Line
    {
        QString symbol;
        QColor symbolColour;
        QString content;
        QColor contentColour;
    };

    static constexpr int kMaxLines = 8;

    explicit TodoList(std::vector<CVTodo> todos, QWidget* parent = nullptr);

    void setTodos(std::vector<CVTodo> todos);
    QString header() const;
    /// The lines shown, in list order.
    std::vector<Line> lines() const;
    static Line lineFor(const CVTodo& todo);
    /// "2 more tasks" ("1 more task") under the lines when the plan holds more than are shown;
    /// none when every task is shown.
    static std::optional<QString> moreText(std::size_t total);

    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<CVTodo> m_todos;
};

} // namespace corvelle
