#pragma once

namespace corvelle
{

/// The time sprites animate on: seconds since 2001-01-01 00:00:00 UTC, so that every frame,
/// blink and glance falls where it would on any other machine at the same instant.
namespace SpriteClock
{

/// Seconds between 1970-01-01 and 2001-01-01, UTC.
inline constexpr double kReferenceOffset = 978'307'200.0;

/// Sprite time for a time in seconds since 1970.
constexpr double fromUnix(double unixSeconds)
{
    return unixSeconds - kReferenceOffset;
}

/// Sprite time now, from the system clock.
double now();

} // namespace SpriteClock
} // namespace corvelle
