#pragma once

#include "app/kit/ListScrollArea.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvelle
{

/// UTF-8 text from core as a QString; short because the card builders call it on every field.
QString qs(const std::string& text);
/// `text` without the spaces and tabs at either end; line breaks and other white space stay, so
/// a typed host or topic with a stray line break is refused rather than silently mended.
QString trimmedSpacesAndTabs(const QString& text);
/// The current interface style's text colour at `opacity` (0.52 dimmed, 0.35 faint).
QColor textAt(double opacity);
/// White at `opacity`: hover and block backgrounds.
QColor whiteAt(double opacity);
/// A label that shows `text` as plain text (agent text never goes through rich text), at most the
/// part any view shows.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
/// Outside text (an agent's, a transcript's, a file name, a far machine's output) as a tooltip
/// that shows exactly its characters: escaped, so nothing in it is read as markup, a link or an
/// image; at most the part any view shows. Empty stays empty (no tooltip).
QString plainToolTip(const QString& text);
/// Makes every label inside `widget` (a message box) show its text as plain text without links:
/// a message box reads its informative text as rich text otherwise.
void showLabelsAsPlainText(QWidget* widget);
/// A one-pixel line in `colour` across the width its layout gives it.
QWidget* hairline(const QColor& colour, QWidget* parent);
/// Lets the page's surface show through a scroll area and its contents.
void makeTransparent(QScrollArea* scroll);
/// A page's list: a frameless, transparent scroll area without scroll bars (the wheel and the
/// trackpad scroll) around a vertical layout with no margins or spacing, given in `list`. It
/// asks for no height until given one (`ListScrollArea::setHeights`).
ListScrollArea* listScrollArea(QWidget* parent, QVBoxLayout*& list);
/// Puts `rows` first in `list` (a `listScrollArea`'s layout) in their order and shows them;
/// shows `scroll` as tall as the rows up to `maxHeight`, or `empty` instead when there are none.
void showRows(
    ListScrollArea* scroll, QVBoxLayout* list, QWidget* empty, const std::vector<QWidget*>& rows, int maxHeight);
template <typename Row>
void showRows(ListScrollArea* scroll, QVBoxLayout* list, QWidget* empty, const std::vector<Row*>& rows, int maxHeight)
{
    showRows(scroll, list, empty, std::vector<QWidget*>(rows.begin(), rows.end()), maxHeight);
}

} // namespace corvelle
