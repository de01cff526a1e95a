#pragma once

#include "app/kit/PressFeedbackButton.h"

#include <QImage>
#include <QUrl>

namespace corvelle
{

/// A thumbnail of a local image that opens the file when pressed. The first time it is shown it
/// reads the image on a worker thread (see `ThumbnailLoader`) and shows a placeholder until
/// then, or for good when the file cannot be read.
class ImageThumb final : public PressFeedbackButton
{
    Q_OBJECT

public:
    static constexpr double kMaxHeight = 150.0;
    static constexpr double kPlaceholderHeight = 60.0;

    explicit ImageThumb(const QUrl& url, QWidget* parent = nullptr);

    const QUrl& url() const;
    const QImage& image() const;
    /// Whether a read has started and not yet come back.
    bool isLoading() const;
    /// Shows `image` without reading the file (previews).
    void setImage(const QImage& image);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The read has come back, with an image or without.
    void settled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintContent(QPainter& painter) override;

private:
    void startLoading();
    void finishLoading(const QImage& image);

    QUrl m_url;
    QImage m_image;
    /// The width the thumbnail was last given; 0 before it was given one.
    int m_shownWidth = 0;
    bool m_started = false;
    bool m_loading = false;
};

} // namespace corvelle
