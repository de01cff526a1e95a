#pragma once

#include <QList>
#include <QUrl>

#include <functional>

class QWidget;

namespace corvelle
{

class DecisionGate;
class EventStore;

/// The pages of the expanded panel that come from outside the panel's own views (the command
/// palette and the file tray), and where files dropped on the compact views go. The expanded
/// panel builds a page each time it opens and throws it away when it closes.
///
/// `standard()` is the one place that names the real pages: until a page exists it is a
/// placeholder that shows nothing, and the drop hands its files to nobody.
struct PanelPages
{
    /// Builds a page into `parent`; `close` closes the page (the palette's own close action).
    using PageBuilder = std::function<QWidget*(EventStore& store, std::function<void()> close, QWidget* parent)>;
    /// Takes dropped local files (never empty, every one `isLocalFile`) and calls `then` on the
    /// GUI thread once they are in the tray; false refuses the drop.
    using DropFiles = std::function<bool(const QList<QUrl>& files, std::function<void()> then)>;

    PageBuilder palette;
    PageBuilder tray;
    DropFiles dropFiles;

    /// The application's pages: the command palette, whose settings entry runs `openSettings`,
    /// and the file tray, which also takes the compact views' drops.
    /// The palette offers decisions only while `decisions` is open (always when none).
    static PanelPages standard(std::function<void()> openSettings = {}, DecisionGate* decisions = nullptr);
    /// Pages that show nothing and a drop that takes the files and calls `then` at once.
    static PanelPages placeholders();
};

} // namespace corvelle
