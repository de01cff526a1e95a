#pragma once

#include <QSizeF>
#include <QWidget>

class QPainter;
class QPaintDevice;

namespace corvelle
{

/// A poster of the four interface styles, made for the exported image: a heading, one card per
/// style (name, badge, preview, tagline) in two columns, and a footnote. 746 points wide and as
/// tall as its content; fixed sizes, not the user's text scale.
class InterfaceStyleGallery final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kWidth = 746;

    explicit InterfaceStyleGallery(QWidget* parent = nullptr);

    /// The poster's size with the fonts `device` draws with (the screen's when null).
    static QSizeF idealSize(const QPaintDevice* device = nullptr);
    /// Paints the poster with its top left corner at the origin.
    static void paint(QPainter& painter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvelle
