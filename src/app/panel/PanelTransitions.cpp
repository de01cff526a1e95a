/*
 * Picks the panel's opening, closing and conversion animations for an interface style, or one
 * brief ease-out for all three when motion is reduced.
 */
#include "app/panel/PanelTransitions.h"

#include "app/kit/CVInterfaceStyle.h"

namespace corvelle
{

PanelTransitions PanelTransitions::forStyle(const CVInterfaceStyle& style, bool reduceMotion)
{
    PanelTransitions transitions;
    // Reduced motion overrides the style entirely: all three changes become the same easeOut(0.1),
    // and the early return skips even the style's own opening animation.
    if (reduceMotion) {
        const auto brief = AnimationSpec::easeOut(0.1);
        transitions.opening = brief;
        transitions.closing = brief;
        transitions.conversion = brief;
        return transitions;
    }
    // Opening always comes from the style; closing is easeOut(0.2) for every style but classic,
    // which springs, and conversion differs per style. skipIntermediateHides keeps its false
    // default in every case.
    transitions.opening = style.openingAnimation();
    switch (style.value()) {
    case CVInterfaceStyle::Case::classic:
        transitions.closing = AnimationSpec::spring(0.26, 0.92);
        transitions.conversion = AnimationSpec::spring(0.34, 0.85);
        break;
    case CVInterfaceStyle::Case::focus:
        transitions.closing = AnimationSpec::easeOut(0.2);
        transitions.conversion = AnimationSpec::easeInOut(0.2);
        break;
    case CVInterfaceStyle::Case::aurora:
        transitions.closing = AnimationSpec::easeOut(0.2);
        transitions.conversion = AnimationSpec::spring(0.38, 0.96);
        break;
    case CVInterfaceStyle::Case::studio:
        transitions.closing = AnimationSpec::easeOut(0.2);
        transitions.conversion = AnimationSpec::easeOut(0.18);
        break;
    }
    return transitions;
}

} // namespace corvelle
