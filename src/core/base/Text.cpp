#include "core/base/Text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace corvelle
{
namespace
{

// Decodes one code point at `pos`; returns its length in bytes, or 0 for an invalid sequence.
std::size_t decodeAt(std::string_view text, std::size_t pos, utf8proc_int32_t& cp)
{
    const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
    const auto n = utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0)
        return 0;
    return static_cast<std::size_t>(n);
}

// Calls `visit` with the byte offset at which each grapheme cluster of `text` from `from` on
// starts, in order, until it answers false. `from` must be a point where a cluster starts
// whatever comes before it (0, or a `syncPoint`).
template <typename Visit> void forEachClusterStart(std::string_view text, std::size_t from, Visit&& visit)
{
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    std::size_t pos = from;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80 && previous < 0x80) {
            // After nothing or an ASCII character, an ASCII character starts a cluster unless it
            // is the LF of CR LF: no other rule joins two of them. The break state after it is
            // its own class, as when a scan starts afresh with it. Most agent text is ASCII, and
            // this spares it the decoding and the table look-ups.
            if ((previous != '\r' || byte != '\n') && !visit(pos))
                return;
            previous = byte;
            state = 0;
            ++pos;
            continue;
        }
        utf8proc_int32_t cp = 0;
        std::size_t len = decodeAt(text, pos, cp);
        if (len == 0) {
            // Treat a stray byte as a cluster of its own.
            cp = -1;
            len = 1;
        }
        if (previous < 0 || cp < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state)) {
            if (!visit(pos))
                return;
        }
        previous = cp < 0 ? -1 : cp;
        if (cp < 0)
            state = 0;
        pos += len;
    }
}

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// The nearest point at or before `limit` that lies between two ASCII characters other than CR LF,
// or 0. A cluster always starts there, and nothing before it bears on the clusters after it: no
// rule joins two such characters, and the break state after an ASCII character is that
// character's own class, exactly as when a scan starts afresh with it.
std::size_t syncPoint(std::string_view text, std::size_t limit)
{
    for (std::size_t pos = std::min(limit, text.size() - 1); pos > 0; --pos) {
        if (isAscii(text[pos - 1]) && isAscii(text[pos]) && !(text[pos - 1] == '\r' && text[pos] == '\n'))
            return pos;
    }
    return 0;
}

bool isSpace(utf8proc_int32_t cp)
{
    if (cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85)
        return true;
    const auto category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        utf8proc_int32_t cp = 0;
        const auto len = decodeAt(bytes, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        utf8proc_int32_t cp = 0;
        const auto len = decodeAt(bytes, pos, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Skip the lead byte and any continuation bytes that belonged to it.
            ++pos;
            while (pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80)
                ++pos;
            continue;
        }
        out.append(bytes.substr(pos, len));
        pos += len;
    }
    return out;
}

std::size_t graphemeCount(std::string_view text)
{
    std::size_t clusters = 0;
    forEachClusterStart(text, 0, [&](std::size_t) {
        ++clusters;
        return true;
    });
    return clusters;
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    std::size_t end = text.size();
    std::size_t seen = 0;
    forEachClusterStart(text, 0, [&](std::size_t start) {
        if (seen == count) {
            end = start;
            return false;
        }
        ++seen;
        return true;
    });
    return std::string(text.substr(0, end));
}

std::string_view shownPrefix(std::string_view text)
{
    std::size_t end = text.size();
    std::size_t seen = 0;
    std::size_t lines = 1;
    std::size_t last = 0;
    forEachClusterStart(text, 0, [&](std::size_t start) {
        if (seen == kShownCharacters || start > kShownBytes) {
            end = start;
            return false;
        }
        // A line break is a cluster of its own (CR LF is one); the lines left out start after it.
        if (text[start] == '\n' || text[start] == '\r') {
            if (lines == kShownLines) {
                end = start;
                return false;
            }
            ++lines;
        }
        last = start;
        ++seen;
        return true;
    });
    if (end > kShownBytes) {
        // The last cluster runs past the byte bound: leave it out, or when it is the first one,
        // cut it at the last code point that starts within the bound.
        end = last;
        if (end == 0) {
            end = kShownBytes;
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
        }
    }
    return text.substr(0, end);
}

bool longerThanShown(std::string_view text)
{
    return shownPrefix(text).size() < text.size();
}

std::string graphemeSuffix(std::string_view text, std::size_t count)
{
    // Every cluster holds at least one byte.
    if (count >= text.size())
        return std::string(text);
    if (count == 0)
        return {};
    // Scan a tail that likely holds the clusters wanted, from a point where a cluster surely
    // starts; widen it until it holds them or reaches the beginning.
    std::size_t window = count * 4 + 64;
    std::vector<std::size_t> starts;
    for (;;) {
        const std::size_t from = window >= text.size() ? 0 : syncPoint(text, text.size() - window);
        starts.clear();
        forEachClusterStart(text, from, [&](std::size_t start) {
            starts.push_back(start);
            return true;
        });
        if (starts.size() >= count)
            return std::string(text.substr(starts[starts.size() - count]));
        if (from == 0)
            return std::string(text);
        window = text.size() - from < text.size() / 2 ? (text.size() - from) * 2 : text.size();
    }
}

bool isControlCharacter(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029;
}

bool hasControlCharacter(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto len = decodeAt(text, pos, cp);
        if (len == 0 || isControlCharacter(static_cast<char32_t>(cp)))
            return true;
        pos += len;
    }
    return false;
}

std::string escapeControlCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto len = decodeAt(text, pos, cp);
        if (len == 0) {
            // A byte that starts no UTF-8 character.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[pos]));
            out += escaped;
            ++pos;
            continue;
        }
        if (isControlCharacter(static_cast<char32_t>(cp))) {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, cp < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
            out += escaped;
        } else {
            out.append(text.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

std::string trimWhitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto len = decodeAt(text, begin, cp);
        if (len == 0 || !isSpace(cp))
            break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the previous code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        utf8proc_int32_t cp = 0;
        const auto len = decodeAt(text, start, cp);
        if (len == 0 || start + len != end || !isSpace(cp))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string_view trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> splitText(std::string_view text, std::string_view separator, bool dropEmpty)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!dropEmpty || !piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            return pieces;
        start = end + separator.size();
    }
}

std::string joinText(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            text += separator;
        text += pieces[i];
    }
    return text;
}

namespace
{

// Maps every code point through `convert`; bytes that are not valid UTF-8 are kept as they are.
template <typename Convert> std::string mapCodePoints(std::string_view text, Convert convert)
{
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t offset = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (offset < size) {
        utf8proc_int32_t codePoint = 0;
        const auto length = utf8proc_iterate(bytes + offset, size - offset, &codePoint);
        if (length <= 0) {
            result.push_back(text[static_cast<std::size_t>(offset)]);
            ++offset;
            continue;
        }
        utf8proc_uint8_t encoded[4];
        const auto encodedLength = utf8proc_encode_char(convert(codePoint), encoded);
        result.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encodedLength));
        offset += length;
    }
    return result;
}

} // namespace

std::string lowerUnicode(std::string_view text)
{
    return mapCodePoints(text, utf8proc_tolower);
}

std::string upperUnicode(std::string_view text)
{
    return mapCodePoints(text, utf8proc_toupper);
}

std::vector<std::string> repairedLines(std::string_view bytes)
{
    const std::string text = repairUtf8(bytes);
    std::vector<std::string> lines;
    for (const std::string_view line : splitText(text, "\n", false))
        lines.emplace_back(line);
    return lines;
}

std::string lastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string lowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace corvelle
