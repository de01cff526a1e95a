#include "core/base/Text.h"

#include <utf8proc.h>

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

// Byte offsets at which each grapheme cluster starts, plus text.size() at the end.
std::vector<std::size_t> clusterBounds(std::string_view text)
{
    std::vector<std::size_t> bounds;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = 0;
        std::size_t len = decodeAt(text, pos, cp);
        if (len == 0) {
            // Treat a stray byte as a cluster of its own.
            cp = -1;
            len = 1;
        }
        if (previous < 0 || cp < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
            bounds.push_back(pos);
        previous = cp < 0 ? -1 : cp;
        if (cp < 0)
            state = 0;
        pos += len;
    }
    bounds.push_back(text.size());
    return bounds;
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
    return clusterBounds(text).size() - 1;
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    const auto bounds = clusterBounds(text);
    if (count + 1 >= bounds.size())
        return std::string(text);
    return std::string(text.substr(0, bounds[count]));
}

std::string graphemeSuffix(std::string_view text, std::size_t count)
{
    const auto bounds = clusterBounds(text);
    const std::size_t clusters = bounds.size() - 1;
    if (count >= clusters)
        return std::string(text);
    return std::string(text.substr(bounds[clusters - count]));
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

} // namespace corvelle
