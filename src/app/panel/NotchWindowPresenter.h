#pragma once

#include "app/panel/NotchPresenter.h"
#include "app/panel/PanelContent.h"
#include "app/views/ExpandedLayout.h"

#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace corvelle
{

class NotchWindow;

/// The panel on screen: one `NotchWindow` at the top centre of the chosen screen's work area. Compact, it
/// shows the leading and trailing views either side of the notch (or of a virtual gap where the
/// screen has none); expanded, the expanded view below the notch's height. Moves between states
/// with the configured transitions.
class NotchWindowPresenter final : public NotchPresenter
{
    Q_OBJECT
public:
    enum class State
    {
        hidden,
        compact,
        expanded,
    };

    /// Height of the compact bar on a screen without a notch.
    static constexpr int kBarHeight = 32;
    /// Width left free between the compact views on a screen without a notch.
    static constexpr int kVirtualGap = 120;
    /// The most the expanded view below the bar may take in a work area of `area`.
    static int mostExpandedHeight(const QRect& area)
    {
        return ExpandedLayout::mostHeight(area);
    }

    explicit NotchWindowPresenter(PanelContent content, QObject* parent = nullptr);
    ~NotchWindowPresenter() override;

    void expand(const ScreenInfo& screen) override;
    void compact(const ScreenInfo& screen) override;
    void hide() override;
    bool hovering() const override;
    QWidget* window() const override;
    bool windowContains(QPoint globalPoint) const override;
    PanelTransitions transitions() const override;
    void setTransitions(const PanelTransitions& transitions) override;
    /// Asked of the expanded view when it is a `FrontCard`.
    std::optional<std::string> frontRequestID() const override;
    bool deliverDecision(CVDecision decision) override;

    State state() const
    {
        return m_state;
    }
    /// Where the window is going (its frame once any transition has ended).
    QRect targetGeometry() const
    {
        return m_target;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureWindow();
    void showState(State state, const ScreenInfo& screen);
    void rebuildViews();
    void layoutViews();
    QRect geometryFor(State state, const ScreenInfo& screen) const;
    void moveTo(const QRect& target, const std::optional<AnimationSpec>& animation, bool hideAtEnd);
    void setHovering(bool hovering);

    PanelContent m_content;
    PanelTransitions m_transitions;
    std::unique_ptr<NotchWindow> m_window;
    std::unique_ptr<QVariantAnimation> m_animation;
    State m_state = State::hidden;
    State m_viewsBuiltFor = State::hidden;
    std::optional<ScreenInfo> m_screen;
    QRect m_target;
    bool m_hovering = false;
    QPointer<QWidget> m_expandedView;
    QPointer<QWidget> m_leadingView;
    QPointer<QWidget> m_trailingView;
};

} // namespace corvelle
