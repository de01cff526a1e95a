#pragma once

#include "app/views/PanelPages.h"

#include <QWidget>

#include <functional>

class QTimer;

namespace corvelle
{

class EventStore;
class PanelState;

/// What both compact views share: a 32-point column with 2 points either side, and files dropped
/// on it go to the tray. A drop opens the tray page in place of the widgets page.
class CompactSide : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kContentWidth = 32;
    static constexpr int kPadding = 2;
    /// The content sits this much above the bar's middle.
    static constexpr int kLift = 3;
    /// A burst of store changes becomes one refresh this long after its first.
    static constexpr int kFrameMs = 16;

    /// Seconds since 1970.
    using Clock = std::function<double()>;

    CompactSide(EventStore& store, PanelState& panel, PanelPages::DropFiles dropFiles, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    /// The time source; the system clock unless set (previews).
    void setClock(Clock clock);
    /// Reads the store and the settings the view follows again and repaints.
    virtual void refresh() = 0;

    /// The local files among `urls`; a drop that holds none is refused.
    static QList<QUrl> localFiles(const QList<QUrl>& urls);
    /// Hands the local files among `urls` to the tray; when the tray has them, the tray page
    /// opens and the widgets page closes. False (nothing handed over) without a local file.
    bool dropUrls(const QList<QUrl>& urls);

protected:
    /// Refreshes once in the next frame, however many changes arrive before it.
    void requestRefresh();
    /// Wakes the view when the store's counts next change with time alone (a working session
    /// going quiet), and not before; called at the end of each refresh.
    void armAgeing();

    /// The content's square, centred and lifted.
    QRectF contentRect() const;
    /// The time now, from the clock.
    double now() const
    {
        return m_clock();
    }

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    EventStore& m_store;

private:
    PanelState& m_panel;
    PanelPages::DropFiles m_dropFiles;
    Clock m_clock;
    QTimer* m_frame = nullptr;
    QTimer* m_ageing = nullptr;
};

} // namespace corvelle
