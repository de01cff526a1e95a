#pragma once

#include <QColor>

class QLineEdit;
class QWidget;

namespace corvelle
{

/// Small looks the decision cards share.
namespace DecisionLook
{

/// A text field on the dark panel: no frame, no background, the style's text colour, and a
/// placeholder in faint text.
void styleField(QLineEdit* field);
/// How much of a waiting control shows through.
inline constexpr double kWaitingOpacity = 0.4;

/// Draws `widget` at 40 % while `dimmed`, fully otherwise, with a veil laid over it (no graphics
/// effect, so it draws inside the card's entrance fade too).
void dim(QWidget* widget, bool dimmed);
/// Whether `dim` draws `widget` waiting.
bool dimmed(const QWidget* widget);

} // namespace DecisionLook
} // namespace corvelle
