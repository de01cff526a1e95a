/*
 * Checks that ProcessGroup::foregroundPGID takes, from a line-per-value listing, the first line
 * holding one number above 1.
 */
#include "core/terminal/ProcessGroup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace corvelle;

TEST(ProcessGroup, ForegroundPGIDTakesTheFirstNumberAboveOne)
{
    struct Case
    {
        const char* name;
        std::string listing;
        std::optional<std::int32_t> expected;
    };
    // Blanks and tabs are trimmed but "\r" is not, so "42\r" is skipped. A single "+" is allowed,
    // while "+-5" and "++5" are refused. Values past 32 bits are skipped, and so are 1, 0 and
    // negatives.
    const Case cases[] = {
        {"first line is 1", "    1\n 4242\n", 4242},
        {"tabs and blanks trimmed", "\t 77 \t\n", 77},
        {"header and junk skipped", " TPGID\n abc\n 12x\n 99\n", 99},
        {"plus sign", "+300\n", 300},
        {"zero and negatives skipped", "0\n-5\n-1\n8\n", 8},
        {"number too large for 32 bits", "4294967296\n5\n", 5},
        {"no line break at the end", "1\n2", 2},
        {"carriage return is not trimmed", "42\r\n43\n", 43},
        {"two numbers on one line", "42 43\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"only ones", "1\n1\n", std::nullopt},
        {"lone sign", "+\n-\n", std::nullopt},
        {"double sign", "+-5\n++5\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessGroup::foregroundPGID(c.listing), c.expected);
    }
}
