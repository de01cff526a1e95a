#pragma once

#include "app/kit/AnimationSpec.h"

#include <optional>

namespace corvelle
{

class CVInterfaceStyle;

/// How the panel moves: when it appears, when it goes, and when it changes between compact and
/// expanded. An absent animation means an immediate change.
struct PanelTransitions
{
    std::optional<AnimationSpec> opening;
    std::optional<AnimationSpec> closing;
    std::optional<AnimationSpec> conversion;
    /// Go straight from one shown state to the next without hiding in between.
    bool skipIntermediateHides = false;

    /// The set for a style; with `reduceMotion` every change is a short ease-out whatever the style.
    static PanelTransitions forStyle(const CVInterfaceStyle& style, bool reduceMotion);

    bool operator==(const PanelTransitions&) const = default;
};

} // namespace corvelle
