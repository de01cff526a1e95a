#include "app/settings/PanePreviewColumn.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/settings/PaneHeader.h"
#include "app/settings/SettingsRoot.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvelle
{
namespace
{

// The content column's width in the window: the window less the sidebar and its rule.
constexpr int kColumnWidth = SettingsRoot::kWidth - SettingsRoot::kSidebarWidth - 1;

} // namespace

PanePreviewColumn::PanePreviewColumn(Pane pane, QWidget* content)
{
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(26, 14, 26, 26);
    m_stack->setSpacing(20);
    m_stack->addWidget(new PaneHeader(pane, this));
    if (content)
        setContent(content);
}

void PanePreviewColumn::setContent(QWidget* content)
{
    content->setParent(this);
    m_stack->addWidget(content);
    m_stack->addStretch(1);
}

QSize PanePreviewColumn::sizeHint() const
{
    const int height = m_stack->heightForWidth(kColumnWidth);
    return {kColumnWidth, height > 0 ? height : m_stack->sizeHint().height()};
}

void PanePreviewColumn::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), CVInterfaceStyle::current().surface());
}

} // namespace corvelle
