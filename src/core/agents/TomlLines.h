#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// A TOML text cut into lines and statements, so that editors working line by line touch
/// whole statements only: a line inside a multi-line string or of a value spread over several
/// lines is never taken for a key, a table header or a comment of its own.
class TomlLines
{
public:
    enum class Kind
    {
        blank,
        comment,
        table,
        keyValue,
        /// Text that is none of the above (not valid TOML); it ends at its line's end.
        other,
    };

    struct Statement
    {
        Kind kind = Kind::other;
        /// Index of the statement's first and last line in `lines()`.
        std::size_t first = 0;
        std::size_t last = 0;
        /// The dotted name of a table header or the dotted key of a key line, each part
        /// without surrounding blanks and quotes (escapes are kept as written).
        std::vector<std::string> key;
        /// The header is an array-of-tables header ("[[name]]").
        bool arrayTable = false;
        /// The value of a key line as written, without comments, line feeds kept.
        std::string value;
    };

    explicit TomlLines(std::string_view text);

    /// The text split at every "\n", without the line feeds.
    const std::vector<std::string>& lines() const
    {
        return m_lines;
    }
    /// Every line belongs to exactly one statement; statements are in text order.
    const std::vector<Statement>& statements() const
    {
        return m_statements;
    }

private:
    std::vector<std::string> m_lines;
    std::vector<Statement> m_statements;
};

} // namespace corvelle
