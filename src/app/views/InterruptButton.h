#pragma once

#include "app/kit/CVInterfaceStyle.h"

#include <QAbstractButton>

#include <functional>

namespace corvelle
{

/// A stop button that interrupts the agent: a ring with a square inside, red while hovered.
class InterruptButton final : public QAbstractButton
{
public:
    InterruptButton(bool running, std::function<void()> action, QWidget* parent = nullptr);

    void setRunning(bool running);
    bool running() const
    {
        return m_running;
    }
    bool hovering() const
    {
        return m_hovering;
    }
    /// Ring and square: red while hovered, else the text colour at 0.6 when running, 0.3 when not.
    static QColor colour(bool hovering, bool running, const CVInterfaceStyle& style);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_running = false;
    bool m_hovering = false;
    int m_side;
};

} // namespace corvelle
