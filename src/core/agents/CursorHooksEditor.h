#pragma once

#include "core/agents/HookEditing.h"
#include "core/base/Json.h"

#include <string>
#include <vector>

namespace corvelle
{

/// The editor of Cursor's "hooks.json": a "version" number and a "hooks" object mapping each
/// event name to entries that each hold one command.
class CursorHooksEditor
{
public:
    static Json
    installed(const Json& configuration, const std::vector<std::string>& events, const std::string& command);
    static Json uninstalled(const Json& configuration);
    static HookEditing::ReadBack readBack(const Json& configuration, const std::string& command);
};

} // namespace corvelle
