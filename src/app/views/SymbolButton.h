#pragma once

#include "app/kit/PressFeedbackButton.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

namespace corvelle
{

/// A square button showing one symbol, optionally on a filled circle. Its colour is asked for at
/// every paint so it can follow the button's own state.
class SymbolButton final : public PressFeedbackButton
{
public:
    using Colour = std::function<QColor()>;

    SymbolButton(QString symbol, double symbolSize, int side, Colour colour, QWidget* parent = nullptr);

    void setCircleFill(QColor fill);
    void setSymbol(const QString& symbol);
    const QString& symbol() const
    {
        return m_symbol;
    }
    void setSymbolSize(double size);
    QSize sizeHint() const override;

protected:
    void paintBackground(QPainter& painter) override;
    void paintContent(QPainter& painter) override;

private:
    QString m_symbol;
    double m_symbolSize;
    int m_side;
    Colour m_colour;
    QColor m_circle = Qt::transparent;
};

} // namespace corvelle
