#include "core/codex/CodexQuestionWatcher.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/base/RegularFile.h"
#include "core/codex/CodexQuestionParser.h"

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

constexpr double kRecentSeconds = 21600.0;
constexpr std::size_t kMostLogs = 8;
constexpr off_t kTailBytes = 1'500'000;
constexpr std::size_t kHeadBytes = 131'072;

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
    local.tm_isdst = -1;
    const std::time_t shifted = std::mktime(&local);
    if (shifted == static_cast<std::time_t>(-1))
        return std::nullopt;
    std::tm day{};
    if (!::localtime_r(&shifted, &day))
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return base / text;
}

// A named pipe or device with a log's name is no log: it gets the distant past, so it never takes
// the place of a real one.
double modificationTime(const std::filesystem::path& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1e300; // the distant past
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// The session id and working folder from the log's first line.
std::optional<std::pair<std::string, std::string>> metadata(const std::filesystem::path& path)
{
    const auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    const auto head = file.value().readUpTo(kHeadBytes);
    if (!head)
        return std::nullopt;
    std::size_t start = 0;
    const std::string& bytes = head.value();
    while (start < bytes.size() && bytes[start] == '\n')
        ++start;
    if (start == bytes.size())
        return std::nullopt;
    const auto end = bytes.find('\n', start);
    const auto json = parseJson(std::string_view(bytes).substr(start, end == std::string::npos ? end : end - start));
    if (!json || !json->is_object())
        return std::nullopt;
    const auto payload = json->find("payload");
    if (payload == json->end() || !payload->is_object())
        return std::nullopt;
    const auto id = payload->find("id");
    const auto cwd = payload->find("cwd");
    if (id == payload->end() || cwd == payload->end() || !id->is_string() || !cwd->is_string())
        return std::nullopt;
    return std::make_pair(id->get<std::string>(), cwd->get<std::string>());
}

std::optional<CodexPendingQuestion> examine(const std::filesystem::path& path)
{
    const auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    off_t size = ::lseek(file.value().fd.get(), 0, SEEK_END);
    if (size < 0)
        size = 0;
    ::lseek(file.value().fd.get(), size >= kTailBytes ? size - kTailBytes : 0, SEEK_SET);
    // The log may grow while it is read; what was there at the seek is enough.
    const auto tail = file.value().readUpTo(static_cast<std::size_t>(std::min<off_t>(size, kTailBytes)));
    if (!tail || tail.value().empty())
        return std::nullopt;
    const auto meta = metadata(path);
    if (!meta)
        return std::nullopt;
    return CodexQuestionParser::pending(tail.value(), meta->first, meta->second);
}

} // namespace

std::vector<CodexPendingQuestion> scan(const std::filesystem::path& sessionsRoot)
{
    return scan(sessionsRoot, nowUnix());
}

std::vector<CodexPendingQuestion> scan(const std::filesystem::path& sessionsRoot, double now)
{
    const double cutoff = now - kRecentSeconds;
    std::vector<std::pair<double, std::filesystem::path>> logs;
    for (int daysBack = 0; daysBack <= 1; ++daysBack) {
        const auto folder = dayFolder(sessionsRoot, now, daysBack);
        if (!folder)
            continue;
        std::error_code error;
        std::filesystem::directory_iterator it(*folder, error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() != ".jsonl")
                continue;
            const double modified = modificationTime(path);
            if (modified > cutoff)
                logs.emplace_back(modified, path);
        }
    }
    std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (logs.size() > kMostLogs)
        logs.resize(kMostLogs);

    std::vector<CodexPendingQuestion> questions;
    for (const auto& [modified, path] : logs)
        if (auto question = examine(path))
            questions.push_back(std::move(*question));
    return questions;
}

} // namespace corvelle::CodexQuestionWatcher
