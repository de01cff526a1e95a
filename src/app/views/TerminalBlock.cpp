/*
 * Shows terminal output in a rounded frame. The constructor trims the text with shownText, and a
 * LinesLabel inside an 8-pixel margin shows it in a monospaced light grey font, capped to the same
 * line count. paintEvent draws only the frame; the label draws the text over it.
 */
#include "app/views/TerminalBlock.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/Shapes.h"
#include "app/kit/TextLines.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvelle
{

TerminalBlock::TerminalBlock(const QString& text, bool prompt, int lines, QWidget* parent)
    : QWidget(parent)
    , m_label(new LinesLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // Output is monospaced under every style and grows with the text scale like all the panel's text.
    m_label->setFont(CVFont::mono(10.5, QFont::Normal));
    m_label->setColor(QColor(200, 205, 212));
    m_label->setMaxLines(lines);
    m_label->setText(shownText(text, prompt, lines));
    layout->addWidget(m_label);
}

QString TerminalBlock::shownText(const QString& text, bool prompt, int lines)
{
    QStringList pieces = text.split(QLatin1Char('\n'));
    if (lines >= 0 && pieces.size() > lines)
        pieces = pieces.mid(pieces.size() - lines);
    const QString kept = pieces.join(QLatin1Char('\n'));
    // The prompt goes only before the first kept line, not before each line.
    return prompt ? QStringLiteral("$ ") + kept : kept;
}

void TerminalBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Shapes::fillRoundedRect(painter, QRectF(rect()), 7, CVColor::ink2());
    // The hairline is stroked after the fill, so it sits on top of the fill's edge.
    Shapes::strokeRoundedRectInside(painter, QRectF(rect()), 8, 1, CVColor::hair());
}

} // namespace corvelle
