#include "app/kit/TextLines.h"

#include "app/kit/OutsideText.h"
#include "app/kit/ShownText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace corvelle
{
namespace
{

const QString kEllipsis = QStringLiteral("\u2026");

// The longest prefix of `line` made of whole grapheme clusters and whole marks that fits
// `width` together with the ellipsis.
QString cutTail(const QString& line, const QFontMetricsF& metrics, qreal width)
{
    const qreal room = width - metrics.horizontalAdvance(kEllipsis);
    qsizetype best = 0;
    for (const qsizetype at : shownPieceEnds(line)) {
        if (metrics.horizontalAdvance(line.left(at)) > room)
            break;
        best = at;
    }
    QString kept = line.left(best);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + kEllipsis;
}

} // namespace

std::vector<qsizetype> breaksInLongRuns(const QString& text, qsizetype longest)
{
    std::vector<qsizetype> breaks;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    std::vector<qsizetype> inside;
    qsizetype from = 0;
    while (from < text.size()) {
        lines.setPosition(from);
        qsizetype to = lines.toNextBoundary();
        if (to <= from)
            to = text.size();
        inside.clear();
        qsizetype count = 0;
        clusters.setPosition(from);
        for (qsizetype at = clusters.toNextBoundary(); at > from && at <= to; at = clusters.toNextBoundary()) {
            ++count;
            if (at < to)
                inside.push_back(at);
        }
        if (count > longest)
            breaks.insert(breaks.end(), inside.begin(), inside.end());
        from = to;
    }
    return breaks;
}

CutLines cutToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    CutLines result;
    if (text.isEmpty() || width <= 0)
        return result;
    // However long the text, only its shown part is laid out; its "…" says there is more.
    QString laid = shownLine(text);
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
        // One line past the limit is enough to know the text is cut.
        if (maxLines > 0 && spans.size() > maxLines)
            break;
    }
    layout.endLayout();

    const auto lineText = [&](const QPair<int, int>& span) {
        QString piece = laid.mid(span.first, span.second);
        while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace()))
            piece.chop(1);
        return piece;
    };
    const qsizetype kept = maxLines > 0 ? std::min<qsizetype>(spans.size(), maxLines) : spans.size();
    for (qsizetype i = 0; i < kept; ++i)
        result.lines.append(lineText(spans[i]));
    if (maxLines > 0 && spans.size() > maxLines) {
        // The last kept line runs on to the next line break of the text and is cut where the
        // width ends, not at the word where it wrapped: "Kind of Blue (Remast…", not "Kind of…".
        result.cut = true;
        const int start = spans[kept - 1].first;
        const int lineBreak = laid.indexOf(QChar::LineSeparator, start);
        QString rest = laid.mid(start, lineBreak < 0 ? -1 : lineBreak - start);
        result.lines.back() = cutTail(rest, QFontMetricsF(font), width);
    }
    return result;
}

QStringList fileNameLines(const QString& name, const QFont& font, int width, int maxLines)
{
    const QString shown = shownLine(name);
    if (shown.isEmpty() || width <= 0)
        return {};
    const QFontMetricsF metrics(font);
    const auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
    if (fits(shown))
        return {shown};
    // The extension stays with the name before it: its dot is no break, and no filled line ends
    // later than the last character before it, so a line never starts with the extension alone
    // ("diagram" / ".png").
    const qsizetype extension = shown.lastIndexOf(QLatin1Char('.'));
    qsizetype fillLimit = shown.size();
    if (extension > 0) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
        graphemes.setPosition(extension);
        fillLimit = std::max<qsizetype>(0, graphemes.toPreviousBoundary());
    }
    // Pieces that never break inside: a new piece starts at a dot other than the extension's,
    // or after a space, "-" or "_".
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        if (c == QLatin1Char('.') && !piece.isEmpty() && i != extension) {
            pieces << piece;
            piece.clear();
        }
        piece += c;
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    QStringList lines;
    for (const QString& next : pieces) {
        if (!lines.isEmpty() && fits(lines.back() + next))
            lines.back() += next;
        else
            lines << next;
    }
    const bool whole =
        std::all_of(lines.begin(), lines.end(), [&](const QString& line) { return fits(line.trimmed()); });
    if (whole && (maxLines <= 0 || lines.size() <= maxLines)) {
        for (QString& line : lines)
            line = line.trimmed();
        return lines;
    }
    // Too long for its lines: every line but the last is filled, broken where a reader expects it
    // when a break falls in the line, else after its last whole grapheme cluster; the last holds
    // the rest cut once in its middle, so both the name's start and its extension show and no
    // line is wasted on a lone extension.
    std::vector<qsizetype> breaks;
    qsizetype at = 0;
    for (const QString& next : pieces)
        breaks.push_back(at += next.size());
    // `text` on one line cut in the middle of its stem, its extension whole, where the extension
    // leaves room for some of the stem.
    const auto withWholeExtension = [&](const QString& text) -> std::optional<QString> {
        const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
        if (fits(text) || dot <= 0)
            return std::nullopt;
        const QString ending = text.mid(dot);
        const qreal ellipsis = metrics.horizontalAdvance(QStringLiteral("\u2026"));
        // The cut stem and the extension are measured apart, and joined they can come out a
        // pixel wider than the sum (shaping across the join): the room shrinks until the joined
        // line fits.
        for (int room = static_cast<int>(std::floor(width - metrics.horizontalAdvance(ending))); room > 3 * ellipsis;
             --room) {
            const QString line = OutsideLine(text.left(dot)).seen(metrics, room, Qt::ElideMiddle) + ending;
            if (fits(line))
                return line;
        }
        return std::nullopt;
    };
    // A short name of one word ("diagram.png") would only break inside that word: it stays on
    // one line, cut in its middle, its extension whole, where that leaves room for some of its
    // stem. A long one fills its lines.
    if (extension > 0 && pieces.size() == 1 && metrics.horizontalAdvance(shown) <= qreal(width) * maxLines) {
        if (const auto line = withWholeExtension(shown))
            return {*line};
    }
    QStringList cut;
    qsizetype start = 0;
    while (maxLines > 1 && cut.size() < maxLines - 1 && start < shown.size()) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
        graphemes.setPosition(start);
        qsizetype end = start;
        for (qsizetype next = graphemes.toNextBoundary();
             next > 0 && next <= fillLimit && fits(shown.mid(start, next - start));
             next = graphemes.toNextBoundary())
            end = next;
        if (end == start)
            break;
        if (end < shown.size()) {
            const auto piece = std::find_if(breaks.rbegin(), breaks.rend(), [&](qsizetype b) { return b <= end; });
            if (piece != breaks.rend() && *piece > start)
                end = *piece;
        }
        cut << shown.mid(start, end - start).trimmed();
        start = end;
    }
    const QString rest = shown.mid(start);
    if (const auto line = withWholeExtension(rest)) {
        cut << *line;
        return cut;
    }
    cut << OutsideLine(rest).seen(metrics, width, Qt::ElideMiddle);
    return cut;
}

