#pragma once

#include "app/kit/FlipWindow.h"
#include "app/views/CompactSide.h"
#include "app/views/CompactState.h"

#include <QPointer>
#include <QStringList>

#include <optional>

class QTimer;

namespace corvelle
{

/// The left compact view: the mascot (classic) or the style's mark, and a status dot, telling
/// whether something waits for the user, agents work, or all is idle. Animates on its own
/// one-shot timer, set for the next moment the picture changes; it stops while the view is idle
/// and holds still. The idle ghost's breath, which turns between two pictures for as long as the
/// user is away, is shown by a small window holding both (`FlipWindow`) where the platform allows,
/// so each turn is one transfer to the X server instead of a repaint of the panel.
class CompactLeading final : public CompactSide
{
    Q_OBJECT
public:
    CompactLeading(EventStore& store, PanelState& panel, PanelPages::DropFiles dropFiles, QWidget* parent = nullptr);
    ~CompactLeading() override;

    /// Reads the store, the style and the motion setting again and repaints.
    void refresh() override;

    const LeadingLook& look() const
    {
        return m_look;
    }
    /// The window showing the breath, when there is one (shown or hidden).
    const FlipWindow* breathWindow() const
    {
        return m_breath;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The classic ghost's steps looked ahead for the next change (8 s).
    static constexpr int kLookAheadSteps = 54;

    /// Takes the look of this moment; `drawNow` repaints at once instead of on the next turn.
    void tick(bool drawNow);
    void scheduleNextFrame();
    /// What would be drawn at sprite time `spriteTime`, as a key to compare.
    QStringList drawnAt(double spriteTime) const;
    /// Shows the picture that just changed: in the breath window while it can show it,
    /// otherwise by repainting (at once with `drawNow`).
    void drawChange(bool drawNow);
    /// Which of the breath's two pictures shows now; none while the ghost does anything else.
    std::optional<int> breathFrame() const;
    /// Where a breath window goes, in the top-level window's coordinates: around the ghost, on
    /// whole device pixels. None where it cannot go (not on screen, a fractional scale, a
    /// platform other than X11).
    std::optional<QRect> breathRect() const;
    void raiseBreath(int frame, const QRect& rect);
    /// Hides the breath window; with `repaintBelow`, first brings the view's own picture below
    /// it up to date, so nothing old shows when it goes.
    void dropBreath(bool repaintBelow);
    /// The figure's box (ghost or mark) without the look's offset.
    QRectF figureRect() const;
    /// How much larger than at text scale 1 the figure is drawn.
    double figureScale() const;
    /// The side of the ghost's cells.
    double ghostPixel() const;

    QTimer* m_timer = nullptr;
    CVInterfaceStyle m_style;
    bool m_reduceMotion = false;
    bool m_attention = false;
    bool m_anyRunning = false;
    bool m_sweat = false;
    double m_spriteTime = 0;
    LeadingLook m_look;
    /// What the last repaint showed.
    QStringList m_drawn;
    QPointer<FlipWindow> m_breath;
    QRect m_breathRect;
    double m_breathRatio = 0;
    /// The view's own picture below the breath window is older than the one shown.
    bool m_staleBelowBreath = false;
};

} // namespace corvelle
