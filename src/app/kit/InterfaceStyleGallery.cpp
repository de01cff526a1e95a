/*
 * Draws a fixed-size poster of every interface style onto any painter, either as a widget or
 * straight onto another paint device such as an exported image. `Layout` measures every font on
 * the target device, and those heights decide both the poster's total height and where each
 * section goes. `paint` then moves a `top` cursor down through the header, a two-column grid of
 * cards and the footer. Each card is drawn by `paintCard`, which reuses
 * `InterfaceStylePreview::paint` at zoom 1. `idealSize` and `paint` must build `Layout` for the
 * same device, or the poster's size and its drawing will disagree.
 */
#include "app/kit/InterfaceStyleGallery.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/FontSpec.h"
#include "app/kit/InterfaceStylePreview.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

constexpr double kPadding = 32;
constexpr double kSectionSpacing = 24;
// A card's inner width is 330 - 2 × 15 = 300, which equals kPreviewWidth, so each preview exactly
// fills its card between the paddings.
constexpr double kColumnWidth = 330;
constexpr double kColumnSpacing = 8;
constexpr double kRowSpacing = 22;
constexpr double kCardPadding = 15;
constexpr double kCardSpacing = 12;
constexpr double kPreviewWidth = 300;
const QColor kBackground(8, 9, 12);

// Adds `spacing` points between characters regardless of font size; a negative value, as the
// headline uses, pulls letters closer.
QFont spaced(FontSpec spec, double spacing)
{
    QFont font = spec.toQFont();
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QFont kickerFont()
{
    return spaced(FontSpec{10, QFont::Medium, FontDesign::monospaced}, 2);
}
QFont headlineFont()
{
    return spaced(FontSpec{32, QFont::DemiBold, FontDesign::standard}, -1);
}
QFont signatureFont()
{
    return FontSpec{11, QFont::Normal, FontDesign::standard}.toQFont();
}
QFont nameFont()
{
    return FontSpec{18, QFont::DemiBold, FontDesign::standard}.toQFont();
}
QFont badgeFont()
{
    return spaced(FontSpec{9, QFont::Medium, FontDesign::monospaced}, 1);
}
QFont taglineFont()
{
    return FontSpec{12, QFont::Normal, FontDesign::standard}.toQFont();
}
QFont footerFont()
{
    return FontSpec{10, QFont::Normal, FontDesign::standard}.toQFont();
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

// A null device yields the default screen's metrics, which is what `idealSize` gets when called
// without a device.
QFontMetricsF metricsOf(const QFont& font, const QPaintDevice* device)
{
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

// Every vertical measure of the poster, taken with the fonts actually found.
struct Layout
{
    double kickerHeight;
    double headlineHeight;
    // The name and the badge share one vertically centred row, so the row must be as tall as the
    // taller of the two fonts.
    double nameRowHeight;
    double taglineHeight;
    double footerHeight;

    explicit Layout(const QPaintDevice* device)
        : kickerHeight(metricsOf(kickerFont(), device).height())
        , headlineHeight(metricsOf(headlineFont(), device).height())
        , nameRowHeight(std::max(metricsOf(nameFont(), device).height(), metricsOf(badgeFont(), device).height()))
        , taglineHeight(metricsOf(taglineFont(), device).height())
        , footerHeight(metricsOf(footerFont(), device).height())
    {
    }

    double headerHeight() const
    {
        // The 8-point gap between kicker and headline must match the `+ 8` in `paint`'s
        // `headlineTop`, or the grid will shift against the header.
        return kickerHeight + 8 + headlineHeight;
    }
    double cardHeight() const
    {
        // The card stacks padding, name row, gap, preview, gap, tagline and padding. For example,
        // with a 22-point name row and a 16-point tagline, the card is 30 + 22 + 12 + 126 + 12 +
        // 16 = 218.
        return 2 * kCardPadding + nameRowHeight + kCardSpacing + InterfaceStylePreview::kHeight + kCardSpacing
               + taglineHeight;
    }
    double gridHeight() const
    {
        // Two rows of cards, matching the `index / 2` rows that `paint` fills from the style list.
        return 2 * cardHeight() + kRowSpacing;
    }
    double height() const
    {
        // This sum has to follow the same order as `paint`'s advances of `top`; the background is
        // filled to exactly this height, rounded up.
        return 2 * kPadding + headerHeight() + kSectionSpacing + gridHeight() + kSectionSpacing + footerHeight;
    }
};

void drawLine(QPainter& painter, const QPointF& topLeft, const QString& text, const QFont& font, const QColor& colour)
{
    painter.setFont(font);
    painter.setPen(colour);
    // `drawText` at a point places the baseline there, so adding the ascent makes `topLeft` the
    // top of the text line.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font, painter.device()).ascent()), text);
}

void paintCard(QPainter& painter, const QRectF& card, CVInterfaceStyle style, const Layout& layout)
{
    // Card chrome: a faint fill with a 1-point edge stroked inside the same 20-point radius, so
    // the edge stays within `card`.
    Shapes::fillRoundedRect(painter, card, 20, white(0.025));
    Shapes::strokeRoundedRectInside(painter, card, 20, 1, white(0.07));
    const QRectF inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    double top = inner.top();

    const QRectF nameRow(inner.left(), top, inner.width(), layout.nameRowHeight);
    painter.setFont(nameFont());
    painter.setPen(Qt::white);
    painter.drawText(nameRow, Qt::AlignLeft | Qt::AlignVCenter, style.displayName());
    painter.setFont(badgeFont());
    painter.setPen(style.accent());
    // The badge shares `nameRow` with the name, right-aligned: "ORIGINAL" for classic, "NEW" for
    // every other style.
    painter.drawText(nameRow,
                     Qt::AlignRight | Qt::AlignVCenter,
                     style == CVInterfaceStyle::classic ? QStringLiteral("ORIGINAL") : QStringLiteral("NEW"));
    top += layout.nameRowHeight + kCardSpacing;

    // The preview is drawn at zoom 1, so it is `InterfaceStylePreview::kHeight` tall, the same
    // amount `Layout::cardHeight` reserves.
    InterfaceStylePreview::paint(
        painter, QRectF(inner.left(), top, kPreviewWidth, InterfaceStylePreview::kHeight), style);
    top += InterfaceStylePreview::kHeight + kCardSpacing;

    drawLine(painter, QPointF(inner.left(), top), style.tagline(), taglineFont(), white(0.5));
}

} // namespace

InterfaceStyleGallery::InterfaceStyleGallery(QWidget* parent)
    : QWidget(parent)
{
    // A poster of the styles: its type keeps the poster's own sizes.
    LayoutIntent::mark(this, LayoutIntent::kFixedSize);
}

QSizeF InterfaceStyleGallery::idealSize(const QPaintDevice* device)
{
    // Rounded up so the whole-number widget or image height never cuts off the fractional bottom
    // of the footer.
    return {kWidth, std::ceil(Layout(device).height())};
}

QSize InterfaceStyleGallery::sizeHint() const
{
    return idealSize(this).toSize();
}

void InterfaceStyleGallery::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter);
}

