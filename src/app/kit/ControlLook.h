#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/FontSpec.h"

#include <QColor>

namespace corvelle
{

/// The kinds of wide decision buttons, in this order.
enum class WideButtonKind
{
    deny,
    primary,
    always,
    danger,
};

/// The colours of a wide decision button.
struct WideButtonLook
{
    QColor background;
    QColor border;
    QColor text;

    bool operator==(const WideButtonLook&) const = default;
};

/// What the shared controls draw with: colours per interface style and the scaled monospaced
/// label fonts. Pure functions, so the looks are tested as tables and the widgets only paint.
namespace ControlLook
{

WideButtonLook wideButton(WideButtonKind kind);

/// The side badge's text: the style's text colour at 70 %.
QColor badgeText(CVInterfaceStyle style);
/// The side badge's capsule: white at 6 %.
QColor badgeFill();
/// The age in a pill cluster: the style's text colour at 45 %.
QColor ageText(CVInterfaceStyle style);
/// The timeline button's symbol: the style's text colour at 52 %.
QColor timelineSymbol(CVInterfaceStyle style);
/// The jump pill's text and arrow, and its fill.
QColor jumpPillInk();
QColor jumpPillFill();

/// The scaled monospaced label font (badge, age, hint): `base` scaled by "contentScale",
/// monospaced under every style.
FontSpec labelMono(double base, QFont::Weight weight);
/// The jump pill's "^G": "Departure Mono" at the same scaled size when that family is
/// installed, else the monospaced design.
QFont jumpPillFont(double base);

/// The opacity of a button's content: 0.6 while pressed, 1 otherwise.
double pressOpacity(bool pressed);

} // namespace ControlLook
} // namespace corvelle
