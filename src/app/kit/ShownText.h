#pragma once

#include <QString>

#include <string_view>

namespace corvelle
{

/// The part of an agent's or outside text that a view lays out, by the one bound every view
/// keeps (`shownPrefix`), and whether the rest was left out.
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

} // namespace corvelle
