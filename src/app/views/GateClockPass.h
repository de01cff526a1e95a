#pragma once

namespace corvelle
{

class PreviewRenderer;
struct DecisionPreviewClock;
struct GateClockForTests;

/// The pass a decision gate's clock asks for: `DecisionControls::setClock` and
/// `setDefaultClock`, and the `setClock` of the cards that forward to their gate
/// (`ApprovalCard`, `PaletteView`, `CodexQuestionCard`). A gate whose clock says the wait is over
/// decides at once, so a view that could set one could show a control at one moment and take it
/// at the next. No view can make this pass: only the decision previews (a clock that stands
/// still, so their cards show waiting), the preview tool's renderer (a clock on which every
/// control has settled) and the tests, through `tests/support/DecisionSettleForTests.h`, which
/// no source of the application may name (scripts/check-gate.pl).
class GateClockPass final
{
private:
    friend class PreviewRenderer;
    friend struct DecisionPreviewClock;
    friend struct GateClockForTests;
    GateClockPass() = default;
};

} // namespace corvelle
