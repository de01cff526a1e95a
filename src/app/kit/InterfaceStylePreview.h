#pragma once

#include "app/kit/CVInterfaceStyle.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace corvelle
{

/// A miniature of the expanded panel in one style: the style's mark and the camera housing on
/// top, two sample sessions below ("Checkout flow", running; "Documentation", finished). Drawn
/// at fixed sizes: it shows the style, not the user's text scale.
class InterfaceStylePreview final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kHeight = 126;

    explicit InterfaceStylePreview(CVInterfaceStyle style, QWidget* parent = nullptr);

    CVInterfaceStyle style() const
    {
        return m_style;
    }
    /// "<Display name> preview with two sample sessions".
    static QString accessibleText(CVInterfaceStyle style);
    /// Paints the card (black, rounded, clipped) into `card`, which is `kHeight` tall.
    static void paint(QPainter& painter, const QRectF& card, CVInterfaceStyle style);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CVInterfaceStyle m_style;
};

} // namespace corvelle
