#pragma once

#include <QWidget>

#include <functional>

namespace corvelle
{

class CodexQuestions;
class DecisionGate;
class EventStore;
class PanelState;
class UsageModel;

/// What fills the panel: three builders that the presenter calls each time it needs a view,
/// giving the parent the view goes into. The presenter owns what they return and throws it
/// away when the state changes, so a view never outlives the state it was built for.
///
/// - `expanded`: the full panel below the notch. Its size hint's height sets the panel's
///   height below the compact bar; its width is stretched to the panel's width.
/// - `compactLeading`, `compactTrailing`: the views left and right of the notch (or of the
///   virtual gap where there is no notch). Their size hints' widths set the compact bar's width;
///   they are given the bar's height.
///
/// Views read the event store and the panel's state themselves and repaint on their signals. Views that offer a
/// decision (decision buttons, the reply bar) enable it only while the decision gate allows decisions.
struct PanelContent
{
    using Builder = std::function<QWidget*(QWidget* parent)>;

    Builder expanded;
    Builder compactLeading;
    Builder compactTrailing;
    /// When true the expanded view covers the whole window, the bar included (its header sits
    /// in the bar beside the notch), its size hint's width is the panel's width (at most the
    /// effective panel width) and its height is what it needs below the bar.
    bool expandedSetsWidth = false;

    /// The panel's views over `store`, `panel`, `usage` and `decisions` (the last two may be
    /// null); `openSettings` opens the settings window (none: the header and palette log instead);
    /// the open Codex question's card is shown from `codexQuestions` (none: no question shows).
    static PanelContent standard(EventStore& store,
                                 PanelState& panel,
                                 UsageModel* usage,
                                 DecisionGate* decisions,
                                 std::function<void()> openSettings = {},
                                 CodexQuestions* codexQuestions = nullptr);
    /// Views that draw nothing, with the given size hints.
    static PanelContent blank(QSize expanded = QSize(620, 180), QSize compactSide = QSize(40, 32));
};

} // namespace corvelle
