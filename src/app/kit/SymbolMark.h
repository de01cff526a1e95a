#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvelle
{

/// One symbol of the icon font at a text size, centred in a box that fits it (at least
/// `minWidth` wide, so symbols in a column line up). It only draws: the pointer goes through it
/// to the row or button it sits in.
class SymbolMark final : public QWidget
{
public:
    SymbolMark(QString symbol, double size, QColor colour, QWidget* parent, int minWidth = 0);

    void set(const QString& symbol, const QColor& colour);
    /// The symbol's name, as `SymbolIcon` knows it.
    QString symbol() const
    {
        return m_symbol;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_size;
    QColor m_colour;
};

} // namespace corvelle
