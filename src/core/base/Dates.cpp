/*
 * Converts between seconds since 1970 (UTC, with fractions) and ISO 8601 text. Formatting splits a
 * time into whole seconds and rounded milliseconds and lets gmtime_r turn the whole seconds into
 * calendar fields. Parsing checks each field at its fixed position and its range, reads an
 * optional fraction and offset, counts days with daysFromCivil and subtracts the offset.
 */
#include "core/base/Dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace corvelle
{
namespace
{

// Reads exactly `count` decimal digits at `pos`; `out` is written only on success. Example: "2026"
// at 0 with count 4 gives 2026.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out)
{
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Days since 1970-01-01 for a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as months of the year before, so the year starts in March and a
    // leap day is its last day. Trace for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080,
    // 4*146097+135080=719468, minus 719468 gives 0.
    y -= m <= 2;
    // Rounds the division toward minus infinity, so negative years fall into the right 400-year
    // era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Leap years: 2024 and 2000 give 29, 1900 gives 28.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

} // namespace

double nowUnix()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string formatIso8601(double unixSeconds, bool withFraction)
{
    double whole = std::floor(unixSeconds);
    // Rounding can reach a full second. Example: 10.9996 gives whole 10 and millis 1000, carried
    // to 11 and 0.
    int millis = static_cast<int>(std::lround((unixSeconds - whole) * 1000.0));
    if (millis >= 1000) {
        whole += 1;
        millis -= 1000;
    }
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    // Breaks the time into UTC fields, never local time.
    gmtime_r(&t, &tm);
    char buffer[96];
    if (withFraction)
        std::snprintf(buffer,
                      sizeof buffer,
                      "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                      tm.tm_year + 1900,
                      tm.tm_mon + 1,
                      tm.tm_mday,
                      tm.tm_hour,
                      tm.tm_min,
                      tm.tm_sec,
                      millis);
    else
        std::snprintf(buffer,
                      sizeof buffer,
                      "%04d-%02d-%02dT%02d:%02d:%02dZ",
                      tm.tm_year + 1900,
                      tm.tm_mon + 1,
                      tm.tm_mday,
                      tm.tm_hour,
                      tm.tm_min,
                      tm.tm_sec);
    return buffer;
}

std::optional<double> parseIso8601(std::string_view text)
{
    int year, month, day, hour, minute, second;
    // Accepts 'T', 't' or a blank between date and time.
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-'
        || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')
        || !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':'
        || !digits(text, 17, 2, second))
        return std::nullopt;
    // A second of 60 is let through and simply added, so 23:59:60 comes out equal to the next
    // day's 00:00:00.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t pos = 19;
    double fraction = 0;
    // Either '.' or ',' marks the fraction, which needs at least one digit.
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        double scale = 0.1;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    int offset = 0;
    if (pos < text.size()) {
        if (text[pos] == 'Z' || text[pos] == 'z') {
            ++pos;
        } else if (text[pos] == '+' || text[pos] == '-') {
            const int sign = text[pos] == '-' ? -1 : 1;
            int oh, om;
            if (!digits(text, pos + 1, 2, oh))
                return std::nullopt;
            if (pos + 3 < text.size() && text[pos + 3] == ':') {
                if (!digits(text, pos + 4, 2, om))
                    return std::nullopt;
                pos += 6;
            } else if (digits(text, pos + 3, 2, om)) {
                pos += 5;
            } else {
                om = 0;
                pos += 3;
            }
            if (oh > 23 || om > 59)
                return std::nullopt;
            offset = sign * (oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
    }
    // Anything left after the offset rejects the whole text.
    if (pos != text.size())
        return std::nullopt;
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const double seconds = static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second - offset;
    return seconds + fraction;
}

} // namespace corvelle
