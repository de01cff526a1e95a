/*
 * Setters for the panel's own state; each emits the one changed signal only when assignChanged
 * reports that the stored value differed, so repeated writes of the same value wake no view.
 */
#include "app/panel/PanelState.h"

#include "core/base/Assign.h"

#include <utility>

namespace corvelle
{

void PanelState::setHovering(bool hovering)
{
    if (assignChanged(m_hovering, hovering))
        emit changed();
}

void PanelState::setShowTray(bool show)
{
    if (assignChanged(m_showTray, show))
        emit changed();
}

void PanelState::setShowWidgets(bool show)
{
    if (assignChanged(m_showWidgets, show))
        emit changed();
}

void PanelState::setTimelineSessionID(std::optional<std::string> id)
{
    if (assignChanged(m_timelineSessionID, std::move(id)))
        emit changed();
}

} // namespace corvelle
