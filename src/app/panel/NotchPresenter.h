#pragma once

#include "app/panel/PanelTransitions.h"
#include "core/protocol/CVDecision.h"
#include "platform/ScreenProvider.h"

#include <QObject>
#include <QPoint>
#include <QPointF>

#include <optional>
#include <string>

class QWidget;

namespace corvelle
{

/// The window machinery of the panel, as the panel controller drives it. Transitions are
/// started at once and finish later (they animate); the controller keeps its own record of the
/// state it asked for. `NotchWindowPresenter` is the real one.
class NotchPresenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NotchPresenter() override = default;

    /// Shows the expanded panel at the top centre of `screen`.
    virtual void expand(const ScreenInfo& screen) = 0;
    /// Shows the compact views beside the notch of `screen`.
    virtual void compact(const ScreenInfo& screen) = 0;
    /// Takes the panel off the screen.
    virtual void hide() = 0;

    /// True while the pointer is over the panel, in any state.
    virtual bool hovering() const = 0;
    /// The panel's window; null until the presenter first shows.
    virtual QWidget* window() const = 0;
    /// True when the panel's window is shown and its frame holds `globalPoint`.
    virtual bool windowContains(QPoint globalPoint) const = 0;

    virtual PanelTransitions transitions() const = 0;
    /// Replaces the whole transition configuration; the next transition uses it.
    virtual void setTransitions(const PanelTransitions& transitions) = 0;

    /// The request whose approval card the expanded panel shows now: none while compact or
    /// hidden, and none while a page or another card is in front. Decision keys act only on it.
    virtual std::optional<std::string> frontRequestID() const
    {
        return std::nullopt;
    }
    /// Hands a decision key to the approval card shown now; false when there is none or it
    /// refused (decisions off, no button for that decision, already decided).
    virtual bool deliverDecision(CVDecision /*decision*/)
    {
        return false;
    }

signals:
    /// Any change of the presenter's observable state, the hovering flag included.
    void changed();
    /// A drag moved over the panel's window: the pointer in desktop coordinates, and whether the
    /// drag carries files.
    void fileDragMoved(QPointF globalPosition, bool carriesFiles);
    /// A drag over the panel's window left it or was dropped.
    void fileDragEnded();
    /// The panel's window lost the keyboard to another window.
    void deactivated();
    /// The window manager asked to close the panel's window (Alt+F4, a pager's close).
    void closeRequested();
};

} // namespace corvelle
