#include "core/codex/CodexActivityReader.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/base/RegularFile.h"
#include "core/base/Text.h"
#include "core/protocol/CVProtocol.h"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

constexpr double kRecentWindow = CodexActivityReader::kRecentWindowSeconds;
constexpr std::size_t kMostFollowedFiles = 32;
constexpr std::uint64_t kReadBudget = 4194304;
constexpr std::uint64_t kHeadRead = 262144;
constexpr std::uint64_t kTailRead = 524288;
constexpr std::size_t kLongestDetail = 500;
constexpr std::size_t kLongestUserMessage = 300;

struct RecentLog
{
    std::string path;
    double modified = 0;
};

/// The ".jsonl" files below `root` modified after `cutoff`, hidden files and folders left out.
/// False when `root` itself cannot be listed; trouble further down only hides that part.
bool listRecentLogs(const fs::path& root, double cutoff, std::vector<RecentLog>& out)
{
    std::error_code ec;
    fs::directory_iterator first(root, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return false;
    std::vector<fs::directory_iterator> folders;
    folders.push_back(std::move(first));
    while (!folders.empty()) {
        fs::directory_iterator& it = folders.back();
        if (it == fs::directory_iterator()) {
            folders.pop_back();
            continue;
        }
        const fs::directory_entry entry = *it;
        it.increment(ec);
        if (ec) {
            it = fs::directory_iterator();
            ec.clear();
        }
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code typeError;
        // Linked folders are not entered, so a link loop cannot trap the walk.
        if (!entry.is_symlink(typeError) && entry.is_directory(typeError)) {
            fs::directory_iterator child(path, fs::directory_options::skip_permission_denied, typeError);
            if (!typeError)
                folders.push_back(std::move(child));
            continue;
        }
        if (path.extension() != ".jsonl")
            continue;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            continue;
        const double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
        if (modified > cutoff)
            out.push_back({path.string(), modified});
    }
    return true;
}

/// Reads up to `max` bytes at `offset`; absent when the read fails before any byte arrives.
std::optional<std::size_t> readAt(int fd, std::uint64_t offset, char* buffer, std::size_t max)
{
    std::size_t total = 0;
    while (total < max) {
        const ssize_t n = ::pread(fd, buffer + total, max - total, static_cast<off_t>(offset + total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (total == 0)
                return std::nullopt;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

/// True unless the line certainly cannot change a snapshot. Every record that can carries one
/// of these names as a whole JSON string value. Such a value appears verbatim, quotes included,
/// unless one of its letters is written as a \u escape, so any \u escape of a lower-case letter
/// or "_" sends the line to the full parser too. Most of a Codex log (tool output, reasoning,
/// token counts) is skipped here without being parsed.
bool mayChangeSnapshot(std::string_view line)
{
    static constexpr std::string_view kValues[] = {
        "session_meta\"",
        "task_started\"",
        "task_complete\"",
        "turn_aborted\"",
        "function_call\"",
        "custom_tool_call\"",
        "user\"",
    };
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
        const char c = *p++;
        if (c == '\\') {
            if (p < end && *p == 'u') {
                if (end - p < 5)
                    return true;
                int code = 0;
                for (int k = 1; k <= 4; ++k) {
                    const int digit = hexDigitValue(p[k]);
                    if (digit < 0)
                        return true;
                    code = code * 16 + digit;
                }
                if ((code >= 'a' && code <= 'z') || code == '_')
                    return true;
                p += 5;
                continue;
            }
            ++p; // the escaped character is data, never a quote that opens a value
        } else if (c == '"') {
            const std::string_view rest(p, static_cast<std::size_t>(end - p));
            for (std::string_view value : kValues) {
                if (rest.size() >= value.size() && rest[0] == value[0] && rest.starts_with(value))
                    return true;
            }
        }
    }
    return false;
}

bool isWordCharacterAt(std::string_view text, std::size_t pos)
{
    utf8proc_int32_t cp = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                         static_cast<utf8proc_ssize_t>(text.size() - pos),
                                         &cp);
    if (length <= 0)
        return false;
    if (cp == 0x200C || cp == 0x200D)
        return true;
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_PC:
        return true;
    default:
        return false;
    }
}

/// Length of an image placeholder starting at `pos` ("<image …>", "</image>", "[Image #3]"), or 0.
std::size_t imageMarkerAt(std::string_view text, std::size_t pos)
{
    if (text[pos] == '<') {
        std::size_t i = pos + 1;
        if (i < text.size() && text[i] == '/')
            ++i;
        if (text.substr(i, 5) != "image")
            return 0;
        i += 5;
        if (i < text.size() && isWordCharacterAt(text, i))
            return 0;
        const std::size_t close = text.find('>', i);
        return close == std::string_view::npos ? 0 : close + 1 - pos;
    }
    if (text[pos] == '[' && text.substr(pos, 8) == "[Image #") {
        std::size_t i = pos + 8;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == pos + 8 || i >= text.size() || text[i] != ']')
            return 0;
        return i + 1 - pos;
    }
    return 0;
}

std::string withoutImageMarkers(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = imageMarkerAt(text, i)) {
            i += length;
            continue;
        }
        out += text[i++];
    }
    return out;
}

