#pragma once

#include "app/panel/NotchPresenter.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "core/protocol/CVPaths.h"

#include <QRect>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace corvelle::testing
{

/// A presenter that records what it is asked to do and whose pointer is set by hand.
class FakeNotchPresenter final : public NotchPresenter
{
public:
    void expand(const ScreenInfo& screen) override
    {
        calls.push_back("expand " + screen.displayID.toStdString());
        // The widget is made once and kept, so later expand or compact calls return the same
        // window pointer.
        ensureWindow();
    }
    void compact(const ScreenInfo& screen) override
    {
        calls.push_back("compact " + screen.displayID.toStdString());
        ensureWindow();
    }
    void hide() override
    {
        calls.push_back("hide");
    }
    bool hovering() const override
    {
        return m_hovering;
    }
    QWidget* window() const override
    {
        return m_window.get();
    }
    bool windowContains(QPoint point) const override
    {
        // Before the first expand or compact there is no window, so even a point inside the
        // default frame gives false.
        return m_window && frame.contains(point);
    }
    PanelTransitions transitions() const override
    {
        return m_transitions;
    }
    void setTransitions(const PanelTransitions& transitions) override
    {
        // Every call is counted, including one that writes the same transitions again.
        ++transitionWrites;
        m_transitions = transitions;
    }

    /// The pointer enters or leaves the panel.
    void setHovering(bool hovering)
    {
        m_hovering = hovering;
        emit changed();
    }
    std::string lastCall() const
    {
        // Gives an empty string when nothing has been recorded yet, so tests can compare without
        // first checking the size.
        return calls.empty() ? std::string() : calls.back();
    }

    std::vector<std::string> calls;
    int transitionWrites = 0;
    /// The window's frame once it exists.
    QRect frame{540, 0, 200, 32};

private:
    void ensureWindow()
    {
        if (!m_window)
            m_window = std::make_unique<QWidget>();
    }

    bool m_hovering = false;
    PanelTransitions m_transitions;
    std::unique_ptr<QWidget> m_window;
};

/// A permission request that the store keeps waiting (a destructive shell command).
inline PendingApproval waitingRequest(const std::string& id, double now)
{
    auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    message.sessionId = "session-" + id;
    message.tool = "Bash";
    message.detail = "rm -rf /tmp/project/build";
    message.cwd = "/tmp/project";
    // The reply callback does nothing, and `now` becomes the request's time as given.
    return PendingApproval{id, message, [](const CVReply&) {}, now};
}

} // namespace corvelle::testing
