#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

/// Seconds between 1970-01-01 and 2001-01-01 (UTC): the program's own JSON files store
/// dates as seconds since 2001.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

/// The current time in seconds since 1970 (with fractions).
double nowUnix();

inline double toReferenceDate(double unixSeconds)
{
    return unixSeconds - kSecondsFrom1970To2001;
}
inline double fromReferenceDate(double referenceSeconds)
{
    return referenceSeconds + kSecondsFrom1970To2001;
}

/// "2026-12-14T09:47:30Z", or with milliseconds ("…30.250Z") when asked.
std::string formatIso8601(double unixSeconds, bool withFraction = false);

/// Reads "YYYY-MM-DDTHH:MM:SS" with optional fraction and a "Z" or ±HH:MM / ±HHMM offset
/// (a missing offset means UTC); absent for anything else.
std::optional<double> parseIso8601(std::string_view text);

} // namespace corvelle
