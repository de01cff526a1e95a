#include "core/records/UnsavedRecords.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace corvelle;

// The line follows the file that has failed longest, with the system's words for the error, and
// is gone only once every failing file has saved; listeners hear of changes, not of every try.
TEST(UnsavedRecords, SaysTheOldestFailureUntilEveryFileSavesAndTellsOnlyChanges)
{
    int told = 0;
    UnsavedRecords unsaved([&told] { ++told; });
    const Result<void> saved;
    const Error full{ENOSPC, "cannot write /x/.sessions.json.tmp-abc123 beside /x/sessions.json: No space left"};
    const Error readOnly{EROFS, "cannot create a temporary file"};
    struct Step
    {
        const char* name;
        std::string file;
        Result<void> outcome;
        std::optional<std::string> reason;
        std::vector<std::string> files;
        int told;
    };
    const Step steps[] = {
        {"a save that works changes nothing", "sessions.json", saved, std::nullopt, {}, 0},
        {"the disk fills", "sessions.json", full, "No space left on device", {"sessions.json"}, 1},
        {"the same failure again", "sessions.json", full, "No space left on device", {"sessions.json"}, 1},
        {"a second file fails otherwise",
         "statistics",
         readOnly,
         "No space left on device",
         {"sessions.json", "statistics"},
         2},
        {"the first file saves", "sessions.json", saved, "Read-only file system", {"statistics"}, 3},
        {"a file with no error number",
         "history.jsonl",
         Error{0, "the write failed half way"},
         "Read-only file system",
         {"history.jsonl", "statistics"},
         4},
        {"the oldest saves", "statistics", saved, "the write failed half way", {"history.jsonl"}, 5},
        {"all saved", "history.jsonl", saved, std::nullopt, {}, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        unsaved.tried(step.file, step.outcome);
        EXPECT_EQ(unsaved.reason(), step.reason);
        EXPECT_EQ(unsaved.any(), step.reason.has_value());
        EXPECT_EQ(unsaved.files(), step.files);
        EXPECT_EQ(told, step.told);
    }
    EXPECT_EQ(UnsavedRecords::line("No space left on device"),
              "Not saved: No space left on device \u2014 kept in memory, retrying");
}
