/*
 * Builds the two sets of panel pages: `standard()` makes the palette a PaletteView with the given
 * settings action and decision gate, the tray a TrayView over the shared TrayStore, and routes
 * drops into that same store, while `placeholders()` gives fixed-height empty pages and a drop
 * that finishes at once.
 */
#include "app/views/PanelPages.h"

#include "app/panel/DecisionGate.h"
#include "app/views/PaletteView.h"
#include "app/views/TrayStore.h"
#include "app/views/TrayView.h"
#include "core/base/Log.h"

#include <QPointer>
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

PanelPages PanelPages::standard(std::function<void()> openSettings, DecisionGate* decisions)
{
    PanelPages pages;
    // The builder runs each time the panel opens, possibly after the gate is destroyed; QPointer
    // then reads null instead of dangling.
    QPointer<DecisionGate> gate(decisions);
    pages.palette = [openSettings, gate](EventStore& store, std::function<void()> close, QWidget* parent) -> QWidget* {
        PaletteView::Options options;
        options.decisions = gate;
        options.close = std::move(close);
        // With no settings action given, the entry logs a line rather than calling an empty
        // function.
        options.openSettings = openSettings ? openSettings : [] { logLine("the settings window is not available"); };
        return new PaletteView(store, std::move(options), parent);
    };
    pages.tray = [](EventStore&, std::function<void()>, QWidget* parent) -> QWidget* {
        return new TrayView(TrayStore::shared(), parent);
    };
    pages.dropFiles = [](const QList<QUrl>& files, std::function<void()> then) {
        return TrayStore::shared().handleDrop(files, std::move(then));
    };
    return pages;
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
        // `then` may be empty; when set it runs synchronously, before the drop reports acceptance.
        if (then)
            then();
        return true;
    };
    return pages;
}

} // namespace corvelle
