/*
 * Records the request ids a control last painted: each paint copies the current ids to shown, each
 * press snapshots shown, and forClick consumes that snapshot once.
 */
#include "app/kit/ShownOnScreen.h"

#include <QEvent>
#include <QWidget>

namespace corvelle
{

ShownOnScreen::ShownOnScreen(QWidget* control)
    : QObject(control)
{
    control->installEventFilter(this);
}

void ShownOnScreen::setCurrent(std::vector<std::string> ids)
{
    m_current = std::move(ids);
}

void ShownOnScreen::forget()
{
    m_current.clear();
    m_shown.clear();
    m_atPress.reset();
}

std::vector<std::string> ShownOnScreen::forClick()
{
    // Without a press snapshot the click acts on the ids shown now; the snapshot is moved out and
    // then cleared.
    std::vector<std::string> ids = m_atPress ? std::move(*m_atPress) : m_shown;
    m_atPress.reset();
    return ids;
}

bool ShownOnScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs just before the control paints its present text.
    if (event->type() == QEvent::Paint)
        m_shown = m_current;
    else if (event->type() == QEvent::MouseButtonPress)
        m_atPress = m_shown;
    return QObject::eventFilter(watched, event);
}

} // namespace corvelle
