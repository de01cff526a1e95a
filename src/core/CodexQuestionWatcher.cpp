/*
 * Finds questions still waiting in recent session logs under home/.codex/sessions. scan lists the
 * .jsonl files in the day folders for today and yesterday, keeps those modified after now minus
 * kRecentSeconds, and passes the newest kMostLogs to examine. examine reads the last kTailBytes of
 * a log. It then gets the session id and working folder from the log's first non-blank line
 * through metadata. Finally it lets CodexQuestionParser::pending decide whether a question is
 * open. A log that cannot be opened, read or parsed yields nothing and does not stop the scan.
 */
#include "core/CodexQuestionWatcher.h"

#include "core/CodexQuestionParser.h"
#include "core/Dates.h"
#include "core/Home.h"
#include "core/Json.h"
#include "core/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace corvelle::CodexQuestionWatcher
{
namespace
{

// 21,600 s is six hours; only logs modified after now minus this are examined.
constexpr double kRecentSeconds = 21600.0;
// Upper bound on logs examined per scan; the most recently modified are kept.
constexpr std::size_t kMostLogs = 8;
// examine reads only this much from a log's end, e.g. a 2,000,000-byte log is read from offset
// 500,000.
constexpr off_t kTailBytes = 1'500'000;
// metadata reads only this much of a log's start; a first line longer than this reaches the parser
// cut off.
constexpr std::size_t kHeadBytes = 131'072;

// Reads until end of file or `limit` bytes; absent on a read error.
std::optional<std::string> readUpTo(int fd, std::size_t limit)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        // Never asks for more than the room left, so the result holds at most `limit` bytes.
        const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            // An interrupted read is retried instead of being treated as a failure.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The day folder of the local calendar date `daysBack` days before `now`. Counting calendar days
// (not 86,400 s steps) keeps "yesterday" right on days of 23 or 25 hours.
std::optional<std::filesystem::path> dayFolder(const std::filesystem::path& base, double now, int daysBack)
{
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return std::nullopt;
    // Noon never falls into a skipped or repeated hour, so normalising cannot shift the date.
    local.tm_mday -= daysBack;
    local.tm_hour = 12;
    local.tm_min = 0;
    local.tm_sec = 0;
    // -1 lets mktime decide whether daylight saving applies on the shifted date.
    local.tm_isdst = -1;
    // mktime normalises the out-of-range day, e.g. on the first of a month with daysBack 1,
    // tm_mday 0 becomes the previous month's last day.
    const std::time_t shifted = std::mktime(&local);
    if (shifted == static_cast<std::time_t>(-1))
        return std::nullopt;
    // Converting back gives the normalised year, month and day used for the folder name.
    std::tm day{};
    if (!::localtime_r(&shifted, &day))
        return std::nullopt;
    char text[32];
    // Layout base/YYYY/MM/DD with zero padding, e.g. month 3, day 5 gives ".../03/05".
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return base / text;
}

double modificationTime(const std::filesystem::path& path)
{
    struct stat info
    {
    };
    // A file that vanished or cannot be stat'ed sorts as oldest and always falls below the cutoff.
    if (::stat(path.c_str(), &info) != 0)
        return -1e300; // the distant past
    // Adding the nanoseconds as a fraction orders files written within the same second.
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// The session id and working folder from the log's first line.
std::optional<std::pair<std::string, std::string>> metadata(const std::filesystem::path& path)
{
    UniqueFd file(::open((path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    const auto head = readUpTo(file.get(), kHeadBytes);
    if (!head)
        return std::nullopt;
    std::size_t start = 0;
    // Leading blank lines are skipped; a head made only of newlines yields no metadata.
    while (start < head->size() && (*head)[start] == '\n')
        ++start;
    if (start == head->size())
        return std::nullopt;
    const auto end = head->find('\n', start);
    // With no newline in the head, the rest of the head is taken as the line.
    const auto json = parseJson(std::string_view(*head).substr(start, end == std::string::npos ? end : end - start));
    if (!json || !json->is_object())
        return std::nullopt;
    const auto payload = json->find("payload");
    if (payload == json->end() || !payload->is_object())
        return std::nullopt;
    const auto id = payload->find("id");
    const auto cwd = payload->find("cwd");
    // Both members must be present and be strings; anything else means no metadata.
    if (id == payload->end() || cwd == payload->end() || !id->is_string() || !cwd->is_string())
        return std::nullopt;
    return std::make_pair(id->get<std::string>(), cwd->get<std::string>());
}

std::optional<CodexPendingQuestion> examine(const std::filesystem::path& path)
{
    UniqueFd file(::open((path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    // An lseek failure counts as size zero, so reading then starts at offset 0.
    off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0)
        size = 0;
    ::lseek(file.get(), size >= kTailBytes ? size - kTailBytes : 0, SEEK_SET);
    // Reads to end of file with no cap, so the tail can exceed kTailBytes if the log grows
    // meanwhile.
    const auto tail = readUpTo(file.get(), static_cast<std::size_t>(-1));
    if (!tail || tail->empty())
        return std::nullopt;
    // The first line comes from a separate open, because the tail read may start past it.
    const auto meta = metadata(path);
    if (!meta)
        return std::nullopt;
    return CodexQuestionParser::pending(*tail, meta->first, meta->second);
}

} // namespace

std::vector<CodexPendingQuestion> scan()
{
    return scan(homeFolder(), nowUnix());
}

std::vector<CodexPendingQuestion> scan(const std::filesystem::path& home, double now)
{
    const auto base = home / ".codex" / "sessions";
    const double cutoff = now - kRecentSeconds;
    std::vector<std::pair<double, std::filesystem::path>> logs;
    // Only today's and yesterday's local folders are listed; a log in an older folder is not seen
    // even when recently modified.
    for (int daysBack = 0; daysBack <= 1; ++daysBack) {
        const auto folder = dayFolder(base, now, daysBack);
        if (!folder)
            continue;
        std::error_code error;
        std::filesystem::directory_iterator it(*folder, error);
        // A listing error, such as a missing day folder, ends that folder's loop without failing
        // the scan.
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() != ".jsonl")
                continue;
            const double modified = modificationTime(path);
            if (modified > cutoff)
                logs.emplace_back(modified, path);
        }
    }
    // Newest first; the stable sort keeps listing order among equal times.
    std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (logs.size() > kMostLogs)
        logs.resize(kMostLogs);

    std::vector<CodexPendingQuestion> questions;
    // Logs are examined newest first, so the questions come back in that order.
    for (const auto& [modified, path] : logs)
        if (auto question = examine(path))
            questions.push_back(std::move(*question));
    return questions;
}

} // namespace corvelle::CodexQuestionWatcher
