#include "app/views/DecisionLook.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/PlainText.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

namespace corvelle::DecisionLook
{

namespace
{

/// Laid over a waiting control: the surface at 60 %, so that the control reads at 40 % as an
/// opacity effect would draw it. Not an effect: the card's entrance fade is one, and Qt does not
/// draw an effect inside another (the control went blank for the fade and the log filled with
/// "Painter not active").
class Veil final : public QWidget
{
public:
    explicit Veil(QWidget* over)
        : QWidget(over)
    {
        setObjectName(QStringLiteral("waitingVeil"));
        // Laid over the control on purpose.
        LayoutIntent::mark(this, LayoutIntent::kOverlaps);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(over->rect());
        over->installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded)
                raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor veil = CVInterfaceStyle::current().surface();
        veil.setAlphaF(1.0 - kWaitingOpacity);
        painter.fillRect(rect(), veil);
    }
};

} // namespace

void styleField(QLineEdit* field)
{
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, CVInterfaceStyle::current().text());
    palette.setColor(QPalette::PlaceholderText, textAt(0.35));
    // Faint while it takes nothing (an answer is on its way).
    palette.setColor(QPalette::Disabled, QPalette::Text, textAt(0.35));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, textAt(0.15));
    field->setPalette(palette);
    field->setAutoFillBackground(false);
    field->setStyleSheet(QString());
}

void dim(QWidget* widget, bool dimmed)
{
    auto* veil = widget->findChild<Veil*>(QStringLiteral("waitingVeil"), Qt::FindDirectChildrenOnly);
    if (!dimmed) {
        delete veil;
        return;
    }
    if (veil)
        return;
    veil = new Veil(widget);
    veil->show();
}

bool dimmed(const QWidget* widget)
{
    return widget->findChild<QWidget*>(QStringLiteral("waitingVeil"), Qt::FindDirectChildrenOnly) != nullptr;
}

} // namespace corvelle::DecisionLook
