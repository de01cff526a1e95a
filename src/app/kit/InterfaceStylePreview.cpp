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

QFont titleFont(CVInterfaceStyle style)
{
    return FontSpec{10, QFont::Medium, isAurora(style) ? FontDesign::rounded : FontDesign::standard}.toQFont();
}

QFont detailFont(CVInterfaceStyle style)
{
    return FontSpec{8, QFont::Normal, style == CVInterfaceStyle::studio ? FontDesign::monospaced : FontDesign::standard}
        .toQFont();
}

QFont studioSignFont()
{
    return FontSpec{8, QFont::Normal, FontDesign::monospaced}.toQFont();
}

double rowPadding(CVInterfaceStyle style)
{
    return style == CVInterfaceStyle::aurora || style == CVInterfaceStyle::studio ? 7 : 3;
}

double rowSpacing(CVInterfaceStyle style)
{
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

    double contentHeight() const
    {
        return std::max({signHeight, titleHeight + 2 + detailHeight, ellipsisSide});
    }
};

RowMetrics rowMetrics(QPaintDevice* device, CVInterfaceStyle style)
{
    const QFontMetricsF title(titleFont(style), device);
    const QFontMetricsF detail(detailFont(style), device);
    RowMetrics metrics{title.height(), detail.height(), title.ascent(), detail.ascent(), 5, 5, SymbolIcon::boxSide(9)};
    if (style == CVInterfaceStyle::classic) {
        metrics.signWidth = 17;
        metrics.signHeight = 17;
    } else if (style == CVInterfaceStyle::studio) {
        const QFontMetricsF sign(studioSignFont(), device);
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
    Shapes::fillRoundedRect(painter, row, rowRadius(style), rowFill(style));
    const QRectF inner = row.adjusted(rowPadding(style), rowPadding(style), -rowPadding(style), -rowPadding(style));
    const double middle = inner.center().y();
    const QColor accent = style.accent();

    // The leading sign.
    const QRectF sign(inner.left(), middle - metrics.signHeight / 2, metrics.signWidth, metrics.signHeight);
    switch (style.value()) {
    case CVInterfaceStyle::Case::classic:
        Shapes::fillRoundedRect(painter, sign, 3, CVColor::scaledAlpha(accent, 0.2));
        SymbolIcon::paint(painter, sign, QStringLiteral("terminal"), 8, accent);
        break;
    case CVInterfaceStyle::Case::studio:
        painter.setFont(studioSignFont());
        painter.setPen(CVColor::scaledAlpha(accent, 0.6));
        painter.drawText(sign, Qt::AlignLeft | Qt::AlignVCenter, first ? QStringLiteral("01") : QStringLiteral("02"));
        break;
    case CVInterfaceStyle::Case::focus:
    case CVInterfaceStyle::Case::aurora:
        painter.setPen(Qt::NoPen);
        painter.setBrush(sample.active ? accent : CVColor::go());
        painter.drawEllipse(sign);
        break;
    }

    // The texts, with the ellipsis of a running session at the far end.
    const double textLeft = sign.right() + kSignSpacing;
    double textRight = inner.right();
    if (sample.active) {
        const double side = metrics.ellipsisSide;
        const QRectF ellipsis(inner.right() - side, middle - side / 2, side, side);
        SymbolIcon::paint(painter, ellipsis, QStringLiteral("ellipsis"), 9, CVColor::scaledAlpha(style.text(), 0.35));
        textRight = ellipsis.left() - kSignSpacing;
    }
    const double textWidth = std::max(0.0, textRight - textLeft);
    const double textTop = middle - (metrics.titleHeight + 2 + metrics.detailHeight) / 2;
    const QFont title = titleFont(style);
    painter.setFont(title);
    painter.setPen(style.text());
    painter.drawText(QPointF(textLeft, textTop + metrics.titleAscent),
                     QFontMetricsF(title, painter.device()).elidedText(sample.title, Qt::ElideRight, textWidth));
    const QFont detail = detailFont(style);
    painter.setFont(detail);
    painter.setPen(CVColor::scaledAlpha(style.text(), 0.42));
    painter.drawText(QPointF(textLeft, textTop + metrics.titleHeight + 2 + metrics.detailAscent),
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
    return static_cast<int>(kHeight);
}

void InterfaceStylePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, width(), kHeight), m_style);
}

void InterfaceStylePreview::paint(QPainter& painter, const QRectF& card, CVInterfaceStyle style)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = Shapes::roundedRect(card, kRadius);
    painter.fillPath(outline, Qt::black);
    painter.setClipPath(outline, Qt::IntersectClip);

    const RowMetrics metrics = rowMetrics(painter.device(), style);
    const double rowHeight = metrics.contentHeight() + 2 * rowPadding(style);
    const bool divided = style == CVInterfaceStyle::focus;
    const double dividerBlock = 0.5 + 2 * 7;
    const double rowsHeight =
        2 * rowHeight + (divided ? dividerBlock + 2 * rowSpacing(style) : rowSpacing(style)) + kRowsPadding;
    double top = card.top() + (card.height() - (kHeaderHeight + rowsHeight)) / 2;

    // Header: the mark, the camera housing, the session count.
    const QRectF header(card.left() + kHeaderPadding, top, card.width() - 2 * kHeaderPadding, kHeaderHeight);
    const InterfaceStyleMark mark{style, 13, false, true};
    const QRectF markRect(header.left(), header.center().y() - 6.5, 13, 13);
    mark.paint(painter, markRect, 0, true);
    const QFont countFont = FontSpec{9, QFont::Medium, FontDesign::standard}.toQFont();
    const QFontMetricsF countMetrics(countFont, painter.device());
    const QString count = QStringLiteral("2");
    const double countWidth = countMetrics.horizontalAdvance(count);
    const QRectF countRect(header.right() - countWidth, header.top(), countWidth, header.height());
    painter.setFont(countFont);
    painter.setPen(CVColor::scaledAlpha(style.text(), 0.6));
    painter.drawText(countRect, Qt::AlignCenter, count);
    // The housing sits between two equal flexible spaces.
    const double spaceLeft = markRect.right() + kDefaultSpacing;
    const double spaceRight = countRect.left() - kDefaultSpacing;
    const QRectF housing((spaceLeft + spaceRight) / 2 - 32.5, header.center().y() - 5, 65, 10);
    Shapes::fillRoundedRect(painter, housing, 3, Qt::black);
    top += kHeaderHeight;

    // The two sample sessions.
    const double left = card.left() + kRowsPadding;
    const double width = card.width() - 2 * kRowsPadding;
    paintRow(painter,
             QRectF(left, top, width, rowHeight),
             style,
             Sample{QStringLiteral("Checkout flow"), QStringLiteral("Running tests"), true},
             metrics,
             true);
    top += rowHeight + rowSpacing(style);
    if (divided) {
        painter.fillRect(QRectF(left, top + 7, width, 0.5), QColor(255, 255, 255, 20));
        top += dividerBlock + rowSpacing(style);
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