/// What the user typed, from a "message" item of role "user"; absent when the record says
/// nothing about it.
std::optional<std::string> typedText(const Json& payload)
{
    if (stringMember(payload, "role") != "user")
        return std::nullopt;
    const Json* content = member(payload, "content");
    if (!content || !content->is_array())
        return std::nullopt;
    const std::string* last = nullptr;
    for (const Json& part : *content) {
        if (!part.is_object())
            return std::nullopt;
        const Json* text = member(part, "text");
        if (text && text->is_string())
            last = &text->get_ref<const std::string&>();
    }
    if (!last || CodexActivityReader::isInjectedContext(*last))
        return std::nullopt;
    return graphemePrefix(trimWhitespace(withoutImageMarkers(*last)), kLongestUserMessage);
}

/// Applies one complete log line to the file's snapshot.
void applyRecord(std::string_view line, std::optional<CodexActivityReader::Snapshot>& snapshot)
{
    if (!mayChangeSnapshot(line))
        return;
    const auto record = parseJson(line);
    if (!record || !record->is_object())
        return;
    const Json* payload = member(*record, "payload");
    if (!payload || !payload->is_object())
        return;
    const auto timestamp = stringMember(*record, "timestamp");
    if (!timestamp)
        return;
    const auto when = parseIso8601(*timestamp);
    if (!when)
        return;
    const auto type = stringMember(*record, "type");

    if (type == "session_meta") {
        auto id = stringMember(*payload, "id");
        auto cwd = stringMember(*payload, "cwd");
        if (!id || !cwd)
            return;
        CodexActivityReader::Snapshot fresh{CVInbound::make(CVMessageType::notify, "codex", "SessionStart"), *when};
        fresh.inbound.cwd = std::move(cwd);
        fresh.inbound.sessionId = std::move(id);
        snapshot = std::move(fresh);
        return;
    }
    // Records before the session's own header belong to no session we know.
    if (!snapshot)
        return;
    const auto payloadType = stringMember(*payload, "type");
    if (!payloadType)
        return;
    CVInbound& inbound = snapshot->inbound;

    if (type == "event_msg") {
        if (*payloadType == "task_started") {
            inbound.event = "UserPromptSubmit";
            inbound.tool.reset();
            inbound.detail.reset();
        } else if (*payloadType == "task_complete" || *payloadType == "turn_aborted") {
            inbound.event = *payloadType == "task_complete" ? "Stop" : "Interrupted";
            inbound.tool.reset();
            if (auto message = stringMember(*payload, "last_agent_message"))
                inbound.detail = graphemePrefix(*message, kLongestDetail);
            else
                inbound.detail.reset();
        } else {
            return;
        }
    } else if (type == "response_item") {
        if (*payloadType == "function_call" || *payloadType == "custom_tool_call") {
            inbound.event = "PreToolUse";
            inbound.tool = stringMember(*payload, "name");
            inbound.detail.reset();
        } else if (*payloadType == "message") {
            auto text = typedText(*payload);
            if (!text)
                return;
            inbound.userMessage = std::move(text);
        } else {
            return;
        }
    } else {
        return;
    }
    snapshot->updatedAt = *when;
}

} // namespace

CodexActivityReader::CodexActivityReader(std::filesystem::path root)
    : m_root(std::move(root))
{
}