LinesLabel::LinesLabel(QWidget* parent)
    : QWidget(parent)
{
    // As tall as its lines at its width, never stretched taller.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LinesLabel::setText(const QString& text)
{
    // Measuring and drawing read only the part any view shows.
    QString shown = shownLine(text);
    if (shown == m_text)
        return;
    m_text = std::move(shown);
    forgetLines();
    updateGeometry();
    update();
}

void LinesLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(0, lines);
    forgetLines();
    updateGeometry();
    update();
}

void LinesLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void LinesLabel::setFlow(TextFlow flow)
{
    m_flow = flow;
    update();
}

const CutLines& LinesLabel::linesAt(int width) const
{
    for (const auto& [laidWidth, lines] : m_laid) {
        if (laidWidth == width)
            return lines;
    }
    constexpr std::size_t kWidthsKept = 4;
    if (m_laid.size() == kWidthsKept)
        m_laid.erase(m_laid.begin());
    m_laid.emplace_back(width, cutToLines(m_text, font(), width, m_maxLines));
    return m_laid.back().second;
}

void LinesLabel::forgetLines()
{
    m_laid.clear();
}

CutLines LinesLabel::shownLines() const
{
    return linesAt(width());
}

int LinesLabel::heightForWidth(int width) const
{
    const auto lines = linesAt(width).lines.size();
    return static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * std::max<qsizetype>(lines, 1)));
}

QSize LinesLabel::sizeHint() const
{
    // The first line's width up to the widest hint: only as much of it is measured as can fill
    // that (no character is narrower than a pixel but a few, such as marks; a line that goes on
    // past the measured start is taken as wide).
    constexpr int kWidest = 400;
    const QFontMetricsF metrics(font());
    const qsizetype lineEnd = m_text.indexOf(QLatin1Char('\n'));
    const qsizetype lineLength = lineEnd < 0 ? m_text.size() : lineEnd;
    const int natural = lineLength > kWidest
                            ? kWidest
                            : static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text.left(lineLength))));
    const int width = std::min(natural, kWidest);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize LinesLabel::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()))};
}

void LinesLabel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    // Lines read left to right whatever the desktop's direction; their right-to-left runs are
    // isolated so they never move the text around them.
    painter.setLayoutDirection(Qt::LeftToRight);
    const QFontMetricsF metrics(font());
    // Only the lines in the part being painted: a long text in a scrolled view shows a few.
    const qreal spacing = metrics.lineSpacing();
    const QRect area = event->rect();
    const CutLines shown = shownLines();
    const QStringList& lines = shown.lines;
    const qsizetype first = std::max<qsizetype>(0, qsizetype(std::floor(area.top() / spacing)));
    const qsizetype last = std::min<qsizetype>(lines.size(), qsizetype(std::ceil((area.bottom() + 1) / spacing)) + 1);
    for (qsizetype i = first; i < last; ++i)
        OutsideLine(lines[i], m_flow)
            .paint(
                painter, QRectF(0, spacing * qreal(i), width(), spacing), Qt::AlignLeft | Qt::AlignTop, Qt::ElideNone);
}

void LinesLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        forgetLines();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

LinesLabel* linesLabel(const QString& text, const QFont& font, const QColor& colour, int maxLines, QWidget* parent)
{
    auto* label = new LinesLabel(parent);
    label->setFont(font);
    label->setColor(colour);
    label->setMaxLines(maxLines);
    label->setText(text);
    return label;
}

QRect wholeLinesRect(const QTextEdit& view)
{
    const QRect all = view.viewport()->rect();
    const int offset = view.verticalScrollBar()->value();
    const QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    qreal from = -1;
    qreal to = -1;
    for (QTextBlock block = view.cursorForPosition(QPoint(0, 0)).block(); block.isValid(); block = block.next()) {
        const qreal top = layout->blockBoundingRect(block).top() - offset;
        if (top > all.height())
            break;
        const QTextLayout* lines = block.layout();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            const QRectF line = lines->lineAt(i).rect().translated(0, top);
            if (line.top() < -0.5 || line.bottom() > all.height() + 0.5)
                continue;
            if (from < 0)
                from = line.top();
            to = line.bottom();
        }
    }
    if (from < 0)
        return all;
    const int first = std::max(0, int(std::floor(from)));
    return QRect(0, first, all.width(), std::min(all.height(), int(std::ceil(to))) - first);
}

} // namespace corvelle
