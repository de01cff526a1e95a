#include "app/views/DecisionLook.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PlainText.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPalette>

namespace corvelle::DecisionLook
{

void styleField(QLineEdit* field)
{
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, CVInterfaceStyle::current().text());
    palette.setColor(QPalette::PlaceholderText, textAt(0.35));
    field->setPalette(palette);
    field->setAutoFillBackground(false);
    field->setStyleSheet(QString());
}

void dim(QWidget* widget, bool dimmed)
{
    if (!dimmed) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    if (qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
        return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.4);
    widget->setGraphicsEffect(effect);
}

} // namespace corvelle::DecisionLook
