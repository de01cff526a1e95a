/*
 * A press-feedback button painted as nothing but its title, centred in its own font and colour.
 * origin gives the single baseline point that both the painted text and the letters outline start
 * from, so the outline lies exactly on what is drawn.
 */
#include "app/views/PlainTextButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvelle
{

PlainTextButton::PlainTextButton(
    const QString& title, QFont font, QColor colour, std::function<void()> action, QWidget* parent)
    : PressFeedbackButton(parent)
    , m_font(std::move(font))
    , m_title(title)
    , m_colour(std::move(colour))
{
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The action is handed to the base button to run on click.
    runOnClick(std::move(action));
}

QSize PlainTextButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // Two pixels of width beyond the title's advance, and the font's line height, both rounded up.
    return {int(std::ceil(metrics.horizontalAdvance(m_title) + 2)), int(std::ceil(metrics.height()))};
}

void PlainTextButton::setTitle(const QString& title)
{
    // An unchanged title skips the relayout and repaint.
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QPointF PlainTextButton::origin() const
{
    const QFontMetricsF metrics(m_font);
    // Centred across by the title's advance; down, the line height is centred and the ascent added
    // to reach the baseline.
    return {(width() - metrics.horizontalAdvance(m_title)) / 2, (height() - metrics.height()) / 2 + metrics.ascent()};
}

QPainterPath PlainTextButton::letters() const
{
    QPainterPath path;
    path.addText(origin(), m_font, m_title);
    return path;
}

void PlainTextButton::paintContent(QPainter& painter)
{
    // Drawn from the same origin as `letters`, so the veil of a waiting button lies on them.
    painter.setFont(m_font);
    painter.setPen(m_colour);
    painter.drawText(origin(), m_title);
}

} // namespace corvelle
