#include "app/settings/PanePreviewColumn.h"

#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/settings/PaneHeader.h"
#include "app/settings/SettingsRoot.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace corvelle
{
namespace
{

// The content column's width in the window: the window less the sidebar and its rule, grown
// with the text scale as the window grows it.
int columnWidth()
{
    return static_cast<int>(std::lround(CVFont::scaledSize(SettingsRoot::kWidth - SettingsRoot::kSidebarWidth))) - 1;
}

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
    const int width = columnWidth();
    const int height = m_stack->heightForWidth(width);
    return {width, height > 0 ? height : m_stack->sizeHint().height()};
}

void PanePreviewColumn::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), CVInterfaceStyle::current().surface());
}

} // namespace corvelle
