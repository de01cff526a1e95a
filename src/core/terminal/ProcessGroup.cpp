/*
 * Picks a process group id out of text output, line by line, returning the first line that parses
 * whole as a decimal number above 1.
 */
#include "core/terminal/ProcessGroup.h"

#include <charconv>

namespace corvelle
{

std::optional<std::int32_t> ProcessGroup::foregroundPGID(std::string_view psOutput)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (true) {
        const auto end = psOutput.find('\n');
        // For the last line, `end` is npos and substr takes the rest of the text.
        std::string_view line = psOutput.substr(0, end);
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && isBlank(line.back()))
            line.remove_suffix(1);
        // from_chars takes "-" but not "+"; a leading "+" is a valid sign all the same.
        if (line.size() > 1 && line.front() == '+' && line[1] != '-' && line[1] != '+')
            line.remove_prefix(1);
        std::int32_t value = 0;
        // Empty lines, lines such as "+-3" or "12abc", and the values 0, 1 and any negative are
        // all skipped, and the search moves on to the next line.
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (!line.empty() && error == std::errc() && rest == line.data() + line.size() && value > 1)
            return value;
        if (end == std::string_view::npos)
            return std::nullopt;
        psOutput.remove_prefix(end + 1);
    }
}

} // namespace corvelle
