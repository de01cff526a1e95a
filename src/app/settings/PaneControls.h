#pragma once

#include "app/settings/ChoiceMenu.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace corvelle
{

struct FontSpec;
class CVToggle;
class SecondsField;
template <typename T> struct Setting;

/// The small pieces the settings panes share beyond the card and row controls: the writer of
/// the switches, the panes' column, buttons, pop-up menus and sliders drawn for the dark
/// settings surface.
namespace PaneControls
{

/// The switch of a flag setting: starts from the stored value, writes each change at once and
/// carries the setting's key as its object name.
CVToggle* toggle(const Setting<bool>& setting, QWidget* parent = nullptr);

/// A pane's column of cards, 20 points apart, with no margins of its own: the settings window
/// places it under the pane's header.
QVBoxLayout* cardColumn(QWidget* pane);

/// A seconds field whose `store` writes the committed number and answers what was stored; the
/// field then shows the stored value, so a clamped entry never stays on screen as typed.
SecondsField* storedSecondsField(
    qint64 value, int width, const QString& unit, std::function<qint64(int)> store, QWidget* parent = nullptr);

/// A small push button ("Edit…", "Connect…") in `PaneButtons::smallStyle`, ringed while it has the
/// keyboard.
QPushButton* smallButton(const QString& text, QWidget* parent = nullptr);

/// A pop-up menu without a visible label, `width` points wide or as wide as its longest entry
/// needs, holding `items` in order and nothing selected.
QComboBox* popUp(const QStringList& items, int width, QWidget* parent = nullptr);

/// Puts `menu`'s entries into `popUp` (each entry's value as its item data) and chooses its current
/// one, without signalling a choice.
void fill(QComboBox* popUp, const ChoiceMenu::Menu& menu);

/// A horizontal slider, `width` points wide at text scale 1, whose whole range stands for 0…1.
QSlider* unitSlider(double value, int width, QWidget* parent = nullptr);
/// Makes `slider` `width` points wide at text scale 1 and grows it, its handle and its height,
/// with the text scale as the label beside it grows.
void sizeWithText(QSlider* slider, int width);
/// The 0…1 value a unit slider shows.
double unitValue(const QSlider* slider);
/// Steps of a unit slider: fine enough that it moves as a continuous one.
constexpr int kUnitSteps = 1000;

/// A plain-text label in a settings font and colour, wrapping when asked.
QLabel* label(const QString& text, const FontSpec& font, const QColor& colour, bool wrap, QWidget* parent = nullptr);

} // namespace PaneControls

} // namespace corvelle
