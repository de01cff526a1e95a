#pragma once

#include <QWidget>

#include <functional>

namespace corvelle
{

/// A fixed-size widget that paints with a function: for previews of things that are drawn
/// rather than laid out (palettes, glyph sheets, type samples).
class PaintedPreview final : public QWidget
{
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter& painter, const QSize& size)>;

    PaintedPreview(QSize size, Paint paint, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_size;
    Paint m_paint;
};

} // namespace corvelle
