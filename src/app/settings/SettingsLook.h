#pragma once

#include "app/kit/FontSpec.h"

#include <QColor>

namespace corvelle
{

/// What the settings controls (and the welcome window, which is built of them) draw with. Pure
/// functions, so sizes and colours are tested as tables and the widgets only lay out.
namespace SettingsLook
{

/// Every text of the settings and welcome windows grows with the text scale ("contentScale").
/// A card's upper-cased title: monospaced semibold 10.
FontSpec cardTitle();
/// Letter spacing of a card title, in pixels.
constexpr double kCardTitleTracking = 0.6;
/// A row's label: 13.
FontSpec rowLabel();
/// The platform's caption text style (11): captions, footnotes and units.
FontSpec caption();
/// The platform's callout text style (12): subtitles and the welcome window's line.
FontSpec callout();
/// A pane's title: 17 semibold.
FontSpec paneTitle();

/// The width of a control that holds text, `width` wide at text scale 1: it grows with the text.
int controlWidth(int width);

/// Text on the dark settings surfaces, and the dimmer text beside it.
QColor primaryText();
QColor secondaryText();
/// A card's fill (white at 4.5 %) and its inner border (the primary colour at 7 %).
QColor cardFill();
QColor cardBorder();
/// A row's divider: the separator colour at 35 %.
QColor divider();
/// A seconds field's background: white at 12 % while it has the keyboard, else at 7 %.
QColor fieldFill(bool focused);

} // namespace SettingsLook

} // namespace corvelle
