#include "app/settings/PaneFactory.h"

#include "app/settings/DisplayPane.h"
#include "app/settings/NotificationsPane.h"

namespace corvelle
{

QWidget* buildPaneContent(Pane pane, const PaneServices& services, QWidget* parent)
{
    static_cast<void>(services);
    switch (pane) {
    case Pane::notifications:
        return new NotificationsPane(NotificationsPane::storedTopic(), parent);
    case Pane::display:
        return new DisplayPane(DisplayPane::storedScreenID(), DisplayPane::storedDwell(), parent);
    case Pane::general:
    case Pane::integrations:
    case Pane::sound:
    case Pane::usage:
    case Pane::shortcuts:
    case Pane::ssh:
    case Pane::labs:
    case Pane::about:
        break;
    }
    return nullptr;
}

} // namespace corvelle
