/*
 * Builds a settings row whose control is a link button, and opens the row's stored address when
 * that button is clicked, through the opener it was given or, when that is null, the shared one.
 */
#include "app/settings/LinkRow.h"

#include "app/settings/PaneButtons.h"
#include "app/settings/SettingRow.h"
#include "platform/UrlOpener.h"

#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvelle
{

LinkRow::LinkRow(QString label, QString value, bool divider, QString url, UrlOpener* opener, QWidget* parent)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_opener(opener)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_button = PaneButtons::link(value);
    column->addWidget(new SettingRow(std::move(label), std::nullopt, divider, m_button, this));
    connect(m_button, &QPushButton::clicked, this, [this] { open(); });
}

void LinkRow::open()
{
    // Strict parsing drops malformed text, and text without a scheme, such as a bare host name, is
    // dropped too, so the opener is never called with it.
    const QUrl url(m_url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    (m_opener ? *m_opener : UrlOpener::shared()).open(url);
}

} // namespace corvelle
