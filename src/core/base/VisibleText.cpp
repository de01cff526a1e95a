#include "core/base/VisibleText.h"

#include <utf8proc.h>

#include <utility>

namespace corvelle
{
namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// Unicode's Default_Ignorable_Code_Point ranges (DerivedCoreProperties.txt), assigned or not:
// text layout draws each of them as nothing, or as nothing but a change to what stands beside
// it (joiners, variation selectors, fillers). Kept here rather than read from the character
// data, so that a code point stays marked whichever library version the program runs with.
constexpr std::pair<char32_t, char32_t> kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x061C, 0x061C},
    {0x115F, 0x1160},
    {0x17B4, 0x17B5},
    {0x180B, 0x180F},
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x206F},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(char32_t cp)
{
    for (const auto& [first, last] : kDefaultIgnorable) {
        if (cp < first)
            return false;
        if (cp <= last)
            return true;
    }
    return false;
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
    if (cp == U'\t' || cp == U'\n')
        return false;
    if (cp > 0x10FFFF || (cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp == 0xFFFC)
        return true;
    if (isDefaultIgnorable(cp))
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
        // A code point a newer Unicode made default-ignorable than the table above knows.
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
    const auto endCluster = [&] {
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
        pos += taken;

        if (!started || utf8proc_grapheme_break_stateful(utf8proc_int32_t(previous), utf8proc_int32_t(cp), &state)) {
            endCluster();
            inCluster = 0;
        }
        started = true;
        previous = cp;
        ++inCluster;
        if (inCluster > kShownCodePointsPerCluster) {
            ++dropped;
            continue;
        }
        if (isHiddenCharacter(cp)) {
            out.text += hiddenCharacterMark(cp);
            out.marked = true;
        } else {
            appendUtf8(out.text, cp);
        }
    }
    endCluster();
    return out;
}

} // namespace corvelle
