/*
 * Lays out a pane's header as one row: the pane's icon tile, 34 points grown with the text scale
 * and centred vertically, beside a column holding the title and a wrapping subtitle. The title
 * label is kept for title().
 */
#include "app/settings/PaneHeader.h"

#include "app/kit/CVFont.h"
#include "app/settings/IconTile.h"
#include "app/settings/PaneControls.h"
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
    row->addWidget(new IconTile(pane, CVFont::scaledSize(34), this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title =
        PaneControls::label(Panes::title(pane), SettingsLook::paneTitle(), SettingsLook::primaryText(), false, this);
    texts->addWidget(m_title);
    texts->addWidget(
        PaneControls::label(Panes::subtitle(pane), SettingsLook::callout(), SettingsLook::secondaryText(), true, this));
    // The text column takes stretch 1, so it takes the row's spare width and the tile keeps its
    // size.
    row->addLayout(texts, 1);
}

} // namespace corvelle
