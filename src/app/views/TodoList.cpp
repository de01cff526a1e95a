#include "app/views/TodoList.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/OutsideText.h"
#include "app/kit/SymbolIcon.h"
#include "app/views/TodoSummary.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// The gap between rows and below the header; kIconGap is the gap between a row's icon and its
// text.
constexpr double kSpacing = 3;
constexpr double kIconGap = 6;

QFont headerFont()
{
    return CVFont::mono(9.5, QFont::DemiBold);
}

QFont contentFont()
{
    return CVFont::ui(11, QFont::Normal);
}

// The icon box is sized from the 9.5-point ui font, apart from the 11-point task text.
double iconSide()
{
    return SymbolIcon::boxSide(CVFont::uiSpec(9.5, QFont::Normal).size);
}

// A row is as tall as the taller of the text line and the icon box, so neither is clipped.
double lineHeight()
{
    return std::max(QFontMetricsF(contentFont()).height(), iconSide());
}

} // namespace

TodoList::TodoList(std::vector<CVTodo> todos, QWidget* parent)
    : QWidget(parent)
{
    // A fixed vertical policy with height-for-width makes the layout take the height from
    // heightForWidth instead of stretching it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTodos(std::move(todos));
}

void TodoList::setTodos(std::vector<CVTodo> todos)
{
    m_todos = std::move(todos);
    // updateGeometry is needed because the number of rows, and so the height, may change with the
    // list.
    updateGeometry();
    update();
}

QString TodoList::header() const
{
    const TodoSummary summary = TodoSummary::of(m_todos);
    // Two spaces part the label from the counts. Done counts completed tasks, and total counts
    // every task, shown or not.
    return QStringLiteral("TASKS  %1/%2").arg(summary.done).arg(summary.total);
}

TodoList::Line TodoList::lineFor(const CVTodo& todo)
{
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    const QString content = QString::fromStdString(todo.content);
    // Any status other than completed and in_progress, empty included, falls through to the plain
    // open circle.
    if (todo.status == "completed")
        return {
            // Completed text is dimmed to 52%, while pending tasks dim only their circle, to 35%.
            QStringLiteral("checkmark.circle.fill"), CVColor::go(), content, CVColor::scaledAlpha(style.text(), 0.52)};
    if (todo.status == "in_progress")
        return {QStringLiteral("circle.dotted"), style.accent(), content, style.text()};
    return {QStringLiteral("circle"), CVColor::scaledAlpha(style.text(), 0.35), content, style.text()};
}

std::optional<QString> TodoList::moreText(std::size_t total)
{
    // With kMaxLines at 8, a total of 8 gives none, 9 gives "1 more task" and 12 gives "4 more
    // tasks".
    const auto shown = static_cast<std::size_t>(kMaxLines);
    if (total <= shown)
        return std::nullopt;
    const std::size_t more = total - shown;
    return more == 1 ? QStringLiteral("1 more task") : QStringLiteral("%1 more tasks").arg(more);
}

std::vector<TodoList::Line> TodoList::lines() const
{
    std::vector<Line> lines;
    const std::size_t count = std::min<std::size_t>(m_todos.size(), kMaxLines);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(lineFor(m_todos[i]));
    return lines;
}

int TodoList::heightForWidth(int) const
{
    // The width is unused because rows are elided rather than wrapped. For 3 tasks the height is
    // header + 3 × (lineHeight + 3), rounded up.
    const double header = QFontMetricsF(headerFont()).height();
    const auto count = static_cast<double>(std::min<std::size_t>(m_todos.size(), kMaxLines));
    // Hidden tasks add one header-font line plus one spacing.
    const double more = moreText(m_todos.size()) ? QFontMetricsF(headerFont()).height() + kSpacing : 0.0;
    return static_cast<int>(std::ceil(header + count * (lineHeight() + kSpacing) + more));
}

QSize TodoList::sizeHint() const
{
    // 240 and 60 are only the widths offered; the height comes out the same for both.
    return {240, heightForWidth(240)};
}

QSize TodoList::minimumSizeHint() const
{
    return {60, heightForWidth(60)};
}

void TodoList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    const QFont header = headerFont();
    const double headerHeight = QFontMetricsF(header).height();
    painter.setFont(header);
    painter.setPen(CVColor::scaledAlpha(style.text(), 0.35));
    painter.drawText(QRectF(0, 0, width(), headerHeight), Qt::AlignLeft | Qt::AlignVCenter, this->header());

    const QFont content = contentFont();
    const double side = iconSide();
    const double rowHeight = lineHeight();
    const double iconSize = CVFont::uiSpec(9.5, QFont::Normal).size;
    // Rows start one spacing below the header, matching the sum in heightForWidth.
    double y = headerHeight + kSpacing;
    for (const Line& line : lines()) {
        // The icon is centred vertically in the row, which may be taller than the icon box.
        SymbolIcon::paint(
            painter, QRectF(0, y + (rowHeight - side) / 2, side, side), line.symbol, iconSize, line.symbolColour);
        const double x = side + kIconGap;
        // The agent's words: marked, in run order, cut with "…".
        painter.setFont(content);
        painter.setPen(line.contentColour);
        paintOutsideLine(painter,
                         QRectF(x, y, width() - x, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         line.content,
                         Qt::ElideRight,
                         TextFlow::prose);
        // Each row advances by the same row height plus spacing that heightForWidth counts.
        y += rowHeight + kSpacing;
    }
    // The tasks past the shown ones are counted, in the header's quiet look, under the last line.
    if (const auto more = moreText(m_todos.size())) {
        painter.setFont(header);
        painter.setPen(CVColor::scaledAlpha(style.text(), 0.35));
        painter.drawText(QRectF(side + kIconGap, y, width() - side - kIconGap, headerHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         *more);
    }
}

} // namespace corvelle
