#include "app/settings/PaneHeader.h"

#include "app/settings/IconTile.h"
#include "app/settings/SettingsLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvelle
{

PaneHeader::PaneHeader(Pane pane, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new IconTile(pane, 34, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(Panes::title(pane), this);
    m_title->setFont(SettingsLook::paneTitle().toQFont());
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, SettingsLook::primaryText());
    m_title->setPalette(titlePalette);
    texts->addWidget(m_title);
    auto* subtitle = new QLabel(Panes::subtitle(pane), this);
    subtitle->setWordWrap(true);
    subtitle->setFont(SettingsLook::callout().toQFont());
    QPalette subtitlePalette = subtitle->palette();
    subtitlePalette.setColor(QPalette::WindowText, SettingsLook::secondaryText());
    subtitle->setPalette(subtitlePalette);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
}

} // namespace corvelle
