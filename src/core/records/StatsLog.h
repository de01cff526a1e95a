#pragma once

#include "core/base/Result.h"
#include "core/protocol/CVPaths.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Named counters per calendar day (local time), one file "stats-YYYY-MM.json" per month in
/// the data folder. Every operation is synchronous and meant for one thread; `folder` defaults
/// to the data folder and is given explicitly only by tests. Dates are seconds since 1970.
namespace corvelle::StatsLog
{

using Counters = std::map<std::string, std::int64_t>;
/// A month file's counters by day ("01" to "31").
using Month = std::map<std::string, Counters>;

/// The month file that holds the counters of the day of `date`.
std::filesystem::path monthFile(double date, const std::filesystem::path& folder = CVPaths::data());

/// Adds 1 to the counter `name` of the day of `date`. A month file that exists but does not read
/// is first moved aside to "<name>.bad"; if that fails, nothing is written.
void bump(std::string_view name, double date, const std::filesystem::path& folder = CVPaths::data());

/// One count to add: the counter's name and a date in its day.
struct Bump
{
    std::string name;
    double date = 0;
};

/// Adds every count as `bump` would, reading and writing each month file once. Gives the counts
/// whose month file could not be written (and their places in `bumps`), with the first reason, so
/// that the caller can keep them and try again; none were written to that file.
struct Unsaved
{
    std::vector<Bump> bumps;
    std::vector<std::size_t> positions;
    std::optional<Error> error;
    /// The file `error` came from.
    std::filesystem::path file;
};
Unsaved bump(const std::vector<Bump>& bumps, const std::filesystem::path& folder = CVPaths::data());

/// One month file's write as it is about to be made: the file, the places in the caller's list of
/// the counts it adds, and the value every counter it moves will have once it is written.
struct Write
{
    std::filesystem::path file;
    std::vector<std::size_t> positions;
    Month after;
};
/// As `bump` above, telling `beforeWrite` of each month file's write just before it is made, so
/// that the caller can note it where a crash cannot take it: a file written whole (its write is
/// atomic) holds at least these values, one not written holds less.
Unsaved bump(const std::vector<Bump>& bumps,
             const std::filesystem::path& folder,
             const std::function<void(const Write&)>& beforeWrite);

/// Whether the month file holds at least the given value of every counter in `values`: true once
/// the write that `values` came from is made, and after any later one.
bool holds(const std::filesystem::path& file, const Month& values);

/// The counters of the day of `date`; empty when there are none or the file does not read.
Counters today(double date, const std::filesystem::path& folder = CVPaths::data());

/// Every counter summed over all days of every readable file whose name begins with "stats-".
Counters totals(const std::filesystem::path& folder = CVPaths::data());

/// 1 to 5 from the sum of "approved", "autoApproved" and "sessions".
int mascotLevel(const Counters& totals);

} // namespace corvelle::StatsLog
