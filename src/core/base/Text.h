#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

/// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

/// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

/// The first `count` grapheme clusters of `text`; the whole text when it is shorter. Reads only
/// as far as the cut.
std::string graphemePrefix(std::string_view text, std::size_t count);

/// The most of one agent or outside text that any view lays out or measures, however long the
/// text is: at most this many grapheme clusters, this many bytes (a cluster can be long) and this
/// many lines. Every view cuts through `shownPrefix`, and the approval pipeline treats a text
/// longer than this as not seen.
inline constexpr std::size_t kShownCharacters = 16384;
inline constexpr std::size_t kShownBytes = 65536;
inline constexpr std::size_t kShownLines = 400;

/// The part of `text` a view shows: the first `kShownCharacters` grapheme clusters, no more than
/// `kShownBytes` bytes (whole code points) and no more than `kShownLines` lines (the line break
/// that ends the last one left out). Reads only as far as the cut.
std::string_view shownPrefix(std::string_view text);
/// True when `shownPrefix` leaves part of `text` out.
bool longerThanShown(std::string_view text);

/// The last `count` grapheme clusters of `text`. Reads from the end back only as far as it must.
std::string graphemeSuffix(std::string_view text, std::size_t count);

/// The one rule for characters that text is refused for, or escaped for, wherever it could steer
/// a terminal, a shell line, a log line or a rule: C0 controls, DEL, C1 controls and the line
/// and paragraph separators U+2028 and U+2029.
bool isControlCharacter(char32_t codePoint);

/// True when the text holds a control character by `isControlCharacter`, or bytes that are not
/// UTF-8 (a terminal may read a stray byte as a C1 control).
bool hasControlCharacter(std::string_view text);

/// `text` with every control character by `isControlCharacter` written as `\xNN` (or `\uNNNN`
/// above U+00FF), and every byte that is not UTF-8 as `\xNN`: one line that shows what it held.
std::string escapeControlCharacters(std::string_view text);

/// `text` without leading and trailing white space and line breaks (Unicode white space included).
std::string trimWhitespace(std::string_view text);

/// `text` without leading and trailing spaces and tabs, the blanks of configuration lines and
/// headers; every other character, line breaks included, counts as content.
std::string_view trimSpacesAndTabs(std::string_view text);

/// The pieces of `text` between the separators, in order; empty pieces are left out when
/// `dropEmpty`. The pieces point into `text`.
std::vector<std::string_view> splitText(std::string_view text, std::string_view separator, bool dropEmpty);

/// The pieces with `separator` between each two.
std::string joinText(const std::vector<std::string>& pieces, std::string_view separator);

/// `text` with the ASCII letters A–Z made lower case; every other byte stays as it is, whatever
/// the locale, so names and keys compare the same on every machine.
std::string lowerAscii(std::string_view text);

/// `text` with every code point lowered the Unicode way (utf8proc's simple mapping, so a few
/// other letters become ASCII ones: the Kelvin sign becomes "k"); bytes that are not UTF-8 stay
/// as they are.
std::string lowerUnicode(std::string_view text);
/// The same with every code point raised to upper case.
std::string upperUnicode(std::string_view text);

/// The lines of `bytes`, repaired to UTF-8 first, split at each "\n" with the "\n" dropped;
/// empty lines are kept, and text ending in "\n" ends with one empty line.
std::vector<std::string> repairedLines(std::string_view bytes);

/// The last component of a slash-separated path, ignoring trailing slashes ("/a/b/" gives "b");
/// "/" and a path without a slash are returned whole.
std::string lastPathComponent(std::string_view path);

/// The value of one hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);

} // namespace corvelle
