/*
 * Checks the date helpers against fixed instants. parseIso8601 must accept ISO 8601 texts with a
 * Z, a numeric offset or no offset, and with fractional seconds, and must refuse malformed or
 * out-of-range ones. formatIso8601 writes UTC text at whole-second or millisecond precision, and
 * each output is parsed back to check the round trip. The reference-date pair converts between
 * Unix seconds and seconds counted from 2001.
 */
#include "core/base/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace corvelle;

namespace
{

// 2026-12-14T09:47:30Z
constexpr double kMorning = 1797241650.0;

} // namespace

// A text with no offset reads as UTC, like the Z form. An offset is subtracted, so 11:47:30+02:00
// and 04:17:30-05:30 both land on 09:47:30Z.
TEST(Dates, ParsesIsoTextsWithEveryOffsetFormAndRefusesTheRest)
{
    struct Case
    {
        const char* text;
        // Absent means the text must be refused; present is the Unix seconds it must parse to.
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"2026-12-14T09:47:30Z", kMorning},
        {"2026-12-14T09:47:30", kMorning},
        {"2026-12-14t09:47:30z", kMorning},
        {"2026-12-14 09:47:30Z", kMorning},
        {"2026-12-14T09:47:30.250Z", kMorning + 0.25},
        {"2026-12-14T09:47:30,5Z", kMorning + 0.5},
        {"2026-12-14T11:47:30+02:00", kMorning},
        {"2026-12-14T11:47:30+0200", kMorning},
        {"2026-12-14T11:47:30+02", kMorning},
        {"2026-12-14T04:17:30-05:30", kMorning},
        {"1970-01-01T00:00:00Z", 0.0},
        {"2001-01-01T00:00:00Z", kSecondsFrom1970To2001},
        {"2024-02-29T00:00:00Z", 1709164800.0},
        {"1969-12-31T23:59:59Z", -1.0},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-12-14T24:00:00Z", std::nullopt},
        {"2026-12-14T09:60:00Z", std::nullopt},
        {"2026-12-14T09:47:30.Z", std::nullopt},
        {"2026-12-14T09:47:30+24:00", std::nullopt},
        {"2026-12-14T09:47:30Z ", std::nullopt},
        {"2026-12-14T09:47", std::nullopt},
        {"2026-12-14", std::nullopt},
        {"", std::nullopt},
        {"２026-12-14T09:47:30Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIso8601(c.text);
        // This is an ASSERT, not an EXPECT, because the next lines dereference parsed whenever a
        // value was expected.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (c.expected) {
            // The comparison allows a microsecond of difference because fractions such as 0.25 are
            // carried in a double next to a large whole part.
            EXPECT_NEAR(*parsed, *c.expected, 1e-6);
        }
    }
}

TEST(Dates, FormatsWholeSecondsOrMillisecondsAndRoundsIntoTheNextSecond)
{
    struct Case
    {
        double seconds;
        bool withFraction;
        const char* expected;
    };
    // The 0.9996 case rounds to the millisecond and carries into second 31. Without a fraction,
    // 0.7 still prints :30, so the whole-second form drops the fraction rather than rounding it.
    const Case cases[] = {
        {kMorning, false, "2026-12-14T09:47:30Z"},
        {kMorning + 0.25, true, "2026-12-14T09:47:30.250Z"},
        {kMorning + 0.9996, true, "2026-12-14T09:47:31.000Z"},
        {kMorning + 0.7, false, "2026-12-14T09:47:30Z"},
        {0.0, true, "1970-01-01T00:00:00.000Z"},
        {-0.5, true, "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatIso8601(c.seconds, c.withFraction), c.expected);
        // The round trip always formats with milliseconds, so the parsed value must equal the
        // input rounded to the millisecond: kMorning + 0.9996 comes back as kMorning + 1.
        const auto back = parseIso8601(formatIso8601(c.seconds, true));
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(*back, std::round(c.seconds * 1000) / 1000, 1e-6);
    }
}

TEST(Dates, ReferenceDatesCountFrom2001)
{
    EXPECT_DOUBLE_EQ(toReferenceDate(kSecondsFrom1970To2001), 0.0);
    EXPECT_DOUBLE_EQ(fromReferenceDate(0.0), kSecondsFrom1970To2001);
    EXPECT_DOUBLE_EQ(fromReferenceDate(toReferenceDate(kMorning)), kMorning);
    // This is only a sanity bound. A clock that read zero, or seconds from 2001, would fall below
    // a year before kMorning.
    EXPECT_GT(nowUnix(), kMorning - 86400.0 * 365);
}
