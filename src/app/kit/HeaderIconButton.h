#pragma once

#include "app/kit/PressFeedbackButton.h"

#include <QColor>

#include <functional>

namespace corvelle
{

/// A 24 × 24 icon button of the panel header; `label` is its accessibility name and tooltip.
class HeaderIconButton final : public PressFeedbackButton
{
public:
    HeaderIconButton(const QString& symbol,
                     const QColor& tint,
                     const QString& label,
                     std::function<void()> action,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    QString m_symbol;
    QColor m_tint;
};

} // namespace corvelle
