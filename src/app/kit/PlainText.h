#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvelle
{

/// The current interface style's text colour at `opacity` (0.52 dimmed, 0.35 faint).
QColor textAt(double opacity);
/// White at `opacity`: hover and block backgrounds.
QColor whiteAt(double opacity);
/// A label that shows `text` as plain text (agent text never goes through rich text).
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
/// Lets the page's surface show through a scroll area and its contents.
void makeTransparent(QScrollArea* scroll);
/// A page's list: a frameless, transparent scroll area without scroll bars (the wheel and the
/// trackpad scroll) around a vertical layout with no margins or spacing, given in `list`.
QScrollArea* listScrollArea(QWidget* parent, QVBoxLayout*& list);

} // namespace corvelle
