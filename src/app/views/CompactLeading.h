#pragma once

#include "app/views/CompactSide.h"
#include "app/views/CompactState.h"

#include <QStringList>

class QTimer;

namespace corvelle
{

/// The left compact view: the mascot (classic) or the style's mark, and a status dot, telling
/// whether something waits for the user, agents work, or all is idle. Animates on its own
/// one-shot timer, set for the next moment the picture changes; it stops while the view is idle
/// and holds still.
class CompactLeading final : public CompactSide
{
    Q_OBJECT
public:
    CompactLeading(EventStore& store, PanelState& panel, PanelPages::DropFiles dropFiles, QWidget* parent = nullptr);

    /// Reads the store, the style and the motion setting again and repaints.
    void refresh() override;

    const LeadingLook& look() const
    {
        return m_look;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// The classic ghost's steps looked ahead for the next change (8 s).
    static constexpr int kLookAheadSteps = 54;

    /// Takes the look of this moment; `drawNow` repaints at once instead of on the next turn.
    void tick(bool drawNow);
    void scheduleNextFrame();
    /// What would be drawn at sprite time `spriteTime`, as a key to compare.
    QStringList drawnAt(double spriteTime) const;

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
};

} // namespace corvelle
