#pragma once

#include <QString>

namespace corvelle
{

/// The compact age of a date ("<1m", "5m", "3h", "12d"), dates in seconds since 1970. A date in
/// the future, a date that is not a finite number and one more than a century away all give
/// "<1m": a clock jump or a broken record never shows a huge or negative age.
QString ageString(double dateUnix, double nowUnix);
/// The age relative to the current time.
QString ageString(double dateUnix);

} // namespace corvelle
