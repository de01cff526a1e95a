#pragma once

#include "core/base/JsonFwd.h"
#include "core/usage/ProviderUsage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// Reads the rate-limit usage that Claude Code and Codex leave on the local disk. Stateless:
/// every call reads the files again, and calls may run on any thread.
namespace corvelle::UsageLoader
{

/// Claude first when it has usage, then Codex when it has usage; empty when neither has.
std::vector<ProviderUsage> load();

/// "rl-claude.json" in the cache folder, written by the status-line bridge.
std::filesystem::path claudeCacheURL();

/// The "5h" and "7d" windows of the Claude cache file (`claudeCacheURL()` when no file is given).
std::optional<ProviderUsage> loadClaude(const std::optional<std::filesystem::path>& file = std::nullopt);

/// The windows of the newest token-count record with rate limits in the newest Codex log below
/// `sessionsDir` (~/.codex/sessions when none is given).
std::optional<ProviderUsage> loadCodex(const std::optional<std::filesystem::path>& sessionsDir = std::nullopt);

/// The most recently modified item named "rollout-…" below `folder`, hidden items skipped;
/// among equal dates the first one met wins.
std::optional<std::filesystem::path> newestRollout(const std::filesystem::path& folder);

/// Seconds since 1970 from a number, a text holding a number, or an ISO 8601 date-time in whole
/// seconds with "Z"; absent for anything else (null stands for a missing value).
std::optional<double> parseDate(const Json& value);

/// "now" without a length, else minutes ("45m"), whole hours ("5h") or whole days ("7d").
std::string windowLabel(std::optional<std::int64_t> minutes);

} // namespace corvelle::UsageLoader
