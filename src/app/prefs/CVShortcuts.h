#pragma once

#include "app/prefs/CVAction.h"
#include "app/prefs/CVShortcut.h"
#include "app/prefs/KeyPress.h"

#include <QString>

#include <optional>

namespace corvelle
{

/// The user's key bindings, one settings entry per action under "shortcut.<action>": absent
/// means the default binding, empty data means unbound, otherwise the binding's JSON (data that
/// does not decode counts as unbound). Nothing is cached, so a change applies at the next key.
namespace CVShortcuts
{

/// The settings key of an action: "shortcut.approve", …
QString key(CVAction action);

/// The action's binding now; none when it is unbound.
std::optional<CVShortcut> get(CVAction action);
/// Stores the binding, or unbinds the action when given none.
void set(const std::optional<CVShortcut>& shortcut, CVAction action);
/// Gives the action its default binding back.
void reset(CVAction action);

/// The first other action, in matching order, bound to exactly these keys.
std::optional<CVAction> conflict(const CVShortcut& shortcut, CVAction excluding);
/// The first action, in matching order, whose binding the press triggers.
std::optional<CVAction> action(const KeyPress& press);

} // namespace CVShortcuts
} // namespace corvelle
