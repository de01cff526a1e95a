#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

/// What a keyboard shortcut does. The declaration order is the order in which bindings are
/// matched and searched for clashes, so an earlier action wins over a later one on the same keys.
enum class CVAction
{
    approve,
    deny,
    alwaysAllow,
    bypass,
    jump,
    collapse,
};

/// Every action, in matching order.
inline constexpr std::array<CVAction, 6> kAllActions{
    CVAction::approve, CVAction::deny, CVAction::alwaysAllow, CVAction::bypass, CVAction::jump, CVAction::collapse};

/// The action's stored name ("approve", "alwaysAllow", …), also its identity.
std::string rawValue(CVAction action);
/// The action with that stored name; none for any other text.
std::optional<CVAction> actionFromRaw(std::string_view raw);

} // namespace corvelle
