/*
 * Builds the style chooser as a grid of custom-painted buttons, one per style, tied to the stored
 * interface-style setting. A click only writes that setting. The ticks are set only by a `follow`
 * callback, which runs once at construction and again on every change of the setting. Each
 * `StyleCell` measures itself with the same font, preview and wrap rules it paints with, so its
 * height-for-width matches what it draws. Unlike the gallery, sizes here come from `CVFont`'s
 * scaled sizes, which follow the user's text scale.
 */
#include "app/kit/InterfaceStylePicker.h"

#include "app/kit/CVFont.h"
#include "app/kit/FontSpec.h"
#include "app/kit/InterfaceStylePreview.h"
#include "app/kit/Shapes.h"
#include "app/kit/SymbolIcon.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{

constexpr double kPadding = 10;
constexpr double kSpacing = 8;
constexpr double kRadius = 16;

QFont nameFont()
{
    // The card fonts go through `CVFont::scaledSize`, so the cards grow with the user's text
    // scale.
    return FontSpec{CVFont::scaledSize(12), QFont::DemiBold, FontDesign::standard}.toQFont();
}

QFont taglineFont()
{
    return FontSpec{CVFont::scaledSize(10.5), QFont::Normal, FontDesign::standard}.toQFont();
}

// One style's card: a button without chrome whose whole rounded rectangle takes the click.
class StyleCell final : public QAbstractButton
{
public:
    StyleCell(CVInterfaceStyle style, QWidget* parent)
        : QAbstractButton(parent)
        , m_style(style)
    {
        // The button is made checkable only so that `isChecked` can carry the tick; the empty
        // `nextCheckState` keeps a click from changing it.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(style.displayName() + QStringLiteral(". ") + style.tagline());
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // A tiny minimum width lets the grid shrink the columns. `heightForWidth` then keeps the
        // inner width at 1 or more.
        setMinimumWidth(10);
    }

    QSize sizeHint() const override
    {
        // Reports the height the card needs at a nominal width of 240.
        return {240, heightForWidth(240)};
    }
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override
    {
        // Height is padding + preview + gap + name row + gap + wrapped tagline + padding. A
        // narrower card wraps the tagline onto more lines and so grows taller.
        const double inner = std::max(1.0, width - 2 * kPadding);
        return static_cast<int>(std::ceil(2 * kPadding + previewHeight() + kSpacing + nameHeight() + kSpacing
                                          + taglineRect(inner).height()));
    }

protected:
    // The tick follows the stored setting, never the click itself.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool chosen = isChecked();
        const QRectF frame(rect());
        // The chosen card gets a brighter fill (7% white against 2.5%) and an edge in its accent
        // at half that colour's alpha.
        Shapes::fillRoundedRect(painter, frame, kRadius, QColor::fromRgbF(1, 1, 1, chosen ? 0.07f : 0.025f));
        QColor edge = chosen ? m_style.accent() : QColor::fromRgbF(1, 1, 1, 0.07f);
        if (chosen)
            edge.setAlphaF(edge.alphaF() * 0.5f);
        Shapes::strokeRoundedRectInside(painter, frame, kRadius, 1, edge);

        const QRectF inner = frame.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        double top = inner.top();
        // The miniature shows the style at the text scale the panel will draw it in.
        InterfaceStylePreview::paint(
            painter, QRectF(inner.left(), top, inner.width(), previewHeight()), m_style, CVFont::contentScaleFactor());
        top += previewHeight() + kSpacing;

        const double rowHeight = nameHeight();
        painter.setFont(nameFont());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(inner.left(), top, inner.width(), rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         m_style.displayName());
        const double markSize = CVFont::scaledSize(12);
        const double side = SymbolIcon::boxSide(markSize);
        // The tick's box is right-aligned and vertically centred in the name row, sharing the row
        // with the left-aligned name.
        const QRectF mark(inner.right() - side, top + (rowHeight - side) / 2, side, side);
        if (chosen)
            SymbolIcon::paint(painter, mark, QStringLiteral("checkmark.circle.fill"), markSize, m_style.accent());
        else
            SymbolIcon::paint(painter, mark, QStringLiteral("circle"), markSize, QColor::fromRgbF(1, 1, 1, 0.2f));
        top += rowHeight + kSpacing;

        painter.setFont(taglineFont());
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.45f));
        // Measured at the same inner width as in `heightForWidth`, so the text wraps into the same
        // lines the height was reserved for.
        QRectF tagline = taglineRect(inner.width());
        tagline.moveTopLeft(QPointF(inner.left(), top));
        painter.drawText(tagline, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_style.tagline());
    }

private:
    static double previewHeight()
    {
        return InterfaceStylePreview::height(CVFont::contentScaleFactor());
    }
    double nameHeight() const
    {
        // The row must hold both the name text and the tick symbol's box, whichever is taller.
        return std::max(QFontMetricsF(nameFont(), this).height(), SymbolIcon::boxSide(CVFont::scaledSize(12)));
    }
    QRectF taglineRect(double width) const
    {
        // The 1000-point height only leaves room for wrapping. The returned rectangle's height is
        // the one the wrapped lines actually need.
        return QFontMetricsF(taglineFont(), this)
            .boundingRect(
                QRectF(0, 0, width, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_style.tagline());
    }

    CVInterfaceStyle m_style;
};

} // namespace

InterfaceStylePicker::InterfaceStylePicker(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        auto* cell = new StyleCell(style, this);
        const QString raw = style.rawValue();
        cell->setObjectName(raw);
        // Not auto-exclusive: the tick follows the stored setting, not the click.
        connect(cell, &QAbstractButton::clicked, this, [raw] { CVSettings::interfaceStyle.set(raw); });
        // Cards fill two columns row by row. Index 3, for example, lands in row 1, column 1.
        grid->addWidget(cell, index / 2, index % 2);
        m_cells.push_back(cell);
        ++index;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // Ticks the card whose style's raw value equals the style in effect. This relies on `m_cells`
    // having been filled in `allCases()` order.
    const auto follow = [this] {
        const QString chosen = selected();
        for (std::size_t i = 0; i < m_cells.size(); ++i)
            m_cells[i]->setChecked(CVInterfaceStyle::allCases()[i].rawValue() == chosen);
    };
    // Runs once immediately so the initial tick is right before any change notification arrives.
    follow();
    CVSettings::interfaceStyle.follow(this, follow);
}

QString InterfaceStylePicker::selected()
{
    // The style in effect: a stored name this build does not know is drawn as the first style,
    // and that card is the one ticked.
    return CVInterfaceStyle::current().rawValue();
}

} // namespace corvelle
