/*
 * Reads an agent transcript of JSON lines by loading only a head window and a tail window of the
 * file, then answers from those lines: the first or latest user text, the latest assistant text
 * and model, and the latest token usage. `Transcript::open` reads both windows once. Every reader
 * takes the resulting optional Transcript and answers absent when there is none. `scan` parses
 * lines on demand and stops at the first record its visitor accepts, so the readers of latest
 * values walk the tail newest first.
 */
#include "hook/Transcript.h"

#include "core/base/RegularFile.h"
#include "core/base/Text.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

// Reads up to `count` bytes at `offset`; stops early at the end of the file or on an error.
std::string readWindow(int fd, off_t offset, std::size_t count)
{
    // The buffer is sized for the full count and then shrunk to what was read, so a short file
    // gives a short string.
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // pread reads at an explicit offset, so the head and tail reads do not depend on the
        // descriptor's current position.
        const ssize_t n = ::pread(fd, bytes.data() + filled, count - filled, offset + static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// Absent when the key is missing or `readJson` cannot read the member as a 64-bit integer.
std::optional<std::int64_t> integerOf(const Json& object, const char* key)
{
    auto it = object.find(key);
    std::int64_t value = 0;
    if (it == object.end() || !readJson(*it, value))
        return std::nullopt;
    return value;
}

using Visitor = std::function<bool(const Json& record)>;

// Calls `visit` with every line that parses as a JSON object until it answers true.
void scan(const std::vector<std::string>& lines, bool newestFirst, const Visitor& visit)
{
    // Empty lines and lines that are not JSON objects never reach the visitor.
    const auto look = [&](const std::string& line) {
        if (line.empty())
            return false;
        auto parsed = parseJson(line);
        return parsed && parsed->is_object() && visit(*parsed);
    };
    // Newest first walks from the last line back, so the first accepted record is the latest one
    // in the window.
    if (newestFirst) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (look(*it))
                return;
        }
    } else {
        for (const auto& line : lines) {
            if (look(line))
                return;
        }
    }
}

// The turn object of a record: "message" when it is an object, else the record itself.
const Json& turnOf(const Json& record)
{
    const Json* message = objectMember(record, "message");
    return message ? *message : record;
}

// Takes the turn's "role" first, else the record's own "type". A record carrying only a type can
// therefore still count as user or assistant.
std::optional<std::string> roleWithTypeFallback(const Json& record, const Json& turn)
{
    if (auto role = stringMember(turn, "role"))
        return role;
    return stringMember(record, "type");
}

// Takes text from the turn's "content" first, else from the record's own "content".
std::optional<std::string> recordText(const Json& record, const Json& turn)
{
    auto it = turn.find("content");
    if (auto text = extractText(it == turn.end() ? nullptr : &*it))
        return text;
    it = record.find("content");
    return extractText(it == record.end() ? nullptr : &*it);
}

// Token counts of the latest assistant turn that reports usage; the reader stops there even when
// the counts are missing. The counts are copied out so no record outlives its line.
struct UsageCounts
{
    std::optional<std::int64_t> input;
    std::optional<std::int64_t> output;
    std::optional<std::int64_t> cacheRead;
    std::optional<std::int64_t> cacheCreation;
};

// Stops at the newest assistant message that has an object "usage", even when none of its counts
// can be read.
std::optional<UsageCounts> latestUsageCounts(const Transcript& transcript)
{
    std::optional<UsageCounts> found;
    scan(transcript.tail, true, [&](const Json& record) {
        const Json* message = objectMember(record, "message");
        if (!message || stringMember(*message, "role") != "assistant")
            return false;
        const Json* usage = objectMember(*message, "usage");
        if (!usage)
            return false;
        found = UsageCounts{integerOf(*usage, "input_tokens"),
                            integerOf(*usage, "output_tokens"),
                            integerOf(*usage, "cache_read_input_tokens"),
                            integerOf(*usage, "cache_creation_input_tokens")};
        return true;
    });
    return found;
}

