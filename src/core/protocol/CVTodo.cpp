/*
 * Reads and writes a to-do item as a JSON object of "content" and "status", assigning the output
 * only after both read.
 */
#include "core/protocol/CVTodo.h"

#include "core/base/Json.h"

namespace corvelle
{

bool readJson(const Json& json, CVTodo& out)
{
    CVTodo todo;
    JsonObjectReader reader(json);
    reader.required("content", todo.content).required("status", todo.status);
    if (!reader.ok())
        return false;
    out = std::move(todo);
    return true;
}

Json toJson(const CVTodo& todo)
{
    return Json{{"content", todo.content}, {"status", todo.status}};
}

} // namespace corvelle
