#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "core/records/SessionPhase.h"

#include <QColor>

namespace corvelle
{

/// The colour a phase's status text is drawn in: working the accent, waiting and interrupted
/// amber, completed green, failed red, inactive and unknown the text colour at 52 %.
QColor phaseColour(SessionPhase phase, const CVInterfaceStyle& style);

} // namespace corvelle
