#include "core/agents/TomlEditing.h"

namespace corvelle::TomlEditing
{

void appendLines(std::vector<std::string>& out, const TomlLines& toml, const TomlLines::Statement& statement)
{
    for (std::size_t i = statement.first; i <= statement.last; ++i)
        out.push_back(toml.lines()[i]);
}

std::optional<toml::table> parsedToml(std::string_view text)
{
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
