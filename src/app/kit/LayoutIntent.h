#pragma once

#include <QVariant>
#include <QWidget>

namespace corvelle
{

/// Marks on a widget that say a layout looks wrong to a plain geometric rule but is meant so,
/// and what a rule cannot see in the geometry (a border drawn inside the widget's edges). The
/// layout check over every view state reads them; each place that sets one says why. A mark
/// covers only the widget it is set on, never its children.
namespace LayoutIntent
{

/// The widget reaches past its parent on purpose (a transparent margin around what it draws).
inline constexpr const char* kOverhangs = "cvLayoutOverhangs";
/// The widget lies over a sibling on purpose (a badge on an icon, an overlay).
inline constexpr const char* kOverlaps = "cvLayoutOverlaps";
/// The widget is narrower or lower than its text on purpose, and shows that it cuts.
inline constexpr const char* kCuts = "cvLayoutCuts";
/// The widget draws at fixed sizes whatever the text scale on purpose (a specimen sheet of
/// sizes, album artwork): its text need not grow from text scale 1 to 1.6.
inline constexpr const char* kFixedSize = "cvLayoutFixedSize";
/// A rule that runs the whole width of what holds it on purpose, up to the panel's edges.
inline constexpr const char* kFullWidth = "cvLayoutFullWidth";

/// The widget draws a border this many pt deep along its edges (an int): what it holds keeps
/// inside the border, as a child drawn over it would hide it.
inline constexpr const char* kBorder = "cvLayoutBorder";

inline void mark(QWidget* widget, const char* intent)
{
    if (widget)
        widget->setProperty(intent, true);
}

inline bool has(const QWidget* widget, const char* intent)
{
    return widget && widget->property(intent).toBool();
}

inline void setBorder(QWidget* widget, int depth)
{
    if (widget)
        widget->setProperty(kBorder, depth);
}

inline int border(const QWidget* widget)
{
    return widget ? widget->property(kBorder).toInt() : 0;
}

} // namespace LayoutIntent
} // namespace corvelle
