/*
 * Works out the age as whole seconds, truncated toward zero, then divides by 60, 3600 or 86400 for
 * minutes, hours or days. The one-argument form measures against the current time.
 */
#include "app/kit/AgeText.h"

#include "core/base/Dates.h"

#include <cmath>
#include <cstdint>

namespace corvelle
{

namespace
{
constexpr double kAbsurdSeconds = 100.0 * 365.25 * 86400.0;
const QString kUnderAMinute = QStringLiteral("<1m");
} // namespace

QString ageString(double dateUnix, double nowUnix)
{
    const double difference = nowUnix - dateUnix;
    if (!std::isfinite(difference) || std::fabs(difference) > kAbsurdSeconds)
        return kUnderAMinute;
    const auto s = static_cast<std::int64_t>(std::trunc(difference));
    if (s < 60)
        return kUnderAMinute;
    // For example, 7,199 s is 1 hour (7199 / 3600 = 1, so "1h"), and 86,400 s is "1d". A future
    // date gives a negative count and lands in the "<1m" branch above.
    if (s <= 3599)
        return QString::number(s / 60) + QLatin1Char('m');
    if (s <= 86399)
        return QString::number(s / 3600) + QLatin1Char('h');
    return QString::number(s / 86400) + QLatin1Char('d');
}

QString ageString(double dateUnix)
{
    return ageString(dateUnix, nowUnix());
}

} // namespace corvelle
