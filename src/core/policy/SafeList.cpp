#include "core/policy/SafeList.h"

#include "core/base/ConfigCache.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace corvelle::SafeList
{
namespace fs = std::filesystem;

namespace
{

using Patterns = std::vector<std::string>;
using Cache = ConfigCache<std::optional<Patterns>>;

constexpr std::string_view kShellMetacharacters[] = {
    "&",
    ";",
    "|",
    "`",
    "$(",
    ">",
    "<",
    "\n",
    "\r",
    std::string_view("\0", 1),
    "\\",
};

// Options that make otherwise read-only git commands write files or run outside programs.
constexpr std::string_view kGitWritingOptions[] = {"--output", "--ext-diff"};

// What the shell turns into other text before git sees it: quotes, expansions, escapes, brace
// and glob patterns. "--out\"put\"", "--outp${U}ut" and "--out{put,}" all reach git as --output,
// so a pattern that excludes options, or any git pattern, only covers commands without them.
constexpr std::string_view kWordBuilders = "'\"$\\`{}*?[]()";

Result<std::optional<Patterns>> parsePatterns(std::string_view bytes)
{
    auto json = parseJsonExplained(bytes);
    if (!json)
        return json.error();
    if (!json.value().is_array())
        return Error{0, "it is not a list (a JSON array) of texts"};
    Patterns patterns;
    for (const auto& item : json.value()) {
        if (!item.is_string())
            return Error{0, "item " + std::to_string(patterns.size() + 1) + " is not a text"};
        patterns.push_back(item.get<std::string>());
    }
    return std::optional<Patterns>(std::move(patterns));
}

// One cache per location; a new one replaces the old when HOME points elsewhere (tests do that).
std::mutex g_cacheMutex;
std::shared_ptr<Cache> g_cache;

std::shared_ptr<Cache> cache()
{
    std::lock_guard lock(g_cacheMutex);
    const fs::path path = url();
    // The list approves commands unasked: a file that another account could have written (or
    // that leads to such a file) approves nothing.
    if (!g_cache || g_cache->path() != path)
        g_cache = std::make_shared<Cache>(
            path,
            std::nullopt,
            parsePatterns,
            [](const std::string& problem) {
                logLine("safelist.json not used, it approves nothing until it reads: " + problem);
            },
            Cache::Look{},
            RegularFile::Writers::user);
    return g_cache;
}

bool excludesOptions(const std::string& pattern)
{
    return pattern == "git diff" || pattern == "git log";
}

bool isGitPattern(const std::string& pattern)
{
    const std::string_view program = std::string_view(pattern).substr(0, pattern.find(' '));
    return program == "git" || program.ends_with("/git");
}

bool covers(const std::string& pattern, const std::string& command)
{
    if (pattern.empty())
        return false;
    const bool prefixed =
        command == pattern
        || (command.size() > pattern.size() && command.starts_with(pattern) && command[pattern.size()] == ' ');
    if (!prefixed)
        return false;
    if ((isGitPattern(pattern) || excludesOptions(pattern))
        && command.find_first_of(kWordBuilders) != std::string::npos)
        return false;
    if (excludesOptions(pattern)) {
        for (auto option : kGitWritingOptions) {
            if (command.find(option) != std::string::npos)
                return false;
        }
    }
    return true;
}

} // namespace

fs::path url()
{
    return CVPaths::data() / "safelist.json";
}

const std::vector<std::string>& defaults()
{
    static const Patterns list{"git status", "git diff", "git log", "ls", "pwd", "which"};
    return list;
}

Stored read()
{
    auto loaded = cache()->read();
    if (loaded.value)
        return Stored{std::move(*loaded.value), true, std::nullopt};
    if (loaded.problem)
        return Stored{{}, loaded.found, std::move(loaded.problem)};
    save(defaults());
    // Found once the defaults are written there: a read that called the file missing would differ
    // from the next one, which finds it, and the change would be announced though nothing changed.
    std::error_code ec;
    return Stored{defaults(), std::filesystem::exists(url(), ec), std::nullopt};
}

std::vector<std::string> patterns()
{
    return read().patterns;
}

void save(const std::vector<std::string>& patterns)
{
    if (auto written = writeFileAtomic(url(), dumpJson(toJson(patterns))); !written)
        logLine("Corvelle: safe list not saved: " + written.error().message);
    cache()->invalidate();
}

bool matches(std::string_view command, const std::vector<std::string>& patterns)
{
    const std::string trimmed = trimWhitespace(command);
    if (trimmed.empty())
        return false;
    for (auto metacharacter : kShellMetacharacters) {
        if (trimmed.find(metacharacter) != std::string::npos)
            return false;
    }
    return std::any_of(
        patterns.begin(), patterns.end(), [&](const std::string& pattern) { return covers(pattern, trimmed); });
}

} // namespace corvelle::SafeList
