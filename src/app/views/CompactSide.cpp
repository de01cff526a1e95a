#include "app/views/CompactSide.h"

#include "app/kit/CVFont.h"
#include "app/kit/FileDrop.h"
#include "app/panel/PanelState.h"
#include "app/services/EventStore.h"
#include "core/base/Dates.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvelle
{

CompactSide::CompactSide(EventStore& store, PanelState& panel, PanelPages::DropFiles dropFiles, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_panel(panel)
    , m_dropFiles(std::move(dropFiles))
    , m_clock(nowUnix)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_frame = new QTimer(this);
    m_frame->setSingleShot(true);
    m_frame->setInterval(kFrameMs);
    connect(m_frame, &QTimer::timeout, this, [this] { refresh(); });
    m_ageing = new QTimer(this);
    m_ageing->setSingleShot(true);
    connect(m_ageing, &QTimer::timeout, this, [this] { refresh(); });
    connect(&store, &EventStore::changed, this, &CompactSide::requestRefresh);
}

void CompactSide::requestRefresh()
{
    if (!m_frame->isActive())
        m_frame->start();
}

void CompactSide::armAgeing()
{
    const auto seconds = m_store.secondsUntilCountsAge();
    if (!seconds) {
        m_ageing->stop();
        return;
    }
    // Just past the moment, so the phase has turned when the view reads it.
    const double ms = std::clamp(std::ceil(*seconds * 1000.0) + 50.0, 0.0, 24.0 * 3600 * 1000);
    m_ageing->start(static_cast<int>(ms));
}

QSize CompactSide::sizeHint() const
{
    // Wider with the text scale, so a larger ghost and count still fit beside the notch.
    return QSize(static_cast<int>(std::ceil(CVFont::scaledSize(kContentWidth))) + 2 * kPadding, 32);
}

void CompactSide::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(nowUnix);
    refresh();
}

QList<QUrl> CompactSide::localFiles(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.append(url);
    return files;
}

bool CompactSide::dropUrls(const QList<QUrl>& urls)
{
    const QList<QUrl> files = localFiles(urls);
    if (files.isEmpty() || !m_dropFiles)
        return false;
    QPointer<PanelState> panel(&m_panel);
    return m_dropFiles(files, [panel] {
        if (!panel)
            return;
        // The tray page comes before the widgets page, so an open widgets page would hide it.
        panel->setShowWidgets(false);
        panel->setShowTray(true);
    });
}

QRectF CompactSide::contentRect() const
{
    const double side = std::min<double>(CVFont::scaledSize(kContentWidth), height());
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0 - kLift, side, side);
}

void CompactSide::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && !localFiles(event->mimeData()->urls()).isEmpty())
        FileDrop::accept(*event);
    else
        event->ignore();
}

void CompactSide::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && !localFiles(event->mimeData()->urls()).isEmpty())
        FileDrop::accept(*event);
    else
        event->ignore();
}

void CompactSide::dropEvent(QDropEvent* event)
{
    // A source that offers neither a copy nor a link keeps its files: nothing is taken.
    if (FileDrop::action(event->possibleActions()) != Qt::IgnoreAction && event->mimeData()
        && dropUrls(event->mimeData()->urls()))
        FileDrop::accept(*event);
    else
        event->ignore();
}

} // namespace corvelle
