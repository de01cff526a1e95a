/*
 * A single-line widget that draws coloured text pieces left to right and cuts the tail with an
 * ellipsis when they are too wide. setPieces trims each text to its shown line and refreshes the
 * accessible name, geometry and paint. paintEvent asks shownPieces for what fits at the current
 * width; shownPieces cuts the joined text once and splits the result back over the pieces'
 * colours.
 */
#include "app/views/PiecesLine.h"

#include "app/kit/OutsideText.h"
#include "app/kit/ShownText.h"
#include "app/kit/TextLines.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvelle
{

PiecesLine::PiecesLine(QWidget* parent)
    : QWidget(parent)
{
    // An ignored width lets layouts squeeze it below its size hint; the cut handles the rest.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Clicks pass through to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PiecesLine::setPieces(TextPieces pieces)
{
    // Measuring and drawing read only the part of each text that any view shows.
    for (TextPiece& piece : pieces)
        piece.text = shownLine(piece.text);
    m_pieces = std::move(pieces);
    setAccessibleName(joined(m_pieces));
    updateGeometry();
    update();
}

TextPieces PiecesLine::shownPieces(int width) const
{
    const QString whole = joined(m_pieces);
    // One line at most; when the whole text fits, the pieces come back unchanged.
    const CutLines cut = cutToLines(whole, font(), width, 1);
    if (!cut.cut)
        return m_pieces;
    QString shown = cut.lines.value(0);
    // The ellipsis is taken off so the remaining characters map one to one onto the pieces' texts;
    // it is added back as a piece of its own.
    const bool ellipsis = shown.endsWith(QChar(0x2026));
    if (ellipsis)
        shown.chop(1);
    TextPieces result;
    qsizetype offset = 0;
    for (const TextPiece& piece : m_pieces) {
        if (offset >= shown.size())
            break;
        // E.g. pieces "abc" and "defg" cut to "abcde…": the first piece takes 3, the second 2,
        // then "…" follows in the second's colour.
        const qsizetype take = std::min(piece.text.size(), shown.size() - offset);
        result.push_back({piece.text.left(take), piece.colour});
        offset += take;
    }
    if (ellipsis) {
        // The ellipsis takes the colour of the last piece kept, else of the first piece, else an
        // invalid colour.
        const QColor colour =
            result.empty() ? (m_pieces.empty() ? QColor() : m_pieces.front().colour) : result.back().colour;
        result.push_back({QString(QChar(0x2026)), colour});
    }
    return result;
}

QSize PiecesLine::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(joined(m_pieces)))) + 1,
            static_cast<int>(std::ceil(metrics.height()))};
}

QSize PiecesLine::minimumSizeHint() const
{
    // No least width, so the line can shrink to nothing and be cut.
    return {0, sizeHint().height()};
}

void PiecesLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    // Pieces run left to right whatever the widget's layout direction.
    painter.setLayoutDirection(Qt::LeftToRight);
    const QFontMetricsF metrics(font());
    // Centres the font's line height in the widget; the baseline lies one ascent below that line's
    // top.
    const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    double x = 0;
    for (const TextPiece& piece : shownPieces(width())) {
        painter.setPen(piece.colour);
        // Each piece is already cut to fit (`shownPieces`): drawn whole, marked and in run order.
        const OutsideLine line(piece.text);
        line.paint(painter,
                   QRectF(x, baseline - metrics.ascent(), line.advance(metrics), metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop,
                   Qt::ElideNone);
        // The next piece starts where this one's measured advance ends.
        x += metrics.horizontalAdvance(piece.text);
    }
}

} // namespace corvelle
