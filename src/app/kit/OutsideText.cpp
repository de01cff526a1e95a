#include "app/kit/OutsideText.h"

#include "app/kit/TextMarks.h"
#include "core/base/VisibleText.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QRectF>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace corvelle
{
namespace
{

const QString kEllipsis = QStringLiteral("\u2026");
constexpr char16_t kMarkOpen = 0x27E8;
constexpr char16_t kMarkClose = 0x27E9;
// The longest mark `visibleText` writes between its brackets ("U+10FFFF", "65536 more marks").
constexpr qsizetype kLongestMark = 24;

} // namespace

QList<qsizetype> shownPieceEnds(const QString& shown)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, shown);
    for (qsizetype at = 0; at < shown.size();) {
        qsizetype end = -1;
        if (shown[at] == QChar(kMarkOpen)) {
            const qsizetype close = shown.indexOf(QChar(kMarkClose), at + 1);
            if (close > at && close - at <= kLongestMark)
                end = close + 1;
        }
        if (end < 0) {
            clusters.setPosition(at);
            end = clusters.toNextBoundary();
            if (end <= at)
                end = shown.size();
        }
        ends.append(end);
        at = end;
    }
    return ends;
}

namespace
{

QString withoutTrailingSpaces(QStringView text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text.toString();
}

QString withoutLeadingSpaces(QStringView text)
{
    while (!text.isEmpty() && text.front().isSpace())
        text = text.mid(1);
    return text.toString();
}

// Draws the single line `line` (already cut, in run order) in `box` with the painter's font and
// pen, aligned by `flags`, left to right, its marks in the mark's colour on their tint. Not
// clipped to the box.
void paintMarkedLine(QPainter& painter, const QRectF& box, int flags, const QString& line)
{
    const QList<MarkSpan> marks = markSpans(line);
    if (marks.isEmpty()) {
        painter.drawText(box, flags | Qt::TextSingleLine | Qt::TextDontClip, line);
        return;
    }
    // Laid out by hand to give the marks their own format; placed as drawText would place it.
    QTextLayout layout(line, painter.font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // A line cut to its width holds few marks; past as many as a paragraph changes style, the
    // rest are drawn in the text's colour, so no line costs more to lay out than that.
    for (const MarkSpan& mark : marks) {
        if (std::size_t(formats.size()) >= kShownStyleChanges / 2)
            break;
        formats.append({int(mark.start), int(mark.length), markFormat(QTextCharFormat())});
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    layout.endLayout();
    if (!laid.isValid())
        return;
    const qreal width = laid.naturalTextWidth();
    const qreal height = laid.height();
    qreal x = box.left();
    if (flags & Qt::AlignRight)
        x = box.right() - width;
    else if (flags & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    qreal y = box.top();
    if (flags & Qt::AlignBottom)
        y = box.bottom() - height;
    else if (flags & Qt::AlignVCenter)
        y = box.top() + (box.height() - height) / 2;
    layout.draw(&painter, QPointF(x, y));
}

} // namespace

OutsideLine::OutsideLine(const QString& text, TextFlow flow)
    : m_flow(flow)
{
    const ShownText shown = shownText(text);
    const qsizetype lineBreak = shown.text.indexOf(QLatin1Char('\n'));
    m_shown = lineBreak < 0 ? shown.text : shown.text.left(lineBreak);
    m_cut = shown.cut || lineBreak >= 0;
    m_ends = shownPieceEnds(m_shown);
}

double OutsideLine::advance(const QFontMetricsF& metrics) const
{
    return metrics.horizontalAdvance(inRunOrder(m_shown, m_flow) + (m_cut ? kEllipsis : QString()));
}

QString OutsideLine::drawn(const QFontMetricsF& metrics, double width, Qt::TextElideMode mode) const
{
    if (m_shown.isEmpty() && !m_cut)
        return {};
    // No character is narrower than half a pixel (a zero-width one is drawn as its mark): a
    // line of more pieces than that does not fit, and neither it nor more of it is measured.
    const qsizetype most = qsizetype(std::max(0.0, width)) * 2 + 8;
    const qsizetype pieces = m_ends.size();
    const QString whole = mode == Qt::ElideNone || pieces <= most
                              ? inRunOrder(m_shown, m_flow) + (m_cut ? kEllipsis : QString())
                              : QString();
    if (mode == Qt::ElideNone || (!whole.isEmpty() && metrics.horizontalAdvance(whole) <= width))
        return whole;
    // A text cut at its end has no true end to keep: it is cut at its end again.
    const bool middle = (mode == Qt::ElideMiddle) && !m_cut;
    const bool left = mode == Qt::ElideLeft && !m_cut;
    // The line keeping `kept` pieces: from the start, the end, or both halves.
    const auto withPieces = [&](qsizetype kept) -> QString {
        const auto start = [&](qsizetype n) -> qsizetype { return n == 0 ? 0 : m_ends[n - 1]; };
        if (middle) {
            const qsizetype head = (kept + 1) / 2;
            const qsizetype tail = kept / 2;
            return inRunOrder(withoutTrailingSpaces(QStringView(m_shown).left(start(head))), m_flow) + kEllipsis
                   + inRunOrder(withoutLeadingSpaces(QStringView(m_shown).mid(start(pieces - tail))), m_flow);
        }
        if (left)
            return kEllipsis + inRunOrder(withoutLeadingSpaces(QStringView(m_shown).mid(start(pieces - kept))), m_flow);
        return inRunOrder(withoutTrailingSpaces(QStringView(m_shown).left(start(kept))), m_flow) + kEllipsis;
    };
    // The most pieces that fit: a line only grows with what it keeps.
    qsizetype low = 0;
    qsizetype high = std::min(pieces, most);
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(withPieces(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return withPieces(low);
}

QString OutsideLine::seen(const QFontMetricsF& metrics, double width, Qt::TextElideMode mode) const
{
    return withoutIsolates(drawn(metrics, width, mode));
}

void OutsideLine::paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment, Qt::TextElideMode mode) const
{
    if (m_shown.isEmpty() && !m_cut)
        return;
    const QString line = drawn(QFontMetricsF(painter.font()), box.width(), mode);
    painter.save();
    // The line reads left to right whatever the desktop's direction; its right-to-left runs are
    // isolated, so they never move what stands around them.
    painter.setLayoutDirection(Qt::LeftToRight);
    // Its marks stand apart from the text in the warning colour on a tint.
    paintMarkedLine(painter, box, alignment.toInt(), line);
    painter.restore();
}

QString outsideBlock(const QString& text, TextFlow flow)
{
    return inRunOrder(shownText(text).text, flow);
}

void setOutsideText(QLabel* label, const QString& text, TextFlow flow)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(inRunOrder(shownLine(text), flow));
}

void paintOutsideLine(QPainter& painter,
                      const QRectF& box,
                      Qt::Alignment alignment,
                      const QString& text,
                      Qt::TextElideMode mode,
                      TextFlow flow)
{
    OutsideLine(text, flow).paint(painter, box, alignment, mode);
}

} // namespace corvelle
