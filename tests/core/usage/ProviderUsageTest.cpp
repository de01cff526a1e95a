/*
 * Checks that peak returns the window with the highest used value, keeps the earliest one among
 * ties, and returns nothing for an empty list.
 */
#include "core/usage/ProviderUsage.h"

#include <gtest/gtest.h>

namespace corvelle
{
namespace
{

TEST(ProviderUsage, PeakIsTheFirstOfTheHighestWindows)
{
    struct Case
    {
        const char* name;
        std::vector<ProviderUsage::Window> windows;
        std::optional<std::string> expectedLabel;
    };
    // Values over 100 are compared like any other. The optional third field has no effect on the
    // choice, as the tie between 10.0 and nullopt shows.
    const Case cases[] = {
        {"no windows", {}, std::nullopt},
        {"one window", {{"5h", 12, std::nullopt}}, "5h"},
        {"equal values keep the first", {{"5h", 30, std::nullopt}, {"7d", 30, std::nullopt}}, "5h"},
        {"later higher wins", {{"5h", 10, std::nullopt}, {"7d", 55.5, std::nullopt}}, "7d"},
        {"earlier higher stays", {{"5h", 120, std::nullopt}, {"7d", 99, std::nullopt}}, "5h"},
        {"first of equals after a lower one",
         {{"1m", 1, std::nullopt}, {"5h", 80, 10.0}, {"7d", 80, std::nullopt}},
         "5h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProviderUsage usage{"Codex", c.windows};
        const auto peak = usage.peak();
        // Asserting first stops the loop before it dereferences a missing peak.
        ASSERT_EQ(peak.has_value(), c.expectedLabel.has_value());
        if (peak) {
            EXPECT_EQ(peak->label, *c.expectedLabel);
        }
    }
}

} // namespace
} // namespace corvelle
