#pragma once

#include <QStringList>

class QWidget;

namespace corvelle
{

/// Keeps a widget's drawing in step with the settings that change how everything looks. Views
/// read those settings at every paint and keep no copy; this only asks for the repaint.
namespace AppearanceFollower
{

/// The keys whose change redraws the interface: "contentScale" and "interfaceStyle".
const QStringList& keys();

/// Repaints `widget` (and so its children) and renews its size hint whenever one of `keys()` is written through the
/// shared defaults, for as long as the widget lives.
void follow(QWidget* widget);

} // namespace AppearanceFollower
} // namespace corvelle
