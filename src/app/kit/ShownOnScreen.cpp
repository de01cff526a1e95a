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
}

bool ShownOnScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs just before the control paints its present text.
    if (event->type() == QEvent::Paint)
        m_shown = m_current;
    return QObject::eventFilter(watched, event);
}

} // namespace corvelle
