#include "app/panel/PanelState.h"

#include <utility>

namespace corvelle
{
namespace
{

// Stores the value and says whether it changed.
template <typename T> bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void PanelState::setHovering(bool hovering)
{
    if (assign(m_hovering, hovering))
        emit changed();
}

void PanelState::setShowTray(bool show)
{
    if (assign(m_showTray, show))
        emit changed();
}

void PanelState::setShowWidgets(bool show)
{
    if (assign(m_showWidgets, show))
        emit changed();
}

void PanelState::setTimelineSessionID(std::optional<std::string> id)
{
    if (assign(m_timelineSessionID, std::move(id)))
        emit changed();
}

} // namespace corvelle
