#pragma once

#include <QString>

class QColor;
class QPushButton;
class QWidget;

namespace corvelle
{

/// The button looks of the settings panes and the welcome window, drawn for the dark settings
/// surface.
namespace PaneButtons
{

/// The style sheet every small button starts from: a faint white capsule with `text` coloured
/// text, brighter while pressed, followed by `stateRules` for the further states a button shows.
QString smallStyle(const QColor& text, const QString& stateRules = QString());
/// A small button in `smallStyle(text, stateRules)`, in the caption font, under the pointing hand.
QPushButton*
smallStyled(const QString& title, const QColor& text, const QString& stateRules, QWidget* parent = nullptr);

/// A small grey push button ("Remove", "Add Host…", "Open"), dimmed while disabled.
QPushButton* small(const QString& title, QWidget* parent = nullptr);
/// The same with red text, for an action that takes something away.
QPushButton* destructive(const QString& title, QWidget* parent = nullptr);
/// A flat link in the accent colour: the text and a small "arrow.up.right" after it.
QPushButton* link(const QString& text, QWidget* parent = nullptr);

} // namespace PaneButtons

} // namespace corvelle
