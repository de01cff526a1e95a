#pragma once

#include <QObject>

class QAbstractScrollArea;
class QGraphicsOpacityEffect;

namespace corvelle
{

/// Shows that a scroll area without scroll bars holds more than it shows: what continues past
/// its bottom (or, once scrolled, past its top) fades out over the last few points, so a cut
/// row reads as "there is more" and never runs hard into what follows the area. An area that
/// scrolls sideways fades at its right and left edges instead.
class ScrollCue final : public QObject
{
public:
    /// Fades `area`'s viewport at the edges its content continues past; owned by `area`. The cue
    /// is the viewport's graphics effect, so the viewport must have no other.
    static void attach(QAbstractScrollArea* area);
    /// Whether `area` has a cue and it shows now that the content continues below (or above).
    static bool showsBelow(const QAbstractScrollArea* area);
    static bool showsAbove(const QAbstractScrollArea* area);
    static bool showsRight(const QAbstractScrollArea* area);
    static bool showsLeft(const QAbstractScrollArea* area);

    /// How far the fade reaches into the area.
    static constexpr int kFade = 18;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScrollCue(QAbstractScrollArea* area);
    static bool shows(const QAbstractScrollArea* area, bool ScrollCue::*edge);
    void refresh();

    QAbstractScrollArea* m_area;
    // Kept apart from the area: the viewport still sends events while the area is being
    // destroyed, when the area's own members may no longer be called.
    QWidget* m_viewport;
    QGraphicsOpacityEffect* m_effect;
    bool m_below = false;
    bool m_above = false;
    bool m_right = false;
    bool m_left = false;
};

} // namespace corvelle
