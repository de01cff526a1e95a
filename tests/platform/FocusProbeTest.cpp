#include "platform/FocusProbe.h"

#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

using namespace corvelle;

TEST(FocusProbe, ReadsTheAssertionsFile)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> file;
        bool expected;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"not JSON", "{", false},
        {"array at the top", R"([{"data":[{"storeAssertionRecords":[{}]}]}])", false},
        {"no data", R"({})", false},
        {"data not an array", R"({"data":{"storeAssertionRecords":[{}]}})", false},
        {"data empty", R"({"data":[]})", false},
        {"data holds a non-object", R"({"data":[{"storeAssertionRecords":[{}]},7]})", false},
        {"first object without records", R"({"data":[{},{"storeAssertionRecords":[{}]}]})", false},
        {"records not an array", R"({"data":[{"storeAssertionRecords":{"a":1}}]})", false},
        {"no records", R"({"data":[{"storeAssertionRecords":[]}]})", false},
        {"a record", R"({"data":[{"storeAssertionRecords":[{"assertionDetails":{"mode":"work"}}]}]})", true},
        {"a record, later objects ignored", R"({"data":[{"storeAssertionRecords":[{}]},{}]})", true},
    };
    const corvelle::testing::ScopedTempDir folder("cv-focus");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        if (c.file)
            std::ofstream(path, std::ios::binary) << *c.file;
        EXPECT_EQ(FocusProbe::assertionsShowFocus(path), c.expected);
    }
}

TEST(FocusProbe, ThisDesktopHasNoFocusMode)
{
    EXPECT_FALSE(SystemFocusProbe().focusModeActive());
    EXPECT_EQ(FocusProbe::assertionsPath().filename(), "Assertions.json");
}
