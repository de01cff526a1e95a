#include "app/settings/GrantControl.h"

#include "app/settings/GrantedMark.h"

#include <QHBoxLayout>

namespace corvelle
{

GrantControl::GrantControl(QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    m_mark = new GrantedMark(this);
    line->addWidget(m_mark);
}

void GrantControl::showGranted(bool granted)
{
    m_mark->setVisible(granted);
}

QString GrantControl::caption(bool granted)
{
    return granted ? QStringLiteral("Work in every application: the X server shows Corvelle the keys you press "
                                    "without taking them.")
                   : QStringLiteral("Work only while the panel has focus: this desktop does not show Corvelle keys "
                                    "pressed in other applications (Wayland, or an X server without RECORD).");
}

} // namespace corvelle
