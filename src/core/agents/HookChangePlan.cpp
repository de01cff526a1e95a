#include "core/agents/HookChangePlan.h"

#include "core/base/ConfigJSON.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/RegularFile.h"
#include "core/base/Text.h"
#include "core/base/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvelle
{
namespace fs = std::filesystem;

namespace
{

Error errnoError(const std::string& what, int code)
{
    return Error{code, what + ": " + std::strerror(code)};
}

Error fsError(const std::string& what, const std::error_code& ec)
{
    return Error{ec.value(), what + ": " + ec.message()};
}

} // namespace

Result<std::optional<std::string>> HookChangePlan::readCurrent(const fs::path& path, std::size_t maxBytes)
{
    auto content = RegularFile::read(path, maxBytes);
    if (content)
        return std::optional<std::string>(std::move(content).value());
    if (content.error().code == ENOENT || content.error().code == ENOTDIR)
        return std::optional<std::string>();
    return content.error();
}

namespace
{

std::optional<mode_t> currentMode(const fs::path& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_mode & 07777;
}

Result<void> setMode(const fs::path& path, mode_t mode)
{
    if (::chmod(path.c_str(), mode) != 0)
        return errnoError("cannot set the permissions of " + path.string(), errno);
    return {};
}

/// Furthest-reaching x per diagonal k of one round d, for k = -d, -d+2, …, d, stored compactly
/// (non-positive diagonals at even slots counted down, positive ones at odd slots).
class Frontier
{
public:
    explicit Frontier(std::size_t largest)
        : m_x(largest + 1, 0)
    {
    }
    long& operator[](long k)
    {
        return m_x[slot(k)];
    }
    long operator[](long k) const
    {
        return m_x[slot(k)];
    }

private:
    static std::size_t slot(long k)
    {
        return static_cast<std::size_t>(k <= 0 ? -k : k - 1);
    }
    std::vector<long> m_x;
};

/// The old content laid out as the writer of agent settings lays out the new one, when the new
/// content is a JSON object in that layout and the old one is JSON in another: the writer
/// rewrites the whole file, and only the two in one layout show which members stay.
std::optional<std::string> beforeInWritersLayout(const HookChangePlan::FileChange& change)
{
    if (!change.before || !change.after)
        return std::nullopt;
    const auto after = parseJson(*change.after);
    if (!after || !after->is_object() || ConfigJSON::serialize(*after) != *change.after)
        return std::nullopt;
    const auto before = parseJson(*change.before);
    if (!before || !before->is_object())
        return std::nullopt;
    std::string relaid = ConfigJSON::serialize(*before);
    if (relaid == *change.before)
        return std::nullopt;
    return relaid;
}

/// The lines of a change as the review compares them.
struct ComparedLines
{
    std::vector<std::string> oldLines;
    std::vector<std::string> newLines;
    /// The old lines are the old content in the writer's layout, not as the file holds it.
    bool relaid = false;
};

ComparedLines comparedLinesOf(const HookChangePlan::FileChange& change)
{
    ComparedLines compared;
    auto relaid = beforeInWritersLayout(change);
    compared.relaid = relaid.has_value();
    compared.oldLines = HookChangePlan::comparedLines(relaid ? relaid : change.before);
    compared.newLines = HookChangePlan::comparedLines(change.after);
    return compared;
}

/// A compared line as the review shows it: without the line feed that marks a last line with no
/// break after it.
std::string lineAsShown(const std::string& line)
{
    return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

} // namespace

HookChangePlan::FileChange::FileChange(
    fs::path url, std::optional<std::string> before, std::optional<std::string> after, bool executable, bool isText)
    : url(std::move(url))
    , before(std::move(before))
    , after(std::move(after))
    , executable(executable)
    , isText(isText)
{
}

HookChangePlan::ChangeError::ChangeError(Kind kind, std::string path)
    : m_kind(kind)
    , m_path(std::move(path))
{
}

HookChangePlan::ChangeError HookChangePlan::ChangeError::changedSinceReview(std::string path)
{
    return ChangeError(Kind::changedSinceReview, std::move(path));
}

HookChangePlan::ChangeError HookChangePlan::ChangeError::invalidConfiguration(std::string path)
{
    return ChangeError(Kind::invalidConfiguration, std::move(path));
}

HookChangePlan::ChangeError HookChangePlan::ChangeError::missingResource(std::string path)
{
    return ChangeError(Kind::missingResource, std::move(path));
}

std::string HookChangePlan::ChangeError::errorDescription() const
{
    switch (m_kind) {
    case Kind::changedSinceReview:
        return m_path + " changed since the preview. Review a fresh plan before applying.";
    case Kind::invalidConfiguration:
        return m_path + " is not a valid configuration. It has been left unchanged.";
    case Kind::missingResource:
        return "The bundled helper is missing: " + m_path + ". Rebuild or reinstall Corvelle.";
    }
    return m_path;
}

Error HookChangePlan::ChangeError::toError() const
{
    return Error{0, errorDescription()};
}

HookChangePlan::HookChangePlan(std::string agentName,
                               bool connecting,
                               std::vector<std::string> events,
                               std::vector<FileChange> changes)
    : m_agentName(std::move(agentName))
    , m_connecting(connecting)
    , m_events(std::move(events))
{
    for (auto& change : changes) {
        const bool contentDiffers = change.before != change.after;
        if (contentDiffers || (change.executable && !isExecutableFile(change.url)))
            m_changes.push_back(std::move(change));
    }
    // The events are listed in the order the changes below them show them (the agents' files keep
    // their keys sorted, not in the order the agent's table names its events): by the lines added
    // when connecting, the lines taken out when removing. An event those lines do not name keeps
    // its place after those they do.
    std::string shown;
    for (const auto& change : m_changes) {
        if (!change.isText)
            continue;
        const ComparedLines compared = comparedLinesOf(change);
        for (const auto& edit : inFileOrder(lineDifference(compared.oldLines, compared.newLines)))
            if (edit.insertion == m_connecting)
                shown += edit.line + "\n";
    }
    const auto place = [&shown](const std::string& event) { return shown.find('"' + event + '"'); };
    std::stable_sort(m_events.begin(), m_events.end(), [&place](const std::string& a, const std::string& b) {
        return place(a) < place(b);
    });
}

bool HookChangePlan::isExecutableFile(const fs::path& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Root passes access(X_OK) for any file with one execute bit; the owner's bit is what
    // a user running the agent needs, so ask for it as well.
    return (st.st_mode & S_IXUSR) != 0 && ::access(path.c_str(), X_OK) == 0;
}

std::vector<HookChangePlan::LineEdit> HookChangePlan::lineDifference(const std::vector<std::string>& oldLines,
                                                                     const std::vector<std::string>& newLines)
{
    // Lines both share at their start and at their end stay: a change to a settings file is
    // mostly a few lines in a long text, and the search below costs with what remains.
    std::size_t head = 0;
    while (head < oldLines.size() && head < newLines.size() && oldLines[head] == newLines[head])
        ++head;
    std::size_t tail = 0;
    while (tail < oldLines.size() - head && tail < newLines.size() - head
           && oldLines[oldLines.size() - 1 - tail] == newLines[newLines.size() - 1 - tail])
        ++tail;
    const long n = static_cast<long>(oldLines.size() - head - tail);
    const long m = static_cast<long>(newLines.size() - head - tail);
    const auto oldAt = [&](long i) -> const std::string& { return oldLines[head + static_cast<std::size_t>(i)]; };
    const auto newAt = [&](long i) -> const std::string& { return newLines[head + static_cast<std::size_t>(i)]; };
    const auto removal = [&](long i) { return LineEdit{false, head + static_cast<std::size_t>(i), oldAt(i)}; };
    const auto insertion = [&](long i) { return LineEdit{true, head + static_cast<std::size_t>(i), newAt(i)}; };

    // Forward pass: trace[d] is the frontier reached after d - 1 edits (trace[0] the seed).
    std::vector<Frontier> trace;
    Frontier v(1);
    v[1] = 0;
    long x = 0;
    long y = 0;
    bool done = false;
    for (long d = 0; d <= n + m && d <= static_cast<long>(kMostLineEdits); ++d) {
        const Frontier previous = v;
        trace.push_back(v);
        v = Frontier(static_cast<std::size_t>(d));
        for (long k = -d; k <= d; k += 2) {
            if (k == -d) {
                x = previous[k + 1];
            } else {
                const long fromLeft = previous[k - 1];
                if (k != d) {
                    const long fromAbove = previous[k + 1];
                    x = fromLeft < fromAbove ? fromAbove : fromLeft + 1;
                } else {
                    x = fromLeft + 1;
                }
            }
            y = x - k;
            while (x < n && y < m && oldAt(x) == newAt(y)) {
                ++x;
                ++y;
            }
            v[k] = x;
            if (x >= n && y >= m) {
                done = true;
                break;
            }
        }
        if (done)
            break;
    }

    std::vector<LineEdit> removals;
    std::vector<LineEdit> insertions;
    if (!done) {
        // Too far apart for the bound: the lines in between go and the new ones come, which is
        // what so large a change is to a reader anyway.
        for (long i = n; i-- > 0;)
            removals.push_back(removal(i));
        for (long j = 0; j < m; ++j)
            insertions.push_back(insertion(j));
        std::vector<LineEdit> edits = std::move(removals);
        edits.insert(edits.end(), insertions.begin(), insertions.end());
        return edits;
    }

    // Backward pass: one edit per round, found from the end.
    x = n;
    y = m;
    for (long d = static_cast<long>(trace.size()) - 1; d > 0; --d) {
        const Frontier& frontier = trace[static_cast<std::size_t>(d)];
        const long k = x - y;
        const long previousK = (k == -d || (k != d && frontier[k - 1] < frontier[k + 1])) ? k + 1 : k - 1;
        const long previousX = frontier[previousK];
        const long previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        if (y != previousY)
            insertions.push_back(insertion(previousY));
        else
            removals.push_back(removal(previousX));
        x = previousX;
        y = previousY;
    }

    // Found from the end: removals are already highest offset first, insertions need turning.
    std::vector<LineEdit> edits = std::move(removals);
    edits.insert(edits.end(), insertions.rbegin(), insertions.rend());
    return edits;
}

std::vector<HookChangePlan::LineEdit> HookChangePlan::inFileOrder(const std::vector<LineEdit>& edits)
{
    std::vector<LineEdit> removals;
    std::vector<LineEdit> insertions;
    for (const auto& edit : edits)
        (edit.insertion ? insertions : removals).push_back(edit);
    const auto byOffset = [](const LineEdit& a, const LineEdit& b) { return a.offset < b.offset; };
    std::sort(removals.begin(), removals.end(), byOffset);
    std::sort(insertions.begin(), insertions.end(), byOffset);
    // Walks the old lines (x) and the new lines (y) together: a line neither removed nor
    // inserted stands in both and moves both on.
    std::vector<LineEdit> ordered;
    ordered.reserve(edits.size());
    std::size_t x = 0;
    std::size_t y = 0;
    auto removal = removals.begin();
    auto insertion = insertions.begin();
    while (removal != removals.end() || insertion != insertions.end()) {
        if (removal != removals.end() && removal->offset == x) {
            ordered.push_back(*removal++);
            ++x;
        } else if (insertion != insertions.end() && insertion->offset == y) {
            ordered.push_back(*insertion++);
            ++y;
        } else {
            ++x;
            ++y;
        }
    }
    return ordered;
}

std::string_view HookChangePlan::marker(ReviewLine::Kind kind)
{
    switch (kind) {
    case ReviewLine::Kind::kept:
        return "  ";
    case ReviewLine::Kind::removed:
        return "\u2212 ";
    case ReviewLine::Kind::added:
        return "+ ";
    case ReviewLine::Kind::plain:
    case ReviewLine::Kind::path:
    case ReviewLine::Kind::folded:
        break;
    }
    return "";
}

std::vector<std::string> HookChangePlan::comparedLines(const std::optional<std::string>& content)
{
    if (!content || content->empty())
        return {};
    std::vector<std::string> lines = repairedLines(*content);
    if (lines.back().empty())
        lines.pop_back();
    else
        lines.back() += '\n';
    return lines;
}

std::vector<HookChangePlan::ReviewLine> HookChangePlan::shownDifference(const std::vector<std::string>& oldLines,
                                                                        const std::vector<std::string>& newLines)
{
    using Kind = ReviewLine::Kind;
    const std::vector<LineEdit> edits = inFileOrder(lineDifference(oldLines, newLines));
    const std::size_t added = static_cast<std::size_t>(
        std::count_if(edits.begin(), edits.end(), [](const LineEdit& edit) { return edit.insertion; }));
    const bool whole = oldLines.size() + added <= kWholeFileLines;
    std::vector<ReviewLine> shown;
    // The kept old lines [from, to): near a change before or after them in full, the rest as
    // one folded line (a fold of a single line would take as much room as the line).
    const auto keep = [&](std::size_t from, std::size_t to, bool changeBefore, bool changeAfter) {
        const std::size_t count = to - from;
        std::size_t first = changeBefore ? std::min(count, kContextLines) : 0;
        std::size_t last = changeAfter ? std::min(count - first, kContextLines) : 0;
        if (whole || count - first - last < 2) {
            first = count;
            last = 0;
        }
        for (std::size_t i = from; i < from + first; ++i)
            shown.push_back({Kind::kept, lineAsShown(oldLines[i])});
        if (const std::size_t folded = count - first - last; folded > 0)
            shown.push_back({Kind::folded, "\u22EF " + std::to_string(folded) + " unchanged lines"});
        for (std::size_t i = to - last; i < to; ++i)
            shown.push_back({Kind::kept, lineAsShown(oldLines[i])});
    };
    // Walks the old lines (x) and the new ones (y) together, as `inFileOrder` lists the edits:
    // the lines between two edits stand in both.
    std::size_t x = 0;
    std::size_t y = 0;
    bool changed = false;
    for (const LineEdit& edit : edits) {
        const std::size_t next = edit.insertion ? x + (edit.offset - y) : edit.offset;
        if (next > x) {
            keep(x, next, changed, true);
            y += next - x;
            x = next;
        }
        shown.push_back({edit.insertion ? Kind::added : Kind::removed, lineAsShown(edit.line)});
        ++(edit.insertion ? y : x);
        changed = true;
    }
    if (x < oldLines.size())
        keep(x, oldLines.size(), changed, false);
    return shown;
}

std::vector<HookChangePlan::ReviewLine> HookChangePlan::reviewLines() const
{
    using Kind = ReviewLine::Kind;
    std::vector<ReviewLine> lines;
    // Paragraphs are set apart by one blank line.
    const auto paragraph = [&lines](Kind kind, std::string text) {
        if (!lines.empty())
            lines.push_back({Kind::plain, ""});
        lines.push_back({kind, std::move(text)});
    };
    paragraph(Kind::plain,
              std::string(m_connecting ? "Configure" : "Remove") + " Corvelle hooks for " + m_agentName + ".");
    paragraph(Kind::plain, "Events: " + joinText(m_events, ", "));
    paragraph(Kind::plain, "Existing files are backed up before any change. Other integrations are preserved.");

    for (const auto& change : m_changes) {
        paragraph(Kind::path, change.url.string());
        if (!change.isText) {
            lines.push_back({Kind::plain, change.after ? "Install bundled helper" : "Remove helper"});
            continue;
        }
        const ComparedLines compared = comparedLinesOf(change);
        if (compared.relaid)
            lines.push_back({Kind::plain,
                             "The whole file is rewritten with sorted keys and two-space indents; the lines below "
                             "compare it in that layout."});
        for (ReviewLine& line : shownDifference(compared.oldLines, compared.newLines))
            lines.push_back(std::move(line));
    }
    if (m_changes.empty())
        paragraph(Kind::plain, "No file changes are needed.");
    return lines;
}

std::string HookChangePlan::reviewText() const
{
    std::string text;
    bool first = true;
    for (const ReviewLine& line : reviewLines()) {
        if (!first)
            text += '\n';
        first = false;
        text += marker(line.kind);
        text += line.text;
    }
    return text;
}

Result<std::vector<fs::path>> HookChangePlan::apply() const
{
    // Nothing is touched unless every file still holds what the user reviewed.
    for (const auto& change : m_changes) {
        // Large enough for what was reviewed (our programs are larger than any settings file).
        auto current = readCurrent(change.url, std::max(kReadFileLimit, change.before ? change.before->size() : 0));
        if (!current)
            return current.error();
        if (current.value() != change.before)
            return ChangeError::changedSinceReview(change.url.string()).toError();
    }

    const std::string suffix = ".corvelle-" + makeUuid() + ".bak";
    std::vector<fs::path> backups;
    for (const auto& change : m_changes) {
        if (!change.before)
            continue;
        const fs::path backup = change.url.string() + suffix;
        std::error_code ec;
        // Without overwrite: a backup never replaces another one.
        fs::copy_file(change.url, backup, fs::copy_options::none, ec);
        if (ec)
            return fsError("cannot back up " + change.url.string() + " to " + backup.string(), ec);
        backups.push_back(backup);
    }

    struct Applied
    {
        const FileChange* change;
        std::optional<mode_t> mode;
    };
    std::vector<Applied> applied;
    auto writeOne = [&](const FileChange& change) -> Result<void> {
        applied.push_back(Applied{&change, currentMode(change.url)});
        std::error_code ec;
        const fs::path parent = change.url.parent_path();
        if (!parent.empty()) {
            fs::create_directories(parent, ec);
            if (ec)
                return fsError("cannot create the folder " + parent.string(), ec);
        }
        if (change.after) {
            const mode_t newMode = change.executable ? 0755 : 0600;
            if (auto written = writeFileAtomic(change.url, *change.after, newMode); !written)
                return written;
            if (change.executable)
                return setMode(change.url, 0755);
            return {};
        }
        fs::remove(change.url, ec);
        if (ec)
            return fsError("cannot remove " + change.url.string(), ec);
        return {};
    };

    for (const auto& change : m_changes) {
        auto written = writeOne(change);
        if (written)
            continue;
        // Undo everything done so far, the failing change included; failures here cannot be
        // reported better than the original one, which is what the user needs to see.
        for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
            const FileChange& undo = *it->change;
            if (undo.before) {
                auto restored = writeFileAtomic(undo.url, *undo.before, it->mode.value_or(0600));
                if (restored && it->mode)
                    restored = setMode(undo.url, *it->mode);
                if (!restored)
                    logLine("Corvelle: could not restore " + undo.url.string() + ": " + restored.error().message);
            } else {
                std::error_code removeError;
                fs::remove(undo.url, removeError);
                if (removeError)
                    logLine("Corvelle: could not remove " + undo.url.string() + ": " + removeError.message());
            }
        }
        return written.error();
    }
    return backups;
}

} // namespace corvelle
