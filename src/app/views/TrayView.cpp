#include "app/views/TrayView.h"

#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/FileDrop.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/MoreText.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PlainText.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/SymbolIcon.h"
#include "app/kit/TextLines.h"
#include "app/prefs/CVSettings.h"
#include "app/services/FileThreads.h"
#include "app/views/PlainTextButton.h"
#include "app/views/SymbolButton.h"
#include "app/views/TrayLook.h"
#include "app/views/TrayStore.h"
#include "platform/GuiThread.h"
#include "platform/UrlOpener.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

constexpr int kTileInset = 6;
constexpr int kTileSpacing = 4;

QFont nameFont()
{
    return CVFont::ui(10, QFont::Normal);
}

// The name's width grows with its text, so a name keeps as many letters at every text scale.
int nameWidth()
{
    return static_cast<int>(std::ceil(CVFont::scaledSize(TrayTile::kNameWidth)));
}

int nameLineHeight()
{
    return static_cast<int>(std::ceil(QFontMetricsF(nameFont()).lineSpacing()));
}

// The room kept inside the zone's dashed border.
constexpr int kZoneFrame = 2;

// The zone's wash over the black panel, at rest and while files hover over it.
double zoneWash(bool targeted)
{
    return targeted ? 0.09 : 0.035;
}

// The zone's wash over the black panel, as one opaque colour: what the scroll cue's words sit on.
QColor underTiles(bool targeted)
{
    const auto level = static_cast<float>(zoneWash(targeted));
    return QColor::fromRgbF(level, level, level);
}

// The rounded, dashed-bordered field that holds the tiles or the empty tray's invitation.
class DropZone final : public QWidget
{
public:
    explicit DropZone(QWidget* parent)
        : QWidget(parent)
    {
        setMinimumHeight(TrayView::kZoneMinHeight);
        // What it holds keeps inside the dashed border: the margins of its stack would not, as a
        // stacked layout lays its pages over the whole of its widget's inner rectangle.
        setContentsMargins(kZoneFrame, kZoneFrame, kZoneFrame, kZoneFrame);
        LayoutIntent::setBorder(this, kZoneFrame);
    }
    void setTargeted(bool targeted)
    {
        m_targeted = targeted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
        QPainterPath shape;
        shape.addRoundedRect(box, 14, 14);
        painter.fillPath(shape, whiteAt(zoneWash(m_targeted)));
        QPen pen(m_targeted ? CVInterfaceStyle::current().accent() : whiteAt(0.16), 1.2);
        // Dash lengths count in pen widths.
        pen.setDashPattern({6 / 1.2, 5 / 1.2});
        painter.setPen(pen);
        painter.drawPath(shape);
    }

private:
    bool m_targeted = false;
};

// The empty tray's symbol, in the accent colour while files hover.
class TraySymbol final : public QWidget
{
public:
    explicit TraySymbol(QWidget* parent)
        : QWidget(parent)
    {
        const int side = static_cast<int>(std::ceil(SymbolIcon::boxSide(CVFont::scaledSize(22))));
        setFixedSize(side, side);
    }
    void setTargeted(bool targeted)
    {
        m_targeted = targeted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter,
                          QRectF(rect()),
                          QStringLiteral("tray.and.arrow.down.fill"),
                          CVFont::scaledSize(22),
                          m_targeted ? CVInterfaceStyle::current().accent() : textAt(0.35));
    }

private:
    bool m_targeted = false;
};

// A row of tiles that a mouse wheel's ordinary vertical turn scrolls sideways. The view's scroll
// cue says at each edge the tiles continue past how many files lie beyond it.
class TileScrollArea final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        if (std::abs(delta.y()) <= std::abs(delta.x())) {
            QScrollArea::wheelEvent(event);
            return;
        }
        QScrollBar* bar = horizontalScrollBar();
        // One notch of the wheel moves about half a tile.
        bar->setValue(bar->value() - delta.y() / 3);
        event->accept();
    }
};

