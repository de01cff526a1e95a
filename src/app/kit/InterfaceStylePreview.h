#pragma once

#include "app/kit/CVInterfaceStyle.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace corvelle
{

/// A miniature of the expanded panel in one style: the style's mark and the camera housing on
/// top, two sample sessions below ("Checkout flow", running; "Documentation", finished). Drawn
/// at its own sizes times a zoom, so a chooser can show it at the user's text scale.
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
    /// The card's height at `zoom`.
    static double height(double zoom);
    /// Paints the card (black, rounded, clipped) into `card`, which is `height(zoom)` tall, with
    /// every size `zoom` times its own.
    static void paint(QPainter& painter, const QRectF& card, CVInterfaceStyle style, double zoom = 1);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CVInterfaceStyle m_style;
};

} // namespace corvelle
