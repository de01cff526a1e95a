/*
 * Builds the list of resumable Claude Code and Codex sessions from their transcript files under
 * the home folder, with a JSON cache on disk so unchanged transcripts are not read again. load
 * lists transcript paths with their modification dates, recent sorts them newest first and calls
 * parse until it has limit entries per agent, and saveCache then prunes and writes the cache.
 * parse trusts a row of m_cache, keyed by path, only when its stored mtime equals the file's
 * current one; otherwise parseUncached streams the file through forEachLine and promptText.
 * m_cacheLock guards the cache, the saved bytes and the set of reported folders, but is not held
 * while transcripts are read or the cache file is written.
 */
#include "core/history/SessionHistory.h"

#include "core/base/FileIO.h"
#include "core/base/Home.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/RegularFile.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace corvelle
{

namespace fs = std::filesystem;

namespace
{

// Transcripts are read in 64 KiB pieces up to a byte budget rounded up to whole 1 MiB chunks;
// Codex logs get a larger budget than Claude transcripts.
constexpr std::size_t kChunkBytes = 1u << 20;
constexpr std::size_t kPieceBytes = 64u << 10;
constexpr std::size_t kClaudeBudget = 1'000'000;
constexpr std::size_t kCodexBudget = 6'000'000;
constexpr std::size_t kPromptLength = 90;
// The cache holds a few hundred bytes per transcript; anything near this is not our file.
constexpr std::size_t kCacheFileLimit = 64u << 20;

// A file that cannot be stat'ed gets kDistantPast and so sorts behind every readable one in
// recent.
double modificationDate(const fs::path& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return kDistantPast;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// The pointer points into object and stays valid only while object lives unchanged; null when the
// member is missing or not a string.
const std::string* stringMember(const Json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool isUser(const Json& object, const char* name, const char* value)
{
    const auto* text = stringMember(object, name);
    return text && *text == value;
}

// Stable, so entries with equal dates keep their prior order, e.g. Claude entries ahead of Codex
// ones in load.
void sortNewestFirst(std::vector<ResumeEntry>& entries)
{
    std::stable_sort(
        entries.begin(), entries.end(), [](const ResumeEntry& a, const ResumeEntry& b) { return a.date > b.date; });
}

// One cache row from the file; false for anything the row format does not allow.
bool readOptionalString(const Json& row, const char* name, std::optional<std::string>& out)
{
    // A missing or null member returns true and leaves out untouched; any other non-string returns
    // false, which makes loadCacheLocked drop the whole cache.
    const auto it = row.find(name);
    if (it == row.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

SessionHistory::SessionHistory(fs::path home, fs::path cacheFile)
    : m_home(std::move(home))
    , m_cacheFile(std::move(cacheFile))
{
}

SessionHistory& SessionHistory::shared()
{
    // A function-local static, so it is built once, thread-safely, on the first call.
    static SessionHistory history(homeFolder(), CVPaths::data() / "history-cache.json");
    return history;
}

std::vector<ResumeEntry> SessionHistory::load(int limit)
{
    // Each agent contributes up to limit entries, so the merged result can hold up to twice limit.
    std::vector<ResumeEntry> merged = recent(claudeTranscripts(), "claude", limit);
    auto codex = recent(codexTranscripts(), "codex", limit);
    merged.insert(merged.end(), std::make_move_iterator(codex.begin()), std::make_move_iterator(codex.end()));
    sortNewestFirst(merged);
    saveCache();
    return merged;
}

std::vector<SessionHistory::Transcript> SessionHistory::claudeTranscripts() const
{
    std::vector<Transcript> files;
    std::error_code error;
    // Looks exactly one folder below projects; an error listing projects ends the walk silently,
    // and an error inside one project ends only that project.
    for (fs::directory_iterator projects(m_home / ".claude" / "projects", error), end; !error && projects != end;
         projects.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator it(projects->path(), inner); !inner && it != end; it.increment(inner)) {
            if (it->path().extension() == ".jsonl")
                files.push_back({it->path(), modificationDate(it->path())});
        }
    }
    return files;
}

std::vector<SessionHistory::Transcript> SessionHistory::codexTranscripts()
{
    std::vector<Transcript> files;
    const fs::path sessions = m_home / ".codex" / "sessions";
    std::error_code error;
    // A missing sessions folder yields an empty list without logging; only folders that exist but
    // fail to list are reported.
    if (fs::is_directory(sessions, error))
        walkCodexFolder(sessions, files, 0);
    return files;
}

void SessionHistory::walkCodexFolder(const fs::path& folder, std::vector<Transcript>& files, int depth)
{
    // Codex keeps year/month/day folders; anything far deeper is not its own.
    constexpr int kDeepest = 16;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code typeError;
        // Links are not followed: a link to a folder above would walk in circles.
        const auto type = it->symlink_status(typeError).type();
        if (type == fs::file_type::directory) {
            if (depth < kDeepest)
                walkCodexFolder(path, files, depth + 1);
            continue;
        }
        const auto name = path.filename().string();
        if (name.starts_with("rollout-") && path.extension() == ".jsonl")
            files.push_back({path, modificationDate(path)});
    }
    // An error while listing ends this folder's loop; files found before it are kept.
    if (error)
        unreadableFolder(folder, error);
}

void SessionHistory::unreadableFolder(const fs::path& folder, const std::error_code& error)
{
    {
        const std::lock_guard lock(m_cacheLock);
        // insert returns false for a folder already reported, so each folder is logged at most
        // once per SessionHistory, and the lock is released before logging.
        if (!m_unreadableFolders.insert(folder.string()).second)
            return;
    }
    logLine("cannot read " + folder.string() + " (" + error.message()
            + "); the sessions in it are left out of history");
}

std::vector<ResumeEntry> SessionHistory::recent(std::vector<Transcript> files, const std::string& source, int limit)
{
    // Only files that give an entry count toward limit: a transcript with no usable prompt is
    // skipped and the next older one is tried.
    std::stable_sort(
        files.begin(), files.end(), [](const Transcript& a, const Transcript& b) { return a.date > b.date; });
    std::vector<ResumeEntry> entries;
    for (const auto& file : files) {
        if (static_cast<int>(entries.size()) >= limit)
            break;
        if (auto entry = parse(file, source))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<ResumeEntry> SessionHistory::parse(const Transcript& file, const std::string& source)
{
    const std::string key = file.path.string();
    {
        std::lock_guard lock(m_cacheLock);
        loadCacheLocked();
        const auto it = m_cache.find(key);
        // A row is trusted only on an exact mtime match, so any change, even in nanoseconds,
        // reparses the file; a hit without an entry means the file held no prompt.
        if (it != m_cache.end() && it->second.mtime == file.date) {
            if (!it->second.entry)
                return std::nullopt;
            ResumeEntry entry = *it->second.entry;
            entry.date = file.date;
            return entry;
        }
    }
    // The lock is released while the transcript is read, so other callers are not held up by file
    // I/O.
    ResumeEntry entry;
    const auto outcome = parseUncached(file, source, entry);
    // A file that could not be opened now (permissions, a moment of replacement) is tried again
    // at the next load rather than remembered as holding nothing.
    if (outcome == ParseOutcome::unreadable)
        return std::nullopt;
    // Files with no prompt are cached too, as rows with an mtime and no entry, so they are not
    // read again until they change.
    CachedRow row{file.date, std::nullopt};
    if (outcome == ParseOutcome::entry)
        row.entry = entry;
    std::lock_guard lock(m_cacheLock);
    m_cache[key] = std::move(row);
    if (outcome != ParseOutcome::entry)
        return std::nullopt;
    return entry;
}

SessionHistory::ParseOutcome
SessionHistory::parseUncached(const Transcript& file, const std::string& source, ResumeEntry& entry) const
{
    std::optional<std::string> cwd;
    std::optional<std::string> task;
    const bool opened =
        forEachLine(file.path, source == "codex" ? kCodexBudget : kClaudeBudget, [&](std::string_view line) {
            // Substring checks skip JSON parsing of lines that cannot supply what is still
            // missing; "\"user" matches both "user" and "user_message".
            const bool wantCwd = !cwd && line.find("\"cwd\"") != std::string_view::npos;
            const bool wantTask = !task && line.find("\"user") != std::string_view::npos;
            if (!wantCwd && !wantTask)
                return false;
            const auto json = parseJson(line);
            if (!json || !json->is_object())
                return false;
            if (!cwd) {
                if (const auto* folder = stringMember(*json, "cwd"))
                    cwd = *folder;
                else if (const auto* payload = objectMember(*json, "payload"))
                    if (const auto* inner = stringMember(*payload, "cwd"))
                        cwd = *inner;
            }
            if (!task)
                task = promptText(*json);
            // Returning true stops forEachLine once both are found, so a transcript whose first
            // lines hold them costs one piece read.
            return cwd && task;
        });
    // Only a failed open counts as unreadable; a transcript that ends before any prompt is noEntry
    // and gets cached.
    if (!opened)
        return ParseOutcome::unreadable;
    if (!task)
        return ParseOutcome::noEntry;
    // For Codex a stem rollout-x-a1-b2-c3-d4-e5 gives id a1-b2-c3-d4-e5; a Claude id is the file
    // name without its extension.
    entry.id = source == "codex" ? codexUUID(file.path) : file.path.stem().string();
    entry.source = source;
    entry.cwd = cwd ? *cwd : m_home.string();
    entry.task = std::move(*task);
    entry.date = file.date;
    return ParseOutcome::entry;
}

std::optional<std::string> SessionHistory::promptText(const Json& line)
{
    const Json* message = objectMember(line, "message");
    if (!message)
        message = objectMember(line, "payload");
    if (!message)
        message = &line;
    // message is the "message" object, else "payload", else the line itself; the line is a prompt
    // when message.role is "user", the line's type is "user", or message.type is "user_message".
    if (!isUser(*message, "role", "user") && !isUser(line, "type", "user") && !isUser(*message, "type", "user_message"))
        return std::nullopt;

    std::string text;
    const auto content = message->find("content");
    if (content != message->end() && content->is_string()) {
        text = content->get<std::string>();
    } else if (content != message->end() && content->is_array()
               && std::all_of(content->begin(), content->end(), [](const Json& part) { return part.is_object(); })) {
        for (const auto& part : *content) {
            if (const auto* piece = stringMember(part, "text")) {
                if (!text.empty())
                    text += ' ';
                text += *piece;
            }
        }
    } else if (const auto* plain = stringMember(*message, "message")) {
        text = *plain;
    } else {
        return std::nullopt;
    }

    const std::string trimmed = trimWhitespace(text);
    // A refused prompt leaves task unset in parseUncached, so the next user line is tried instead.
    for (const char* refused : {"<", "# AGENTS", "[Image", "Caveat:"}) {
        if (trimmed.starts_with(refused))
            return std::nullopt;
    }
    // An array of parts with no text member trims to empty and is refused here.
    if (trimmed.empty())
        return std::nullopt;
    return graphemePrefix(trimmed, kPromptLength);
}

std::string SessionHistory::codexUUID(const fs::path& file)
{
    const std::string stem = file.stem().string();
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= stem.size()) {
        // Empty pieces from leading, trailing or doubled dashes are dropped, so "a--b" yields a
        // and b.
        const auto dash = stem.find('-', start);
        const auto end = dash == std::string::npos ? stem.size() : dash;
        if (end > start)
            pieces.push_back(stem.substr(start, end - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    // With four pieces or fewer, e.g. stem a-b-c, the whole stem is the id.
    if (pieces.size() <= 4)
        return stem;
    std::string id;
    for (auto it = pieces.end() - 5; it != pieces.end(); ++it) {
        if (!id.empty())
            id += '-';
        id += *it;
    }
    return id;
}

bool SessionHistory::forEachLine(const fs::path& file,
                                 std::size_t maxBytes,
                                 const std::function<bool(std::string_view)>& handler)
{
    auto opened = RegularFile::open(file);
    if (!opened)
        return false;
    // The budget is spent in whole 1 MiB chunks: every line that ends within the chunks the
    // budget starts is handed over. The chunks are read in small pieces, so a transcript whose
    // first lines say all that is needed costs one small read, not a megabyte of fresh memory.
    const std::size_t limit = (maxBytes + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
    // The Claude budget 1,000,000 rounds up to 1,048,576 bytes and the Codex budget 6,000,000 to
    // 6,291,456; pending keeps bytes after the last line feed, so a split line is handed over
    // whole once its end arrives, and a last line without a line feed never is.
    std::string pending;
    std::size_t count = 0;
    while (count < limit) {
        auto piece = opened.value().readUpTo(std::min(kPieceBytes, limit - count));
        // A read error ends the loop like end of file, and the result is still true because the
        // file was opened.
        if (!piece || piece.value().empty())
            break;
        count += piece.value().size();
        pending += piece.value();
        std::size_t lineStart = 0;
        for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n', lineStart)) {
            if (handler(std::string_view(pending).substr(lineStart, newline - lineStart)))
                return true;
            lineStart = newline + 1;
        }
        pending.erase(0, lineStart);
    }
    return true;
}

void SessionHistory::loadCacheLocked()
{
    // The flag is set before reading, so a missing or broken cache file is tried once per
    // SessionHistory and the cache then starts empty.
    if (m_cacheLoaded)
        return;
    m_cacheLoaded = true;
    const auto bytes = readFile(m_cacheFile, kCacheFileLimit);
    if (!bytes)
        return;
    const auto json = parseJson(*bytes);
    if (!json || !json->is_object())
        return;
    // Rows are collected locally and assigned only at the end, so one malformed row discards the
    // whole file.
    std::map<std::string, CachedRow> rows;
    for (const auto& [path, value] : json->items()) {
        if (!value.is_object())
            return;
        CachedRow row;
        const auto mtime = value.find("mtime");
        if (mtime == value.end() || !readJson(*mtime, row.mtime))
            return;
        std::optional<std::string> id, source, cwd, task;
        if (!readOptionalString(value, "id", id) || !readOptionalString(value, "source", source)
            || !readOptionalString(value, "cwd", cwd) || !readOptionalString(value, "task", task))
            return;
        // A row lacking any of the four strings is kept as a no-entry row.
        if (id && source && cwd && task)
            row.entry = ResumeEntry{*id, *source, *cwd, *task, row.mtime};
        rows.emplace(path, std::move(row));
    }
    m_cache = std::move(rows);
}

void SessionHistory::saveCache()
{
    std::map<std::string, CachedRow> snapshot;
    {
        std::lock_guard lock(m_cacheLock);
        loadCacheLocked();
        // The copy lets the existence checks below run without holding the lock.
        snapshot = m_cache;
    }
    // Rows of transcripts that are gone would otherwise stay in the file for ever.
    std::vector<std::string> vanished;
    for (const auto& [path, row] : snapshot) {
        std::error_code error;
        // A path whose existence cannot be checked is kept; only rows of transcripts known to be
        // gone are dropped.
        if (!fs::exists(path, error) && !error)
            vanished.push_back(path);
    }
    if (!vanished.empty()) {
        std::lock_guard lock(m_cacheLock);
        for (const auto& path : vanished) {
            m_cache.erase(path);
            snapshot.erase(path);
        }
    }

    Json document = Json::object();
    for (const auto& [path, row] : snapshot) {
        // No-entry rows are written with mtime only, which loadCacheLocked reads back as no-entry
        // rows.
        Json value = {{"mtime", row.mtime}};
        if (row.entry) {
            value["id"] = row.entry->id;
            value["source"] = row.entry->source;
            value["cwd"] = row.entry->cwd;
            value["task"] = row.entry->task;
        }
        document[path] = std::move(value);
    }
    // Without a writable data folder the cache lives in memory only; nothing to tell the user.
    if (!ensureDirectory(m_cacheFile.parent_path()))
        return;
    std::string bytes = dumpJson(document);
    {
        // Each opening of the palette loads: a cache that did not change costs no write and no
        // sync to disk.
        std::lock_guard lock(m_cacheLock);
        if (bytes == m_savedBytes)
            return;
    }
    // A failed write leaves the old file whole, and the next load writes again.
    if (writeFileAtomic(m_cacheFile, bytes)) {
        // m_savedBytes changes only after a successful write, so a failed write is tried again at
        // the next save.
        std::lock_guard lock(m_cacheLock);
        m_savedBytes = std::move(bytes);
    }
}

} // namespace corvelle
