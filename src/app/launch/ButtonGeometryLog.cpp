#include "app/launch/ButtonGeometryLog.h"

#include "app/kit/HeaderIconButton.h"
#include "app/kit/WideButton.h"
#include "app/views/ApprovalCard.h"
#include "app/views/ExpandedContent.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace corvelle
{
namespace
{

bool insideExpandedContent(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const ExpandedContent*>(widget))
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<ButtonGeometryLog> ButtonGeometryLog::startFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("CORVELLE_TEST_LOG_GEOMETRY"))
        return nullptr;
    return std::unique_ptr<ButtonGeometryLog>(new ButtonGeometryLog);
}

ButtonGeometryLog::ButtonGeometryLog()
{
    qApp->installEventFilter(this);
}

ButtonGeometryLog::~ButtonGeometryLog()
{
    qApp->removeEventFilter(this);
}

bool ButtonGeometryLog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && !m_queued && watched->isWidgetType()
        && insideExpandedContent(static_cast<QWidget*>(watched))) {
        // Once the change is laid out: the positions are fixed then, while the window itself
        // may still be moving in. Any widget on the way from the view to a button may have moved
        // it without the button itself moving in its parent.
        m_queued = true;
        QTimer::singleShot(0, this, &ButtonGeometryLog::write);
    }
    return QObject::eventFilter(watched, event);
}

void ButtonGeometryLog::write()
{
    m_queued = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (ExpandedContent* content : top->findChildren<ExpandedContent*>()) {
            QWidget* window = content->window();
            if (!content->isVisible() || !window)
                continue;
            if (QLayout* layout = content->layout())
                layout->activate();
            std::vector<QWidget*> buttons;
            for (WideButton* button : content->findChildren<WideButton*>())
                buttons.push_back(button);
            for (HeaderIconButton* button : content->findChildren<HeaderIconButton*>())
                buttons.push_back(button);
            for (QWidget* button : buttons) {
                if (!button->isVisibleTo(window))
                    continue;
                const QPoint at = button->mapTo(window, QPoint(0, 0));
                std::fprintf(stderr,
                             "Corvelle: button \"%s\" at %d,%d size %dx%d\n",
                             button->accessibleName().toUtf8().constData(),
                             at.x(),
                             at.y(),
                             button->width(),
                             button->height());
            }
            // And whether the card says that it shows only part of the request.
            for (const ApprovalCard* card : content->findChildren<ApprovalCard*>()) {
                if (!card->isVisibleTo(window))
                    continue;
                const auto* note = card->findChild<QWidget*>(QStringLiteral("cutNote"));
                std::fprintf(stderr,
                             "Corvelle: card \"%s\" note \"%s\"\n",
                             card->approvalId().c_str(),
                             note ? note->accessibleName().toUtf8().constData() : "");
            }
        }
    }
    std::fflush(stderr);
}

} // namespace corvelle
