/*
 * Tests AnimationSpec's spring and ease curves and their durations by sampling the QEasingCurve
 * each spec produces. `sample` reads a curve at 2001 evenly spaced points and records its highest
 * value and whether it ever falls. The cases check the spring's overshoot against the
 * damped-oscillator peak formula, and check that its duration scales with the response. They also
 * check that the ease curves stay within 0 to 1, and that `applyTo` hands both the curve and the
 * duration to a QVariantAnimation.
 */
#include "app/kit/AnimationSpec.h"

#include <gtest/gtest.h>

#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace corvelle;

namespace
{

struct Sampled
{
    // The highest value seen, which is above 1 when the curve overshoots.
    double peak = 0;
    // Stays true only while no sample is lower than the one before it.
    bool monotonic = true;
};

Sampled sample(const QEasingCurve& curve)
{
    Sampled result;
    double previous = 0;
    // Steps of 0.0005 in progress; the 1e-12 margin ignores floating-point noise on flat
    // stretches.
    for (int i = 0; i <= 2000; ++i) {
        const double value = curve.valueForProgress(i / 2000.0);
        result.peak = std::max(result.peak, value);
        if (value < previous - 1e-12)
            result.monotonic = false;
        previous = value;
    }
    return result;
}

} // namespace

TEST(AnimationSpec, SpringCurveStartsAtZeroEndsAtOneAndOvershootsByItsDamping)
{
    struct Case
    {
        double damping;
        double expectedPeak; // 1 + e^(−πζ/√(1−ζ²)) below critical damping
        bool monotonic;
    } cases[] = {
        {0.3, 1 + std::exp(-std::numbers::pi * 0.3 / std::sqrt(1 - 0.09)), false},
        {0.5, 1 + std::exp(-std::numbers::pi * 0.5 / std::sqrt(1 - 0.25)), false},
        {0.85, 1 + std::exp(-std::numbers::pi * 0.85 / std::sqrt(1 - 0.7225)), false},
        // Its overshoot (0.002 %) would come after it has settled within 0.1 %: none is drawn.
        {0.96, 1.0, true},
        {1.0, 1.0, true},
        {1.4, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damping);
        const QEasingCurve curve = AnimationSpec::spring(0.32, c.damping).easingCurve();
        EXPECT_EQ(curve.type(), QEasingCurve::Custom);
        EXPECT_DOUBLE_EQ(curve.valueForProgress(0.0), 0.0);
        EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
        const Sampled s = sample(curve);
        // The 0.002 margin allows for the sampling missing the exact peak.
        EXPECT_NEAR(s.peak, c.expectedPeak, 0.002);
        EXPECT_EQ(s.monotonic, c.monotonic);
        // Settled: the last tenth stays within the tolerance of the target.
        EXPECT_NEAR(curve.valueForProgress(0.9), 1.0, 0.01);
    }
}

TEST(AnimationSpec, SpringsOfDifferentDampingHaveTheirOwnCurves)
{
    const QEasingCurve soft = AnimationSpec::spring(0.4, 0.5).easingCurve();
    const QEasingCurve stiff = AnimationSpec::spring(0.4, 0.9).easingCurve();
    // Different dampings give different custom curve types.
    EXPECT_NE(soft.customType(), stiff.customType());
    // The shape depends on the damping alone; the response only stretches the time.
    EXPECT_EQ(AnimationSpec::spring(0.2, 0.5).easingCurve().customType(), soft.customType());
    const int shortRun = AnimationSpec::spring(0.2, 0.5).durationMs();
    const int longRun = AnimationSpec::spring(0.4, 0.5).durationMs();
    // Doubling the response from 0.2 s to 0.4 s doubles the duration, within 1 ms of rounding.
    EXPECT_NEAR(longRun, 2 * shortRun, 1);
}

TEST(AnimationSpec, DurationsOfTheOpeningAnimations)
{
    // Ease durations are the seconds given, times 1000.
    EXPECT_EQ(AnimationSpec::easeInOut(0.2).durationMs(), 200);
    EXPECT_EQ(AnimationSpec::easeOut(0.18).durationMs(), 180);
    // ζ = 0.85 and a 0.32 s period settle to 0.1 % in about 0.45 s.
    EXPECT_NEAR(AnimationSpec::spring(0.32, 0.85).durationMs(), 452, 5);
    // 6.9078 is ln 1000, the 0.1 % settling band. For ζ = 0.96: 0.38 / 2π × 1000 ≈ 60.5, times
    // (6.908 + 1.273) / 0.96 ≈ 8.52, gives about 515 ms.
    EXPECT_NEAR(AnimationSpec::spring(0.38, 0.96).durationMs(),
                0.38 / (2 * std::numbers::pi) * 1000 * (6.9078 + 0.5 * std::log(1 / (1 - 0.9216))) / 0.96,
                5);
    // A zero response or a negative duration gives 0 ms.
    EXPECT_EQ(AnimationSpec::spring(0, 0.8).durationMs(), 0);
    EXPECT_EQ(AnimationSpec::easeOut(-1).durationMs(), 0);
}

TEST(AnimationSpec, EaseCurves)
{
    const QEasingCurve inOut = AnimationSpec::easeInOut(0.2).easingCurve();
    const QEasingCurve out = AnimationSpec::easeOut(0.2).easingCurve();
    for (const auto* curve : {&inOut, &out}) {
        EXPECT_NEAR(curve->valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curve->valueForProgress(1), 1, 1e-6);
        EXPECT_TRUE(sample(*curve).monotonic);
        EXPECT_LE(sample(*curve).peak, 1.0 + 1e-6);
    }
    // The in-out curve is symmetric about its midpoint.
    EXPECT_NEAR(inOut.valueForProgress(0.5), 0.5, 0.01);
    EXPECT_NEAR(inOut.valueForProgress(0.25) + inOut.valueForProgress(0.75), 1.0, 0.01);
    EXPECT_LT(inOut.valueForProgress(0.1), 0.1) << "starts slowly";
    // The ease-out curve starts above the diagonal.
    EXPECT_GT(out.valueForProgress(0.1), 0.1) << "starts at speed";
    EXPECT_GT(out.valueForProgress(0.5), 0.6);
}

TEST(AnimationSpec, AnimationsTakeTheCurveAndDuration)
{
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(100.0);
    const AnimationSpec spec = AnimationSpec::spring(0.4, 0.5);
    spec.applyTo(animation);
    EXPECT_EQ(animation.duration(), spec.durationMs());
    double peak = 0;
    // Sampled every 5 ms across the whole run.
    for (int t = 0; t <= animation.duration(); t += 5) {
        animation.setCurrentTime(t);
        peak = std::max(peak, animation.currentValue().toDouble());
    }
    // 116.3 is 100 × the peak of about 1.163 that ζ = 0.5 gives.
    EXPECT_NEAR(peak, 116.3, 0.5) << "the animated value swings past its end";
    animation.setCurrentTime(animation.duration());
    // The last frame lands exactly on the end value.
    EXPECT_DOUBLE_EQ(animation.currentValue().toDouble(), 100.0);
}