void InterfaceStyleGallery::paint(QPainter& painter)
{
    // Measured on the painter's own device, so an export image and the screen each get the heights
    // their fonts really have.
    const Layout layout(painter.device());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The background covers exactly `idealSize`'s area for the same device.
    painter.fillRect(QRectF(0, 0, kWidth, std::ceil(layout.height())), kBackground);

    // Header: the kicker over the headline, the signature on the headline's baseline.
    const double left = kPadding;
    const double right = kWidth - kPadding;
    double top = kPadding;
    drawLine(painter, QPointF(left, top), QStringLiteral("ONE PANEL. FOUR MOODS."), kickerFont(), white(0.4));
    const double headlineTop = top + layout.kickerHeight + 8;
    drawLine(painter, QPointF(left, headlineTop), QStringLiteral("Find your rhythm."), headlineFont(), Qt::white);
    // The signature shares the headline's baseline rather than its top, so the two different font
    // sizes line up along the bottom of the letters.
    const double baseline = headlineTop + QFontMetricsF(headlineFont(), painter.device()).ascent();
    const QString signature = QStringLiteral("Corvelle \u00b7 Style studies");
    const QFont signatureType = signatureFont();
    painter.setFont(signatureType);
    painter.setPen(white(0.4));
    // Right-aligned by hand: the x position is the right edge minus the text's advance at the
    // device's font metrics.
    painter.drawText(
        QPointF(right - QFontMetricsF(signatureType, painter.device()).horizontalAdvance(signature), baseline),
        signature);
    top += layout.headerHeight() + kSectionSpacing;

    // The cards, two columns centred in the content width.
    const double gridLeft = left + ((right - left) - (2 * kColumnWidth + kColumnSpacing)) / 2;
    int index = 0;
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        const int row = index / 2;
        const int column = index % 2;
        // The style list fills left to right, then downward: index 2 goes to row 1, column 0,
        // which sits one card height plus 22 below row 0.
        const QRectF card(gridLeft + column * (kColumnWidth + kColumnSpacing),
                          top + row * (layout.cardHeight() + kRowSpacing),
                          kColumnWidth,
                          layout.cardHeight());
        paintCard(painter, card, style, layout);
        ++index;
    }
    top += layout.gridHeight() + kSectionSpacing;

    drawLine(painter,
             QPointF(left, top),
             QStringLiteral(
                 "Illustrative sample sessions \u00b7 Switch live in Settings \u2192 Display \u2192 Interface style"),
             footerFont(),
             white(0.35));
    // Undoes the render hints, fonts and pens set above, so a caller's painter is left as it was
    // passed in.
    painter.restore();
}

} // namespace corvelle
