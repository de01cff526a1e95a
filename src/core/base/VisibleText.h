#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvelle
{

/// The most code points of one grapheme cluster (a letter and the marks on it) that a view
/// draws: laying out a cluster costs with its length, and a letter under thousands of marks
/// would hold the GUI thread for seconds. Past it the rest of the cluster is one mark.
inline constexpr std::size_t kShownCodePointsPerCluster = 16;

/// The most changes of inline style (emphasis, code, links) that one paragraph of marked-up
/// agent text is drawn with; the rest of the paragraph is plain. Laying out a paragraph costs
/// far more than linearly in its formats.
inline constexpr std::size_t kShownStyleChanges = 64;

/// True for a character that would be drawn as nothing or would change how the text around
/// it is drawn: control characters other than tab and line feed, line and paragraph
/// separators, format characters (bidirectional controls, zero-width characters, tags), every
/// default-ignorable code point, assigned or not (joiners, variation selectors, fillers, and the
/// blocks U+2060..U+206F, U+FFF0..U+FFF8 and U+E0000..U+E0FFF, drawn as nothing either way),
/// private-use characters (what they look like, nothing included, is up to whichever font has
/// them) and the code points text layout treats as structure (U+FFFC and noncharacters).
bool isHiddenCharacter(char32_t codePoint);

/// "⟨U+202E⟩": the mark a view draws in place of a hidden character.
std::string hiddenCharacterMark(char32_t codePoint);

/// Text as a view draws it, and what was made visible in it.
struct VisibleText
{
    std::string text;
    /// Some hidden character is drawn as its mark.
    bool marked = false;
    /// Some cluster was longer than `kShownCodePointsPerCluster` and is drawn shortened.
    bool thinned = false;
};

/// `text` with every hidden character (`isHiddenCharacter`) replaced by its mark, so that
/// nothing is drawn as nothing and no control reorders or reshapes what is shown: a zero-width
/// joiner or a variation selector is marked inside an emoji sequence too, where it would make
/// two different texts look alike. A cluster longer than `kShownCodePointsPerCluster` code
/// points keeps that many and then "⟨N more marks⟩". Bytes that are not UTF-8 become U+FFFD.
/// One pass, linear in the text.
VisibleText visibleText(std::string_view text);

} // namespace corvelle
