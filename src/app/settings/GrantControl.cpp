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
    m_mark->setObjectName(QStringLiteral("grantedMark"));
    line->addWidget(m_mark);
}

void GrantControl::showGranted(bool granted)
{
    m_mark->setVisible(granted);
}

QString GrantControl::caption(bool granted)
{
    return granted ? QStringLiteral("Work in every application: a bound key goes to Corvelle alone, never to the "
                                    "program in front.")
                   : QStringLiteral("Work only while the panel has focus: this desktop does not let Corvelle take "
                                    "keys from other applications (Wayland, or no X display).");
}

} // namespace corvelle
