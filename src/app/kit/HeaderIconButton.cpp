/*
 * A fixed 24 × 24 header button that draws one symbol in a tint and runs an action when clicked.
 * Its label serves as both tooltip and accessible name.
 */
#include "app/kit/HeaderIconButton.h"

#include "app/kit/CVFont.h"
#include "app/kit/SymbolIcon.h"

#include <QPainter>

namespace corvelle
{

HeaderIconButton::HeaderIconButton(
    const QString& symbol, const QColor& tint, const QString& label, std::function<void()> action, QWidget* parent)
    : PressFeedbackButton(parent)
    , m_symbol(symbol)
    , m_tint(tint)
{
    setToolTip(label);
    setAccessibleName(label);
    setFixedSize(24, 24);
    runOnClick(std::move(action));
}

QSize HeaderIconButton::sizeHint() const
{
    return {24, 24};
}

void HeaderIconButton::paintContent(QPainter& painter)
{
    // The symbol is sized by the UI font spec for 12.5, Medium.
    SymbolIcon::paint(painter, rect(), m_symbol, CVFont::uiSpec(12.5, QFont::Medium).size, m_tint);
}

} // namespace corvelle
