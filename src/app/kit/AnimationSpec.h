#pragma once

#include <QEasingCurve>

class QVariantAnimation;

namespace corvelle
{

/// One of the animations the interface uses: a damped spring, or a fixed-length ease-in-out or
/// ease-out curve. A spring has no fixed length: it runs until it has settled, so its duration
/// follows from its response and damping.
struct AnimationSpec
{
    enum class Kind
    {
        spring,
        easeInOut,
        easeOut,
    };

    Kind kind = Kind::easeInOut;
    /// Length of an ease curve, in seconds (unused by a spring).
    double duration = 0.0;
    /// A spring's undamped period, in seconds.
    double response = 0.0;
    /// A spring's damping as a fraction of critical damping: 1 settles without overshoot, lower
    /// values overshoot and swing back.
    double dampingFraction = 1.0;

    static AnimationSpec spring(double response, double dampingFraction);
    static AnimationSpec easeInOut(double duration);
    static AnimationSpec easeOut(double duration);

    /// The curve from 0 to 1 over the animation's progress. A spring's curve may pass 1 before
    /// it settles there.
    QEasingCurve easingCurve() const;
    /// How long the animation runs, in milliseconds; a spring runs until it stays within 0.1 %
    /// of its target.
    int durationMs() const;
    /// Gives `animation` this spec's curve and duration.
    void applyTo(QVariantAnimation& animation) const;

    /// The normalised spring: its position at `progress` (0…1 of its settling time) for a
    /// damping fraction. Exactly 0 at the start and 1 at the end.
    static double springProgress(double dampingFraction, double progress);

    bool operator==(const AnimationSpec&) const = default;
};

} // namespace corvelle
