#pragma once

#include "app/views/CompactSide.h"
#include "app/views/CompactState.h"

#include <QFont>

class QTimer;

namespace corvelle
{

/// The right compact view: the undo of a held decision, the lock of a privacy hold, the count
/// of what waits for the user, the count of working sessions, or a faint dot. Also redraws when
/// a phase changes with age alone, and sleeps otherwise.
class CompactTrailing final : public CompactSide
{
    Q_OBJECT
public:
    CompactTrailing(EventStore& store, PanelState& panel, PanelPages::DropFiles dropFiles, QWidget* parent = nullptr);

    void refresh() override;

    const TrailingLook& look() const
    {
        return m_look;
    }

    /// The font of the counts (waiting requests, working sessions): the standard design at
    /// `weight` in every style, as the rounded family's bold reads as regular at this size.
    static QFont countFont(QFont::Weight weight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TrailingLook m_look;
};

} // namespace corvelle
