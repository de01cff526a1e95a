#include "app/settings/GrantControl.h"

#include "app/settings/GrantedMark.h"
#include "app/settings/PaneButtons.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPushButton>

namespace corvelle
{

GrantControl::GrantControl(std::function<void()> request, QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    m_mark = new GrantedMark(this);
    line->addWidget(m_mark);
    m_button = new QPushButton(QStringLiteral("Grant\u2026"), this);
    m_button->setStyleSheet(PaneButtons::smallStyle(Qt::white));
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &QPushButton::clicked, this, [request = std::move(request)] {
        if (request)
            request();
    });
    line->addWidget(m_button);
}

void GrantControl::showGranted(bool granted)
{
    m_mark->setVisible(granted);
    m_button->setVisible(!granted);
}

} // namespace corvelle
