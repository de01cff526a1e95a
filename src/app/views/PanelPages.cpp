#include "app/views/PanelPages.h"

#include <QWidget>

namespace corvelle
{
namespace
{

/// Where a page goes until it is built: takes a little height, so the panel keeps its header.
class PlaceholderPage final : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override
    {
        return QSize(0, 80);
    }
};

} // namespace

PanelPages PanelPages::standard()
{
    // The palette and the file tray take their places here.
    return placeholders();
}

PanelPages PanelPages::placeholders()
{
    PanelPages pages;
    auto placeholder = [](EventStore&, std::function<void()>, QWidget* parent) -> QWidget* {
        return new PlaceholderPage(parent);
    };
    pages.palette = placeholder;
    pages.tray = placeholder;
    pages.dropFiles = [](const QList<QUrl>&, std::function<void()> then) {
        if (then)
            then();
        return true;
    };
    return pages;
}

} // namespace corvelle