// Accepts one to three ASCII digits, after at most one leading '+' or '-'. Example: "4" passes,
// while "12345" and "x1" fail.
bool isVersionPart(std::string_view part)
{
    std::string_view digits = part;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // A part of four digits or more is a release date, not a version number.
    if (digits.empty() || digits.size() > 3)
        return false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::optional<Transcript> Transcript::open(const std::optional<std::string>& path)
{
    if (!path || path->empty())
        return std::nullopt;
    // A named pipe given as the path must not stall the hook: only a regular file is opened.
    const auto file = RegularFile::open(*path);
    if (!file)
        return std::nullopt;
    const int fd = file.value().fd.get();
    const std::uint64_t size = file.value().size;

    Transcript transcript;
    // When the file is longer than what was read, the head window's last line may be cut
    // mid-record, so it is dropped.
    const std::string headBytes = readWindow(fd, 0, kHeadBytes);
    transcript.head = repairedLines(headBytes);
    if (headBytes.size() < size)
        transcript.head.pop_back();

    // The tail window covers the last `kTailBytes` bytes. When it starts past offset 0, its first
    // line is probably partial and is dropped. A file no longer than either window gives a head
    // and a tail holding the same lines.
    const std::uint64_t tailStart = size > kTailBytes ? size - kTailBytes : 0;
    transcript.tail = repairedLines(readWindow(fd, static_cast<off_t>(tailStart), kTailBytes));
    if (size > kTailBytes)
        transcript.tail.erase(transcript.tail.begin());
    return transcript;
}

// A string is taken whole. An array must hold only objects, or the whole content is refused. Only
// blocks of type "text" with a string "text" are joined by line feeds, and none of them gives
// absent.
std::optional<std::string> extractText(const Json* content)
{
    if (!content)
        return std::nullopt;
    if (content->is_string())
        return content->get<std::string>();
    if (!content->is_array())
        return std::nullopt;
    std::string joined;
    bool any = false;
    for (const auto& block : *content) {
        if (!block.is_object())
            return std::nullopt;
        if (stringMember(block, "type") != "text")
            continue;
        auto text = stringMember(block, "text");
        if (!text)
            continue;
        if (any)
            joined += '\n';
        joined += *text;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return joined;
}

// `first` picks the head scanned oldest first; otherwise the tail is scanned newest first. Text
// that trims to nothing or starts with '<' is passed over, and the text kept is the trimmed form.
std::optional<std::string> userText(const std::optional<Transcript>& transcript, bool first)
{
    if (!transcript)
        return std::nullopt;
    std::optional<std::string> found;
    scan(first ? transcript->head : transcript->tail, !first, [&](const Json& record) {
        const Json& turn = turnOf(record);
        if (roleWithTypeFallback(record, turn) != "user")
            return false;
        auto text = recordText(record, turn);
        if (!text)
            return false;
        std::string trimmed = trimWhitespace(*text);
        if (trimmed.empty() || trimmed.front() == '<')
            return false;
        found = std::move(trimmed);
        return true;
    });
    return found;
}

// Takes the newest assistant record with non-empty text. Unlike `userText`, the text is not
// trimmed.
std::optional<std::string> lastAssistantText(const std::optional<Transcript>& transcript)
{
    if (!transcript)
        return std::nullopt;
    std::optional<std::string> found;
    scan(transcript->tail, true, [&](const Json& record) {
        const Json& turn = turnOf(record);
        if (roleWithTypeFallback(record, turn) != "assistant")
            return false;
        auto text = recordText(record, turn);
        if (!text || text->empty())
            return false;
        found = std::move(text);
        return true;
    });
    return found;
}

// Unlike the text readers, the role must sit in the turn itself, with no fallback to the record's
// "type".
std::optional<std::string> lastAssistantModel(const std::optional<Transcript>& transcript)
{
    if (!transcript)
        return std::nullopt;
    std::optional<std::string> found;
    scan(transcript->tail, true, [&](const Json& record) {
        const Json& turn = turnOf(record);
        if (stringMember(turn, "role") != "assistant")
            return false;
        auto model = stringMember(turn, "model");
        if (!model)
            return false;
        found = friendlyModel(*model);
        return true;
    });
    return found;
}

// Input and output counts of the turn where `latestUsageCounts` stops. Either count may be absent.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>
latestUsage(const std::optional<Transcript>& transcript)
{
    if (!transcript)
        return {};
    const auto usage = latestUsageCounts(*transcript);
    if (!usage)
        return {};
    return {usage->input, usage->output};
}

// Context size is input tokens plus cache-read tokens plus cache-creation tokens, and missing
// counts add nothing. Example: 10, 2000 and 500 give 2510. An overflowing sum, or a total of zero
// or less, gives absent.
std::optional<std::int64_t> latestContext(const std::optional<Transcript>& transcript)
{
    if (!transcript)
        return std::nullopt;
    const auto usage = latestUsageCounts(*transcript);
    if (!usage)
        return std::nullopt;
    std::int64_t sum = 0;
    for (const auto& count : {usage->input, usage->cacheRead, usage->cacheCreation}) {
        if (count && __builtin_add_overflow(sum, *count, &sum))
            return std::nullopt;
    }
    if (sum <= 0)
        return std::nullopt;
    return sum;
}

// Splits the lowercased name at '-', and the leftmost part equal to a family key wins. Up to two
// following version parts are appended, the first after a space and the second after a dot.
// Example: "model-opus-4-1-x" gives "Opus 4.1", and "x-sonnet-4-12345" gives "Sonnet 4". A name
// with no family part comes back unchanged, in its original case.
std::string friendlyModel(const std::string& model)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFamilies = {{
        {"opus", "Opus"},
        {"sonnet", "Sonnet"},
        {"haiku", "Haiku"},
        {"fable", "Fable"},
    }};
    const std::string lower = lowerAscii(model);
    const auto parts = splitText(lower, "-", true);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (const auto& [key, name] : kFamilies) {
            if (parts[i] != key)
                continue;
            std::string display(name);
            std::size_t taken = 0;
            for (std::size_t j = i + 1; j < parts.size() && taken < 2 && isVersionPart(parts[j]); ++j, ++taken) {
                display += taken == 0 ? ' ' : '.';
                display += parts[j];
            }
            return display;
        }
    }
    return model;
}

} // namespace corvelle