TrayTile::PreviewReader& previewReaderSlot()
{
    static TrayTile::PreviewReader reader;
    return reader;
}

TrayTile::PreviewReader previewReader()
{
    return previewReaderSlot();
}

} // namespace

void TrayTile::setPreviewReader(PreviewReader reader)
{
    previewReaderSlot() = std::move(reader);
}

TrayTile::TrayTile(const QUrl& url, TrayStore& store, QWidget* parent)
    : QWidget(parent)
    , m_url(url)
    , m_store(store)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    const QString path = url.toLocalFile();
    setToolTip(plainToolTip(path));
    setAccessibleName(QFileInfo(path).fileName());
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    const int side = static_cast<int>(std::round(kPreviewSide * ratio));
    // Decoding an image reads the disk: done on a worker, drawn when it arrives.
    (void)FileThreads::shared().run([reader = previewReader(), path, side, guard = QPointer<TrayTile>(this), ratio] {
        TrayLook::DiskPreview read = reader ? reader(path, side) : TrayLook::readPreview(path, side);
        GuiThread::post([guard, path, side, ratio, read = std::move(read)] {
            if (!guard)
                return;
            guard->m_preview = TrayLook::finishPreview(path, read, side);
            guard->m_preview.setDevicePixelRatio(ratio);
            guard->m_previewRead = true;
            guard->update();
        });
    });
    setFixedSize(sizeHint());

    m_remove = new SymbolButton(
        QStringLiteral("xmark.circle.fill"), 13, 18, [] { return textAt(0.8); }, this);
    m_remove->setAccessibleName(QStringLiteral("Remove from the tray"));
    m_remove->move(width() - m_remove->width() - 1, 1);
    m_remove->hide();
    QObject::connect(m_remove, &QAbstractButton::clicked, this, [this] {
        // The store's change deletes this tile: let the click finish first.
        QMetaObject::invokeMethod(
            &m_store,
            [store = QPointer<TrayStore>(&m_store), url = m_url] {
                if (store)
                    store->remove(url);
            },
            Qt::QueuedConnection);
    });
}

QStringList TrayTile::nameLines() const
{
    return fileNameLines(QFileInfo(m_url.toLocalFile()).fileName(), nameFont(), nameWidth(), 2);
}

QSize TrayTile::sizeHint() const
{
    return {nameWidth() + 2 * kTileInset, kTileInset + kPreviewSide + kTileSpacing + 2 * nameLineHeight() + kTileInset};
}

void TrayTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(background, whiteAt(m_hovering ? 0.11 : 0.05));

    // The preview fits the square, centred, on rounded corners.
    const QRectF square((width() - kPreviewSide) / 2.0, kTileInset, kPreviewSide, kPreviewSide);
    if (!m_preview.isNull()) {
        const QSizeF shown =
            (QSizeF(m_preview.size()) / m_preview.devicePixelRatio()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - shown.width() / 2,
                            square.center().y() - shown.height() / 2,
                            shown.width(),
                            shown.height());
        QPainterPath clip;
        clip.addRoundedRect(target, 6, 6);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(target, m_preview);
        painter.restore();
    }

    painter.setFont(nameFont());
    painter.setPen(textAt(0.75));
    const int lineHeight = nameLineHeight();
    double y = square.bottom() + kTileSpacing;
    for (const QString& line : nameLines()) {
        // A file's name: marked, in run order, each line already cut to the width.
        paintOutsideLine(
            painter, QRectF(kTileInset, y, nameWidth(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

void TrayTile::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void TrayTile::leaveEvent(QEvent*)
{
    setHovering(false);
}

void TrayTile::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_remove->setVisible(hovering);
    update();
}

void TrayTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressedAt = event->position().toPoint();
}

void TrayTile::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressed = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(TrayLook::dragData(m_url).release());
    if (!m_preview.isNull())
        drag->setPixmap(QPixmap::fromImage(m_preview));
    drag->exec(Qt::CopyAction);
}

void TrayTile::mouseReleaseEvent(QMouseEvent* event)
{
    const bool clicked = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // Opening a file that has gone fails quietly; the tile stays until it is removed.
    if (clicked)
        UrlOpener::shared().open(m_url);
}

TrayView::TrayView(TrayStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setAcceptDrops(true);
    setFixedWidth(CVSettings::effectivePanelWidth());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 4, 20, 12);
    page->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QFont title = CVFont::mono(10, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    header->addWidget(plainLabel(QStringLiteral("TRAY"), title, textAt(0.55), this), 0, Qt::AlignVCenter);
    m_hint = plainLabel({}, CVFont::ui(10, QFont::Normal), textAt(0.35), this);
    header->addWidget(m_hint, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addSpacing(8);
    m_clear = new PlainTextButton(
        QStringLiteral("Clear"), CVFont::ui(10.5, QFont::Medium), textAt(0.52), [this] { m_store.clear(); }, this);
    m_clear->setAccessibleName(QStringLiteral("Clear"));
    header->addWidget(m_clear, 0, Qt::AlignVCenter);
    page->addLayout(header);

    m_zone = new DropZone(this);
    m_zoneStack = new QStackedLayout(m_zone);

    m_emptyContent = new QWidget(m_zone);
    auto* emptyRow = new QHBoxLayout(m_emptyContent);
    emptyRow->setContentsMargins(16, 12, 16, 12);
    emptyRow->setSpacing(12);
    emptyRow->addStretch(1);
    m_emptySymbol = new TraySymbol(m_emptyContent);
    emptyRow->addWidget(m_emptySymbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    m_dropTitle = plainLabel({}, CVFont::ui(12.5, QFont::DemiBold), CVInterfaceStyle::current().text(), m_emptyContent);
    texts->addWidget(m_dropTitle);
    auto* dropLine = plainLabel(QStringLiteral("or drag them onto the panel \u2014 they stay until you remove them"),
                                CVFont::ui(10.5, QFont::Normal),
                                textAt(0.52),
                                m_emptyContent);
    // Large text makes the line wider than the zone: it wraps, and the zone grows to hold it.
    // A wrapping label asks for about half its line, so it is held at its whole line, or at all
    // the row leaves it, to stay on one line wherever that fits.
    dropLine->setWordWrap(true);
    const QMargins pageMargins = page->contentsMargins();
    const QMargins rowMargins = emptyRow->contentsMargins();
    const int rowRoom = width() - pageMargins.left() - pageMargins.right() - 2 * kZoneFrame - rowMargins.left()
                        - rowMargins.right() - m_emptySymbol->width() - emptyRow->spacing();
    const int oneLine =
        static_cast<int>(std::ceil(QFontMetricsF(dropLine->font()).horizontalAdvance(dropLine->text())));
    dropLine->setMinimumWidth(std::min(oneLine, rowRoom));
    texts->addWidget(dropLine);
    texts->addStretch(1);
    emptyRow->addLayout(texts);
    emptyRow->addStretch(1);
    m_zoneStack->addWidget(m_emptyContent);

    m_scroll = new TileScrollArea(m_zone);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar: words at each cut edge say how many files lie past it ("3 more files"),
    // on the zone's wash, over the tiles the edge would cut.
    ScrollCue::attach(m_scroll, underTiles(false));
    ScrollCue::setWordsRight(m_scroll, [this] {
        return moreText(ScrollCue::itemsRight(m_scroll), QStringLiteral("file"), QStringLiteral("files"));
    });
    ScrollCue::setWordsLeft(m_scroll, [this] {
        return moreText(ScrollCue::itemsLeft(m_scroll), QStringLiteral("file"), QStringLiteral("files"));
    });
    m_scroll->setWidgetResizable(true);
    m_tileBody = new QWidget;
    m_tileRow = new QHBoxLayout(m_tileBody);
    m_tileRow->setContentsMargins(8, 8, 8, 8);
    m_tileRow->setSpacing(8);
    m_tileRow->addStretch(1);
    m_scroll->setWidget(m_tileBody);
    makeTransparent(m_scroll);
    m_zoneStack->addWidget(m_scroll);
    page->addWidget(m_zone);

    connect(&m_store, &TrayStore::itemsChanged, this, [this] { refresh(); });
    refresh();
}

std::vector<TrayTile*> TrayView::tiles() const
{
    return m_order;
}

QString TrayView::hintText() const
{
    return m_hint->text();
}

QString TrayView::dropTitle() const
{
    return m_zoneStack->currentWidget() == m_emptyContent ? m_dropTitle->text() : QString();
}

bool TrayView::hasClearButton() const
{
    return m_clear->isVisibleTo(this);
}

void TrayView::setTargeted(bool targeted)
{
    m_targeted = targeted;
    static_cast<DropZone*>(m_zone)->setTargeted(targeted);
    static_cast<TraySymbol*>(m_emptySymbol)->setTargeted(targeted);
    ScrollCue::setUnder(m_scroll, underTiles(targeted));
    m_dropTitle->setText(TrayLook::dropTitle(targeted));
}

void TrayView::dragEnterEvent(QDragEnterEvent* event)
{
    if (TrayStore::fileUrls(*event->mimeData()).isEmpty() || !FileDrop::accept(*event)) {
        event->ignore();
        return;
    }
    setTargeted(true);
}

void TrayView::dragMoveEvent(QDragMoveEvent* event)
{
    FileDrop::accept(*event);
}

void TrayView::dragLeaveEvent(QDragLeaveEvent*)
{
    setTargeted(false);
}

void TrayView::dropEvent(QDropEvent* event)
{
    setTargeted(false);
    // A source that offers neither a copy nor a link keeps its files: nothing is taken.
    if (FileDrop::action(event->possibleActions()) != Qt::IgnoreAction && m_store.handleDrop(*event->mimeData()))
        FileDrop::accept(*event);
    else
        event->ignore();
}

int TrayView::emptyContentHeight() const
{
    // The page's width is fixed, so the zone's inner width is known before any layout runs; the
    // wrapped line's height depends on it.
    const QMargins page = layout()->contentsMargins();
    const QMargins frame = m_zone->contentsMargins();
    const int inner = width() - page.left() - page.right() - frame.left() - frame.right();
    const int wrapped = m_emptyContent->heightForWidth(inner);
    const int stackFrame = frame.top() + frame.bottom();
    return std::max(wrapped, m_emptyContent->minimumSizeHint().height()) + stackFrame;
}

void TrayView::refresh()
{
    const QList<QUrl>& items = m_store.items();
    const std::vector<QUrl> urls(items.begin(), items.end());
    m_order = m_tileRows.sync(
        urls,
        [](const QUrl& url) { return url.toString().toStdString(); },
        [this](const QUrl& url) {
            auto* tile = new TrayTile(url, m_store, m_tileBody);
            ScrollCue::markItem(tile);
            return tile;
        },
        [](TrayTile&, const QUrl&) {});
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        m_tileRow->removeWidget(m_order[i]);
        m_tileRow->insertWidget(static_cast<int>(i), m_order[i], 0, Qt::AlignTop);
        m_order[i]->show();
    }
    const bool empty = m_order.empty();
    m_hint->setText(TrayLook::hint(empty));
    m_clear->setVisible(!empty);
    m_zoneStack->setCurrentWidget(empty ? m_emptyContent : static_cast<QWidget*>(m_scroll));
    const QMargins frame = m_zone->contentsMargins();
    const QMargins row = m_tileRow->contentsMargins();
    const int needed =
        empty ? emptyContentHeight()
              : m_order.front()->sizeHint().height() + row.top() + row.bottom() + frame.top() + frame.bottom();
    m_zone->setFixedHeight(std::max(kZoneMinHeight, needed));
    setTargeted(m_targeted);
}

} // namespace corvelle
