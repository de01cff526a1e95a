#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace corvelle
{

/// The few button looks of the SSH, Labs and About panes, drawn for the settings window's dark
/// surface.
namespace PaneButtons
{

/// A small grey push button ("Remove", "Add Host…", "Open").
QPushButton* small(const QString& title, QWidget* parent = nullptr);
/// The same with red text, for an action that takes something away.
QPushButton* destructive(const QString& title, QWidget* parent = nullptr);
/// A flat link in the accent colour: the text and a small "arrow.up.right" after it.
QPushButton* link(const QString& text, QWidget* parent = nullptr);

} // namespace PaneButtons

} // namespace corvelle
