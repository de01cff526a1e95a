/*
 * Maps a session phase to the colour its status text is drawn in, taking the accent and text
 * colours from the given style.
 */
#include "app/views/PhaseColour.h"

#include "app/kit/CVColor.h"

namespace corvelle
{

QColor phaseColour(SessionPhase phase, const CVInterfaceStyle& style)
{
    switch (phase.value()) {
    case SessionPhase::Value::working:
        return style.accent();
    case SessionPhase::Value::waiting:
    case SessionPhase::Value::interrupted:
        return CVColor::amber();
    case SessionPhase::Value::completed:
        return CVColor::go();
    case SessionPhase::Value::failed:
        return CVColor::stop();
    case SessionPhase::Value::inactive:
    case SessionPhase::Value::unknown:
        // Inactive and unknown leave the switch for the dimmed text colour below.
        break;
    }
    return CVColor::scaledAlpha(style.text(), 0.52);
}

} // namespace corvelle
