#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvelle
{

/// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

/// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

/// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

/// The first `count` grapheme clusters of `text`; the whole text when it is shorter.
std::string graphemePrefix(std::string_view text, std::size_t count);

/// The last `count` grapheme clusters of `text`.
std::string graphemeSuffix(std::string_view text, std::size_t count);

/// `text` without leading and trailing white space and line breaks (Unicode white space included).
std::string trimWhitespace(std::string_view text);

} // namespace corvelle
