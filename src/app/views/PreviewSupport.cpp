#include "app/views/PreviewSupport.h"

#include "app/kit/CVInterfaceStyle.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

namespace corvelle
{

PageBackdrop::PageBackdrop()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void PageBackdrop::host(QWidget* page)
{
    layout()->addWidget(page);
}

void PageBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), CVInterfaceStyle::current().surface());
}

EventStore::Options previewStoreOptions(const QString& folder)
{
    const QDir base(folder);
    EventStore::Options options;
    options.dataFolder = base.filePath(QStringLiteral("data")).toStdString();
    options.dataHome = folder.toStdString();
    options.codexRoot = base.filePath(QStringLiteral("codex")).toStdString();
    options.claudeRoot = base.filePath(QStringLiteral("claude")).toStdString();
    options.startTimers = false;
    return options;
}

} // namespace corvelle
