#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace corvelle
{

/// The part of an agent's or outside text that a view lays out, by the one bound every view
/// keeps (`shownPrefix`), with every hidden character drawn as its mark (`visibleText`), and
/// whether the rest was left out.
struct ShownText
{
    QString text;
    bool cut = false;
};

ShownText shownText(std::string_view text);
ShownText shownText(const QString& text);

/// The shown part, ending in "…" when the rest was left out: for lines and rows whose ellipsis
/// already tells the reader that the text goes on.
QString shownLine(std::string_view text);
QString shownLine(const QString& text);

/// The one line a card shows when some of `texts` (all it draws of the agent's) holds hidden or
/// control characters, drawn as marks, or characters under too many marks, drawn shortened
/// (`visibleText`). None when every character is drawn as it is.
std::optional<QString> hiddenCharactersLine(const std::vector<std::string_view>& texts);

} // namespace corvelle
