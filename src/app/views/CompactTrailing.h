#pragma once

#include "app/views/CompactSide.h"
#include "app/views/CompactState.h"


class QTimer;

namespace corvelle
{

/// The right compact view: the undo of a held decision, the lock of a privacy hold, the count
/// of what waits for the user, the count of working sessions, or a faint dot. Redraws every
/// 5 s as well, so phases that change with age show without a store change.
class CompactTrailing final : public CompactSide
{
    Q_OBJECT
public:
    CompactTrailing(EventStore& store, PanelPages::DropFiles dropFiles, QWidget* parent = nullptr);

    void refresh() override;

    const TrailingLook& look() const
    {
        return m_look;
    }
    const QTimer* redrawTimer() const
    {
        return m_timer;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    TrailingLook m_look;
};

} // namespace corvelle