std::vector<CodexActivityReader::Snapshot> CodexActivityReader::scan(double now)
{
    std::lock_guard lock(m_mutex);
    const double cutoff = now - kRecentWindow;

    std::vector<RecentLog> logs;
    if (!listRecentLogs(m_root, cutoff, logs))
        return {};
    std::sort(logs.begin(), logs.end(), [](const RecentLog& a, const RecentLog& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    if (logs.size() > kMostFollowedFiles)
        logs.resize(kMostFollowedFiles);

    // A file that leaves the recent list is forgotten; if it comes back it is read afresh.
    std::unordered_set<std::string> recent;
    for (const auto& log : logs)
        recent.insert(log.path);
    std::erase_if(m_progress, [&](const auto& entry) { return !recent.count(entry.first); });

    std::unique_ptr<char[]> buffer;
    for (const auto& log : logs)
        readFile(log.path, buffer);

    std::vector<Snapshot> snapshots;
    for (const auto& [path, state] : m_progress) {
        if (state.snapshot && state.snapshot->updatedAt > cutoff)
            snapshots.push_back(*state.snapshot);
    }
    return snapshots;
}

void CodexActivityReader::readFile(const std::string& path, std::unique_ptr<char[]>& buffer)
{
    // A named pipe that happens to end in ".jsonl" must not stall the pass: only regular files.
    const auto file = RegularFile::open(path);
    if (!file)
        return;
    const int fd = file.value().fd.get();
    const std::uint64_t size = file.value().size;

    auto found = m_progress.find(path);
    Progress state = found != m_progress.end() ? std::move(found->second) : Progress{};
    if (size < state.offset)
        state = Progress{}; // truncated or replaced: start over

    auto ensureBuffer = [&buffer] {
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(kReadBudget);
        return buffer.get();
    };

    if (state.offset == 0 && size > kReadBudget) {
        // A large log seen for the first time: its head for the session header, then only the
        // tail, starting at a line boundary.
        char* bytes = ensureBuffer();
        if (auto n = readAt(fd, 0, bytes, kHeadRead))
            consume(std::string_view(bytes, *n), state);
        state.offset = size - kTailRead;
        if (auto n = readAt(fd, state.offset, bytes, kTailRead)) {
            if (const void* lineFeed = std::memchr(bytes, '\n', *n))
                state.offset += static_cast<const char*>(lineFeed) - bytes + 1;
        }
    }

    // Nothing appended since the last pass: the file's content is not touched at all.
    if (state.offset < size) {
        char* bytes = ensureBuffer();
        const auto n = readAt(fd, state.offset, bytes, kReadBudget);
        if (n && *n > 0) {
            std::string_view chunk(bytes, *n);
            if (state.skippingOversizedRecord) {
                const std::size_t lineFeed = chunk.find('\n');
                if (lineFeed == std::string_view::npos) {
                    state.offset += chunk.size();
                    chunk = {};
                } else {
                    state.offset += lineFeed + 1;
                    chunk.remove_prefix(lineFeed + 1);
                    state.skippingOversizedRecord = false;
                }
            }
            const std::size_t lastLineFeed = chunk.rfind('\n');
            if (lastLineFeed != std::string_view::npos) {
                consume(chunk.substr(0, lastLineFeed + 1), state);
                state.offset += lastLineFeed + 1;
            } else if (chunk.size() == kReadBudget) {
                // One line longer than a whole pass's budget: skip it without keeping it.
                state.offset += kReadBudget;
                state.skippingOversizedRecord = true;
            }
            // Otherwise an unfinished last line: read it again once its line feed is written.
        }
    }

    m_progress[path] = std::move(state);
}

void CodexActivityReader::consume(std::string_view chunk, Progress& state)
{
    std::size_t start = 0;
    while (start < chunk.size()) {
        std::size_t end = chunk.find('\n', start);
        if (end == std::string_view::npos)
            end = chunk.size();
        if (end > start)
            applyRecord(chunk.substr(start, end - start), state.snapshot);
        start = end + 1;
    }
}

bool CodexActivityReader::isInjectedContext(std::string_view text)
{
    return text.starts_with("<environment_context>") || text.starts_with("<codex_internal_context")
           || text.starts_with("# AGENTS.md");
}

} // namespace corvelle
