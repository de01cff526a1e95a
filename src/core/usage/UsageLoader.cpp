#include "core/usage/UsageLoader.h"

#include "core/base/Dates.h"
#include "core/base/FileIO.h"
#include "core/base/Home.h"
#include "core/base/Json.h"
#include "core/base/RegularFile.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVPaths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvelle::UsageLoader
{
namespace
{

namespace fs = std::filesystem;

// The status line writes a few hundred bytes; anything far larger is not its file.
constexpr std::size_t kClaudeCacheLimit = 1u << 20;

std::optional<double> numberOf(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<double> resetDate(const Json& window)
{
    const Json* value = member(window, "resets_at");
    return value ? parseDate(*value) : std::nullopt;
}

std::optional<ProviderUsage::Window> claudeWindow(const Json& limits, const char* key, const char* label)
{
    const Json* window = objectMember(limits, key);
    if (!window)
        return std::nullopt;
    std::optional<double> used = numberOf(*window, "used_percentage");
    if (!used)
        used = numberOf(*window, "utilization");
    if (!used)
        return std::nullopt;
    return ProviderUsage::Window{label, *used, resetDate(*window)};
}

std::optional<ProviderUsage::Window> codexWindow(const Json& limits, const char* key)
{
    const Json* window = objectMember(limits, key);
    if (!window)
        return std::nullopt;
    const std::optional<double> used = numberOf(*window, "used_percent");
    if (!used)
        return std::nullopt;
    std::optional<std::int64_t> minutes;
    if (const Json* m = member(*window, "window_minutes")) {
        std::int64_t value = 0;
        if (readJson(*m, value))
            minutes = value;
    }
    return ProviderUsage::Window{windowLabel(minutes), *used, resetDate(*window)};
}

// The "rate_limits" object of a token-count event line; absent for every other line.
std::optional<Json> codexRateLimits(std::string_view line)
{
    const std::optional<Json> record = parseJson(line);
    if (!record || stringMember(*record, "type") != "event_msg")
        return std::nullopt;
    const Json* payload = objectMember(*record, "payload");
    if (!payload || stringMember(*payload, "type") != "token_count")
        return std::nullopt;
    const Json* limits = objectMember(*payload, "rate_limits");
    if (!limits)
        return std::nullopt;
    return *limits;
}

bool readAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kLargestChunk = 4 * 1024 * 1024;

// Walks the lines of a Codex log from the last to the first and stops at the newest token-count
// record with rate limits. Codex logs grow to hundreds of megabytes and this runs every minute,
// so the file is read backwards in growing chunks instead of whole. Returns false when the file
// cannot be read; `limits` stays empty when no line matches.
bool findNewestRateLimits(const fs::path& path, std::optional<Json>& limits)
{
    // An item that is a named pipe must not hang the caller: only regular files are opened.
    const auto file = RegularFile::open(path);
    if (!file)
        return false;
    const UniqueFd& fd = file.value().fd;

    // Only the bytes present now are looked at; Codex may be appending while we read.
    off_t position = static_cast<off_t>(file.value().size);
    std::size_t chunkSize = kFirstChunk;
    // The start of the earliest line read so far, whose beginning lies further back.
    std::string pending;
    std::string buffer;
    while (true) {
        const std::size_t take = static_cast<std::size_t>(std::min<off_t>(position, static_cast<off_t>(chunkSize)));
        position -= static_cast<off_t>(take);
        buffer.resize(take + pending.size());
        if (!readAt(fd.get(), buffer.data(), take, position))
            return false;
        std::copy(pending.begin(), pending.end(), buffer.begin() + static_cast<std::ptrdiff_t>(take));

        std::size_t end = buffer.size();
        while (end > 0) {
            const std::size_t newline = buffer.rfind('\n', end - 1);
            if (newline == std::string::npos)
                break;
            const std::string_view line(buffer.data() + newline + 1, end - newline - 1);
            if (!line.empty()) {
                if ((limits = codexRateLimits(line)))
                    return true;
            }
            end = newline;
        }
        if (position == 0) {
            const std::string_view first(buffer.data(), end);
            if (!first.empty())
                limits = codexRateLimits(first);
            return true;
        }
        pending.assign(buffer.data(), end);
        chunkSize = std::min(chunkSize * 2, kLargestChunk);
    }
}

void walk(const fs::path& folder, std::optional<fs::path>& best, fs::file_time_type& bestDate)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        const fs::path& item = it->path();
        const std::string name = item.filename().string();
        if (name.starts_with("."))
            continue;
        if (name.starts_with("rollout-")) {
            std::error_code dateError;
            fs::file_time_type date = fs::last_write_time(item, dateError);
            if (dateError)
                date = fs::file_time_type::min();
            if (!best || date > bestDate) {
                best = item;
                bestDate = date;
            }
        }
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            walk(item, best, bestDate);
    }
}

bool isDigitAt(std::string_view text, std::size_t index)
{
    return text[index] >= '0' && text[index] <= '9';
}

// A date, "T", a time of day in whole seconds and "Z": 2026-12-14T09:30:00Z.
bool isInternetDateTime(std::string_view text)
{
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size())
        return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !isDigitAt(text, i) : text[i] != kShape[i])
            return false;
    }
    return true;
}

