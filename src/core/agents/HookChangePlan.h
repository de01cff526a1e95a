#pragma once

#include "core/base/FileIO.h"
#include "core/base/Result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// The complete list of file changes that connecting or disconnecting an integration makes,
/// each with the content the file had when the plan was made. The user reviews `reviewText()`
/// and the plan is applied only after confirmation; applying re-checks every file first, so a
/// file edited in between is never overwritten.
class HookChangePlan
{
public:
    struct FileChange
    {
        FileChange(std::filesystem::path url,
                   std::optional<std::string> before,
                   std::optional<std::string> after,
                   bool executable = false,
                   bool isText = true);

        std::filesystem::path url;
        /// The content when the plan was made; absent when the file did not exist.
        std::optional<std::string> before;
        /// The content to write; absent removes the file.
        std::optional<std::string> after;
        /// The file gets mode 0755 after writing; a file lacking the executable bit counts as changed.
        bool executable = false;
        /// The review shows a line difference (true) or a one-line notice (false).
        bool isText = true;
    };

    /// The three errors a plan reports in its own words; all other failures carry the file
    /// system's error.
    class ChangeError
    {
    public:
        enum class Kind
        {
            changedSinceReview,
            invalidConfiguration,
            missingResource,
        };

        static ChangeError changedSinceReview(std::string path);
        static ChangeError invalidConfiguration(std::string path);
        static ChangeError missingResource(std::string path);

        Kind kind() const
        {
            return m_kind;
        }
        const std::string& path() const
        {
            return m_path;
        }
        /// The text shown to the user.
        std::string errorDescription() const;
        /// The same failure as a plain `Error` (code 0, the description as message).
        Error toError() const;

    private:
        ChangeError(Kind kind, std::string path);

        Kind m_kind;
        std::string m_path;
    };

    /// Keeps, in order, only the changes that do something: `before` and `after` differ, or the
    /// change is marked executable and the file is not an executable file now.
    HookChangePlan(std::string agentName,
                   bool connecting,
                   std::vector<std::string> events,
                   std::vector<FileChange> changes);

    const std::string& agentName() const
    {
        return m_agentName;
    }
    bool connecting() const
    {
        return m_connecting;
    }
    const std::vector<std::string>& events() const
    {
        return m_events;
    }
    const std::vector<FileChange>& changes() const
    {
        return m_changes;
    }

    /// One line of a line difference: a removal at an offset of the old lines or an insertion
    /// at an offset of the new lines.
    struct LineEdit
    {
        bool insertion = false;
        std::size_t offset = 0;
        std::string line;
    };

    /// The most insertions and removals `lineDifference` looks for between the lines the two
    /// texts do not share at their start and end. Past it the lines in between are shown as
    /// removed and added whole: the search costs its bound times the lines, whatever the file.
    static constexpr std::size_t kMostLineEdits = 1000;

    /// The edit that turns `oldLines` into `newLines` with the fewest insertions and removals
    /// (Myers' algorithm, taking a removal over an insertion where both are equally short), as
    /// removals from the highest old offset down followed by insertions from the lowest new
    /// offset up. Lines the two share at their start and end are matched first; when the rest
    /// needs more than `kMostLineEdits` edits, all of it is removed and added instead.
    static std::vector<LineEdit> lineDifference(const std::vector<std::string>& oldLines,
                                                const std::vector<std::string>& newLines);
    /// The same edits in the order their lines stand in the file, as a reader goes through it:
    /// where lines are replaced, the removed ones before the ones put in their place.
    static std::vector<LineEdit> inFileOrder(const std::vector<LineEdit>& edits);

    /// A file's content as plans see it: absent when nothing is there, an error when something
    /// is there but cannot be read (so an unreadable file is never taken for a missing one). A
    /// named pipe, device or folder, or a file longer than `maxBytes`, is such an error.
    static Result<std::optional<std::string>> readCurrent(const std::filesystem::path& path,
                                                          std::size_t maxBytes = kReadFileLimit);

    /// Whether `path` names a regular file (links followed) that may be executed.
    static bool isExecutableFile(const std::filesystem::path& path);

    /// One line of the review: what it says of the file, and its text without the marker that
    /// says so in the review text (`marker`).
    struct ReviewLine
    {
        enum class Kind
        {
            /// A heading, a blank line or a notice.
            plain,
            /// The path of a changed file.
            path,
            /// A line of the file that stays as it is.
            kept,
            removed,
            added,
            /// Unchanged lines left out, counted ("⋯ 12 unchanged lines").
            folded,
        };
        Kind kind = Kind::plain;
        std::string text;
    };

    /// A file whose difference takes at most this many lines, kept ones included, is shown whole.
    static constexpr std::size_t kWholeFileLines = 200;
    /// In a longer one, the lines around a change that the review shows of the unchanged ones,
    /// before and after.
    static constexpr std::size_t kContextLines = 8;

    /// What a line of `kind` starts with in the review text: "+ " added, "− " removed, two
    /// blanks kept; nothing for the others.
    static std::string_view marker(ReviewLine::Kind kind);

    /// A file's content as the review compares it, one line per line: no content and the empty
    /// content have no lines, a line break ends a line rather than starting one, and a last line
    /// without a break ends in a line feed of its own, so that it differs from the same line with
    /// a break after it.
    static std::vector<std::string> comparedLines(const std::optional<std::string>& content);

    /// How the old lines become the new ones, as a reader goes through the file: every removed
    /// and added line and every kept one; past `kWholeFileLines` lines only `kContextLines` kept
    /// lines on either side of each change, each longer run of kept lines as one folded line.
    /// Bounded as `lineDifference` is.
    static std::vector<ReviewLine> shownDifference(const std::vector<std::string>& oldLines,
                                                   const std::vector<std::string>& newLines);

    /// What the user reviews before the plan is applied, line by line.
    std::vector<ReviewLine> reviewLines() const;
    /// The same as one text: each line with its marker, joined by line breaks.
    std::string reviewText() const;

    /// Verifies every file against its `before`, backs up every existing file under one suffix
    /// ".corvelle-<UUID>.bak", writes atomically and, if any write fails, restores every change
    /// made so far in reverse order. Returns the backups made, in change order.
    Result<std::vector<std::filesystem::path>> apply() const;

private:
    std::string m_agentName;
    bool m_connecting;
    std::vector<std::string> m_events;
    std::vector<FileChange> m_changes;
};

} // namespace corvelle
