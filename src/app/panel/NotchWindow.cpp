#include "app/panel/NotchWindow.h"

#include "app/kit/FileDrop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <cmath>

namespace corvelle
{
namespace
{

bool carriesFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const auto urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

NotchWindow::NotchWindow(QWidget* parent)
    // The window takes no keyboard by itself (X11: WM_HINTS input false): a click on a card
    // leaves it with the terminal. Only typing into one of its text fields borrows it.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Corvelle"));
    setAcceptDrops(true);
    // Views inside may take drops themselves; drags over them still count as drags over the
    // panel, so they are watched on the way to whichever widget gets them.
    qApp->installEventFilter(this);
}

NotchWindow::~NotchWindow() = default;

void NotchWindow::setCornerRadius(int radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    update();
}

void NotchWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF body = rect();
    const double r = std::min<double>(m_cornerRadius, std::min(body.width(), body.height()) / 2.0);
    // Most repaints are a small part of the panel (a compact view's animation frame) clear of the
    // rounded corners, where the outline covers every pixel: filled as a plain rectangle, clipped
    // to what is repainted, they get the same pixels for a fraction of the outline's cost.
    const int corner = static_cast<int>(std::ceil(r));
    const QRegion solid =
        QRegion(0, 0, width(), height() - corner) + QRegion(corner, 0, width() - 2 * corner, height());
    if ((event->region() - solid).isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Square at the top, where the panel meets the screen's edge; round below.
    QPainterPath path;
    path.moveTo(body.topLeft());
    path.lineTo(body.topRight());
    path.lineTo(body.right(), body.bottom() - r);
    path.quadTo(body.bottomRight(), QPointF(body.right() - r, body.bottom()));
    path.lineTo(body.left() + r, body.bottom());
    path.quadTo(body.bottomLeft(), QPointF(body.left(), body.bottom() - r));
    path.closeSubpath();
    painter.fillPath(path, Qt::black);
}

void NotchWindow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onHover)
        onHover(true);
}

void NotchWindow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onHover)
        onHover(false);
}

void NotchWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && onDeactivated)
        onDeactivated();
}

void NotchWindow::closeEvent(QCloseEvent* event)
{
    // A close from the window manager (Alt+F4 once a click gave the panel the keyboard, a pager's
    // close) would hide the application's one window for the rest of the run: no panel opened
    // again for a request, and its gear was gone. The panel stays, and folds up as Escape folds
    // it. The application's own closes still end it.
    if (event->spontaneous()) {
        event->ignore();
        if (onCloseRequested)
            onCloseRequested();
        return;
    }
    QWidget::closeEvent(event);
}

void NotchWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Taking the drag in keeps its moves coming; what a drop does is the views' business.
    if (event->mimeData() && event->mimeData()->hasUrls())
        FileDrop::accept(*event);
}

void NotchWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        FileDrop::accept(*event);
}

bool NotchWindow::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (type == QEvent::DragEnter || type == QEvent::DragMove) {
        const auto* move = static_cast<QDragMoveEvent*>(event);
        if (onDragMoved)
            onDragMoved(widget->mapToGlobal(move->position()), carriesFiles(move->mimeData()));
    } else if (type == QEvent::DragLeave) {
        // Moving between views inside the panel is not leaving it.
        if (!geometry().contains(QCursor::pos()) && onDragEnded)
            onDragEnded();
    } else if (type == QEvent::Drop) {
        if (onDragEnded)
            onDragEnded();
    }
    return false;
}

} // namespace corvelle
