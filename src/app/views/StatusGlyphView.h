#pragma once

#include "core/records/SessionPhase.h"

#include <QWidget>

namespace corvelle
{

/// The status glyph of a phase as a widget; the working spinner turns while it is shown.
class StatusGlyphView final : public QWidget
{
public:
    StatusGlyphView(SessionPhase phase, double size, QWidget* parent = nullptr);

    void setPhase(SessionPhase phase);
    SessionPhase phase() const
    {
        return m_phase;
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    SessionPhase m_phase;
    double m_size;
    int m_timer = 0;
};

} // namespace corvelle
