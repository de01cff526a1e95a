#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <utility>

namespace corvelle
{

/// A page's list row standing for one `Item`: it knows when the pointer is over it, and a left
/// click released inside it calls the activation with its item. Subclasses draw the row and
/// its hover look.
template <typename Item> class ClickableRow : public QWidget
{
public:
    /// Called with the row's item when it is clicked.
    void setActivated(std::function<void(const Item&)> activated)
    {
        m_activated = std::move(activated);
    }
    bool isHovering() const
    {
        return m_hovering;
    }

protected:
    explicit ClickableRow(const Item& item, QWidget* parent)
        : QWidget(parent)
        , m_item(item)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

    const Item& item() const
    {
        return m_item;
    }
    void setItem(const Item& item)
    {
        m_item = item;
    }
    /// Told after the pointer came or went, before the row is redrawn.
    virtual void hoverChanged(bool /*hovering*/) {}

    void enterEvent(QEnterEvent*) override
    {
        setHovering(true);
    }
    void leaveEvent(QEvent*) override
    {
        setHovering(false);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !m_activated)
            return;
        // The activation may change what the list shows and so delete this very row: work on
        // copies.
        const auto activated = m_activated;
        const Item item = m_item;
        activated(item);
    }

private:
    void setHovering(bool hovering)
    {
        m_hovering = hovering;
        hoverChanged(hovering);
        update();
    }

    Item m_item;
    bool m_hovering = false;
    std::function<void(const Item&)> m_activated;
};

} // namespace corvelle
