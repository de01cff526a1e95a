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
/// Draws `widget` at 40 % while `dimmed`, fully otherwise.
void dim(QWidget* widget, bool dimmed);

} // namespace DecisionLook
} // namespace corvelle
