#include "app/kit/AnimationSpec.h"

#include <QPointF>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace corvelle
{
namespace
{

// A spring counts as settled once it stays within this fraction of its target.
constexpr double kSettleTolerance = 0.001;
constexpr double kTwoPi = 6.283185307179586;

// QEasingCurve's custom curves are plain function pointers, so they cannot carry the damping
// with them. A spring's shape over its settling time depends on the damping alone, so one
// function per whole percent of damping covers every spring, finer than the eye can tell.
int dampingPercent(double dampingFraction)
{
    if (!std::isfinite(dampingFraction))
        return 100;
    return std::clamp(static_cast<int>(std::lround(dampingFraction * 100.0)), 1, 100);
}

// Settling time of a spring with unit angular frequency.
double settlingTime(double zeta)
{
    if (zeta >= 0.999) {
        // Critically damped: (1 + t)·e^(−t) = tolerance, solved by fixed-point iteration.
        double t = std::log(1.0 / kSettleTolerance);
        for (int i = 0; i < 30; ++i)
            t = std::log(1.0 / kSettleTolerance) + std::log(1.0 + t);
        return t;
    }
    // Underdamped: the swing stays inside e^(−ζt)/√(1−ζ²).
    return (std::log(1.0 / kSettleTolerance) + 0.5 * std::log(1.0 / (1.0 - zeta * zeta))) / zeta;
}

template <int Percent> qreal springCurve(qreal progress)
{
    return AnimationSpec::springProgress(Percent / 100.0, progress);
}

template <std::size_t... Index>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(Index)> springCurves(std::index_sequence<Index...>)
{
    return {&springCurve<static_cast<int>(Index) + 1>...};
}

constexpr auto kSpringCurves = springCurves(std::make_index_sequence<100>());

} // namespace

AnimationSpec AnimationSpec::spring(double response, double dampingFraction)
{
    AnimationSpec spec;
    spec.kind = Kind::spring;
    spec.response = response;
    spec.dampingFraction = dampingFraction;
    return spec;
}

AnimationSpec AnimationSpec::easeInOut(double duration)
{
    AnimationSpec spec;
    spec.kind = Kind::easeInOut;
    spec.duration = duration;
    return spec;
}

AnimationSpec AnimationSpec::easeOut(double duration)
{
    AnimationSpec spec;
    spec.kind = Kind::easeOut;
    spec.duration = duration;
    return spec;
}

double AnimationSpec::springProgress(double dampingFraction, double progress)
{
    if (!(progress > 0.0))
        return 0.0;
    if (progress >= 1.0)
        return 1.0;
    const double zeta = std::clamp(std::isfinite(dampingFraction) ? dampingFraction : 1.0, 0.01, 1.0);
    const double t = progress * settlingTime(zeta);
    if (zeta >= 0.999)
        return 1.0 - std::exp(-t) * (1.0 + t);
    const double damped = std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * t) * (std::cos(damped * t) + zeta / damped * std::sin(damped * t));
}

QEasingCurve AnimationSpec::easingCurve() const
{
    switch (kind) {
    case Kind::spring: {
        QEasingCurve curve;
        curve.setCustomType(kSpringCurves[static_cast<std::size_t>(dampingPercent(dampingFraction) - 1)]);
        return curve;
    }
    case Kind::easeInOut: {
        // The common CSS/Core Animation control points, so the motion matches what users know.
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return curve;
    }
    case Kind::easeOut: {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return curve;
    }
    }
    return QEasingCurve();
}

int AnimationSpec::durationMs() const
{
    double seconds = duration;
    if (kind == Kind::spring) {
        const double zeta = dampingPercent(dampingFraction) / 100.0;
        const double angularFrequency = response > 0.0 ? kTwoPi / response : 0.0;
        seconds = angularFrequency > 0.0 ? settlingTime(zeta) / angularFrequency : 0.0;
    }
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0;
    return static_cast<int>(std::lround(std::min(seconds, 60.0) * 1000.0));
}

void AnimationSpec::applyTo(QVariantAnimation& animation) const
{
    animation.setEasingCurve(easingCurve());
    animation.setDuration(durationMs());
}

} // namespace corvelle
