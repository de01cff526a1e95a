#pragma once

#include <QColor>
#include <QWidget>

namespace corvelle
{

/// A container that paints a rounded rectangle with continuous corners behind its children,
/// with an optional one-point border inside its edge.
class RoundedBox : public QWidget
{
public:
    RoundedBox(QColor fill, double radius, QColor border = QColor(), QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setBorder(const QColor& border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
    QColor m_border;
};

} // namespace corvelle
