#pragma once

#include <QColor>
#include <QString>

namespace corvelle
{

/// The shared palette: six fixed status colours and one colour per coding agent. All sRGB.
namespace CVColor
{

/// White at 6 %: backgrounds of terminal and plan blocks.
const QColor& ink2();
/// White at 6 %: hairlines around those blocks and in the timeline. Same value as `ink2`;
/// callers pick the name by role.
const QColor& hair();
/// Success, allow, finished sessions, added diff lines.
const QColor& go();
/// Waiting, attention, interrupted sessions, medium risk.
const QColor& amber();
/// Deny, failure, high risk, removed diff lines, interrupt.
const QColor& stop();
/// Picked options of an agent question; a tint in the settings window.
const QColor& invader();

/// The colour of an agent by its source id ("codex", "cursor", …), compared exactly, from its
/// row in `AgentLooks`; any id without a row gets the warm orange of `defaultAgent()`, which is
/// also Claude's.
QColor agent(const QString& source);
/// The colour of every agent without its own.
QColor defaultAgent();

/// `colour` with its alpha set to `alpha` (0–1), whatever alpha it had.
QColor withAlpha(QColor colour, double alpha);
/// `colour` with its alpha multiplied by `factor`: a translucent colour stays as faint relative
/// to itself.
QColor scaledAlpha(QColor colour, double factor);

} // namespace CVColor

/// The colour as a style-sheet value, "rgba(r, g, b, a)" with alpha 0–255.
QString styleSheetColor(const QColor& colour);

} // namespace corvelle
