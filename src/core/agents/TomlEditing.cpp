#include "core/agents/TomlEditing.h"

namespace corvelle::TomlEditing
{
namespace
{

bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool parserCanRead(std::string_view text)
{
    // toml++ 3.3.0 asks whether a character is white space wherever white space may come:
    // between tokens, and after a backslash in a multi-line basic string. For many characters
    // beyond ASCII (U+00A1 to U+0499, U+FB06 to U+FEFE, …) that question runs into
    // __builtin_unreachable. TOML allows such characters only inside strings and comments, so
    // a text that has one anywhere else is refused here, and a multi-line basic string whose
    // backslash leads to one is refused too. One pass, no allocation.
    enum class State
    {
        plain,
        comment,
        basic,
        literal,
        multiBasic,
        multiLiteral,
    };
    State state = State::plain;
    const std::size_t size = text.size();
    const auto at = [&](std::size_t i) { return i < size ? static_cast<unsigned char>(text[i]) : 0u; };
    const auto opens = [&](std::size_t i, char quote) {
        return at(i + 1) == unsigned(quote) && at(i + 2) == unsigned(quote);
    };
    // A multi-line string may end in one or two quotes of its own before its three.
    const auto closed = [&](std::size_t i, char quote) {
        std::size_t last = i + 2;
        for (int extra = 0; extra < 2 && at(last + 1) == unsigned(quote); ++extra)
            ++last;
        return last;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = at(i);
        switch (state) {
        case State::plain:
            if (c >= 0x80)
                return false;
            if (c == '#') {
                state = State::comment;
            } else if (c == '"') {
                state = opens(i, '"') ? State::multiBasic : State::basic;
                i += state == State::multiBasic ? 2 : 0;
            } else if (c == '\'') {
                state = opens(i, '\'') ? State::multiLiteral : State::literal;
                i += state == State::multiLiteral ? 2 : 0;
            }
            break;
        case State::comment:
            if (c == '\n')
                state = State::plain;
            break;
        case State::basic:
            if (c == '\\')
                ++i;
            else if (c == '"' || c == '\n')
                state = State::plain;
            break;
        case State::literal:
            if (c == '\'' || c == '\n')
                state = State::plain;
            break;
        case State::multiBasic:
            if (c == '\\') {
                std::size_t next = i + 1;
                while (isAsciiSpace(at(next)))
                    ++next;
                if (at(next) >= 0x80)
                    return false;
                // An escaped character is skipped whole; after a line-ending backslash the
                // white space is, and the next character is looked at as usual.
                i = next > i + 1 ? next - 1 : next;
            } else if (c == '"' && opens(i, '"')) {
                state = State::plain;
                i = closed(i, '"');
            }
            break;
        case State::multiLiteral:
            if (c == '\'' && opens(i, '\'')) {
                state = State::plain;
                i = closed(i, '\'');
            }
            break;
        }
    }
    return true;
}

void appendLines(std::vector<std::string>& out, const TomlLines& toml, const TomlLines::Statement& statement)
{
    for (std::size_t i = statement.first; i <= statement.last; ++i)
        out.push_back(toml.lines()[i]);
}

std::optional<toml::table> parsedToml(std::string_view text)
{
    if (!parserCanRead(text))
        return std::nullopt;
    toml::parse_result result = toml::parse(text);
    if (!result)
        return std::nullopt;
    return std::move(result).table();
}

std::optional<ParsedEdit> parsedEdit(const std::optional<std::string>& before, std::string_view after)
{
    ParsedEdit edit;
    if (before) {
        auto parsed = parsedToml(*before);
        if (!parsed)
            return std::nullopt;
        edit.before = std::move(*parsed);
    }
    auto parsed = parsedToml(after);
    if (!parsed)
        return std::nullopt;
    edit.after = std::move(*parsed);
    return edit;
}

} // namespace corvelle::TomlEditing
