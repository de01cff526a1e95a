/*
 * Builds an approval card's diff block: a frame with a header row and, below it, removed lines
 * followed by added lines. Each side is capped at `shape.cap` rows and can end in a "more" label,
 * and an optional description line closes the block. The header row holds a symbol, the path cut
 * at its head, and count chips for non-empty sides. `DiffFrame` paints the rounded glass and tints
 * the header band from the header widget's geometry, so `setHeader` must receive the same widget
 * added as the frame's first row. `HeadCutLabel`, `CountChip` and `DiffRow` are leaf widgets that
 * each paint one piece.
 */
#include "app/views/DiffBlock.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PlainText.h"
#include "app/kit/Shapes.h"
#include "app/kit/ShownText.h"
#include "app/kit/SymbolMark.h"
#include "app/kit/TextLines.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvelle
{
namespace
{

using namespace ApprovalCardModel;
using CVColor::withAlpha;

constexpr auto label = &linesLabel;

// A path cut at its head, so the file name stays readable.
class HeadCutLabel final : public QWidget
{
public:
    HeadCutLabel(QString text, QFont font, QColor colour, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
        , m_colour(std::move(colour))
    {
        setFont(font);
        setAccessibleName(m_text.shown());
        // Expanding width together with a zero minimum width lets the layout squeeze the path. The
        // left elision in `paintEvent` then drops leading characters first, keeping the file name
        // at the tail.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // Widths are rounded up so the path is not elided when the label gets its natural size.
        return {int(std::ceil(m_text.advance(metrics))), int(std::ceil(metrics.height()))};
    }
    QSize minimumSizeHint() const override
    {
        return {0, sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(m_colour);
        m_text.paint(painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideLeft);
    }

private:
    OutsideLine m_text;
    QColor m_colour;
};

// A count such as "+3" on a capsule of its colour.
class CountChip final : public QWidget
{
public:
    CountChip(QString text, QColor colour, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
        , m_colour(std::move(colour))
    {
        setAccessibleName(m_text);
        const QFontMetricsF metrics(font());
        // Width is the text advance plus 12 for the capsule's ends, and height gets 3 extra. For
        // example, an advance of 14.2 gives ceil(26.2) = 27 pixels.
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(m_text) + 12)), int(std::ceil(metrics.height() + 3)));
    }
    const QString& text() const
    {
        return m_text;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The capsule is the colour at 14% alpha, and the text on it is drawn in the full colour.
        Shapes::fillCapsule(painter, rect(), withAlpha(m_colour, 0.14));
        painter.setFont(font());
        painter.setPen(m_colour);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    // Static so the constructor can size the chip with the same font `paintEvent` draws with,
    // keeping the text inside the fixed size.
    static QFont font()
    {
        return CVFont::mono(10, QFont::DemiBold);
    }
    QString m_text;
    QColor m_colour;
};

// One removed or added line: its sign and the line cut at its tail, on a tint of its colour.
class DiffRow final : public QWidget
{
public:
    DiffRow(const QString& sign, const QString& line, const QColor& colour, QWidget* parent)
        : QWidget(parent)
        , m_fill(withAlpha(colour, 0.13))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 2, 12, 1);
        row->setSpacing(8);
        auto* signLabel = label(sign, CVFont::mono(11, QFont::Bold), withAlpha(colour, 0.9), 1, this);
        // The fixed sign column makes removed and added lines start at the same x.
        signLabel->setFixedWidth(10);
        row->addWidget(signLabel, 0, Qt::AlignTop);
        m_line = label(rowText(line), CVFont::mono(11, QFont::Medium), textAt(0.88), 1, this);
        row->addWidget(m_line, 1);
    }
    LinesLabel* line() const
    {
        return m_line;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Filling the whole rect, margins included, lets the tints of adjacent rows meet, since
        // the rows layout has zero spacing.
        painter.fillRect(rect(), m_fill);
    }

private:
    QColor m_fill;
    LinesLabel* m_line = nullptr;
};

// The diff block's frame: black glass clipped to its corners, the header's band painted in it.
class DiffFrame final : public QWidget
{
public:
    explicit DiffFrame(QWidget* parent)
        : QWidget(parent)
    {
    }
    void setHeader(QWidget* header)
    {
        m_header = header;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Shapes::roundedRect(rect(), 10);
        // The translucent black is filled first, and the header band and border are drawn over it.
        painter.fillPath(shape, QColor(0, 0, 0, 89));
        if (m_header) {
            painter.save();
            painter.setClipPath(shape);
            // The header is a child of the frame, so its geometry is already in frame coordinates.
            // The clip makes the band's top corners follow the frame's rounding.
            painter.fillRect(m_header->geometry(), QColor(255, 255, 255, 10));
            painter.restore();
        }
        // The border is stroked last so neither fill covers it.
        Shapes::strokeRoundedRectInside(painter, rect(), 10, 1.0, QColor(255, 255, 255, 20));
    }

private:
    QWidget* m_header = nullptr;
};

} // namespace

QWidget* diffBlock(const ApprovalCardModel::Diff& shape, const std::optional<std::string>& description, QWidget* parent)
{
    auto* frame = new DiffFrame(parent);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(frame);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 7, 12, 7);
    headerRow->setSpacing(7);
    headerRow->addWidget(new SymbolMark(shape.symbol, CVFont::scaledSize(10.5), textAt(0.55), header));
    headerRow->addWidget(new HeadCutLabel(shape.path, CVFont::mono(11, QFont::DemiBold), textAt(0.85), header), 1);
    headerRow->addSpacing(8);
    // Chips are added only for non-empty sides. The count is the full number of lines, not the
    // capped number of rows shown.
    if (!shape.added.isEmpty())
        headerRow->addWidget(new CountChip(QStringLiteral("+%1").arg(shape.added.size()), CVColor::go(), header));
    if (!shape.removed.isEmpty())
        headerRow->addWidget(
            new CountChip(QStringLiteral("\u2212%1").arg(shape.removed.size()), CVColor::stop(), header));
    // Must be called before the frame paints, or the band is not drawn. The header is the frame's
    // child, so the stored pointer lives as long as the frame.
    frame->setHeader(header);
    column->addWidget(header);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 3, 0, 3);
    rows->setSpacing(0);
    const auto addSide = [&](const QStringList& lines, const QString& sign, const QColor& colour) {
        // At most `shape.cap` rows are built per side. For example, 10 lines with a cap of 4 build
        // 4 rows, and whatever `moreLines` returns is appended as a dimmer label in the side's
        // colour.
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), shape.cap); ++i)
            rows->addWidget(new DiffRow(sign, lines[i], colour, frame));
        if (const auto more = moreLines(sign, int(lines.size()), shape.cap)) {
            auto* moreLabel = label(*more, CVFont::ui(10, QFont::Normal), withAlpha(colour, 0.6), 1, frame);
            auto* holder = new QHBoxLayout;
            holder->setContentsMargins(12, 3, 12, 3);
            holder->addWidget(moreLabel);
            rows->addLayout(holder);
        }
    };
    // Removed lines come before added ones, each side with its own sign and colour.
    addSide(shape.removed, QStringLiteral("\u2212"), CVColor::stop());
    addSide(shape.added, QStringLiteral("+"), CVColor::go());
    column->addLayout(rows);

    // The description is shown only when given, in a dim interface font under the rows.
    if (description) {
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(12, 6, 12, 6);
        holder->addWidget(label(qs(*description), CVFont::ui(11, QFont::Medium), textAt(0.5), 1, frame));
        column->addLayout(holder);
    }
    return frame;
}

} // namespace corvelle
