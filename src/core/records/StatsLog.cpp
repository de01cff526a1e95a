/*
 * Keeps named daily counters in one JSON file per local calendar month. A date maps to its month
 * file and a two-digit day key; the file is read whole into a Month, counters are raised with
 * clamping, and the file is rewritten atomically. Batched bumps are grouped by month file, so each
 * file is read and written once. A file that exists but does not parse is renamed aside before a
 * fresh month replaces it. The readers (holds, today, totals) share readMonth and treat an
 * unreadable file as absent.
 */
#include "core/records/StatsLog.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace corvelle::StatsLog
{
namespace
{

struct Day
{
    int year = 0;
    int month = 0;
    int day = 0;
};

Day localDay(double date)
{
    Day day;
    // Out-of-range dates have no calendar day; their components count as 0.
    if (!std::isfinite(date) || date < -1e15 || date > 1e15)
        return day;
    // Flooring keeps a negative fractional date in the second it belongs to: -0.5 becomes -1,
    // where a plain cast would give 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date));
    std::tm parts{};
    if (!::localtime_r(&seconds, &parts))
        return day;
    day.year = parts.tm_year + 1900;
    day.month = parts.tm_mon + 1;
    day.day = parts.tm_mday;
    return day;
}

std::string dayKey(double date)
{
    char key[16];
    // Only the day goes into the key, because the month file already fixes year and month: the 7th
    // gives "07", and a date without a day gives "00".
    std::snprintf(key, sizeof key, "%02d", localDay(date).day);
    return key;
}

std::optional<Month> readMonth(const std::filesystem::path& file)
{
    const auto content = readFile(file);
    if (!content)
        return std::nullopt;
    // A missing file and one that does not parse both give nullopt; bump tells them apart with
    // pathExists.
    return parseJsonAs<Month>(*content);
}

// Counts come from a file anyone could edit; clamp instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // Example: a counter at INT64_MAX bumped by 1 stays at INT64_MAX instead of wrapping negative.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

bool pathExists(const std::filesystem::path& file)
{
    struct stat st
    {
    };
    // lstat does not follow links, so a link, even one pointing nowhere, counts as existing and is
    // moved aside.
    return ::lstat(file.c_str(), &st) == 0;
}

} // namespace

std::filesystem::path monthFile(double date, const std::filesystem::path& folder)
{
    const Day day = localDay(date);
    char name[64];
    // Month 3 gives "stats-YYYY-03.json"; dates out of range land in "stats-0000-00.json".
    std::snprintf(name, sizeof name, "stats-%04d-%02d.json", day.year, day.month);
    return folder / name;
}

void bump(std::string_view name, double date, const std::filesystem::path& folder)
{
    (void)bump(std::vector<Bump>{{std::string(name), date}}, folder);
}

Unsaved bump(const std::vector<Bump>& bumps, const std::filesystem::path& folder)
{
    return bump(bumps, folder, nullptr);
}

Unsaved bump(const std::vector<Bump>& bumps,
             const std::filesystem::path& folder,
             const std::function<void(const Write&)>& beforeWrite)
{
    Unsaved unsaved;
    // The map visits files in path order, and each index list keeps the input order of its bumps.
    std::map<std::filesystem::path, std::vector<std::size_t>> byFile;
    for (std::size_t i = 0; i < bumps.size(); ++i)
        byFile[monthFile(bumps[i].date, folder)].push_back(i);
    // Records each count of a file that was not written, with its index in bumps, so the caller
    // can retry exactly those.
    const auto keep = [&](const std::vector<std::size_t>& counts) {
        for (const std::size_t i : counts) {
            unsaved.bumps.push_back(bumps[i]);
            unsaved.positions.push_back(i);
        }
    };
    for (const auto& [file, counts] : byFile) {
        auto month = readMonth(file);
        if (!month) {
            // Keep a month of counts that no longer reads instead of replacing it with one count.
            if (pathExists(file)) {
                std::error_code ec;
                std::filesystem::rename(file, file.string() + ".bad", ec);
                if (ec) {
                    keep(counts);
                    // Only the first failure and its file are reported; later failures only add
                    // their counts.
                    if (!unsaved.error) {
                        unsaved.error = Error{ec.value(), "cannot move aside " + file.string() + ": " + ec.message()};
                        unsaved.file = file;
                    }
                    continue;
                }
            }
            month.emplace();
        }
        Write write{file, counts, {}};
        for (const std::size_t i : counts) {
            const std::string day = dayKey(bumps[i].date);
            auto& counter = (*month)[day][bumps[i].name];
            counter = saturatingAdd(counter, 1);
            // after holds each counter's final value in this write: two bumps of "approved" on one
            // day, starting from 4, leave 6.
            write.after[day][bumps[i].name] = counter;
        }
        // Runs before the write, so the expected values are noted even if the process stops inside
        // writeFileAtomic.
        if (beforeWrite)
            beforeWrite(write);
        // The replace handler turns invalid UTF-8 in counter names into replacement characters
        // instead of throwing.
        const std::string text = toJson(*month).dump(2, ' ', false, Json::error_handler_t::replace);
        if (auto written = writeFileAtomic(file, text, 0600); !written) {
            keep(counts);
            if (!unsaved.error) {
                unsaved.error = written.error();
                unsaved.file = file;
            }
        }
    }
    return unsaved;
}

bool holds(const std::filesystem::path& file, const Month& values)
{
    const auto month = readMonth(file);
    if (!month)
        return false;
    for (const auto& [day, counters] : values) {
        const auto held = month->find(day);
        for (const auto& [name, value] : counters) {
            // A missing day fails only when values asks for a counter in it; a day with no
            // counters asks nothing.
            if (held == month->end())
                return false;
            const auto counter = held->second.find(name);
            // The test is at least, not equal, because a later write may have raised the counter
            // past the noted value.
            if (counter == held->second.end() || counter->second < value)
                return false;
        }
    }
    return true;
}

Counters today(double date, const std::filesystem::path& folder)
{
    const auto month = readMonth(monthFile(date, folder));
    if (!month)
        return {};
    const auto it = month->find(dayKey(date));
    return it == month->end() ? Counters{} : it->second;
}

Counters totals(const std::filesystem::path& folder)
{
    Counters sums;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return sums;
    // An error while advancing stops the scan and returns what was summed so far.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (!it->path().filename().string().starts_with("stats-"))
            continue;
        const auto month = readMonth(it->path());
        if (!month)
            continue;
        for (const auto& [day, counters] : *month) {
            for (const auto& [name, count] : counters)
                sums[name] = saturatingAdd(sums[name], count);
        }
    }
    return sums;
}

int mascotLevel(const Counters& totals)
{
    auto value = [&](const char* name) -> std::int64_t {
        const auto it = totals.find(name);
        return it == totals.end() ? 0 : it->second;
    };
    // The sums clamp too, so counts edited to huge values give level 5 and negative ones give
    // level 1.
    const std::int64_t sum = saturatingAdd(saturatingAdd(value("approved"), value("autoApproved")), value("sessions"));
    // Example: 30 approved, 15 autoApproved and 10 sessions sum to 55, which is at least 50 and
    // below 250, so the level is 2.
    if (sum < 50)
        return 1;
    if (sum < 250)
        return 2;
    if (sum < 1000)
        return 3;
    if (sum < 5000)
        return 4;
    return 5;
}

} // namespace corvelle::StatsLog
