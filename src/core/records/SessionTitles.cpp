/*
 * Looks up custom session titles for two agent sources. Codex titles come from one index file of
 * JSON lines mapping id to thread_name, read whole (up to kCodexIndexLimit) on each call. Claude
 * titles come from each session's transcript, found as "<id>.jsonl" in some folder under the
 * projects root. A process-wide cache keeps each transcript's path, plus the byte offset and title
 * reached, so later calls read only appended bytes. The lock covers only the maps, so two calls
 * may scan one transcript at once, and the later progress write wins.
 */
#include "core/records/SessionTitles.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/RegularFile.h"
#include "core/base/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace corvelle::SessionTitles
{
namespace
{

namespace fs = std::filesystem;

// Where a transcript scan stopped, and the title as of that point. The title is none when no
// custom-title line was seen or the last one was empty.
struct Progress
{
    /// Bytes already scanned; always just after a line feed.
    std::uint64_t offset = 0;
    std::optional<std::string> title;
};

// Both maps only grow: a session seen once keeps its transcript path and progress for the life of
// the process. The lock covers map access only, never file reading.
struct Caches
{
    std::mutex lock;
    // Keyed by session id.
    std::map<std::string, fs::path> claudePaths;
    // Keyed by the transcript's path string, not by session id.
    std::map<std::string, Progress> claudeProgress;
};

// Never destroyed: a read still running when the application ends must not find the maps gone.
Caches& caches()
{
    static Caches* const instance = new Caches;
    return *instance;
}

constexpr std::string_view kNeedle = "\"custom-title\"";

std::map<std::string, std::string> codexIndex(const fs::path& file)
{
    std::map<std::string, std::string> names;
    // A missing or unreadable index yields no names, so codex sessions get no title.
    const auto content = readFile(file, kCodexIndexLimit);
    if (!content)
        return names;
    std::size_t start = 0;
    while (start < content->size()) {
        auto end = content->find('\n', start);
        if (end == std::string::npos)
            end = content->size();
        const std::string_view piece(content->data() + start, end - start);
        // Moving past the feed before any check keeps empty or malformed lines from stalling the
        // loop. A last line without a feed ends at the content's size.
        start = end + 1;
        if (piece.empty())
            continue;
        const auto json = parseJson(piece);
        if (!json || !json->is_object())
            continue;
        const auto id = json->find("id");
        const auto name = json->find("thread_name");
        if (id == json->end() || name == json->end() || !id->is_string() || !name->is_string())
            continue;
        auto text = name->get<std::string>();
        // Empty names are skipped, and a later line for the same id replaces an earlier one.
        if (!text.empty())
            names[id->get<std::string>()] = std::move(text);
    }
    return names;
}

std::optional<fs::path> findTranscript(const std::string& id, const fs::path& projects)
{
    Caches& cache = caches();
    {
        std::lock_guard guard(cache.lock);
        // A cached path is returned without checking that the file still exists; if it is gone,
        // the open in claudeTitle fails and no title is given.
        if (const auto it = cache.claudePaths.find(id); it != cache.claudePaths.end())
            return it->second;
    }
    std::error_code error;
    // Any error opening or stepping through the folder ends the search with no path. The first
    // subfolder holding the file wins, in the order the directory iterator gives.
    fs::directory_iterator it(projects, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const auto candidate = it->path() / (id + ".jsonl");
        std::error_code statError;
        // A stat error counts as not found.
        if (!fs::exists(candidate, statError))
            continue;
        std::lock_guard guard(cache.lock);
        cache.claudePaths.emplace(id, candidate);
        return candidate;
    }
    return std::nullopt;
}

void applyLine(std::string_view line, std::optional<std::string>& title)
{
    // Most transcript lines are long and never titles: only lines holding the quoted type are parsed.
    if (line.find(kNeedle) == std::string_view::npos)
        return;
    const auto json = parseJson(line);
    if (!json || !json->is_object())
        return;
    const auto type = json->find("type");
    const auto text = json->find("customTitle");
    if (type == json->end() || !type->is_string() || *type != "custom-title" || text == json->end()
        || !text->is_string())
        return;
    auto value = text->get<std::string>();
    // An empty custom title clears an earlier one, so the last custom-title line in the transcript
    // decides.
    if (value.empty())
        title.reset();
    else
        title = std::move(value);
}

std::optional<std::string> claudeTitle(const std::string& id, const fs::path& projects, std::size_t chunkBytes)
{
    // The id becomes part of a file name, so only ids that pass isSafeFileID are looked up.
    if (!isSafeFileID(id))
        return std::nullopt;
    const auto path = findTranscript(id, projects);
    if (!path)
        return std::nullopt;
    auto opened = RegularFile::open(*path);
    if (!opened)
        return std::nullopt;
    const UniqueFd file = std::move(opened.value().fd);
    const std::uint64_t size = opened.value().size;

    Caches& cache = caches();
    Progress progress;
    {
        std::lock_guard guard(cache.lock);
        if (const auto it = cache.claudeProgress.find(path->string()); it != cache.claudeProgress.end())
            progress = it->second;
    }
    // A file shorter than the saved offset restarts the scan from byte 0. An unchanged size
    // returns the cached title without reading.
    if (size < progress.offset) {
        // Replaced or truncated. An empty file is most likely being rewritten right now: wait for content.
        if (size == 0)
            return std::nullopt;
        progress = Progress{};
    } else if (size == progress.offset) {
        return progress.title;
    }

    // If seeking fails, the last known title is returned and no progress is saved.
    if (::lseek(file.get(), static_cast<off_t>(progress.offset), SEEK_SET) < 0)
        return progress.title;
    // A chunk size of 0 is raised to 1, so each read has room for at least one byte.
    const std::size_t chunkSize = std::max<std::size_t>(chunkBytes, 1);
    auto chunk = std::make_unique<char[]>(chunkSize);
    std::string pendingBytes;
    std::uint64_t readTotal = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.get(), chunkSize);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means end of file; any other error also stops reading, keeping whatever lines were
        // applied so far.
        if (got <= 0)
            break;
        readTotal += static_cast<std::uint64_t>(got);
        pendingBytes.append(chunk.get(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        // Every complete line in the buffer is applied in order, and bytes after the last feed
        // wait in pendingBytes for the next chunk.
        for (auto feed = pendingBytes.find('\n'); feed != std::string::npos; feed = pendingBytes.find('\n', start)) {
            applyLine(std::string_view(pendingBytes).substr(start, feed - start), progress.title);
            start = feed + 1;
        }
        pendingBytes.erase(0, start);
    }
    // Only bytes up to the last line feed count as scanned, so a partial final line is read again
    // next time. Example: offset 100, 250 bytes read and 30 bytes left after the last feed give an
    // offset of 320.
    progress.offset += readTotal - pendingBytes.size();
    {
        std::lock_guard guard(cache.lock);
        cache.claudeProgress[path->string()] = progress;
    }
    return progress.title;
}

} // namespace

bool isSafeFileID(const std::string& id)
{
    // Besides these three, any id with a character outside ASCII letters, digits, dot, underscore
    // and hyphen is refused.
    if (id.empty() || id == "." || id == "..")
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
               || c == '-';
    });
}

std::map<std::string, std::string>
titles(const std::vector<Session>& sessions, const Roots& roots, std::size_t chunkBytes)
{
    std::map<std::string, std::string> result;
    // The codex index is read only when some session comes from codex, and then once per call.
    const bool anyCodex =
        std::any_of(sessions.begin(), sessions.end(), [](const Session& s) { return s.source == "codex"; });
    if (anyCodex) {
        const auto index = codexIndex(roots.codexIndex);
        for (const auto& session : sessions)
            if (session.source == "codex")
                if (const auto it = index.find(session.id); it != index.end())
                    result[session.id] = it->second;
    }
    // Claude titles are written after codex ones, so an id listed under both sources ends with the
    // claude title. Other sources get no entry.
    for (const auto& session : sessions)
        if (session.source == "claude")
            if (auto title = claudeTitle(session.id, roots.claudeProjects, chunkBytes))
                result[session.id] = std::move(*title);
    return result;
}

} // namespace corvelle::SessionTitles
