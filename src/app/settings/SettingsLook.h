#pragma once

#include "app/kit/FontSpec.h"

#include <QColor>

namespace corvelle
{

/// What the settings controls (and the welcome window, which is built of them) draw with. Pure
/// functions, so sizes and colours are tested as tables and the widgets only lay out.
namespace SettingsLook
{

/// A card's upper-cased title: monospaced semibold 10 under the text scale ("contentScale").
FontSpec cardTitle();
/// Letter spacing of a card title, in pixels.
constexpr double kCardTitleTracking = 0.6;
/// A row's label: 13, never scaled.
FontSpec rowLabel();
/// The platform's caption text style: captions, footnotes and units.
FontSpec caption();
/// The platform's callout text style: subtitles and the welcome window's line.
FontSpec callout();
/// A pane's title: 17 semibold, never scaled.
FontSpec paneTitle();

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
