/*
 * Paints a miniature of the panel for one style, at any zoom, onto any painter. `paint` computes
 * `RowMetrics` on the painter's device, then works out the row heights and the total content
 * height, and centres that block vertically in the card. It draws the header (mark, housing,
 * count) and then two `paintRow` calls with fixed sample sessions. The per-style helpers choose
 * the fonts, padding, spacing, radius and fill, so most differences between styles are in those
 * helpers. The widget form always paints at zoom 1 and at a fixed `kHeight`, whatever its width.
 */
#include "app/kit/InterfaceStylePreview.h"

#include "app/kit/CVColor.h"
#include "app/kit/FontSpec.h"
#include "app/kit/InterfaceStyleMark.h"
#include "app/kit/Shapes.h"
#include "app/kit/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace corvelle
{

namespace
{

constexpr double kRadius = 13;
constexpr double kHeaderHeight = 24;
constexpr double kHeaderPadding = 14;
constexpr double kDefaultSpacing = 8;
constexpr double kRowsPadding = 10;
constexpr double kSignSpacing = 7;

bool isAurora(CVInterfaceStyle style)
{
    return style == CVInterfaceStyle::aurora;
}

QFont titleFont(CVInterfaceStyle style, double zoom)
{
    // Aurora titles use the rounded design, and every other style uses the standard one.
    return FontSpec{10 * zoom, QFont::Medium, isAurora(style) ? FontDesign::rounded : FontDesign::standard}.toQFont();
}

QFont detailFont(CVInterfaceStyle style, double zoom)
{
    // Studio detail lines are monospaced, matching its monospaced "01"/"02" signs.
    return FontSpec{
        8 * zoom, QFont::Normal, style == CVInterfaceStyle::studio ? FontDesign::monospaced : FontDesign::standard}
        .toQFont();
}

QFont studioSignFont(double zoom)
{
    return FontSpec{8 * zoom, QFont::Normal, FontDesign::monospaced}.toQFont();
}

// Aurora and studio rows have visible fills, so they get 7 points of inner padding; classic and
// focus use 3.
double rowPadding(CVInterfaceStyle style)
{
    return style == CVInterfaceStyle::aurora || style == CVInterfaceStyle::studio ? 7 : 3;
}

double rowSpacing(CVInterfaceStyle style)
{
    // Only aurora separates its rows with space; focus separates them with a divider instead.
    return isAurora(style) ? 7 : 0;
}

double rowRadius(CVInterfaceStyle style)
{
    switch (style.value()) {
    case CVInterfaceStyle::Case::aurora:
        return 15;
    case CVInterfaceStyle::Case::studio:
        return 7;
    case CVInterfaceStyle::Case::classic:
    case CVInterfaceStyle::Case::focus:
        break;
    }
    return 9;
}

// Classic and focus rows are transparent, so only aurora (tinted accent) and studio (style
// surface) show a row background.
QColor rowFill(CVInterfaceStyle style)
{
    switch (style.value()) {
    case CVInterfaceStyle::Case::aurora:
        return CVColor::scaledAlpha(style.accent(), 0.1);
    case CVInterfaceStyle::Case::studio:
        return style.surface();
    case CVInterfaceStyle::Case::classic:
    case CVInterfaceStyle::Case::focus:
        break;
    }
    return Qt::transparent;
}

struct Sample
{
    QString title;
    QString detail;
    bool active;
};

// The sizes a row's parts take on `device`, so the card centres what it really draws.
struct RowMetrics
{
    double titleHeight;
    double detailHeight;
    double titleAscent;
    double detailAscent;
    double signWidth;
    double signHeight;
    double ellipsisSide;
    /// The factor every size of the miniature is drawn at.
    double zoom;

    double lineGap() const
    {
        return 2 * zoom;
    }
    double contentHeight() const
    {
        // A row is as tall as its tallest part: the sign, the two text lines with their gap, or
        // the ellipsis box.
        return std::max({signHeight, titleHeight + lineGap() + detailHeight, ellipsisSide});
    }
};

RowMetrics rowMetrics(QPaintDevice* device, CVInterfaceStyle style, double zoom)
{
    const QFontMetricsF title(titleFont(style, zoom), device);
    const QFontMetricsF detail(detailFont(style, zoom), device);
    // The default sign is a 5 × 5 dot scaled by zoom, as used by focus and aurora.
    RowMetrics metrics{title.height(),
                       detail.height(),
                       title.ascent(),
                       detail.ascent(),
                       5 * zoom,
                       5 * zoom,
                       SymbolIcon::boxSide(9 * zoom),
                       zoom};
    if (style == CVInterfaceStyle::classic) {
        // Classic's sign is a 17-point tinted box holding a terminal symbol.
        metrics.signWidth = 17 * zoom;
        metrics.signHeight = 17 * zoom;
    } else if (style == CVInterfaceStyle::studio) {
        const QFontMetricsF sign(studioSignFont(zoom), device);
        // Measured as "00" in the monospaced sign font, so both "01" and "02" fit the sign's
        // width.
        metrics.signWidth = sign.horizontalAdvance(QStringLiteral("00"));
        metrics.signHeight = sign.height();
    }
    return metrics;
}

void paintRow(QPainter& painter,
              const QRectF& row,
              CVInterfaceStyle style,
              const Sample& sample,
              const RowMetrics& metrics,
              bool first)
{
    const double zoom = metrics.zoom;
    // Row radius and padding scale with zoom, like every other size in the miniature.
    Shapes::fillRoundedRect(painter, row, rowRadius(style) * zoom, rowFill(style));
    const double padding = rowPadding(style) * zoom;
    const QRectF inner = row.adjusted(padding, padding, -padding, -padding);
    const double middle = inner.center().y();
    const QColor accent = style.accent();

    // The leading sign.
    const QRectF sign(inner.left(), middle - metrics.signHeight / 2, metrics.signWidth, metrics.signHeight);
    // Each sign is vertically centred on the row's middle and starts at the inner left edge.
    switch (style.value()) {
    case CVInterfaceStyle::Case::classic:
        Shapes::fillRoundedRect(painter, sign, 3 * zoom, CVColor::scaledAlpha(accent, 0.2));
        SymbolIcon::paint(painter, sign, QStringLiteral("terminal"), 8 * zoom, accent);
        break;
    case CVInterfaceStyle::Case::studio:
        painter.setFont(studioSignFont(zoom));
        painter.setPen(CVColor::scaledAlpha(accent, 0.6));
        painter.drawText(sign, Qt::AlignLeft | Qt::AlignVCenter, first ? QStringLiteral("01") : QStringLiteral("02"));
        break;
    case CVInterfaceStyle::Case::focus:
    case CVInterfaceStyle::Case::aurora:
        painter.setPen(Qt::NoPen);
        // The dot is the accent for the running sample and `CVColor::go()` for the finished one.
        painter.setBrush(sample.active ? accent : CVColor::go());
        painter.drawEllipse(sign);
        break;
    }

    // The texts, with the ellipsis of a running session at the far end.
    const double textLeft = sign.right() + kSignSpacing * zoom;
    double textRight = inner.right();
    // Only a running session shows the ellipsis, and its text column then ends a sign-spacing
    // before the ellipsis.
    if (sample.active) {
        const double side = metrics.ellipsisSide;
        const QRectF ellipsis(inner.right() - side, middle - side / 2, side, side);
        SymbolIcon::paint(
            painter, ellipsis, QStringLiteral("ellipsis"), 9 * zoom, CVColor::scaledAlpha(style.text(), 0.35));
        textRight = ellipsis.left() - kSignSpacing * zoom;
    }
    // Clamped at zero so a very narrow card elides the text to nothing instead of passing a
    // negative width.
    const double textWidth = std::max(0.0, textRight - textLeft);
    // The title and detail are centred as a block on `middle`. Each baseline is that block's top
    // plus the line's own offset and ascent.
    const double textTop = middle - (metrics.titleHeight + metrics.lineGap() + metrics.detailHeight) / 2;
    const QFont title = titleFont(style, zoom);
    painter.setFont(title);
    painter.setPen(style.text());
    painter.drawText(QPointF(textLeft, textTop + metrics.titleAscent),
                     QFontMetricsF(title, painter.device()).elidedText(sample.title, Qt::ElideRight, textWidth));
    const QFont detail = detailFont(style, zoom);
    painter.setFont(detail);
    painter.setPen(CVColor::scaledAlpha(style.text(), 0.42));
    painter.drawText(QPointF(textLeft, textTop + metrics.titleHeight + metrics.lineGap() + metrics.detailAscent),
                     QFontMetricsF(detail, painter.device()).elidedText(sample.detail, Qt::ElideRight, textWidth));
}

} // namespace

InterfaceStylePreview::InterfaceStylePreview(CVInterfaceStyle style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
{
    setAccessibleName(accessibleText(style));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The widget draws at zoom 1, so it never needs to be shorter than `kHeight`.
    setMinimumHeight(static_cast<int>(kHeight));
}

QString InterfaceStylePreview::accessibleText(CVInterfaceStyle style)
{
    return style.displayName() + QStringLiteral(" preview with two sample sessions");
}

QSize InterfaceStylePreview::sizeHint() const
{
    return {300, static_cast<int>(kHeight)};
}

bool InterfaceStylePreview::hasHeightForWidth() const
{
    return true;
}

int InterfaceStylePreview::heightForWidth(int) const
{
    // The height is the same at every width, because the rows stretch sideways and nothing wraps.
    return static_cast<int>(kHeight);
}

void InterfaceStylePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The card is `kHeight` tall and as wide as the widget, drawn at zoom 1.
    paint(painter, QRectF(0, 0, width(), kHeight), m_style);
}

double InterfaceStylePreview::height(double zoom)
{
    // Callers that paint at a zoom use this to reserve the card's height, such as 126 × 1.2 ≈ 151
    // at zoom 1.2.
    return kHeight * zoom;
}

void InterfaceStylePreview::paint(QPainter& painter, const QRectF& card, CVInterfaceStyle style, double zoom)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = Shapes::roundedRect(card, kRadius * zoom);
    painter.fillPath(outline, Qt::black);
    // Intersecting keeps any clip the caller set, and limits the row fills to the card's rounded
    // outline. `restore` undoes the clip.
    painter.setClipPath(outline, Qt::IntersectClip);

    const RowMetrics metrics = rowMetrics(painter.device(), style, zoom);
    const double rowHeight = metrics.contentHeight() + 2 * rowPadding(style) * zoom;
    const double spacing = rowSpacing(style) * zoom;
    const bool divided = style == CVInterfaceStyle::focus;
    const double dividerGap = 7 * zoom;
    const double dividerBlock = 0.5 * zoom + 2 * dividerGap;
    const double headerHeight = kHeaderHeight * zoom;
    const double rowsPadding = kRowsPadding * zoom;
    // With a focus card at zoom 1, assume a 13-point title and 10-point detail. Then content is 25
    // and each row 31. The divider block is 0.5 + 14 = 14.5, so the rows total 62 + 14.5 + 0 + 10
    // = 86.5.
    const double rowsHeight = 2 * rowHeight + (divided ? dividerBlock + 2 * spacing : spacing) + rowsPadding;
    // The header and rows together are centred in the card. In the example above, (126 - 110.5) /
    // 2 = 7.75 points sit above the header.
    double top = card.top() + (card.height() - (headerHeight + rowsHeight)) / 2;

    // Header: the mark, the camera housing, the session count.
    const double headerPadding = kHeaderPadding * zoom;
    const QRectF header(card.left() + headerPadding, top, card.width() - 2 * headerPadding, headerHeight);
    const double markSide = 13 * zoom;
    // The mark is shown active and not waiting. It is painted at time 0 with motion reduced, so
    // the miniature stays still.
    const InterfaceStyleMark mark{style, markSide, false, true};
    const QRectF markRect(header.left(), header.center().y() - markSide / 2, markSide, markSide);
    mark.paint(painter, markRect, 0, true);
    const QFont countFont = FontSpec{9 * zoom, QFont::Medium, FontDesign::standard}.toQFont();
    const QFontMetricsF countMetrics(countFont, painter.device());
    const QString count = QStringLiteral("2");
    const double countWidth = countMetrics.horizontalAdvance(count);
    const QRectF countRect(header.right() - countWidth, header.top(), countWidth, header.height());
    painter.setFont(countFont);
    painter.setPen(CVColor::scaledAlpha(style.text(), 0.6));
    painter.drawText(countRect, Qt::AlignCenter, count);
    // The housing sits between two equal flexible spaces.
    const double spaceLeft = markRect.right() + kDefaultSpacing * zoom;
    const double spaceRight = countRect.left() - kDefaultSpacing * zoom;
    const QSizeF housingSize(65 * zoom, 10 * zoom);
    // The housing is centred in the space between the mark and the count, with 8 points of spacing
    // kept on each side. It is not centred on the card itself.
    const QRectF housing(
        QPointF((spaceLeft + spaceRight - housingSize.width()) / 2, header.center().y() - housingSize.height() / 2),
        housingSize);
    Shapes::fillRoundedRect(painter, housing, 3 * zoom, Qt::black);
    top += headerHeight;

    // The two sample sessions.
    const double left = card.left() + rowsPadding;
    // Rows are inset by `rowsPadding` on both sides, the same amount the height sum reserves below
    // the rows.
    const double width = card.width() - 2 * rowsPadding;
    paintRow(painter,
             QRectF(left, top, width, rowHeight),
             style,
             Sample{QStringLiteral("Checkout flow"), QStringLiteral("Running tests"), true},
             metrics,
             true);
    top += rowHeight + spacing;
    // Only focus draws a half-point divider, with a 7-point gap above and below it, between its
    // two rows.
    if (divided) {
        painter.fillRect(QRectF(left, top + dividerGap, width, 0.5 * zoom), QColor(255, 255, 255, 20));
        top += dividerBlock + spacing;
    }
    paintRow(painter,
             QRectF(left, top, width, rowHeight),
             style,
             Sample{QStringLiteral("Documentation"), QStringLiteral("Finished"), false},
             metrics,
             false);
    painter.restore();
}

} // namespace corvelle
