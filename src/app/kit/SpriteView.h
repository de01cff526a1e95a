#pragma once

#include "app/kit/PixelGhost.h"
#include "app/kit/PixelRingSpinner.h"
#include "app/kit/SpriteTimeline.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace corvelle
{

/// A widget showing one animated sprite: it repaints on a `SpriteTimeline` while shown and not
/// paused, and paints the frame of the sprite time of each repaint. Hidden from accessibility.
class SpriteView final : public QWidget
{
    Q_OBJECT
public:
    /// Paints the frame for sprite time `t` at the widget's origin.
    using Paint = std::function<void(QPainter& painter, double t)>;
    /// Whether the sprite is still now (read again at every repaint, so a change of the
    /// reduce-motion setting is followed).
    using Paused = std::function<bool()>;

    SpriteView(Scheduler& scheduler,
               double minimumInterval,
               QSizeF size,
               Paint paint,
               Paused paused,
               QWidget* parent = nullptr);

    /// A live ghost; reduce motion is read at every repaint.
    static std::unique_ptr<SpriteView> ghost(Scheduler& scheduler, PixelGhost ghost, QWidget* parent = nullptr);
    /// A live ring spinner at the display scale of `parent`'s screen (1 without one).
    static std::unique_ptr<SpriteView>
    spinner(Scheduler& scheduler, PixelRingSpinner spinner, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    const SpriteTimeline& timeline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSize m_size;
    Paint m_paint;
    Paused m_paused;
    SpriteTimeline m_timeline;
};

} // namespace corvelle
