/*
 * A pressable thumbnail of a local image file that opens the file when clicked. The first
 * showEvent starts one read on a worker thread, and the result comes back on the GUI thread to
 * finishLoading. That method keeps the placeholder when the read fails and emits settled either
 * way. The widget reports height for width, so the layout follows the picture's aspect up to
 * kMaxHeight. setImage marks the load as started, so a preview image is never replaced by a read.
 */
#include "app/kit/ImageThumb.h"

#include "app/kit/PlainText.h"
#include "app/kit/Shapes.h"
#include "app/kit/ThumbnailLoader.h"
#include "app/services/FileThreads.h"
#include "platform/GuiThread.h"
#include "platform/UrlOpener.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{
constexpr double kRadius = 8.0;
constexpr int kHintWidth = 240;
} // namespace

ImageThumb::ImageThumb(const QUrl& url, QWidget* parent)
    : PressFeedbackButton(parent)
    , m_url(url)
{
    setToolTip(plainToolTip(url.toLocalFile()));
    setAccessibleName(url.fileName());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [this] { UrlOpener::shared().open(m_url); });
}

const QUrl& ImageThumb::url() const
{
    return m_url;
}

const QImage& ImageThumb::image() const
{
    return m_image;
}

bool ImageThumb::isLoading() const
{
    return m_loading;
}

void ImageThumb::setImage(const QImage& image)
{
    // Marking the load as started stops showEvent from starting a read that would overwrite this
    // image.
    m_started = true;
    m_image = image;
    updateGeometry();
    update();
}

bool ImageThumb::hasHeightForWidth() const
{
    return true;
}

int ImageThumb::heightForWidth(int width) const
{
    if (m_image.isNull() || m_image.width() <= 0)
        return int(kPlaceholderHeight);
    // A 400 × 300 image at width 240 gives 180, capped to 150; at width 100 it gives 75.
    const double fitted = double(width) * m_image.height() / m_image.width();
    return int(std::ceil(std::min(kMaxHeight, fitted)));
}

QSize ImageThumb::sizeHint() const
{
    // The panel sizes itself by hints: the height asked for is the one shown at the width
    // given. Before a width is given, a picture is taken to be offered at least the width at
    // which it reaches the full height.
    if (m_shownWidth > 0 || m_image.isNull() || m_image.width() <= 0)
        return {kHintWidth, heightForWidth(m_shownWidth)};
    return {kHintWidth, int(kMaxHeight)};
}

QSize ImageThumb::minimumSizeHint() const
{
    return {24, 24};
}

void ImageThumb::resizeEvent(QResizeEvent* event)
{
    PressFeedbackButton::resizeEvent(event);
    // The hinted height is compared before and after taking the new width, so the layout is asked
    // again only when the hint actually moves.
    const int before = sizeHint().height();
    m_shownWidth = width();
    if (sizeHint().height() != before)
        updateGeometry();
}

void ImageThumb::showEvent(QShowEvent* event)
{
    PressFeedbackButton::showEvent(event);
    if (!m_started)
        startLoading();
}

void ImageThumb::startLoading()
{
    m_started = true;
    m_loading = true;
    const QString path = m_url.toLocalFile();
    // The loader gets the cap in device pixels: 150 × 2 = 300 on a 2× screen.
    const int maxHeight = int(std::ceil(kMaxHeight * devicePixelRatioF()));
    // The worker never touches the widget: the result is handed back to the GUI thread, where
    // the guard tells whether the thumbnail still exists.
    QPointer<ImageThumb> guard(this);
    (void)FileThreads::shared().run([path, maxHeight, guard] {
        QImage image = ThumbnailLoader::load(path, maxHeight);
        GuiThread::post([guard, image = std::move(image)] {
            if (guard)
                guard->finishLoading(image);
        });
    });
}

void ImageThumb::finishLoading(const QImage& image)
{
    m_loading = false;
    // A null image, from a failed read, keeps the placeholder; loading ends and settled fires in
    // both cases.
    if (!image.isNull()) {
        m_image = image;
        updateGeometry();
        update();
    }
    emit settled();
}

void ImageThumb::paintContent(QPainter& painter)
{
    const QRectF frame = rect();
    const QPainterPath shape = Shapes::roundedRect(frame, kRadius);
    painter.save();
    painter.setClipPath(shape);
    // With no usable image, the frame is filled with 5% white as a placeholder.
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0) {
        painter.fillRect(frame, QColor(255, 255, 255, qRound(255 * 0.05)));
    } else {
        // The picture is scaled to fit while keeping its aspect ratio, left-aligned and vertically
        // centred.
        QSizeF fitted = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(
            frame.left(), frame.top() + (frame.height() - fitted.height()) / 2.0, fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }
    painter.restore();
    // The 10% white border is stroked after restore, so the clip path does not cut it.
    Shapes::strokeRoundedRectInside(painter, frame, kRadius, 1.0, QColor(255, 255, 255, qRound(255 * 0.1)));
}

} // namespace corvelle
