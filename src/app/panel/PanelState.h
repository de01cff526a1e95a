#pragma once

#include <QObject>

#include <optional>
#include <string>

namespace corvelle
{

/// What the panel itself has open, apart from the agents' state in the event store: whether the
/// pointer (or a hold) keeps it open, the file tray and widgets pages, and the session whose
/// activity timeline it shows. Made beside the panel's controller and handed to the views that
/// read or write it. Lives on the GUI thread.
class PanelState final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// The pointer is on the panel, or a timed open or an open page holds it.
    bool hovering() const
    {
        return m_hovering;
    }
    bool showTray() const
    {
        return m_showTray;
    }
    bool showWidgets() const
    {
        return m_showWidgets;
    }
    /// The session whose timeline the panel shows, if any.
    const std::optional<std::string>& timelineSessionID() const
    {
        return m_timelineSessionID;
    }

    // Each setter announces only a real change.
    void setHovering(bool hovering);
    void setShowTray(bool show);
    void setShowWidgets(bool show);
    void setTimelineSessionID(std::optional<std::string> id);

signals:
    /// Any of the above changed.
    void changed();

private:
    bool m_hovering = false;
    bool m_showTray = false;
    bool m_showWidgets = false;
    std::optional<std::string> m_timelineSessionID;
};

} // namespace corvelle
