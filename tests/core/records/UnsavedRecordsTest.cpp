/*
 * Tests UnsavedRecords, which keeps track of record files whose last save failed and gives one
 * reason for the status line. tried reports each save's outcome by file name. reason, any and
 * files then describe what is still unsaved, and the listener passed to the constructor is called
 * only when that state changes. plainReason turns an error number and a path into words for the
 * user, writing the home folder as "~", and line wraps a reason in the status text.
 */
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
    // The listener only counts calls; each step checks the running total.
    UnsavedRecords unsaved([&told] { ++told; });
    const Result<void> saved;
    // The message is not what shows: the reason is the system's text for ENOSPC, not the shorter
    // words at the end of this message.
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
    // After "the first file saves", statistics is the oldest file still failing, so its EROFS text
    // shows. A failure with error number 0 uses its message as the reason. A repeated failure, or
    // a save that was already fine, does not call the listener, while a second failing file does
    // even though the reason stays the same. files lists names in sorted order, not in the order
    // they failed.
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

// Each reason a record file fails to save reads as what stands in the way and where, the home
// folder written "~"; what has no plainer form keeps the system's words.
TEST(UnsavedRecords, AFailedSaveNamesTheFileOrFolderAndWhatIsWrongThere)
{
    const std::filesystem::path home = "/home/ana";
    const std::filesystem::path sessions = home / ".corvelle/data/sessions.json";
    struct Case
    {
        const char* name;
        int code;
        std::filesystem::path path;
        std::string reason;
    };
    // Most reasons name the file's parent folder, but EISDIR names the file itself. "/home/anabel"
    // starts with the same text as "/home/ana" without being inside it, so it is not shortened to
    // "~". With no path, the system text for the code is used.
    const Case cases[] = {
        {"a folder where the file goes", EISDIR, sessions, "~/.corvelle/data/sessions.json is a folder, not a file"},
        {"a file where a folder goes", ENOTDIR, sessions, "a file stands where the folder ~/.corvelle/data should be"},
        {"the folder is gone", ENOENT, sessions, "the folder ~/.corvelle/data is missing"},
        {"no permission", EACCES, sessions, "no permission to write in ~/.corvelle/data"},
        {"not permitted", EPERM, sessions, "no permission to write in ~/.corvelle/data"},
        {"a read-only disk", EROFS, sessions, "~/.corvelle/data is on a read-only disk"},
        {"a full disk", ENOSPC, sessions, "the disk holding ~/.corvelle/data is full"},
        {"a quota reached", EDQUOT, sessions, "the disk holding ~/.corvelle/data is full"},
        {"outside the home folder", ENOSPC, "/var/lib/corvelle/x.json", "the disk holding /var/lib/corvelle is full"},
        {"a folder beside the home folder that shares its start",
         EROFS,
         "/home/anabel/data/x.json",
         "/home/anabel/data is on a read-only disk"},
        {"an error with no plainer form", EIO, sessions, "Input/output error"},
        {"no path known", EISDIR, {}, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnsavedRecords::plainReason(Error{c.code, "cannot write " + c.path.string()}, c.path, home),
                  c.reason);
    }
    // An empty message still gives the EISDIR wording, since it is built from the code and the
    // path alone.
    EXPECT_EQ(UnsavedRecords::line(UnsavedRecords::plainReason(Error{EISDIR, ""}, sessions, home)),
              "Not saved: ~/.corvelle/data/sessions.json is a folder, not a file \u2014 kept in memory, retrying");
}
