#pragma once

#include "app/kit/CVInterfaceStyle.h"

class QObject;

namespace corvelle
{

/// Carries an interface style down a tree of widgets: a container sets it, everything inside
/// reads the nearest one along its parent chain. Where nothing sets it, the style is classic
/// (not the stored setting: views that follow the user's choice read `CVInterfaceStyle::current`).
namespace StyleScope
{

/// Gives `scope` and everything inside it `style`, and repaints a widget scope.
void set(QObject* scope, CVInterfaceStyle style);
/// Removes the style set on `scope`; its contents then see the next scope up.
void clear(QObject* scope);
/// The style of the nearest scope from `object` up its parents (itself included); classic
/// when there is none.
CVInterfaceStyle of(const QObject* object);

} // namespace StyleScope
} // namespace corvelle
