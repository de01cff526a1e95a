#include "app/views/DecisionSettle.h"

namespace corvelle
{

void DecisionSettle::show(const std::string& requestId, const std::vector<int>& layout, double now)
{
    if (m_shown && m_shown->requestId == requestId && m_shown->layout == layout)
        return;
    m_shown = Shown{requestId, layout, now};
    m_pressed.reset();
}

void DecisionSettle::hide()
{
    m_shown.reset();
    m_pressed.reset();
}

bool DecisionSettle::settled(double now) const
{
    return m_shown && now - m_shown->since >= kSettleSeconds;
}

std::optional<double> DecisionSettle::settlesAt() const
{
    if (!m_shown)
        return std::nullopt;
    return m_shown->since + kSettleSeconds;
}

void DecisionSettle::press(int control, double now)
{
    if (settled(now))
        m_pressed = control;
    else
        m_pressed.reset();
}

bool DecisionSettle::release(int control, double now)
{
    const bool same = m_pressed == control;
    m_pressed.reset();
    return same && settled(now);
}

bool DecisionSettle::key(const std::string& requestId, double now) const
{
    return m_shown && m_shown->requestId == requestId && settled(now);
}

} // namespace corvelle
