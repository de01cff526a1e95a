#include "app/kit/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>

namespace corvelle::WheelGuard
{
namespace
{

// Qt gives the keyboard to a control whose policy holds Qt::WheelFocus as soon as the wheel
// turns over it, and before any filter is asked: such a control would count as chosen by the
// user. A click or Tab still gives it the keyboard.
void takeWheelFocus(QWidget* widget)
{
    if (setsByWheel(widget) && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

class Filter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::Polish) {
            takeWheelFocus(widget);
            return false;
        }
        if (!setsByWheel(widget) || widget->hasFocus())
            return false;
        // Not taken here: the application hands an ignored turn of the wheel on to the widget
        // around this one, up to the scroll area's viewport, which scrolls.
        event->ignore();
        return true;
    }
};

} // namespace

bool setsByWheel(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QAbstractSlider*>(widget))
        return !qobject_cast<const QScrollBar*>(widget);
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
           || qobject_cast<const QTabBar*>(widget);
}

void install()
{
    // The filter goes with the application it was installed on.
    static QPointer<Filter> installed;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || installed)
        return;
    installed = new Filter(app);
    app->installEventFilter(installed);
    for (QWidget* widget : QApplication::allWidgets())
        takeWheelFocus(widget);
}

} // namespace corvelle::WheelGuard
