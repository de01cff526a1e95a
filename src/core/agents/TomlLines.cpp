#include "core/agents/TomlLines.h"

namespace corvelle
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

/// The parts of a dotted key as written: split at dots outside quotes, blanks and the
/// surrounding quotes of each part removed.
std::vector<std::string> dottedKey(std::string_view text)
{
    std::vector<std::string> parts;
    std::string part;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == '\\' && quote == '"' && i + 1 < text.size()) {
                part += c;
                part += text[++i];
                continue;
            }
            if (c == quote)
                quote = 0;
            part += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            part += c;
        } else if (c == '.') {
            parts.push_back(trimmed(part));
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(trimmed(part));
    for (auto& p : parts) {
        if (p.size() >= 2 && (p.front() == '"' || p.front() == '\'') && p.back() == p.front())
            p = p.substr(1, p.size() - 2);
    }
    return parts;
}

/// Walks the text once, character by character, keeping track of the line it is on.
class Scanner
{
public:
    Scanner(std::string_view text, std::vector<TomlLines::Statement>& out)
        : m_text(text)
        , m_out(out)
    {
    }

    void run(std::size_t lineCount)
    {
        while (m_line < lineCount) {
            TomlLines::Statement statement;
            statement.first = m_line;
            statement.kind = readStatement(statement);
            statement.last = m_line;
            m_out.push_back(std::move(statement));
            // Past the line feed that ends the statement, or past the end of the text.
            if (m_at < m_text.size())
                ++m_at;
            ++m_line;
        }
    }

private:
    bool atEnd() const
    {
        return m_at >= m_text.size();
    }
    char peek(std::size_t ahead = 0) const
    {
        return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0';
    }
    bool atLineEnd() const
    {
        return atEnd() || peek() == '\n';
    }
    void skipToLineEnd()
    {
        while (!atLineEnd())
            ++m_at;
    }
    /// Takes one character into `into`, counting the line feeds it passes.
    void take(std::string& into)
    {
        if (peek() == '\n')
            ++m_line;
        into += m_text[m_at++];
    }
    /// A string that cannot span lines, from its opening quote to its closing one or the
    /// line's end.
    void takeQuoted(std::string& into)
    {
        const char quote = peek();
        take(into);
        while (!atLineEnd()) {
            const char c = peek();
            if (c == '\\' && quote == '"') {
                take(into);
                if (!atLineEnd())
                    take(into);
                continue;
            }
            take(into);
            if (c == quote)
                return;
        }
    }
    /// A multi-line string from its three opening quotes to the closing run of three to five
    /// quotes (up to two quotes may stand right before the closing three).
    void takeMultiLine(std::string& into)
    {
        const char quote = peek();
        for (int i = 0; i < 3; ++i)
            take(into);
        while (!atEnd()) {
            const char c = peek();
            if (c == '\\' && quote == '"') {
                take(into);
                if (!atEnd())
                    take(into);
                continue;
            }
            if (c == quote) {
                std::size_t run = 0;
                while (peek() == quote) {
                    take(into);
                    ++run;
                }
                if (run >= 3)
                    return;
                continue;
            }
            take(into);
        }
    }
    void takeString(std::string& into)
    {
        const char quote = peek();
        if (peek(1) == quote && peek(2) == quote)
            takeMultiLine(into);
        else
            takeQuoted(into);
    }

    TomlLines::Kind readStatement(TomlLines::Statement& statement)
    {
        using Kind = TomlLines::Kind;
        while (!atLineEnd() && isBlank(peek()))
            ++m_at;
        if (atLineEnd() || (peek() == '\r' && peek(1) == '\n') || (peek() == '\r' && m_at + 1 == m_text.size())) {
            skipToLineEnd();
            return Kind::blank;
        }
        if (peek() == '#') {
            skipToLineEnd();
            return Kind::comment;
        }
        if (peek() == '[') {
            std::string header;
            while (!atLineEnd() && peek() != '#') {
                if (peek() == '"' || peek() == '\'')
                    takeQuoted(header);
                else
                    take(header);
            }
            skipToLineEnd();
            std::string name = trimmed(header);
            statement.arrayTable = name.rfind("[[", 0) == 0;
            const std::size_t brackets = statement.arrayTable ? 2 : 1;
            name = name.substr(brackets);
            if (name.size() >= brackets
                && name.compare(name.size() - brackets, brackets, std::string(brackets, ']')) == 0)
                name.resize(name.size() - brackets);
            statement.key = dottedKey(name);
            return Kind::table;
        }

        std::string key;
        while (!atLineEnd() && peek() != '=' && peek() != '#') {
            if (peek() == '"' || peek() == '\'')
                takeQuoted(key);
            else
                take(key);
        }
        if (peek() != '=') {
            skipToLineEnd();
            return Kind::other;
        }
        ++m_at;
        statement.key = dottedKey(key);

        // The value ends at a line feed outside strings and outside brackets: arrays (and, in
        // newer TOML, inline tables) may go on over several lines.
        int depth = 0;
        while (!atEnd()) {
            const char c = peek();
            if (c == '\n') {
                if (depth == 0)
                    break;
                take(statement.value);
            } else if (c == '#') {
                skipToLineEnd();
            } else if (c == '"' || c == '\'') {
                takeString(statement.value);
            } else {
                if (c == '[' || c == '{')
                    ++depth;
                else if ((c == ']' || c == '}') && depth > 0)
                    --depth;
                take(statement.value);
            }
        }
        statement.value = trimmed(statement.value);
        return Kind::keyValue;
    }

    std::string_view m_text;
    std::vector<TomlLines::Statement>& m_out;
    std::size_t m_at = 0;
    std::size_t m_line = 0;
};

} // namespace

TomlLines::TomlLines(std::string_view text)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            m_lines.emplace_back(text.substr(start));
            break;
        }
        m_lines.emplace_back(text.substr(start, newline - start));
        start = newline + 1;
    }
    Scanner(text, m_statements).run(m_lines.size());
}

} // namespace corvelle
