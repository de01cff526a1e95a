#pragma once

#include "core/base/JsonFwd.h"

#include <string>

namespace corvelle
{

/// One item of the agent's to-do list, with the agent's own status word.
struct CVTodo
{
    std::string content;
    std::string status;

    bool operator==(const CVTodo&) const = default;
};

bool readJson(const Json& json, CVTodo& out);
Json toJson(const CVTodo& todo);

} // namespace corvelle