// The whole text as a floating-point number, independent of the process's locale.
std::optional<double> parseNumber(std::string_view text)
{
    // from_chars refuses a leading "+", which a number written by hand may carry.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<ProviderUsage> load()
{
    std::vector<ProviderUsage> providers;
    if (auto claude = loadClaude())
        providers.push_back(std::move(*claude));
    if (auto codex = loadCodex())
        providers.push_back(std::move(*codex));
    return providers;
}

std::filesystem::path claudeCacheURL()
{
    return CVPaths::cache() / "rl-claude.json";
}

std::optional<ProviderUsage> loadClaude(const std::optional<std::filesystem::path>& file)
{
    const std::optional<std::string> bytes = readFile(file.value_or(claudeCacheURL()), kClaudeCacheLimit);
    if (!bytes)
        return std::nullopt;
    const std::optional<Json> limits = parseJson(*bytes);
    if (!limits || !limits->is_object())
        return std::nullopt;
    ProviderUsage usage{"Claude", {}};
    if (auto window = claudeWindow(*limits, "five_hour", "5h"))
        usage.windows.push_back(std::move(*window));
    if (auto window = claudeWindow(*limits, "seven_day", "7d"))
        usage.windows.push_back(std::move(*window));
    if (usage.windows.empty())
        return std::nullopt;
    return usage;
}

std::optional<ProviderUsage> loadCodex(const std::optional<std::filesystem::path>& sessionsDir)
{
    const std::optional<fs::path> log = newestRollout(sessionsDir.value_or(homeFolder() / ".codex" / "sessions"));
    if (!log)
        return std::nullopt;
    std::optional<Json> limits;
    if (!findNewestRateLimits(*log, limits) || !limits)
        return std::nullopt;
    // The newest record decides alone: without usable windows there is no Codex usage, even
    // when older records had some.
    ProviderUsage usage{"Codex", {}};
    if (auto window = codexWindow(*limits, "primary"))
        usage.windows.push_back(std::move(*window));
    if (auto window = codexWindow(*limits, "secondary"))
        usage.windows.push_back(std::move(*window));
    if (usage.windows.empty())
        return std::nullopt;
    return usage;
}

std::optional<std::filesystem::path> newestRollout(const std::filesystem::path& folder)
{
    std::optional<fs::path> best;
    fs::file_time_type bestDate = fs::file_time_type::min();
    walk(folder, best, bestDate);
    return best;
}

std::optional<double> parseDate(const Json& value)
{
    std::optional<double> seconds;
    if (value.is_number()) {
        seconds = value.get<double>();
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        seconds = parseNumber(text);
        if (!seconds && isInternetDateTime(text))
            seconds = parseIso8601(text);
    }
    // "nan" and "inf" read as numbers but name no moment.
    if (seconds && !std::isfinite(*seconds))
        return std::nullopt;
    return seconds;
}

std::string windowLabel(std::optional<std::int64_t> minutes)
{
    if (!minutes)
        return "now";
    if (*minutes < 60)
        return std::to_string(*minutes) + "m";
    if (*minutes < 1440)
        return std::to_string(*minutes / 60) + "h";
    return std::to_string(*minutes / 1440) + "d";
}

} // namespace corvelle::UsageLoader
