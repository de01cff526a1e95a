/*
 * Holds a question an agent asks: its optional header, whether several options may be chosen, and
 * its labelled options. The JSON read and write functions are declared next to it.
 */
#pragma once

#include "core/base/JsonFwd.h"

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// One question an agent puts to the user.
struct CVQuestion
{
    struct Option
    {
        std::string label;
        std::optional<std::string> description;

        // Defaulted equality compares label and description member by member.
        bool operator==(const Option&) const = default;
    };

    std::string question;
    std::optional<std::string> header;
    bool multiSelect = false;
    std::vector<Option> options;

    bool operator==(const CVQuestion&) const = default;
};

bool readJson(const Json& json, CVQuestion::Option& out);
Json toJson(const CVQuestion::Option& option);
bool readJson(const Json& json, CVQuestion& out);
Json toJson(const CVQuestion& question);

} // namespace corvelle
