#pragma once

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace corvelle
{

/// Small looks the decision cards share.
namespace DecisionLook
{

/// A text field on the dark panel: no frame, no background, the style's text colour, and a
/// placeholder in faint text.
void styleField(QLineEdit* field);
/// How much of a waiting control shows through where the wait has not reached yet.
inline constexpr double kWaitingOpacity = 0.4;
/// How much shows through where the sweep has passed: the control fills towards live as its
/// wait runs out.
inline constexpr double kSweptOpacity = 0.7;
/// How long a refused press, key or Return lights the control.
inline constexpr double kRefusedSeconds = 0.3;
/// The strongest the refusal's light is laid over the control.
inline constexpr double kRefusedTint = 0.45;

/// How far a control's wait has run: `stood` seconds of `length`.
struct Wait
{
    double stood = 0;
    double length = 0;
};

/// What a waiting control looks like at one moment.
struct WaitLook
{
    /// How much of the surface lies over the part of the control the sweep has not reached,
    /// and over the part it has passed.
    double restVeil = 0;
    double sweptVeil = 0;
    /// How far the sweep has come across the control, from its left (0) to its right (1).
    double swept = 0;
    /// How strongly the refusal's light lies over it (0: none).
    double flash = 0;

    bool operator==(const WaitLook&) const = default;
};

/// The look of a control that is `waiting` (none: live) with its wait `wait` (none: waiting
/// for no time, as while decisions are off or the answer is on its way), `sinceRefused`
/// seconds after a press, key or Return it refused (none: no refusal lately). Under reduced
/// motion the sweep stands still and the light is on or off. An empty look draws nothing.
WaitLook waitLook(bool waiting, std::optional<Wait> wait, std::optional<double> sinceRefused, bool reduceMotion);
/// When the look changes next without anything else changing: 0 while it moves (the next
/// frame), the seconds until a step under reduced motion, none once it stands still.
std::optional<double>
waitLookChangesIn(bool waiting, std::optional<Wait> wait, std::optional<double> sinceRefused, bool reduceMotion);
/// Whether `look` draws nothing at all.
bool isEmpty(const WaitLook& look);

/// The veil laid over a control whose shape is `ink` (where the control paints, with its device
/// pixel ratio): the surface colour at the look's strengths and the refusal's `light`, laid only
/// where `ink` has paint, so the veil takes the control's shape (its rounded corners) and
/// nothing around it darkens.
QImage veilImage(const QImage& ink, const WaitLook& look, QColor surface, QColor light);

/// Draws `widget` waiting while `dimmed` (at 40 %, filling towards live as `wait` runs out on
/// `clock`, the gate's clock in seconds; a steady clock without one), fully otherwise, with a
/// veil laid over it (no graphics effect, so it draws inside the card's entrance fade too).
void dim(QWidget* widget,
         bool dimmed,
         std::optional<Wait> wait = std::nullopt,
         const std::function<double()>& clock = nullptr);
/// Tells a waiting `widget`'s veil how far its wait has run, when it has one.
void setWait(QWidget* widget, std::optional<Wait> wait, const std::function<double()>& clock = nullptr);
/// Whether `dim` draws `widget` waiting.
bool dimmed(const QWidget* widget);
/// A press, key or Return on `widget` was refused because it is waiting: it lights up briefly,
/// so the refusal is seen, never silent.
void refused(QWidget* widget);
/// How many refusals `widget`'s veil has shown since it was laid (0 without a veil).
int refusalsShown(const QWidget* widget);

} // namespace DecisionLook
} // namespace corvelle
