#include "core/base/VisibleText.h"

#include <utf8proc.h>

namespace corvelle
{
namespace
{

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kReplacement = 0xFFFD;

bool isVariationSelector(char32_t cp)
{
    return (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x180B && cp <= 0x180D)
           || cp == 0x180F;
}

// A mark or a further hidden character after a joiner: nothing visible is joined.
bool joinsNothing(char32_t cp)
{
    const auto category = utf8proc_category(utf8proc_int32_t(cp));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME || category == UTF8PROC_CATEGORY_MC
           || cp == kJoiner || isVariationSelector(cp) || isHiddenCharacter(cp);
}

void appendUtf8(std::string& out, char32_t cp)
{
    utf8proc_uint8_t bytes[4];
    const auto n = utf8proc_encode_char(utf8proc_int32_t(cp), bytes);
    out.append(reinterpret_cast<const char*>(bytes), std::size_t(n));
}

} // namespace

bool isHiddenCharacter(char32_t cp)
{
    if (cp == U'\t' || cp == U'\n' || cp == kJoiner || isVariationSelector(cp))
        return false;
    if (cp > 0x10FFFF || (cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp == 0xFFFC)
        return true;
    // The blocks text layout draws as nothing whether or not a character is assigned there yet
    // (format controls, specials, tags): a code point assigned after this table was made is
    // still hidden.
    if ((cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFFF0 && cp <= 0xFFF8) || (cp >= 0xE0000 && cp <= 0xE0FFF))
        return true;
    const utf8proc_property_t* property = utf8proc_get_property(utf8proc_int32_t(cp));
    switch (property->category) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CS:
    // A private-use character looks like whatever some installed font made of it: nothing at
    // all in some, another letter in others.
    case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return property->ignorable;
    }
}

std::string hiddenCharacterMark(char32_t cp)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    for (char32_t rest = cp; rest != 0 || digits.size() < 4; rest >>= 4)
        digits.insert(digits.begin(), kHex[rest & 0xF]);
    return "\u27E8U+" + digits + "\u27E9";
}

VisibleText visibleText(std::string_view text)
{
    VisibleText out;
    out.text.reserve(text.size());
    utf8proc_int32_t state = 0;
    char32_t previous = 0;
    bool started = false;
    // Code points of the current cluster seen so far, and those left out of it.
    std::size_t inCluster = 0;
    std::size_t dropped = 0;
    // A joiner inside a cluster waits for what follows: kept only when a letter is joined.
    bool pendingJoiner = false;
    const auto mark = [&](char32_t cp) {
        out.text += hiddenCharacterMark(cp);
        out.marked = true;
    };
    const auto endCluster = [&] {
        if (pendingJoiner)
            mark(kJoiner);
        pendingJoiner = false;
        if (dropped > 0) {
            out.text += "\u27E8" + std::to_string(dropped) + (dropped == 1 ? " more mark\u27E9" : " more marks\u27E9");
            out.thinned = true;
        }
        dropped = 0;
    };

    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    for (std::size_t pos = 0; pos < text.size();) {
        utf8proc_int32_t decoded = 0;
        const auto length = utf8proc_iterate(bytes + pos, utf8proc_ssize_t(text.size() - pos), &decoded);
        const std::size_t taken = length > 0 ? std::size_t(length) : 1;
        const char32_t cp = length > 0 && decoded >= 0 ? char32_t(decoded) : kReplacement;
        const std::string_view raw = length > 0 ? text.substr(pos, taken) : std::string_view("\uFFFD");
        pos += taken;

        if (!started || utf8proc_grapheme_break_stateful(utf8proc_int32_t(previous), utf8proc_int32_t(cp), &state)) {
            endCluster();
            inCluster = 0;
        }
        started = true;
        previous = cp;
        ++inCluster;
        if (inCluster > kShownCodePointsPerCluster) {
            if (pendingJoiner)
                mark(kJoiner);
            pendingJoiner = false;
            ++dropped;
            continue;
        }
        if (pendingJoiner) {
            if (joinsNothing(cp))
                mark(kJoiner);
            else
                appendUtf8(out.text, kJoiner);
            pendingJoiner = false;
        }
        if (cp == kJoiner && inCluster > 1) {
            pendingJoiner = true;
        } else if (isVariationSelector(cp) && inCluster > 1) {
            out.text += raw;
        } else if (cp == kJoiner || isVariationSelector(cp) || isHiddenCharacter(cp)) {
            mark(cp);
        } else {
            out.text += raw;
        }
    }
    endCluster();
    return out;
}

} // namespace corvelle
