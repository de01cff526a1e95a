/*
 * Converts actions to and from their stored names; the reverse lookup scans kAllActions in
 * matching order and compares each action's name exactly.
 */
#include "app/prefs/CVAction.h"

namespace corvelle
{

std::string rawValue(CVAction action)
{
    switch (action) {
    case CVAction::approve:
        return "approve";
    case CVAction::deny:
        return "deny";
    case CVAction::alwaysAllow:
        return "alwaysAllow";
    case CVAction::bypass:
        return "bypass";
    case CVAction::jump:
        return "jump";
    case CVAction::collapse:
        return "collapse";
    }
    return {};
}

std::optional<CVAction> actionFromRaw(std::string_view raw)
{
    // Text that differs in any way, such as "Approve", matches no action and gives none.
    for (const auto action : kAllActions)
        if (rawValue(action) == raw)
            return action;
    return std::nullopt;
}

} // namespace corvelle
